/*
 * Collects the library's parse events into message_ and stops the parse when a check fails. The
 * request line comes first, then one call for each field, then the check of the whole header, and
 * only after that the body, so a refused header never has its body stored.
 */
#include "server/request_parser.h"

#include <string_view>
#include <utility>
#include <vector>

#include <boost/beast/http/error.hpp>

#include "server/request_head.h"

namespace corvane::server {

namespace http = boost::beast::http;

// The error code is what stops the parser; the HTTP status does not fit in it and is left in
// refusal_ for the caller.
void RequestParser::refuse(int status, error_code& ec) {
  refusal_ = status;
  ec = http::error::bad_value;
}

void RequestParser::on_request_impl(http::verb method, string_view methodText, string_view target, int version,
                                    error_code&) {
  // The library's setter throws for verb::unknown, so a method it does not list is kept by its
  // text.
  if (method == http::verb::unknown) {
    message_.method_string(methodText);
  } else {
    message_.method(method);
  }
  message_.target(target);
  message_.version(static_cast<unsigned>(version));
}

void RequestParser::on_response_impl(int, string_view, int, error_code& ec) { ec = http::error::bad_method; }

void RequestParser::on_field_impl(http::field name, string_view nameText, string_view value, error_code& ec) {
  if (nameText.size() + value.size() > kMaxField) return refuse(431, ec);
  // insert keeps repeated fields, where set would replace them, so the header check can count two
  // Host fields.
  message_.insert(name, nameText, value);
}

void RequestParser::on_header_impl(error_code& ec) {
  std::vector<std::pair<std::string_view, std::string_view>> fields;
  for (const auto& f : message_) {
    fields.emplace_back(std::string_view(f.name_string().data(), f.name_string().size()),
                        std::string_view(f.value().data(), f.value().size()));
  }
  HeadVerdict verdict = CheckRequestHead(message_.version(), fields);
  if (verdict.refusal != 0) return refuse(verdict.refusal, ec);
  expectsContinue_ = verdict.expectsContinue;
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) {}

// Returning the full size tells the parser that all the bytes were taken.
std::size_t RequestParser::on_body_impl(string_view body, error_code&) {
  message_.body().append(body.data(), body.size());
  return body.size();
}

void RequestParser::on_chunk_header_impl(std::uint64_t, string_view, error_code&) {}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, string_view body, error_code&) {
  message_.body().append(body.data(), body.size());
  return body.size();
}

void RequestParser::on_finish_impl(error_code&) {}

}  // namespace corvane::server
