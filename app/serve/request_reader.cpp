// Threads: see request_reader.hpp.
#include "app/serve/request_reader.hpp"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <string>

namespace quillmoor {

namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {

// Longer than any target, Host, Origin, token or WebSocket field a page
// sends; also below what the message's storage can hold at all.
constexpr std::size_t MAX_KEPT_TEXT = 8 * 1024;

bool kept(http::field name, beast::string_view name_text) {
  switch (name) {
    case http::field::host:
    case http::field::origin:
    case http::field::connection:
    case http::field::upgrade:
    case http::field::accept_encoding:
    case http::field::content_type:
    case http::field::sec_websocket_key:
    case http::field::sec_websocket_protocol:
    case http::field::sec_websocket_version:
      return true;
    default:
      return beast::iequals(name_text, "X-Quillmoor-Token");
  }
}

}  // namespace

void RequestReader::on_request_impl(http::verb method, beast::string_view method_text, beast::string_view target,
                                    int version, beast::error_code& error) {
  if (target.size() > MAX_KEPT_TEXT || method_text.size() > MAX_KEPT_TEXT) {
    error = http::error::header_limit;
    return;
  }
  if (method == http::verb::unknown) {
    request_.method_string(method_text);
  } else {
    request_.method(method);
  }
  request_.target(target);
  request_.version(version);
}

void RequestReader::on_response_impl(int, beast::string_view, int, beast::error_code& error) {
  error = http::error::bad_version;
}

void RequestReader::on_field_impl(http::field name, beast::string_view name_text, beast::string_view value,
                                  beast::error_code& error) {
  // A chunked body's trailer comes through here too: it never adds to the
  // head the checks read (a token or an Origin the head did not carry).
  if (is_header_done()) return;
  if (++fields_ > max_fields_) {
    error = http::error::header_limit;
    return;
  }
  if (!kept(name, name_text)) return;
  if (value.size() > MAX_KEPT_TEXT) {
    error = http::error::header_limit;
    return;
  }
  request_.insert(name, name_text, value);
}

void RequestReader::on_body_init_impl(const boost::optional<std::uint64_t>& content_length, beast::error_code&) {
  // Within the parser's body limit, checked before this is called.
  if (content_length) request_.body().reserve(static_cast<std::size_t>(*content_length));
}

std::size_t RequestReader::on_body_impl(beast::string_view body, beast::error_code&) {
  request_.body().append(body.data(), body.size());
  return body.size();
}

std::size_t RequestReader::on_chunk_body_impl(std::uint64_t, beast::string_view body, beast::error_code&) {
  request_.body().append(body.data(), body.size());
  return body.size();
}

}  // namespace quillmoor
