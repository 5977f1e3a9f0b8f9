#include "server/answer_write.h"

#include <ctime>

namespace corvane::server {

std::string HttpDate() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

bool Bodyless(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

}  // namespace corvane::server
