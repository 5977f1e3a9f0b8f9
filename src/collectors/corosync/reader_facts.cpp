/*
 * Reads one scrape's facts through Libraries. readFacts takes the cluster settings and the
 * nodelist from the config map, then quorum and votes, and combines them for each configured node;
 * the timeouts and totem's statistics come last. The configured nodelist decides which nodes
 * appear, so a node that is down is still reported, and the live calls only fill in its state. The
 * local node id has to be read before the votes, because it selects whose view is asked for.
 */
#include "collectors/corosync/reader_facts.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "collectors/corosync/srp_stats.h"

namespace corvane::collectors::corosync {

namespace {

// A missing key and a value of another type both give null; the pointer points into entries and is
// valid no longer than the entry it came from.
const std::string* text(const CmapEntries& entries, const std::string& key) {
  const auto it = entries.find(key);
  return it == entries.end() ? nullptr : std::get_if<std::string>(&it->second);
}

std::optional<double> number(const CmapEntries& entries, const std::string& key) {
  const auto it = entries.find(key);
  if (it == entries.end()) return std::nullopt;
  if (const double* d = std::get_if<double>(&it->second)) return *d;
  return std::nullopt;
}

// A configured node: nodelist.node.<i>.{nodeid,name,ring<M>_addr,quorum_votes}.
struct ConfiguredNode {
  // Kept as text, as it is both what keys are matched by and the part from which later keys are
  // rebuilt.
  std::string index;
  std::uint32_t id = 0;
  std::string name;
  std::vector<unsigned> links;
  // Stands when the nodelist gives no quorum_votes.
  std::uint32_t votes = 1;
};

// Gathers the flat cmap keys into nodes: "nodelist.node.1.nodeid" splits into index "1" and field
// "nodeid", and keys with the same index fill the same node. Unknown fields are passed over,
// though they still create the node.
utils::Result<std::vector<ConfiguredNode>> configuredNodes(const CmapEntries& entries) {
  constexpr std::string_view kPrefix = "nodelist.node.";
  std::vector<ConfiguredNode> nodes;
  for (const auto& [key, value] : entries) {
    std::string_view rest(key);
    if (!rest.starts_with(kPrefix)) continue;
    rest.remove_prefix(kPrefix.size());
    const auto dot = rest.find('.');
    if (dot == std::string_view::npos) continue;
    const std::string index(rest.substr(0, dot));
    const std::string_view field = rest.substr(dot + 1);
    auto node = std::find_if(nodes.begin(), nodes.end(), [&](const ConfiguredNode& n) { return n.index == index; });
    if (node == nodes.end()) {
      // emplace may move the vector's storage, so the iterator it returns replaces the old one.
      node = nodes.emplace(nodes.end());
      node->index = index;
    }
    if (field == "nodeid") {
      const auto id = number(entries, key);
      if (!id) return {{}, utils::Error::New("cmap key " + key + " is not a number")};
      node->id = static_cast<std::uint32_t>(*id);
    } else if (field == "name") {
      if (const auto* s = text(entries, key)) node->name = *s;
    } else if (field == "quorum_votes") {
      if (const auto v = number(entries, key)) node->votes = static_cast<std::uint32_t>(*v);
    } else if (field.starts_with("ring") && field.ends_with("_addr")) {
      unsigned link = 0;
      // Cuts off "ring" (4) and "_addr" (5): "ring0_addr" has 10 characters, which leaves 1, the
      // digit "0".
      const auto digits = field.substr(4, field.size() - 4 - 5);
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), link);
      // The whole middle part must be a number, and the bound limits the link because it later
      // indexes the links of the node status.
      if (ec == std::errc() && end == digits.data() + digits.size() && link < kMaxLinks) node->links.push_back(link);
    }
  }
  for (auto& node : nodes) {
    // 0 marks a node whose nodeid key was absent; a nodeid of 0 ends here too.
    if (node.id == 0) return {{}, utils::Error::New("nodelist.node." + node.index + " has no nodeid")};
    // A node without a name is known by its first address.
    if (node.name.empty()) {
      if (const auto* addr = text(entries, "nodelist.node." + node.index + ".ring0_addr")) node.name = *addr;
    }
    std::sort(node.links.begin(), node.links.end());
  }
  // cmap lists keys in text order (node.10 before node.2); the nodelist's
  // order is the numeric one.
  std::sort(nodes.begin(), nodes.end(), [](const ConfiguredNode& a, const ConfiguredNode& b) {
    // A shorter index is the smaller number when there are no leading zeros: "2" sorts before "10"
    // by length, and "10" before "11" by text.
    return a.index.size() != b.index.size() ? a.index.size() < b.index.size() : a.index < b.index;
  });
  return {std::move(nodes), {}};
}

// The knet statistics of one link, asked for key by key: listing the map
// would read every statistic knet keeps.
utils::Result<std::optional<LinkStats>> linkStats(Libraries& libraries, std::uint32_t nodeId, unsigned link) {
  const std::string prefix = "stats.knet.node" + std::to_string(nodeId) + ".link" + std::to_string(link) + ".";
  utils::Error err;
  // Once a call fails err stays set and later calls return nothing without asking, so one check at
  // the end covers them all.
  auto get = [&](const char* name) -> std::optional<double> {
    if (err) return std::nullopt;
    auto got = libraries.cmapNumber(CmapMap::Stats, prefix + name);
    err = got.err;
    return got.value;
  };
  const auto up = get("up_count");
  // up_count stands for the whole set: if it is absent the link has no statistics, which isn't an
  // error.
  if (err || !up) return {std::nullopt, err};
  LinkStats out;
  out.upCount = *up;
  out.downCount = get("down_count").value_or(0);
  // With no samples the latencies stay empty instead of being reported as 0.
  if (get("latency_samples").value_or(0) > 0) {
    out.latencyAverageMicroseconds = get("latency_ave");
    out.latencyMaxMicroseconds = get("latency_max");
  }
  out.receivedBytes = get("rx_data_bytes").value_or(0);
  out.sentBytes = get("tx_data_bytes").value_or(0);
  out.sendErrors = get("tx_data_errors").value_or(0);
  if (err) return {std::nullopt, err};
  return {out, {}};
}

}  // namespace

utils::Result<Facts> readFacts(Libraries& libraries) {
  Facts facts;
  auto name = libraries.cmapText(CmapMap::Config, "totem.cluster_name");
  if (name.err) return {{}, name.err};
  facts.clusterName = name.value.value_or("");
  auto transport = libraries.cmapText(CmapMap::Config, "totem.transport");
  if (transport.err) return {{}, transport.err};
  // Corosync 3 runs knet unless told otherwise.
  facts.transport = transport.value.value_or("knet");

  auto nodelist = libraries.cmapPrefix(CmapMap::Config, "nodelist.node.");
  if (nodelist.err) return {{}, nodelist.err};
  auto configured = configuredNodes(nodelist.value);
  if (configured.err) return {{}, configured.err};

  auto local = libraries.localNodeId();
  if (local.err) return {{}, local.err};
  facts.localNodeId = local.value;

  auto quorum = libraries.quorum();
  if (quorum.err) return {{}, quorum.err};
  facts.quorate = quorum.value.quorate;
  facts.ringSequence = quorum.value.ringSequence;

  auto localVotes = libraries.voteInfo(facts.localNodeId);
  if (localVotes.err) return {{}, localVotes.err};
  // For the local node, missing vote information is an error; for another node, below, it only
  // means falling back to the configured votes.
  if (!localVotes.value) return {{}, utils::Error::New("votequorum_getinfo: the local node is unknown")};
  facts.votes = *localVotes.value;

  const auto& members = quorum.value.members;
  for (const auto& node : configured.value) {
    NodeFacts out;
    out.id = node.id;
    out.name = node.name;
    out.member = std::find(members.begin(), members.end(), node.id) != members.end();
    auto votes = libraries.voteInfo(node.id);
    if (votes.err) return {{}, votes.err};
    // A node votequorum has never seen counts with its configured votes.
    out.votes = votes.value ? votes.value->nodeVotes : node.votes;
    auto status = libraries.nodeStatus(node.id);
    if (status.err) return {{}, status.err};
    const bool isLocal = node.id == facts.localNodeId;
    out.reachable = isLocal || status.value.reachable;
    if (facts.hasKnet() && !isLocal) {
      for (unsigned link : node.links) {
        auto stats = linkStats(libraries, node.id, link);
        if (stats.err) return {{}, stats.err};
        out.links.push_back(LinkFacts{link, status.value.links[link], stats.value});
      }
    }
    facts.nodes.push_back(std::move(out));
  }

  auto token = libraries.cmapNumber(CmapMap::Config, "runtime.config.totem.token");
  if (token.err) return {{}, token.err};
  facts.tokenTimeoutMilliseconds = token.value;
  auto consensus = libraries.cmapNumber(CmapMap::Config, "runtime.config.totem.consensus");
  if (consensus.err) return {{}, consensus.err};
  facts.consensusTimeoutMilliseconds = consensus.value;
  // By name, as the knet statistics: listing costs two calls a key.
  for (const SrpStat& stat : srpStats()) {
    auto got = libraries.cmapNumber(CmapMap::Stats, "stats.srp." + std::string(stat.key));
    if (got.err) return {{}, got.err};
    // Pushed even when empty, so that entry i stays the value of row i of srpStats().
    facts.srp.push_back(got.value);
  }
  return {std::move(facts), {}};
}

}  // namespace corvane::collectors::corosync
