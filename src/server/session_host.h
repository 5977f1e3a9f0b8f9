// What the sessions of one HTTP server share with it: the routes, policy and
// limits they serve with, the worker pool their handlers run on, the count of
// connections holding part of a request (what the connection limit counts),
// and the registry through which Shutdown and Close reach every open session.
// The server owns it; every session holds it, so it outlives them all.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>

#include "server/http_server.h"
#include "server/worker_pool.h"

namespace corvane::server {

// One open session, as the server reaches it at shutdown.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual void closeIfIdle() = 0;
  virtual void forceClose() = 0;
};

struct SessionHost {
  SessionHost(RouteTable r, HttpLimits l, HttpPolicy p)
      : routes(std::move(r)), limits(l), policy(std::move(p)) {}

  // Counts a connection that started sending until its request is read;
  // false when the limit is reached, and the connection is to be closed.
  bool Hold();
  // Ends what Hold counted.
  void LetGo();
  // Counts a connection closed for the limit; the first of a burst is logged.
  void RefuseConnection();

  // A new session, reached through `key` until it ends.
  void Register(const void* key, std::weak_ptr<Connection> session);
  // The session of `key` has ended. Once most of a burst of connections has
  // closed, the memory their buffers left with the allocator goes back.
  void Forget(const void* key);
  std::vector<std::shared_ptr<Connection>> LiveSessions();

  // Runs `f` on `executor` (the I/O threads). Once they have stopped nothing
  // would ever run it, and the queued work would keep its session and the
  // server alive in a cycle: it is dropped instead, and the socket closes
  // with the session.
  template <class Executor, class F>
  void PostToIo(const Executor& executor, F&& f) {
    std::unique_lock lock(mu);
    if (ioRunning) {
      boost::asio::post(executor, std::forward<F>(f));
      return;
    }
    lock.unlock();
    // `f` holds the session; it goes here, outside the lock its end takes.
    [[maybe_unused]] auto dropped = std::forward<F>(f);
  }

  const RouteTable routes;
  const HttpLimits limits;
  const HttpPolicy policy;

  std::atomic<bool> shuttingDown{false};
  std::atomic<int> handlersRunning{0};
  WorkerPool workers;

  // Guards what follows and the server's own state; `cv` tells of a session
  // ended, a handler done, the server closed.
  std::mutex mu;
  std::condition_variable cv;
  bool ioRunning = false;  // the I/O threads still take work
  std::map<const void*, std::weak_ptr<Connection>> sessions;
  // Connections holding part of a request head or a handshake; those are
  // what the connection limit counts (an idle one holds next to nothing).
  std::atomic<int> holding{0};
  // Connections closed for the limit in the current burst.
  std::atomic<std::uint64_t> refusedConnections{0};
  // The most sessions open at once since memory was last given back; under mu.
  std::size_t sessionPeak = 0;
};

}  // namespace corvane::server
