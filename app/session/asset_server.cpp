#include "app/session/asset_server.hpp"

#include <variant>

namespace quillmoor {

AssetResponse serve_asset(const AssetTable& table, std::string_view path, std::string_view content_security_policy) {
  AssetResponse response;
  // The page is always fresh from the executable; letting WebKit keep copies
  // would only fill the HTTP cache that start-up removes anyway.
  response.headers = {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};

  const EmbeddedAsset* asset = table.find(path);
  if (asset == nullptr) {
    response.status = 404;
    response.reason = "Not Found";
    response.media_type = "text/plain";
    response.body = "Not Found";
    return response;
  }
  auto decoded = decompress_asset(*asset);
  if (auto* error = std::get_if<AssetDecodeError>(&decoded)) {
    response.status = 500;
    response.reason = "Internal Server Error";
    response.media_type = "text/plain";
    response.body = error->text;
    return response;
  }
  response.status = 200;
  response.reason = "OK";
  response.media_type = std::string(asset->media_type);
  response.body = std::move(std::get<std::string>(decoded));
  if (asset->media_type == "text/html") {
    response.headers.emplace_back("Content-Security-Policy", std::string(content_security_policy));
  }
  return response;
}

}  // namespace quillmoor
