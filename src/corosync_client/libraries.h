// The seam over Corosync's client libraries (libquorum, libvotequorum,
// libcfg, libcmap): the few calls the exporter makes, answered as plain
// values. The real implementation keeps its handles open between calls until
// close(); a test gives its reader a fake.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "utils/error.h"

namespace corvane::corosync_client {

// libquorum's view: whether the partition is quorate, the sequence of the
// ring id and the node ids of the members.
struct QuorumView {
  bool quorate = false;
  std::uint64_t ringSequence = 0;
  std::vector<std::uint32_t> members;
};

// votequorum_getinfo for one node.
struct VoteInfo {
  std::uint32_t nodeVotes = 0;
  std::uint32_t expectedVotes = 0;
  std::uint32_t highestExpected = 0;
  std::uint32_t totalVotes = 0;
  std::uint32_t quorum = 0;
  std::uint32_t flags = 0;  // VOTEQUORUM_INFO_* bits
};

// One knet link as libcfg reports it from this node's side.
struct LinkStatus {
  bool enabled = false;
  bool connected = false;
  std::uint32_t mtu = 0;
};

constexpr std::size_t kMaxLinks = 8;

// corosync_cfg_node_status_get for one node.
struct NodeStatus {
  bool reachable = false;
  std::array<LinkStatus, kMaxLinks> links{};
};

// A cmap value: numbers of every width as double, strings as text.
using CmapValue = std::variant<double, std::string>;
using CmapEntries = std::map<std::string, CmapValue>;

// The configuration and runtime keys, or the statistics (knet links).
enum class CmapMap { Config, Stats };

class Libraries {
 public:
  virtual ~Libraries() = default;

  // Connects every library; an error leaves nothing open. Corosync refusing
  // the connection is reported as an error wrapping accessRefused().
  virtual utils::Error open() = 0;
  // Lets go of every handle; open() may follow.
  virtual void close() = 0;

  virtual utils::Result<QuorumView> quorum() = 0;
  virtual utils::Result<std::uint32_t> localNodeId() = 0;
  // Nothing when votequorum knows no such node (configured, never seen).
  virtual utils::Result<std::optional<VoteInfo>> voteInfo(std::uint32_t nodeId) = 0;
  virtual utils::Result<NodeStatus> nodeStatus(std::uint32_t nodeId) = 0;
  // Every key of `map` that starts with `prefix`. Listing costs two calls a
  // key (the statistics map has dozens of knet keys per link), so the
  // collector lists only the nodelist and asks for other keys by name.
  virtual utils::Result<CmapEntries> cmapPrefix(CmapMap map, const std::string& prefix) = 0;
  // One key; nothing when it does not exist (or holds no number, or no text).
  virtual utils::Result<std::optional<double>> cmapNumber(CmapMap map, const std::string& key) = 0;
  virtual utils::Result<std::optional<std::string>> cmapText(CmapMap map, const std::string& key) = 0;
};

// The error a refused connection wraps (CS_ERR_ACCESS).
const utils::Error& accessRefused();

// The libraries themselves.
std::unique_ptr<Libraries> NewLibraries();

}  // namespace corvane::corosync_client
