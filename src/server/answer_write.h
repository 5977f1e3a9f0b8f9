// Writing a handler's answer (an HttpResponse) onto a connection as an
// HTTP/1.1 message: the status line with its reason, the handler's headers,
// a Date, a plain-text Content-Type for a body that names none, and the
// keep-alive decision, which the answer itself may veto with
// "Connection: close". HEAD answers and the bodyless statuses go without
// their body.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "server/http.h"
#include "server/streamed_body.h"

namespace corvane::server {

// The Date header's value now, "Wed, 16 Dec 2026 12:00:00 GMT".
std::string HttpDate();

// Statuses whose answer never has a body (1xx, 204, 304).
bool Bodyless(int status);

// The length of an answer's body, made to the end if it is made while written
// (for a HEAD request, which sends the length and not the body).
std::size_t BodySize(HttpResponse& res);

namespace answer_detail {

template <class Body>
void fillHeader(boost::beast::http::response<Body>& msg, const HttpResponse& res) {
  namespace http = boost::beast::http;
  msg.result(static_cast<unsigned>(res.status));
  if (auto reason = statusText(res.status); !reason.empty()) {
    msg.reason(boost::beast::string_view(reason.data(), reason.size()));
  }
  for (const auto& [name, value] : res.headers) msg.insert(name, value);
  if (msg.find(http::field::date) == msg.end()) msg.set(http::field::date, HttpDate());
  if (!Bodyless(res.status) && msg.find(http::field::content_type) == msg.end() && !res.body.empty()) {
    msg.set(http::field::content_type, "text/plain; charset=utf-8");
  }
}

// An answer that asks for the connection to close ("Connection: close").
template <class Body>
bool closeAsked(const boost::beast::http::response<Body>& msg) {
  return msg.find(boost::beast::http::field::connection) != msg.end() && msg.need_eof();
}

// Writes `msg` and, once it is let go, calls `done` with the error, the
// keep-alive decision, the bytes sent and `bodyBytes(msg)`.
template <class To, class Message, class BodyBytes, class Done>
void send(To& to, std::shared_ptr<Message> msg, BodyBytes bodyBytes, Done done) {
  boost::beast::http::async_write(
      to, *msg, [msg, bodyBytes, done = std::move(done)](boost::beast::error_code ec, std::size_t sent) mutable {
        const bool keepAlive = msg->keep_alive();
        const std::size_t bytes = bodyBytes(*msg);
        msg.reset();
        done(ec, keepAlive, sent, bytes);
      });
}

}  // namespace answer_detail

// Writes `res` to `to` (a session's stream, or below TLS its socket) as an
// answer to a request of HTTP `version` (11 for 1.1); `head`: the request was
// HEAD. `keep`: the connection may stay open after it. Calls
// `done(error, keep-alive, bytes sent, bytes of the whole answer)` once the
// message is let go.
template <class To, class Done>
void WriteAnswer(To& to, HttpResponse res, unsigned version, bool head, bool keep, Done done) {
  namespace http = boost::beast::http;
  using answer_detail::closeAsked;
  if (head || Bodyless(res.status)) {
    auto msg = std::make_shared<http::response<http::empty_body>>();
    msg->version(version);
    answer_detail::fillHeader(*msg, res);
    if (!Bodyless(res.status)) msg->content_length(BodySize(res));
    msg->keep_alive(keep && !closeAsked(*msg));
    answer_detail::send(to, std::move(msg), [](const auto&) { return std::size_t{0}; }, std::move(done));
  } else if (res.more) {
    auto msg = std::make_shared<http::response<StreamedBody>>();
    msg->version(version);
    answer_detail::fillHeader(*msg, res);
    msg->body().start = std::move(res.body);
    msg->body().more = std::move(res.more);
    // Without a length the end is told by chunks, or to an HTTP/1.0
    // client by the close.
    if (version >= 11) msg->chunked(true);
    msg->keep_alive(version >= 11 && keep && !closeAsked(*msg));
    answer_detail::send(to, std::move(msg), [](const auto& m) { return m.body().made; }, std::move(done));
  } else {
    auto msg = std::make_shared<http::response<http::string_body>>();
    msg->version(version);
    answer_detail::fillHeader(*msg, res);
    msg->body() = std::move(res.body);
    msg->prepare_payload();
    msg->keep_alive(keep && !closeAsked(*msg));
    // The write leaves the body as it is: its size is the whole body's.
    answer_detail::send(to, std::move(msg), [](const auto& m) { return m.body().size(); }, std::move(done));
  }
}

}  // namespace corvane::server
