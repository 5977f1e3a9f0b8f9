/*
 * Small helpers for writing an answer, of which BodySize uses up the body's producer to learn its
 * length.
 */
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

std::size_t BodySize(HttpResponse& res) {
  std::size_t size = res.body.size();
  if (!res.more) return size;
  std::string piece;
  for (bool going = true; going;) {
    piece.clear();
    going = res.more(piece);
    // Added before the loop ends, since the last call may fill a piece and return false at once.
    size += piece.size();
  }
  res.more = nullptr;
  return size;
}

bool Bodyless(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

}  // namespace corvane::server
