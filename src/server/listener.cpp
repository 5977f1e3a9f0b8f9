/*
 * Opens or takes over a listening TCP socket, then hands its connections one after another to a
 * callback. Listen or Adopt must succeed before Start, because acceptNext gives up at once on an
 * acceptor that is not open. From Start on, the accept handlers, the retry timer and a posted
 * close all run on the acceptor's strand, so onAccept_ and failures_ need no lock of their own.
 * Each step passes the shared pointer to the next, which keeps the listener alive until Close ends
 * the chain.
 */
#include "server/listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/strand.hpp>

#include "logger/logger.h"
#include "utils/system_error.h"

namespace corvane::server {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

// Splits at the last colon, so the colons inside a bracketed IPv6 host stay in the host:
// "[::1]:8080" gives "::1" and 8080. An empty host is let through, as in ":8080".
utils::Result<ListenAddress> ParseListenAddress(std::string_view address) {
  auto colon = address.rfind(':');
  if (colon == std::string_view::npos) {
    return {{}, utils::Error::New("listen tcp: address " + std::string(address) + ": missing port in address")};
  }
  ListenAddress out;
  out.host = std::string(address.substr(0, colon));
  out.port = std::string(address.substr(colon + 1));
  if (out.host.size() >= 2 && out.host.front() == '[' && out.host.back() == ']') {
    out.host = out.host.substr(1, out.host.size() - 2);
  }
  // At most five digits reach std::stoul, so it cannot throw; 99999 still gets that far and is
  // turned down by the range check.
  const bool digits = !out.port.empty() && out.port.size() <= 5 &&
                      out.port.find_first_not_of("0123456789") == std::string::npos;
  const unsigned long number = digits ? std::stoul(out.port) : 0;
  if (!digits || number > 65535) {
    return {{}, utils::Error::New("listen tcp: address " + out.port + ": invalid port")};
  }
  out.portNumber = static_cast<std::uint16_t>(number);
  return {std::move(out), {}};
}

std::string FormatPeer(const tcp::endpoint& peer) {
  auto addr = peer.address();
  if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
    addr = net::ip::make_address_v4(net::ip::v4_mapped, addr.to_v6());
  }
  if (addr.is_v6()) return "[" + addr.to_string() + "]:" + std::to_string(peer.port());
  return addr.to_string() + ":" + std::to_string(peer.port());
}

Listener::Listener(net::io_context& ioc) : ioc_(ioc), acceptor_(net::make_strand(ioc)) {}

utils::Error Listener::Listen(const std::string& address) {
  auto parsed = ParseListenAddress(address);
  if (parsed.err) return parsed.err;
  const ListenAddress& where = parsed.value;

  std::vector<tcp::endpoint> candidates;
  // The IPv6 wildcard goes first and, with v6_only off, takes IPv4 clients too; the IPv4 one is
  // tried only when the host lacks IPv6.
  if (where.host.empty()) {
    candidates.emplace_back(tcp::v6(), where.portNumber);
    candidates.emplace_back(tcp::v4(), where.portNumber);
  } else {
    error_code ec;
    auto ip = net::ip::make_address(where.host, ec);
    if (!ec) {
      candidates.emplace_back(ip, where.portNumber);
    } else {
      // This lookup blocks the caller, and only the first address it returns is bound.
      tcp::resolver resolver(ioc_);
      auto results = resolver.resolve(where.host, where.port, ec);
      if (ec || results.empty()) {
        return utils::Error::New("listen tcp: lookup " + where.host + ": " +
                                 (ec ? utils::LowerFirstLetter(ec.message()) : "no such host"));
      }
      candidates.push_back(results.begin()->endpoint());
    }
  }

  error_code ec;
  std::string op;
  for (const auto& ep : candidates) {
    // A candidate that failed at bind left its socket open, and open would fail on it.
    acceptor_.close(ec);
    ec.clear();
    op = "socket";
    acceptor_.open(ep.protocol(), ec);
    if (ec) continue;
    acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (where.host.empty() && ep.address().is_v6()) acceptor_.set_option(net::ip::v6_only(false), ec);
    ec.clear();
    op = "bind";
    acceptor_.bind(ep, ec);
    if (ec) {
      // An address family the host lacks is no reason to give up on the next one.
      if (ec == net::error::address_family_not_supported) continue;
      break;
    }
    op = "listen";
    acceptor_.listen(net::socket_base::max_listen_connections, ec);
    break;
  }
  // Here ec and op belong to the last candidate tried, so the message names the step that failed.
  if (ec) {
    error_code ignored;
    acceptor_.close(ignored);
    return utils::Error::New("listen tcp " + address + ": " + op + ": " + utils::LowerFirstLetter(ec.message()));
  }
  // Read back from the socket, since port 0 lets the system choose.
  port_ = acceptor_.local_endpoint(ec).port();
  where_ = address;
  return {};
}

utils::Error Listener::Adopt(utils::UniqueFd socket) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    return utils::SystemError("listen on descriptor " + std::to_string(socket.get()) + ": getsockname", errno);
  }
  // Kept because release gives up the descriptor: when assign fails the acceptor has not taken it,
  // and it must be closed here.
  const int fd = socket.get();
  error_code ec;
  acceptor_.assign(local.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), socket.release(), ec);
  if (ec) {
    ::close(fd);
    return utils::Error::New("listen on descriptor " + std::to_string(fd) + ": " +
                             utils::LowerFirstLetter(ec.message()));
  }
  const tcp::endpoint bound = acceptor_.local_endpoint(ec);
  port_ = bound.port();
  where_ = FormatPeer(bound);
  return {};
}

void Listener::Start(std::shared_ptr<Listener> self, OnAccept onAccept) {
  // Taken before self is moved into the lambda, as the order in which the arguments are evaluated
  // is not fixed.
  auto* l = self.get();
  net::post(l->acceptor_.get_executor(), [self = std::move(self), onAccept = std::move(onAccept)]() mutable {
    self->onAccept_ = std::move(onAccept);
    acceptNext(std::move(self));
  });
}

void Listener::acceptNext(std::shared_ptr<Listener> self) {
  auto* l = self.get();
  if (!l->acceptor_.is_open() || l->closed_) return;
  // Each connection gets a strand of its own, so connections can run in parallel on the I/O
  // threads.
  l->acceptor_.async_accept(net::make_strand(l->ioc_), [self = std::move(self)](error_code ec, tcp::socket socket) mutable {
    if (self->closed_ || !self->acceptor_.is_open()) return;
    if (ec) {
      if (ec == net::error::operation_aborted) return;
      // Out of descriptors and the like: wait, longer each time up to a
      // second, and say so once for the whole run of failures.
      if (self->failures_++ == 0) {
        LOG_ERROR("Failed to accept connection", {{"error", utils::LowerFirstLetter(ec.message())}});
      }
      // Failures 1, 2 and 3 wait 10, 20 and 40 ms; from the eighth on, 1280 ms is cut to one
      // second. Capping the shift at 7 keeps it from overflowing.
      auto pause = std::min<std::chrono::steady_clock::duration>(
          std::chrono::milliseconds(10 << std::min(self->failures_ - 1, 7)), std::chrono::seconds(1));
      auto timer = std::make_shared<net::steady_timer>(self->acceptor_.get_executor(), pause);
      // The handler holds the timer, whose destruction would cancel the wait.
      timer->async_wait([self, timer](error_code) mutable { acceptNext(std::move(self)); });
      return;
    }
    if (self->failures_ > 0) {
      LOG_INFO("Accepting connections again", {{"failed_attempts", self->failures_}});
      self->failures_ = 0;
    }
    // Answers go out whole or in large pieces; the last, small piece of one
    // must not wait for the peer's delayed acknowledgement of the others.
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    // Runs on the acceptor's strand, so a slow callback holds up the next accept.
    self->onAccept_(std::move(socket));
    acceptNext(std::move(self));
  });
}

// Pass closeNow only when no thread runs the I/O context, as a posted close would then never run.
// Otherwise the close must go through the strand, because the acceptor may not be used from two
// threads at once. The posted close holds a bare this, so the listener has to outlive it.
void Listener::Close(bool closeNow) {
  closed_ = true;
  auto close = [this] {
    error_code ignored;
    acceptor_.close(ignored);
  };
  if (closeNow) {
    close();
  } else {
    net::post(acceptor_.get_executor(), close);
  }
}

}  // namespace corvane::server
