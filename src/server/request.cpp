/*
 * Creates the record a request carries through the middleware chain and turns a refusal into a log
 * line and a JSON body. Fail reads what createRequest stored: the request for the log fields and
 * the path, the start time for the duration, and the response to write into.
 */
#include "server/request.h"

#include <exception>

#include "logger/logger.h"
#include "server/json_writer.h"
#include "utils/time_text.h"

namespace corvane::server {

Request createRequest(HttpResponse& w, const HttpRequest& r, std::vector<HandlerFunc> handlers) {
  server::Request req;
  // Only the addresses are kept, so both `r` and `w` must outlive the record.
  req.Request = &r;
  req.ResponseWriter = &w;
  req.handlers = std::move(handlers);
  req.startTime = std::chrono::steady_clock::now();
  return req;
}

std::string ErrorResponse::encode() const {
  return JsonObject()
             .add("error", Error)
             .add("message", Message)
             .add("status", Status)
             .add("timestamp", utils::FormatRFC3339NanoUTC(Timestamp))
             .add("path", Path)
             .str() +
         "\n";
}

void Request::Fail(int status) { Fail(status, std::chrono::system_clock::now()); }

void Request::Fail(int status, std::chrono::system_clock::time_point now) {
  if (!Error) Error = utils::Error::New("request failed with status " + std::to_string(status));

  // Stands in when Request is null, so the reads below need no check of their own.
  static const HttpRequest kNoRequest;
  const HttpRequest& in = Request ? *Request : kNoRequest;
  // The duration comes from the steady clock, which changes of the system time do not move; `now`
  // is wall time for the body.
  const auto elapsed = std::chrono::steady_clock::now() - startTime;
  if (!Unlogged) LOG_ERROR("Request failed",
            {{"method", in.method},
             {"path", in.path},
             {"remote_ip", in.remoteAddr},
             {"user_agent", in.header("User-Agent")},
             {"status", status},
             {"error", Error.text()},
             {"duration_ms",
              static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count())}});

  if (!ResponseWriter) return;
  HttpResponse& w = *ResponseWriter;
  w.setHeader("Content-Type", "application/json");
  w.status = status;
  try {
    w.body = ErrorResponse{std::string(statusText(status)), Error.text(), status, now, in.path}.encode();
  } catch (const std::exception& e) {
    const auto err = utils::Error::New(e.what());
    LOG_ERROR("Failed to encode error response", {{"error", err}});
    w.body = "Error: " + Error.text();
  }
}

}  // namespace corvane::server
