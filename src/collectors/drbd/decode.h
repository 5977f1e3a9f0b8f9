// Decoding `drbdsetup events2 --now --statistics`: the state of every DRBD
// resource as one object per line of `key:value` tokens, ending with
// "exists -". The 8.4 and the 9 tools print the same tokens (8.4 names its
// single peer "peer", node 0). Sizes and traffic are printed in KiB.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.h"

namespace corvane::collectors::drbd {

struct Resource {
  std::string name;
  std::string role;
  // "no", or the reasons joined by "," ("user,no-data").
  std::string suspended;
};

struct Device {
  std::string resource;
  std::string volume;
  std::string minor;
  std::string disk;
  // Printed by DRBD 9 only.
  std::optional<bool> quorum;
  std::uint64_t sizeKiB = 0;
  std::uint64_t readKiB = 0;
  std::uint64_t writtenKiB = 0;
  std::uint64_t alWrites = 0;
  std::uint64_t bmWrites = 0;
  std::uint64_t upperPending = 0;
  std::uint64_t lowerPending = 0;
};

struct Connection {
  std::string resource;
  // The connection's name (conn-name); the peer's host name on DRBD 9.
  std::string peer;
  std::string state;
  std::string peerRole;
  bool congested = false;
};

struct PeerDevice {
  std::string resource;
  std::string peer;
  std::string volume;
  std::string replication;
  std::string peerDisk;
  // Absent from the output when zero.
  std::uint64_t outOfSyncKiB = 0;
  std::uint64_t receivedKiB = 0;
  std::uint64_t sentKiB = 0;
  // Percent, printed by DRBD 9 while a resync or verify runs.
  std::optional<double> donePercent;
};

struct Events2State {
  std::vector<Resource> resources;
  std::vector<Device> devices;
  std::vector<Connection> connections;
  std::vector<PeerDevice> peerDevices;
};

// The whole output or an error naming the line: output without the final
// "exists -", a line that is not an "exists" object, a token without ':', a
// missing key or a malformed number fails, and then nothing is returned.
// Objects of other kinds (path, helper) and unknown keys are skipped.
utils::Result<Events2State> parseEvents2(std::string_view text);

// The version from /proc/drbd's first line ("version: 8.4.11 (api:1/...)"),
// empty if it has none.
std::string versionFromProcDrbd(std::string_view text);

}  // namespace corvane::collectors::drbd
