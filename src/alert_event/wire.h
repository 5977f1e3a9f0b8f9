#pragma once

// One Pacemaker alert event as the alert agent hands it to the exporter.
//
// Transport: the agent opens a connection to the exporter's AF_UNIX
// SOCK_SEQPACKET socket without blocking (a full backlog refuses it at once),
// sends one message and closes. A connection per event lets the exporter
// check the sender's account with SO_PEERCRED, and the listen backlog holds a
// burst that a datagram queue (net.unix.max_dgram_qlen, 10 by default) would
// drop.
//
// Message: UTF-8 text of at most kMaxMessageBytes.
//   line 1:  kHeader
//   then:    one "name=value" line per field, each line ending in '\n'
// A name is one of kFields (the suffix of Pacemaker's CRM_alert_<name>
// variable); each name at most once; fields the agent has no value for are
// left out. A value escapes '\\' as "\\\\" and a newline as "\\n"; any other
// byte below 0x20, and 0x7f, is not allowed in a message.

#include <array>
#include <cstddef>
#include <string_view>

namespace corvane::alert_event {

inline constexpr std::string_view kHeader = "corvane-alert 1";
inline constexpr std::size_t kMaxMessageBytes = 4096;

inline constexpr std::array<std::string_view, 17> kFields = {
    "kind",           "version",     "node",      "nodeid",          "rsc",          "task",
    "interval",       "rc",          "target_rc", "status",          "desc",         "exec_time",
    "attribute_name", "attribute_value", "timestamp_epoch", "timestamp_usec", "recipient"};

// Where the exporter listens, and the agent sends, unless configured.
inline constexpr std::string_view kDefaultSocket = "/run/corvane/alerts.sock";

}  // namespace corvane::alert_event
