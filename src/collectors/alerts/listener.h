// The alert socket: an AF_UNIX SOCK_SEQPACKET listener with a task of its
// own, from set-up to shutdown, so events arriving between scrapes are
// counted. One connection at a time: its sender's account is checked
// (SO_PEERCRED) before anything is read, then at most one message is read
// within `perConnection`, and the connection is closed. The only input
// buffer is one message long; the backlog of waiting connections is the
// kernel's, and a full backlog refuses the agent at once.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "alert_event/wire.h"
#include "collectors/alerts/counts.h"
#include "utils/error.h"
#include "utils/unique_fd.h"

namespace corvane::collectors::alerts {

struct ListenerSettings {
  std::string path;
  // The only account whose connections are read; none: every one is refused.
  std::optional<uid_t> sender{};
  // Given the socket file (mode 0660), so the sender's account may connect.
  std::optional<gid_t> senderGroup{};
  std::chrono::milliseconds perConnection{200};
};

class Listener {
 public:
  // Makes the socket file (replacing a stale socket there, never another
  // kind of file) and starts listening.
  static utils::Result<std::unique_ptr<Listener>> Start(ListenerSettings settings,
                                                        std::shared_ptr<EventCounts> counts);
  // Stops and removes the socket file, unless another listener has taken the path since.
  ~Listener();
  void Stop();

  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

 private:
  Listener(ListenerSettings settings, std::shared_ptr<EventCounts> counts);
  void run();
  // One connection, from accept to close.
  void serve(utils::UniqueFd conn);
  bool fromSender(int conn);
  void readMessage(int conn);

  ListenerSettings settings_;
  std::shared_ptr<EventCounts> counts_;
  utils::UniqueFd socket_;
  utils::Pipe stop_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool refusalLogged_ = false;
  std::array<char, alert_event::kMaxMessageBytes + 1> buffer_{};
  std::thread task_;
};

}  // namespace corvane::collectors::alerts
