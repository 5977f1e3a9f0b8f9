/*
 * Receives alert messages on a Unix socket in a thread of its own and passes them to EventCounts.
 * Start readies the socket file, the socket and the stop pipe before it launches the thread, which
 * then serves connections one after another; that is why a single buffer_ and an unlocked
 * refusalLogged_ suffice. Stop writes to the pipe, which both poll loops watch, joins the thread
 * and only then removes the file.
 */
#include "collectors/alerts/listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "logger/logger.h"
#include "utils/system_error.h"

namespace corvane::collectors::alerts {

namespace {

using Clock = std::chrono::steady_clock;

// Wall-clock time, because it is exposed as seconds since the epoch. Deadlines use the steady
// Clock instead, which a change of the system time does not move.
double nowSeconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(since).count();
}

// Removes a socket left by an earlier run; anything else at the path stays and fails the start.
utils::Error clearStale(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link to a socket is refused like any other file. A
  // missing path is the normal case and counts as success.
  if (::lstat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? utils::Error{} : utils::SystemError("stat " + path, errno);
  }
  if (!S_ISSOCK(st.st_mode)) return utils::Error::New(path + " exists and is not a socket");
  if (::unlink(path.c_str()) != 0) return utils::SystemError("remove stale socket " + path, errno);
  return {};
}

}  // namespace

Listener::Listener(ListenerSettings settings, std::shared_ptr<EventCounts> counts)
    : settings_(std::move(settings)), counts_(std::move(counts)) {}

utils::Result<std::unique_ptr<Listener>> Listener::Start(ListenerSettings settings,
                                                         std::shared_ptr<EventCounts> counts) {
  std::unique_ptr<Listener> l(new Listener(std::move(settings), std::move(counts)));
  const std::string& path = l->settings_.path;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero, which comes from addr being zeroed: with a
  // sun_path of 108 bytes, 107 is the longest accepted.
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
    return {nullptr, utils::Error::New("socket path too long or empty: " + path)};
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  if (utils::Error err = clearStale(path)) return {nullptr, err};
  // SOCK_SEQPACKET keeps message boundaries, so one recvmsg takes one message. Non-blocking mode
  // keeps accept4 from hanging if a connection is gone by the time poll returns.
  l->socket_.reset(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!l->socket_) return {nullptr, utils::SystemError("socket", errno)};
  if (::bind(l->socket_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
    return {nullptr, utils::SystemError("bind " + path, errno)};
  }
  struct stat st {};
  // Remembered so that Stop can tell this file from one that another listener has since put at the
  // same path.
  if (::lstat(path.c_str(), &st) == 0) {
    l->device_ = st.st_dev;
    l->inode_ = st.st_ino;
  }
  // The sender's group may connect; the check of its account comes on accept.
  if (l->settings_.senderGroup && ::chown(path.c_str(), static_cast<uid_t>(-1), *l->settings_.senderGroup) != 0) {
    LOG_WARN("Could not give the alert socket to the alert agent's group; it may not be able to connect",
             {{"path", path}, {"error", utils::SystemError("chown", errno)}});
  }
  // The mode is set before listen, as no connection can be made until then.
  if (::chmod(path.c_str(), 0660) != 0 || ::listen(l->socket_.get(), SOMAXCONN) != 0 || l->stop_.open() != 0) {
    // errno is saved before unlink can overwrite it. The file is removed here because Stop does
    // nothing while no thread has been started.
    const int err = errno;
    ::unlink(path.c_str());
    return {nullptr, utils::SystemError("listen on " + path, err)};
  }
  l->counts_->listening(nowSeconds());
  // The raw pointer stays good when the unique_ptr is moved to the caller, since the object itself
  // does not move, and the destructor joins the thread before the members go.
  l->task_ = std::thread([raw = l.get()] { raw->run(); });
  return {std::move(l), {}};
}

Listener::~Listener() { Stop(); }

void Listener::Stop() {
  // Not joinable means never started or already stopped, so the destructor may call this again
  // after an explicit Stop.
  if (!task_.joinable()) return;
  const char byte = 0;
  (void)!::write(stop_.write.get(), &byte, 1);
  task_.join();
  struct stat st {};
  if (::lstat(settings_.path.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) {
    ::unlink(settings_.path.c_str());
  }
}

void Listener::run() {
  pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {stop_.read.get(), POLLIN, 0}};
  for (;;) {
    fds[0].revents = fds[1].revents = 0;
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      LOG_ERROR("The alert socket failed; events are no longer counted",
                {{"error", utils::SystemError("poll", errno)}});
      return;
    }
    // Stop is checked before the socket, so connections still waiting are not served once it is
    // asked for.
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    utils::UniqueFd conn(::accept4(socket_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (conn) serve(std::move(conn));
  }
}

// Owns the connection, which is therefore closed on every return.
void Listener::serve(utils::UniqueFd conn) {
  if (!fromSender(conn.get())) {
    counts_->countRefused(kSenderReason);
    return;
  }
  readMessage(conn.get());
}

// An unset sender matches no uid, and credentials that cannot be read also refuse the connection.
bool Listener::fromSender(int conn) {
  ucred cred{};
  socklen_t size = sizeof(cred);
  if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return false;
  if (settings_.sender && cred.uid == *settings_.sender) return true;
  if (!refusalLogged_) {
    refusalLogged_ = true;
    LOG_WARN("Refused a connection to the alert socket from another account (logged once)",
             {{"uid", static_cast<std::int64_t>(cred.uid)}, {"pid", static_cast<std::int64_t>(cred.pid)}});
  }
  return false;
}

void Listener::readMessage(int conn) {
  // The deadline is fixed once, so an interrupted poll does not restart it: with 200 ms allowed
  // and a signal at 150, about 50 remain.
  const auto deadline = Clock::now() + settings_.perConnection;
  pollfd fds[2] = {{conn, POLLIN, 0}, {stop_.read.get(), POLLIN, 0}};
  for (;;) {
    // Rounded up so that a remainder of 0.4 ms waits 1 ms instead of becoming 0 and counting as a
    // timeout early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return counts_->countMalformed(kTimeoutReason);
    fds[0].revents = fds[1].revents = 0;
    const int ready = ::poll(fds, 2, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    // A stop or a failed poll drops the connection without counting it as malformed.
    if (ready < 0 || fds[1].revents != 0) return;
    if (fds[0].revents != 0) break;
  }
  iovec part{buffer_.data(), buffer_.size()};
  msghdr msg{};
  msg.msg_iov = &part;
  msg.msg_iovlen = 1;
  const ssize_t n = ::recvmsg(conn, &msg, 0);
  if (n < 0) return;  // reset before it sent anything: nothing received
  // The buffer has one byte more than the limit, so a message one byte too long arrives whole and
  // is caught by its size; a longer one sets MSG_TRUNC.
  if ((msg.msg_flags & MSG_TRUNC) != 0 || static_cast<std::size_t>(n) > alert_event::kMaxMessageBytes) {
    return counts_->countMalformed(alert_event::reason::kOversized);
  }
  counts_->countMessage(std::string_view(buffer_.data(), static_cast<std::size_t>(n)), nowSeconds());
}

}  // namespace corvane::collectors::alerts
