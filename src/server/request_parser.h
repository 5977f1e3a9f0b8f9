// RequestParser: the HTTP library's request parser, with the checks a server
// owes on top of it.
//
// - A field longer than the library can hold (64 KiB) refuses the request
//   with 431 instead of making the library throw.
// - Once the header is complete, CheckRequestHead refuses bad framing (400)
//   and unknown expectations (417).
// - The body is kept up to the body limit; the library refuses a longer one
//   (error::body_limit), by its Content-Length before any of it is read.
#pragma once

#include <cstdint>

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace corvane::server {

class RequestParser : public boost::beast::http::basic_parser<true> {
 public:
  // The longest field name plus value the library can store.
  static constexpr std::size_t kMaxField = 65000;

  RequestParser() = default;

  boost::beast::http::request<boost::beast::http::string_body>& get() { return message_; }
  // The status a failed parse should be answered with (400, 417, 431), or 0
  // when the library's own error code says it.
  int refusal() const { return refusal_; }
  // The client waits for "100 Continue" before it sends the body.
  bool expectsContinue() const { return expectsContinue_; }

 private:
  using error_code = boost::beast::error_code;
  using string_view = boost::beast::string_view;

  void on_request_impl(boost::beast::http::verb method, string_view methodText, string_view target, int version,
                       error_code& ec) override;
  void on_response_impl(int, string_view, int, error_code& ec) override;
  void on_field_impl(boost::beast::http::field name, string_view nameText, string_view value,
                     error_code& ec) override;
  void on_header_impl(error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) override;
  std::size_t on_body_impl(string_view body, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, string_view extensions, error_code& ec) override;
  std::size_t on_chunk_body_impl(std::uint64_t remain, string_view body, error_code& ec) override;
  void on_finish_impl(error_code& ec) override;

  void refuse(int status, error_code& ec);

  boost::beast::http::request<boost::beast::http::string_body> message_;
  int refusal_ = 0;
  bool expectsContinue_ = false;
};

}  // namespace corvane::server
