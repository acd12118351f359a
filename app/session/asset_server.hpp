#pragma once
// Answers the webview's requests for the app's own origin from the embedded
// asset table: exact path lookup, fresh decompression per request, the media
// type, and the content-security policy on the HTML answer. Unknown paths get
// 404; nothing here touches the file system.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/session/asset_table.hpp"

namespace quillmoor {

struct AssetResponse {
  int status = 200;
  std::string reason;
  std::string media_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

AssetResponse serve_asset(const AssetTable& table, std::string_view path, std::string_view content_security_policy);

}  // namespace quillmoor
