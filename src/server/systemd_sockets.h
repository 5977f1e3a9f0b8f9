// The listening sockets systemd passes a socket-activated service, read as
// sd_listen_fds(3) reads them: LISTEN_PID must name this process and
// LISTEN_FDS counts the descriptors from 3 on. Written here rather than
// taken from libsystemd: these few lines are all of it the program needs,
// and a library dependency for them would be larger than the code.
#pragma once

#include <sys/types.h>

#include <vector>

#include "utils/error.h"
#include "utils/unique_fd.h"

namespace corvane::server {

// The first descriptor systemd passes.
inline constexpr int kFirstPassedFd = 3;

// How many descriptors the variables' values say were passed to process
// `self`; null stands for an unset variable. Fails with the reason when they
// pass none to it.
utils::Result<int> PassedSocketCount(const char* listenPid, const char* listenFds, pid_t self);

// Owns descriptors first to first+count-1 and makes each close-on-exec, so no
// status tool inherits them; each must be a listening TCP socket (IPv4 or
// IPv6). On a failure every one of them is closed.
utils::Result<std::vector<utils::UniqueFd>> TakeListeningSockets(int first, int count);

// Both, from this process's environment, whose variables are unset once read
// (so no child takes the sockets for its own). Fails, saying why, when
// systemd passed nothing usable. Meant for set-up, before threads start.
utils::Result<std::vector<utils::UniqueFd>> TakeSystemdSockets();

}  // namespace corvane::server
