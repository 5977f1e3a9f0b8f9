// Writing a handler's answer (an HttpResponse) onto a connection as an
// HTTP/1.1 message: the status line with its reason, the handler's headers,
// a Date, a plain-text Content-Type for a body that names none, and the
// keep-alive decision, which the answer itself may veto with
// "Connection: close". HEAD answers and the bodyless statuses go without
// their body.
//
// The write is compiled once per stream (answer_write.cpp), whatever the
// answer and whoever calls it: Beast's write operations are most of what a
// session costs to compile.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "server/http.h"

namespace corvane::server {

// The Date header's value now, "Wed, 16 Dec 2026 12:00:00 GMT".
std::string HttpDate();

// Statuses whose answer never has a body (1xx, 204, 304).
bool Bodyless(int status);

// The length of an answer's body, made to the end if it is made while written
// (for a HEAD request, which sends the length and not the body).
std::size_t BodySize(HttpResponse& res);

// Called once the written message is let go, with the error, the keep-alive
// decision, the bytes sent and the bytes of the body: all of it for a body
// made before the writing, what was made of it for one made while written.
using AnswerDone =
    std::function<void(boost::beast::error_code, bool keepAlive, std::size_t sent, std::size_t bodyBytes)>;

// Writes `res` to `to` (a session's stream, or below TLS its socket) as an
// answer to a request of HTTP `version` (11 for 1.1); `head`: the request was
// HEAD. `keep`: the connection may stay open after it.
void WriteAnswer(boost::beast::tcp_stream& to, HttpResponse res, unsigned version, bool head, bool keep,
                 AnswerDone done);
void WriteAnswer(boost::beast::ssl_stream<boost::beast::tcp_stream>& to, HttpResponse res, unsigned version,
                 bool head, bool keep, AnswerDone done);

}  // namespace corvane::server
