#pragma once

// Handing one message to the exporter without ever waiting for it: the
// agent runs inside Pacemaker's handling of a cluster event, so a missing,
// stopped or overloaded exporter costs the event, never the cluster's time.

#include <string_view>

#include "utils/error.h"

namespace corvane::alert_agent {

// Connects to the SOCK_SEQPACKET socket at `socket_path` without blocking,
// sends `message` once and closes. The path is only ever connected to,
// never created or opened. The listener must run as this process's own
// account or as root: another account's socket there gets nothing.
// An error says why the message was not handed over.
utils::Error Deliver(std::string_view socket_path, std::string_view message);

}  // namespace corvane::alert_agent
