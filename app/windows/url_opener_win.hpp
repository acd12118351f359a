#pragma once
// The system's default handler for the page's outside links, through
// ShellExecuteW "open". Only URLs of the granted forms are handed over
// (checked here again, whoever asks). Event-loop thread only.
#include <string>
#include <vector>

#include "app/session/url_opener.hpp"

namespace quillmoor {

class UrlOpenerWin final : public UrlOpener {
 public:
  explicit UrlOpenerWin(std::vector<std::string> forms) : forms_(std::move(forms)) {}
  std::optional<std::string> open_url(const std::string& url) override;

 private:
  std::vector<std::string> forms_;
};

}  // namespace quillmoor
