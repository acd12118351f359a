#pragma once
// Hands a URL to the system's default handler. Callers check it against the
// granted forms first (url_policy.hpp). Event-loop thread only.
#include <optional>
#include <string>

namespace quillmoor {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // nullopt on success, otherwise the system's description of the failure.
  virtual std::optional<std::string> open_url(const std::string& url) = 0;
};

}  // namespace quillmoor
