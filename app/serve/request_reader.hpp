#pragma once
// Reads one request for the browser host, keeping of its head only the few
// fields the host looks at. Everything else (a cookie jar of hundreds of
// kilobytes that pages of other ports left for 127.0.0.1) is counted and
// dropped as it is parsed, never stored; a kept field or a target longer
// than anything a page sends is refused as a head too large, as is a head
// with too many fields. The body goes into the request as it comes, under
// the parser's body limit whatever its transfer encoding.
//
// Threads: one reader belongs to one connection, on the io thread.
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <cstdint>

namespace quillmoor {

class RequestReader final : public boost::beast::http::basic_parser<true> {
 public:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;

  explicit RequestReader(std::size_t max_fields) : max_fields_(max_fields) {}

  const Request& get() const { return request_; }
  Request release() { return std::move(request_); }

 private:
  void on_request_impl(boost::beast::http::verb method, boost::beast::string_view method_text,
                       boost::beast::string_view target, int version, boost::beast::error_code& error) override;
  void on_response_impl(int, boost::beast::string_view, int, boost::beast::error_code& error) override;
  void on_field_impl(boost::beast::http::field name, boost::beast::string_view name_text,
                     boost::beast::string_view value, boost::beast::error_code& error) override;
  void on_header_impl(boost::beast::error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>& content_length,
                         boost::beast::error_code& error) override;
  std::size_t on_body_impl(boost::beast::string_view body, boost::beast::error_code& error) override;
  void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, boost::beast::error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body,
                                 boost::beast::error_code& error) override;
  void on_finish_impl(boost::beast::error_code&) override {}

  Request request_;
  std::size_t fields_ = 0;
  std::size_t max_fields_;
};

}  // namespace quillmoor
