/*
 * Counts connections with atomics alone and keeps the session registry under mu; a successful Hold
 * needs one LetGo, a Register one Forget.
 */
#include "server/session_host.h"

#include <algorithm>

#include "logger/logger.h"
#include "utils/allocator.h"

namespace corvane::server {

namespace {
// So many connections open at once make a burst worth giving memory back after.
constexpr std::size_t kBurst = 64;
}  // namespace

bool SessionHost::Hold() {
  const int limit = limits.maxConnections;
  // Adding before comparing keeps two threads from sharing the last place: at limit 2 with 2 held,
  // fetch_add returns 2 and the add is undone.
  if (limit > 0 && holding.fetch_add(1) >= limit) {
    holding--;
    RefuseConnection();
    return false;
  }
  // Without a limit the test above skipped its add.
  if (limit <= 0) holding++;
  return true;
}

void SessionHost::LetGo() { holding--; }

void SessionHost::RefuseConnection() {
  if (refusedConnections++ == 0) {
    LOG_WARN("Too many open connections, closing new ones at accept", {{"max_connections", limits.maxConnections}});
  }
}

void SessionHost::Register(const void* key, std::weak_ptr<Connection> session) {
  std::lock_guard lock(mu);
  sessions.emplace(key, std::move(session));
  sessionPeak = std::max(sessionPeak, sessions.size());
}

void SessionHost::Forget(const void* key) {
  bool burstOver = false;
  {
    std::lock_guard lock(mu);
    sessions.erase(key);
    cv.notify_all();
    // A peak of 64 triggers at 16 left, then restarts from 16, so later closings release nothing
    // until 64 are open again.
    if (sessionPeak >= kBurst && sessions.size() <= sessionPeak / 4) {
      sessionPeak = sessions.size();
      burstOver = true;
    }
  }
  if (burstOver) utils::ReleaseFreeMemory();
}

std::vector<std::shared_ptr<Connection>> SessionHost::LiveSessions() {
  std::vector<std::shared_ptr<Connection>> out;
  std::lock_guard lock(mu);
  for (auto& [key, weak] : sessions) {
    // A session already being destroyed no longer locks, though its entry stays until Forget gets
    // mu.
    if (auto s = weak.lock()) out.push_back(std::move(s));
  }
  return out;
}

}  // namespace corvane::server
