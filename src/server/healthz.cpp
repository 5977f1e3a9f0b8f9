/*
 * Builds the health answer as one line of JSON. The shorter overload takes the current time and
 * hands over to the other, which does the work. Header and status are set before the body is made,
 * so they stand even when making it throws.
 */
#include "server/healthz.h"

#include <exception>
#include <string>

#include "logger/logger.h"
#include "server/json_writer.h"
#include "utils/time_text.h"

namespace corvane::server {

HttpResponse healthzResponse(const HttpRequest& r, std::string_view name, std::string_view version) {
  return healthzResponse(r, name, version, std::chrono::system_clock::now());
}

HttpResponse healthzResponse(const HttpRequest& r, std::string_view name, std::string_view version,
                             std::chrono::system_clock::time_point now) {
  HttpResponse w;
  w.setHeader("Content-Type", "application/json");
  w.status = 200;
  try {
    // The body is assigned only when the whole text is complete. A standard exception on the way
    // leaves it empty and is logged, and the answer is returned with status 200.
    w.body = JsonObject()
                 .add("status", "ok")
                 .add("message", std::string(name) + " is running normally.")
                 .add("timestamp", utils::FormatRFC3339NanoUTC(now))
                 .add("version", version)
                 .str() +
             "\n";
  } catch (const std::exception& e) {
    const auto err = utils::Error::New(e.what());
    LOG_ERROR("Failed to encode healthz response", {{"method", r.method},
                                                    {"path", r.path},
                                                    {"remote_ip", r.remoteAddr},
                                                    {"user_agent", r.header("User-Agent")},
                                                    {"error", err}});
    return w;
  }
  LOG_DEBUG("Health check requested",
            {{"method", r.method}, {"path", r.path}, {"remote_ip", r.remoteAddr}, {"status", "ok"}});
  return w;
}

}  // namespace corvane::server
