// Request: the per-request record of the metrics path. The middleware chain
// (`handlers`) runs over it in order; a middleware that refuses the request
// sets `Error` and answers through `Fail`, which writes the JSON error body.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "server/http.h"
#include "utils/error.h"

namespace corvane::server {

struct Request;

// A middleware: leaving the request's Error empty lets the chain go on.
using HandlerFunc = std::function<void(Request&)>;

struct Request {
  const HttpRequest* Request = nullptr;
  HttpResponse* ResponseWriter = nullptr;
  utils::Error Error;
  std::vector<HandlerFunc> handlers;
  std::chrono::steady_clock::time_point startTime{};
  // Fail writes no log line: the failure is counted in a line written for
  // many (rate-limit refusals).
  bool Unlogged = false;

  // Answers the request with `status` and a JSON ErrorResponse, and logs it.
  // Without an Error set, the message is "request failed with status <status>".
  void Fail(int status);
  // The same, with the moment of failure given.
  void Fail(int status, std::chrono::system_clock::time_point now);
};

// A fresh record for one request: no error, the clock started now.
Request createRequest(HttpResponse& w, const HttpRequest& r, std::vector<HandlerFunc> handlers);

// The JSON body of a refused request.
struct ErrorResponse {
  std::string Error;    // the status code's reason phrase
  std::string Message;  // the request's error text
  int Status = 0;
  std::chrono::system_clock::time_point Timestamp{};
  std::string Path;

  // The compact JSON object followed by one line end.
  std::string encode() const;
};

}  // namespace corvane::server
