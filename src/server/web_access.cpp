#include "server/web_access.h"

#include "logger/logger.h"

namespace corvane::server {

bool admitRequest(const webconfig::Active& web, const HttpRequest& req, HttpResponse& res) {
  if (!web.auth || web.auth->Check(req.header("Authorization"))) return true;
  LOG_DEBUG("Request not authenticated", {{"remote_ip", req.remoteAddr}, {"path", req.path}});
  res = PlainError(401, "Unauthorized\n");
  res.setHeader("WWW-Authenticate", "Basic");
  return false;
}

void addConfiguredHeaders(const webconfig::Active& web, HttpResponse& res) {
  for (const auto& [name, value] : web.config.headers) {
    if (res.header(name).empty()) res.headers.emplace_back(name, value);
  }
}

}  // namespace corvane::server
