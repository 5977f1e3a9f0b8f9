/*
 * Turns a decoded events2 state into samples, walking resources, devices, connections and peer
 * devices in that order. State words go through sendStates, which writes one sample per table
 * entry, while numbers and flags go straight to send. Connection and replication words are first
 * mapped to DRBD 9's, so the tables need no entry for "WFConnection". The only thing kept here
 * between calls is the record of unknown words already warned about.
 */
#include "collectors/drbd/expose.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "collectors/drbd/catalogue.h"
#include "exposition/sample.h"
#include "collector_kit/failure_log.h"

namespace corvane::collectors::drbd {

using kit::DataWarnings;

namespace {

using exposition::DescPtr;
using Labels = std::vector<std::string>;

const std::vector<std::string_view> kRoles{"Primary", "Secondary", "Unknown"};
// Used for a device's own disk and for the peer's, so an edit here changes both families.
const std::vector<std::string_view> kDiskStates{"Diskless",     "Attaching", "Detaching", "Failed",     "Negotiating",
                                                "Inconsistent", "Outdated",  "DUnknown",  "Consistent", "UpToDate"};
const std::vector<std::string_view> kConnectionStates{"StandAlone",     "Disconnecting", "Unconnected", "Timeout",
                                                      "BrokenPipe",     "NetworkFailure", "ProtocolError", "TearDown",
                                                      "Connecting",     "Connected"};
// connectionState also looks words up here: a word added to this table is then read as "Connected"
// when it arrives as a connection state.
const std::vector<std::string_view> kReplicationStates{
    "Off",        "Established", "StartingSyncS", "StartingSyncT", "WFBitMapS",   "WFBitMapT",   "WFSyncUUID", "SyncSource",
    "SyncTarget", "VerifyS",     "VerifyT",       "PausedSyncS",   "PausedSyncT", "Ahead",       "Behind"};
// The replication states in which DRBD 9 prints how far the resync has come.
const std::vector<std::string_view> kResyncStates{"SyncSource", "SyncTarget", "PausedSyncS", "PausedSyncT",
                                                  "VerifyS", "VerifyT"};

bool known(const std::vector<std::string_view>& table, std::string_view word) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

// The descriptor decides between counter and gauge, so callers pass only a value and its labels.
void send(exposition::MetricSink& out, const DescPtr& desc, double value, Labels labels) {
  out.Send(desc->type() == exposition::MetricType::Counter ? exposition::MustNewConstCounter(desc, value, std::move(labels))
                                                            : exposition::MustNewConstGauge(desc, value, std::move(labels)));
}

// A word no table knows is logged the first time only: it stays the same on
// every scrape until DRBD or the tool changes.
void noteUnknown(const char* what, const std::string& word) {
  // Static, so the record outlives a scrape. The key joins kind and word, so the same unknown word
  // is reported separately for "role" and for "peer role".
  static DataWarnings warnings;
  warnings.warn(std::string(what) + " " + word, "DRBD state word not in the known states; published as its own sample",
                {{"kind", std::string(what)}, {"state", word}});
}

// For disk "UpToDate" this sends ten samples, nine 0 and one 1. An unknown word gives ten zeros
// and an eleventh sample of 1 that carries the word itself.
void sendStates(exposition::MetricSink& out, const DescPtr& desc, const Labels& labels,
                const std::vector<std::string_view>& table, const std::string& word, const char* what) {
  for (std::string_view state : table) {
    Labels l = labels;
    l.emplace_back(state);
    send(out, desc, state == word ? 1 : 0, std::move(l));
  }
  // Stopping here keeps a known word from being sent twice with the same labels.
  if (known(table, word)) return;
  noteUnknown(what, word);
  Labels l = labels;
  l.push_back(word);
  send(out, desc, 1, std::move(l));
}

// Converts before multiplying, so a huge count cannot wrap around in 64-bit integers; 3 KiB gives
// 3072.
double bytes(std::uint64_t kib) { return static_cast<double>(kib) * 1024; }

// The 8.4 tool prints one state for both: a connection that replicates shows
// its replication state ("SyncSource"), and the replication of one that
// doesn't shows its connection state ("StandAlone", "WFConnection"). Each
// family gets what DRBD 9 would print, so alerts read the same on both.
std::string connectionState(const std::string& word) {
  // "SyncSource" becomes "Connected". "Off" and "Established" are left as they are, so as
  // connection states they would show up as unknown words.
  if (known(kReplicationStates, word) && word != "Off" && word != "Established") return "Connected";
  if (word == "WFConnection") return "Connecting";
  return word;
}

// The reverse of connectionState: "StandAlone" and "WFConnection" become "Off", "SyncSource"
// passes unchanged, and so does a word neither table has, which sendStates then reports.
std::string replicationState(const std::string& word) {
  if (known(kConnectionStates, word) || word == "WFConnection") return "Off";
  return word;
}

}  // namespace

void exposeModule(exposition::MetricSink& out, const std::string& version) {
  send(out, drbdFamilies().descs.moduleInfo, 1, {version});
}

void exposeEvents2(exposition::MetricSink& out, const Events2State& state) {
  const DrbdDescs& f = drbdFamilies().descs;
  for (const Resource& r : state.resources) {
    sendStates(out, f.resourceRole, {r.name}, kRoles, r.role, "role");
    // An empty value counts as not suspended; any reason, such as "user,no-data", gives 1.
    send(out, f.resourceSuspended, r.suspended.empty() || r.suspended == "no" ? 0 : 1, {r.name});
  }
  for (const Device& d : state.devices) {
    const Labels l{d.resource, d.volume, d.minor};
    sendStates(out, f.diskState, l, kDiskStates, d.disk, "disk");
    send(out, f.sizeBytes, bytes(d.sizeKiB), l);
    send(out, f.readBytes, bytes(d.readKiB), l);
    send(out, f.writtenBytes, bytes(d.writtenKiB), l);
    send(out, f.alWrites, static_cast<double>(d.alWrites), l);
    send(out, f.bmWrites, static_cast<double>(d.bmWrites), l);
    send(out, f.upperPending, static_cast<double>(d.upperPending), l);
    send(out, f.lowerPending, static_cast<double>(d.lowerPending), l);
    // Without a printed quorum there is no sample, since a 0 would read as quorum lost.
    if (d.quorum) send(out, f.quorum, *d.quorum ? 1 : 0, l);
  }
  for (const Connection& c : state.connections) {
    const Labels l{c.resource, c.peer};
    sendStates(out, f.connectionState, l, kConnectionStates, connectionState(c.state), "connection");
    sendStates(out, f.peerRole, l, kRoles, c.peerRole, "peer role");
    send(out, f.congested, c.congested ? 1 : 0, l);
  }
  for (const PeerDevice& p : state.peerDevices) {
    const Labels l{p.resource, p.peer, p.volume};
    // Mapped once, because both the state samples and the resync check below must see the same
    // word.
    const std::string replication = replicationState(p.replication);
    sendStates(out, f.replicationState, l, kReplicationStates, replication, "replication");
    sendStates(out, f.peerDiskState, l, kDiskStates, p.peerDisk, "peer disk");
    send(out, f.outOfSyncBytes, bytes(p.outOfSyncKiB), l);
    send(out, f.receivedBytes, bytes(p.receivedKiB), l);
    send(out, f.sentBytes, bytes(p.sentKiB), l);
    // Needs both a printed percentage and a resync or verify state, so the series ends with the
    // resync. 42.5 is sent as 0.425, and anything above 100 as 1.
    if (p.donePercent && known(kResyncStates, replication)) {
      send(out, f.resyncDone, std::clamp(*p.donePercent / 100, 0.0, 1.0), l);
    }
  }
}

}  // namespace corvane::collectors::drbd
