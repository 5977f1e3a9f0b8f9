/*
 * Looks up and sets headers, builds plain-text error answers and maps status codes to reason
 * phrases. Headers sit in a vector searched front to back, so their order is kept and the first
 * match wins.
 */
#include "server/http.h"

#include "utils/equal_fold.h"

namespace corvane::server {

std::string_view HttpRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    // The view points into the stored string, so it must not outlive the request or a change to
    // its headers.
    if (utils::EqualFold(k, name)) return v;
  }
  return {};
}

void HttpResponse::setHeader(std::string_view name, std::string value) {
  for (auto& [k, v] : headers) {
    if (utils::EqualFold(k, name)) {
      // Only the first match is replaced; a duplicate put straight into `headers` stays and is
      // sent too.
      v = std::move(value);
      return;
    }
  }
  // Growing the vector can move its strings, which invalidates views `header` returned earlier.
  headers.emplace_back(std::string(name), std::move(value));
}

std::string_view HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (utils::EqualFold(k, name)) return v;
  }
  // A header with an empty value looks the same as an absent one.
  return {};
}

HttpResponse PlainError(int status, std::string body) {
  HttpResponse res;
  res.status = status;
  res.setHeader("Content-Type", "text/plain; charset=utf-8");
  res.setHeader("X-Content-Type-Options", "nosniff");
  res.body = std::move(body);
  return res;
}

std::string_view statusText(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Request Entity Too Large";
    case 414: return "Request-URI Too Long";
    case 417: return "Expectation Failed";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // For example 418 gives "", and fillHeader then sets no reason itself.
    default: return "";
  }
}

}  // namespace corvane::server
