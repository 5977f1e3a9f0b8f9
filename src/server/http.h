// The HTTP request and response as the handlers see them: plain values, kept
// apart from the connection code, so every handler is a function from a
// request to a response.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/request_context.h"

namespace corvane::server {

struct HttpRequest {
  std::string method;      // "GET", "POST", ...
  std::string target;      // as sent: path and query
  std::string path;        // the URL path, without the query
  std::string remoteAddr;  // peer as "ip:port"
  std::vector<std::pair<std::string, std::string>> headers;
  // When the server's write limit cuts the answer off; max() when nothing does.
  std::chrono::steady_clock::time_point answerBy = std::chrono::steady_clock::time_point::max();
  // Fires when the client closes the connection while the request is handled;
  // null when nothing watches the connection.
  std::shared_ptr<utils::CancelSignal> clientGone;

  // The first header of this name, compared without regard to case; empty if absent.
  std::string_view header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Set when the body goes on past `body`, made while it is written: each
  // call appends the next piece to `out` and returns false once the body is
  // complete (that call's piece included). Such an answer goes out in chunks
  // to an HTTP/1.1 client and until the close to an HTTP/1.0 one.
  std::function<bool(std::string& out)> more;
  // Run once the answer has been written (or its writing failed) and its
  // body let go: for work that should see the memory without it.
  std::function<void()> afterWrite;

  // Replaces a header of this name (case-insensitive) or adds it.
  void setHeader(std::string_view name, std::string value);
  std::string_view header(std::string_view name) const;
};

// The standard reason phrase of a status code; empty for a code without one.
std::string_view statusText(int status);

// The server's own plain-text answer to a request it refuses.
HttpResponse PlainError(int status, std::string body);

}  // namespace corvane::server
