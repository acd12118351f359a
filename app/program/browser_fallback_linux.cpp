/*
 * Shows nothing and answers not_made, so the caller still reports the failure.
 */
#include "app/program/browser_fallback.hpp"

namespace quillmoor {

std::variant<int, BrowserOffer> offer_browser_host(const std::string&, const AppConfig&, std::vector<std::string>) {
  return BrowserOffer::not_made;
}

}  // namespace quillmoor
