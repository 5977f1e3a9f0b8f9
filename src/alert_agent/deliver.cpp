/*
 * Sends one encoded event to a Unix socket without ever waiting for the receiver. The path is
 * checked first, then the connection is made, the peer's account is verified, and only then is the
 * message sent. The first failing step ends the delivery and its error goes to the caller; nothing
 * is retried.
 */
#include "alert_agent/deliver.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "utils/quote.h"
#include "utils/system_error.h"
#include "utils/unique_fd.h"

namespace corvane::alert_agent {
namespace {

// What an error of a non-blocking connect to a Unix socket means here.
std::string_view ConnectMeaning(int errnum) {
  switch (errnum) {
    case ENOENT:
      return "no socket there: the exporter is not running, or its alerts collector is off";
    case ECONNREFUSED:
      return "nothing listens there: the exporter is not running";
    case EAGAIN:
      return "the exporter's backlog is full";
    case EACCES:
      return "no permission to reach the socket";
    case EPROTOTYPE:
      return "the socket there is not the exporter's kind";
    default:
      return "cannot connect";
  }
}

}  // namespace

utils::Error Deliver(std::string_view socket_path, std::string_view message) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Leaves room for the terminating NUL: with Linux's 108-byte sun_path, 107 bytes pass and 108
  // are refused.
  if (socket_path.size() >= sizeof addr.sun_path) {
    return utils::Error::New("the socket path " + utils::quote(socket_path) + " is " +
                             std::to_string(socket_path.size()) + " bytes long, more than a socket path can hold (" +
                             std::to_string(sizeof addr.sun_path - 1) + ")");
  }
  if (socket_path.empty() || socket_path.front() != '/') {
    return utils::Error::New("the socket path " + utils::quote(socket_path) + " is not absolute");
  }
  // No terminator is copied; the zeroed addr supplies it.
  std::memcpy(addr.sun_path, socket_path.data(), socket_path.size());

  utils::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return utils::SystemError("socket", errno);
  // A Unix socket's connect never waits when non-blocking: it is queued at
  // once, or refused with EAGAIN when the backlog is full.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // Saved at once, since building the message below may change errno.
    const int errnum = errno;
    return utils::Error::Wrap(ConnectMeaning(errnum),
                              utils::SystemError("connect " + utils::quote(socket_path), errnum));
  }
  ucred peer{};
  socklen_t peer_size = sizeof peer;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) != 0) {
    return utils::SystemError("SO_PEERCRED " + utils::quote(socket_path), errno);
  }
  // Checked before sending, so the event is not handed to a listener run by another ordinary
  // account.
  if (peer.uid != ::geteuid() && peer.uid != 0) {
    return utils::Error::New("the socket " + utils::quote(socket_path) + " belongs to a process of uid " +
                             std::to_string(peer.uid) + ", neither this account nor root");
  }
  // SOCK_SEQPACKET keeps the message as one record, so no loop for partial sends is needed.
  // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a fatal SIGPIPE.
  const ssize_t sent = ::send(fd.get(), message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent < 0) return utils::SystemError("send to " + utils::quote(socket_path), errno);
  return {};
}

}  // namespace corvane::alert_agent
