#include "server/http_server.h"

#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "logger/logger.h"
#include "server/listener.h"
#include "server/plain_session.h"
#include "server/session_host.h"
#include "server/tls_session.h"
#include "utils/clamp_int.h"

namespace corvane::server {

namespace net = boost::asio;
using tcp = net::ip::tcp;

void RouteTable::Handle(std::string path, Handler handler) {
  for (auto& [p, h] : routes_) {
    if (p == path) {
      h = std::move(handler);
      return;
    }
  }
  routes_.emplace_back(std::move(path), std::move(handler));
}

const Handler* RouteTable::Match(std::string_view path) const {
  const Handler* fallback = nullptr;
  for (const auto& [p, h] : routes_) {
    if (p == path) return &h;
    if (p == "/") fallback = &h;
  }
  return fallback;
}

const utils::Error& ErrServerClosed() {
  static const utils::Error err = utils::Error::New("http: Server closed");
  return err;
}

const utils::Error& ErrShutdownDeadline() {
  static const utils::Error err = utils::Error::New("context deadline exceeded");
  return err;
}

struct HttpServer::Impl : SessionHost, std::enable_shared_from_this<HttpServer::Impl> {
  Impl(ListenOn w, RouteTable r, HttpLimits l, HttpPolicy p)
      : SessionHost(std::move(r), l, std::move(p)), where(std::move(w)) {}

  // All listeners or none: one that fails closes those opened before it.
  utils::Error listen() {
    std::vector<std::unique_ptr<Listener>> opened;
    for (const std::string& address : where.addresses) {
      auto& l = opened.emplace_back(std::make_unique<Listener>(ioc));
      if (auto err = l->Listen(address)) return err;
    }
    for (utils::UniqueFd& socket : where.sockets) {
      auto& l = opened.emplace_back(std::make_unique<Listener>(ioc));
      if (auto err = l->Adopt(std::move(socket))) return err;
    }
    where.sockets.clear();
    if (opened.empty()) return utils::Error::New("listen: no address to listen on");
    listeners = std::move(opened);
    listening = true;
    return {};
  }
  void startThreads();
  void stopThreads();
  // Serves every connection the listener admits.
  void onAccept(tcp::socket socket);
  // Marks the server closed, wakes Serve and stops accepting connections.
  void stopAccepting() {
    {
      std::lock_guard lock(mu);
      closed = true;
      shuttingDown = true;
      cv.notify_all();
    }
    closeAcceptor();
  }

  void closeAcceptor() {
    bool running;
    // Listen fills the list once and never changes it again.
    std::vector<Listener*> open;
    {
      std::lock_guard lock(mu);
      running = threadsStarted && !threads.empty();
      for (auto& l : listeners) open.push_back(l.get());
    }
    for (Listener* l : open) l->Close(!running);
  }
  // Whether an accepted connection is served: while the connection limit is
  // reached it is closed at once.
  bool admitConnection(tcp::socket& socket);

  ListenOn where;

  net::io_context ioc;
  // Made by listen; under mu.
  std::vector<std::unique_ptr<Listener>> listeners;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
  std::vector<std::thread> threads;

  // Under mu, as the sessions' state is.
  bool listening = false;
  bool closed = false;
  bool threadsStarted = false;
};

void HttpServer::Impl::startThreads() {
  if (threadsStarted) return;
  threadsStarted = true;
  ioRunning = true;
  work.emplace(net::make_work_guard(ioc));
  int n = limits.ioThreads > 0 ? limits.ioThreads : 1;
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([this] {
      for (;;) {
        try {
          ioc.run();
          return;
        } catch (const std::exception& e) {
          LOG_ERROR("HTTP connection failed", {{"error", e.what()}});
        }
      }
    });
  }
}

void HttpServer::Impl::stopThreads() {
  {
    std::lock_guard lock(mu);
    ioRunning = false;
  }
  work.reset();
  for (auto& t : threads) {
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  }
  threads.clear();
}

void HttpServer::Impl::onAccept(tcp::socket socket) {
  if (shuttingDown || !admitConnection(socket)) return;
  if (policy.tls) {
    // The context in force now: a certificate renewed on disk serves from the next connection on.
    ServeTls(std::move(socket), shared_from_this(), policy.tls());
  } else {
    ServePlain(std::move(socket), shared_from_this());
  }
}

bool HttpServer::Impl::admitConnection(tcp::socket& socket) {
  if (limits.maxConnections > 0 && holding >= limits.maxConnections) {
    RefuseConnection();
    boost::system::error_code ignored;
    socket.close(ignored);
    return false;
  }
  if (auto refused = refusedConnections.exchange(0)) {
    LOG_INFO("Taking connections again", {{"refused_connections", utils::ClampToInt(refused)}});
  }
  return true;
}

HttpServer::HttpServer(std::string address, RouteTable routes, HttpLimits limits, HttpPolicy policy)
    : HttpServer(ListenOn{{std::move(address)}, {}}, std::move(routes), limits, std::move(policy)) {}

HttpServer::HttpServer(ListenOn where, RouteTable routes, HttpLimits limits, HttpPolicy policy)
    : address_(where.addresses.empty() ? std::string() : where.addresses.front()),
      impl_(std::make_shared<Impl>(std::move(where), std::move(routes), limits, std::move(policy))) {}

HttpServer::~HttpServer() {
  Close();
  // Handlers may refer to objects that die with the owner of this server;
  // give the ones still running a moment to finish.
  std::unique_lock lock(impl_->mu);
  impl_->cv.wait_for(lock, std::chrono::seconds(5), [this] { return impl_->handlersRunning == 0; });
}

utils::Error HttpServer::Listen() {
  std::lock_guard lock(impl_->mu);
  if (impl_->closed) return ErrServerClosed();
  if (impl_->listening) return {};
  return impl_->listen();
}

bool HttpServer::Tls() const { return impl_->policy.tls != nullptr; }

std::uint16_t HttpServer::Port() const {
  std::lock_guard lock(impl_->mu);
  return impl_->listeners.empty() ? 0 : impl_->listeners.front()->Port();
}

std::vector<std::uint16_t> HttpServer::Ports() const {
  std::lock_guard lock(impl_->mu);
  std::vector<std::uint16_t> out;
  for (const auto& l : impl_->listeners) out.push_back(l->Port());
  return out;
}

std::vector<std::string> HttpServer::ListeningOn() const {
  std::lock_guard lock(impl_->mu);
  std::vector<std::string> out;
  for (const auto& l : impl_->listeners) out.push_back(l->Where());
  return out;
}

utils::Error HttpServer::Serve() {
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->closed) return ErrServerClosed();
    if (!impl_->listening) {
      if (auto err = impl_->listen()) return err;
    }
    impl_->startThreads();
    // Posted under the lock: a Close between starting the threads and this
    // post would otherwise leave the work queued with no thread to run it,
    // holding the server state in a cycle through its own I/O context.
    for (auto& l : impl_->listeners) {
      Listener::Start(std::shared_ptr<Listener>(impl_, l.get()),
                      [impl = impl_.get()](tcp::socket socket) { impl->onAccept(std::move(socket)); });
    }
  }
  std::unique_lock lock(impl_->mu);
  impl_->cv.wait(lock, [this] { return impl_->closed; });
  return ErrServerClosed();
}

utils::Error HttpServer::ListenAndServe() {
  if (auto err = Listen()) return err;
  return Serve();
}

utils::Error HttpServer::Shutdown(std::chrono::steady_clock::time_point deadline) {
  impl_->stopAccepting();
  {
    auto sessions = impl_->LiveSessions();
    for (auto& s : sessions) s->closeIfIdle();
  }
  std::unique_lock lock(impl_->mu);
  bool drained = impl_->cv.wait_until(lock, deadline, [this] { return impl_->sessions.empty(); });
  if (!drained) return ErrShutdownDeadline();
  lock.unlock();
  impl_->stopThreads();
  return {};
}

void HttpServer::Close() {
  impl_->stopAccepting();
  {
    auto sessions = impl_->LiveSessions();
    for (auto& s : sessions) s->forceClose();
  }
  impl_->stopThreads();
}

}  // namespace corvane::server
