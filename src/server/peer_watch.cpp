/*
 * Tells a running request that its client has gone, by waiting for the socket to become readable
 * and then asking the kernel why. Start arms one wait; onWatched either fires the signal or arms
 * the next wait, on the socket or on the timer, until Stop drops the signal.
 */
#include "server/peer_watch.h"

#include <poll.h>

namespace corvane::server {

using tcp = boost::asio::ip::tcp;

PeerWatch::PeerWatch(tcp::socket& socket) : socket_(socket), poll_(socket.get_executor()) {}

void PeerWatch::Start(std::shared_ptr<utils::CancelSignal> gone, std::shared_ptr<void> owner) {
  gone_ = std::move(gone);
  waitReadable(std::move(owner));
}

void PeerWatch::Stop() {
  gone_.reset();
  // Cancelling the socket aborts every operation pending on it, so it is done only while a wait of
  // the watch is out.
  if (!waiting_) return;
  boost::system::error_code ignored;
  socket_.cancel(ignored);
  poll_.cancel();
  waiting_ = false;
}

void PeerWatch::waitReadable(std::shared_ptr<void> owner) {
  // A connection closed on this side is not the client going.
  if (!gone_ || !socket_.is_open()) return;
  waiting_ = true;
  socket_.async_wait(tcp::socket::wait_read, [this, owner = std::move(owner)](boost::system::error_code ec) mutable {
    onWatched(ec, std::move(owner));
  });
}

void PeerWatch::pollLater(std::shared_ptr<void> owner) {
  waiting_ = true;
  poll_.expires_after(kPoll);
  poll_.async_wait([this, owner = std::move(owner)](boost::system::error_code ec) mutable {
    onWatched(ec, std::move(owner));
  });
}

void PeerWatch::onWatched(const boost::system::error_code& ec, std::shared_ptr<void> owner) {
  if (ec == boost::asio::error::operation_aborted) return;
  waiting_ = false;
  if (!gone_) return;
  if (ec) return gone_->Cancel();
  pollfd p{socket_.native_handle(), POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) < 0) return waitReadable(std::move(owner));
  // End of stream raises POLLIN too, so hang-up is tested first. POLLIN alone means unread bytes,
  // which would complete a readable wait at once, over and over.
  if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return gone_->Cancel();
  if (p.revents & POLLIN) return pollLater(std::move(owner));
  waitReadable(std::move(owner));
}

}  // namespace corvane::server
