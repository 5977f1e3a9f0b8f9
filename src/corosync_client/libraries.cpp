/*
 * Queries a running Corosync through its C libraries behind one interface. open() takes five
 * handles in turn and must succeed before any query, since the queries pass the handles on without
 * checking them; close() gives back those that were taken. Each query turns the library's return
 * code into a Result, and where the value is optional, something that does not exist is an empty
 * answer instead of an error. Quorum state alone arrives through a callback, which quorum()
 * triggers and dispatches within the same call.
 */
#include "corosync_client/libraries.h"

#include <corosync/cfg.h>
#include <corosync/cmap.h>
#include <corosync/quorum.h>
#include <corosync/votequorum.h>

#include <cstdlib>
#include <cstring>

namespace corvane::corosync_client {

namespace {

std::string codeName(cs_error_t code) {
  switch (code) {
    case CS_ERR_LIBRARY:
      return "CS_ERR_LIBRARY";
    case CS_ERR_TRY_AGAIN:
      return "CS_ERR_TRY_AGAIN";
    case CS_ERR_ACCESS:
      return "CS_ERR_ACCESS";
    case CS_ERR_NOT_EXIST:
      return "CS_ERR_NOT_EXIST";
    case CS_ERR_BAD_HANDLE:
      return "CS_ERR_BAD_HANDLE";
    default:
      // Codes without a case keep their number, so CS_ERR_TIMEOUT reads `error 5`.
      return "error " + std::to_string(static_cast<int>(code));
  }
}

utils::Error callError(const char* call, cs_error_t code) {
  // A refusal carries the shared advice under the name of the call, since the bare code would not
  // tell an operator what to grant.
  if (code == CS_ERR_ACCESS) return utils::Error::Wrap(call, accessRefused());
  return utils::Error::New(std::string(call) + ": " + codeName(code));
}

// What a membership notification carries; filled by the callback while the
// reader dispatches.
struct Notified {
  // Tells a notification without quorum or members from no notification at all.
  bool seen = false;
  QuorumView view;
};

void onQuorum(quorum_handle_t handle, uint32_t quorate, quorum_ring_id ringId, uint32_t count, const uint32_t* ids) {
  const void* context = nullptr;
  // The callback gets no user pointer; the handle's context leads back to the caller's Notified,
  // and without one the notification is dropped.
  if (quorum_context_get(handle, &context) != CS_OK || context == nullptr) return;
  auto* out = static_cast<Notified*>(const_cast<void*>(context));
  out->seen = true;
  out->view.quorate = quorate != 0;
  out->view.ringSequence = ringId.seq;
  // Copies the ids, so the view does not depend on the array after the callback. If one dispatch
  // delivers several notifications, the last one stays.
  out->view.members.assign(ids, ids + count);
}

class RealLibraries : public Libraries {
 public:
  ~RealLibraries() override { close(); }

  utils::Error open() override {
    // Lets open() serve as a reconnect: handles of an earlier open are released before their
    // variables are overwritten.
    close();
    quorum_model_v1_data_t model{};
    model.model = QUORUM_MODEL_V1;
    model.quorum_notify_fn = onQuorum;
    uint32_t quorumType = 0;
    cs_error_t rc = quorum_model_initialize(&quorum_, QUORUM_MODEL_V1, reinterpret_cast<quorum_model_data_t*>(&model),
                                            &quorumType, nullptr);
    // Nothing is held yet, so this failure needs no close(), unlike those below.
    if (rc != CS_OK) return callError("quorum_model_initialize", rc);
    hasQuorum_ = true;
    // Each flag is set only after its call succeeded, so if this one fails, fail() finalizes the
    // quorum handle and touches no other.
    if ((rc = votequorum_initialize(&votequorum_, nullptr)) != CS_OK) return fail("votequorum_initialize", rc);
    hasVotequorum_ = true;
    if ((rc = corosync_cfg_initialize(&cfg_, nullptr)) != CS_OK) return fail("corosync_cfg_initialize", rc);
    hasCfg_ = true;
    if ((rc = cmap_initialize_map(&config_, CMAP_MAP_ICMAP)) != CS_OK) return fail("cmap_initialize_map", rc);
    hasConfig_ = true;
    if ((rc = cmap_initialize_map(&stats_, CMAP_MAP_STATS)) != CS_OK) return fail("cmap_initialize_map(stats)", rc);
    hasStats_ = true;
    return {};
  }

  void close() override {
    if (hasQuorum_) quorum_finalize(quorum_);
    if (hasVotequorum_) votequorum_finalize(votequorum_);
    if (hasCfg_) corosync_cfg_finalize(cfg_);
    if (hasConfig_) cmap_finalize(config_);
    if (hasStats_) cmap_finalize(stats_);
    // With the flags cleared a second close() does nothing, as when the destructor runs after a
    // failed open().
    hasQuorum_ = hasVotequorum_ = hasCfg_ = hasConfig_ = hasStats_ = false;
  }

  utils::Result<QuorumView> quorum() override {
    // CS_TRACK_CURRENT queues one notification of the current membership
    // before the call returns, so a non-blocking dispatch finds it.
    Notified notified;
    // The context belongs to the handle, so two quorum() calls must not overlap on one object.
    cs_error_t rc = quorum_context_set(quorum_, &notified);
    if (rc != CS_OK) return {{}, callError("quorum_context_set", rc)};
    rc = quorum_trackstart(quorum_, CS_TRACK_CURRENT);
    if (rc == CS_OK) rc = quorum_dispatch(quorum_, CS_DISPATCH_ALL);
    // notified lives in this stack frame, so the handle must forget it on failure too. The return
    // value is not stored, so that rc keeps the earlier error.
    quorum_context_set(quorum_, nullptr);
    if (rc != CS_OK) return {{}, callError("quorum_dispatch", rc)};
    if (!notified.seen) return {{}, utils::Error::New("quorum_trackstart: no membership notification")};
    return {std::move(notified.view), {}};
  }

  utils::Result<std::uint32_t> localNodeId() override {
    unsigned int id = 0;
    const cs_error_t rc = corosync_cfg_local_get(cfg_, &id);
    if (rc != CS_OK) return {0, callError("corosync_cfg_local_get", rc)};
    return {id, {}};
  }

  utils::Result<std::optional<VoteInfo>> voteInfo(std::uint32_t nodeId) override {
    votequorum_info info{};
    const cs_error_t rc = votequorum_getinfo(votequorum_, nodeId, &info);
    if (rc == CS_ERR_NOT_EXIST) return {std::nullopt, {}};
    if (rc != CS_OK) return {std::nullopt, callError("votequorum_getinfo", rc)};
    return {VoteInfo{info.node_votes, info.node_expected_votes, info.highest_expected, info.total_votes, info.quorum,
                     info.flags},
            {}};
  }

  utils::Result<NodeStatus> nodeStatus(std::uint32_t nodeId) override {
    corosync_cfg_node_status_v1 raw{};
    const cs_error_t rc = corosync_cfg_node_status_get(cfg_, nodeId, CFG_NODE_STATUS_V1, &raw);
    if (rc != CS_OK) return {{}, callError("corosync_cfg_node_status_get", rc)};
    NodeStatus out;
    out.reachable = raw.reachable != 0;
    // Stops at the smaller of the two limits, so neither array is overrun; links past the
    // library's limit keep their defaults.
    for (std::size_t i = 0; i < kMaxLinks && i < CFG_MAX_LINKS; ++i) {
      out.links[i] = {raw.link_status[i].enabled != 0, raw.link_status[i].connected != 0, raw.link_status[i].mtu};
    }
    return {out, {}};
  }

  utils::Result<CmapEntries> cmapPrefix(CmapMap map, const std::string& prefix) override {
    const cmap_handle_t handle = handleOf(map);
    cmap_iter_handle_t iter = 0;
    cs_error_t rc = cmap_iter_init(handle, prefix.c_str(), &iter);
    if (rc != CS_OK) return {{}, callError("cmap_iter_init", rc)};
    CmapEntries out;
    utils::Error err;
    for (;;) {
      // Cleared on each turn and one byte longer than the longest key name, which leaves room for
      // the closing zero.
      char key[CMAP_KEYNAME_MAXLEN + 1] = {};
      size_t length = 0;
      cmap_value_types_t type{};
      rc = cmap_iter_next(handle, iter, key, &length, &type);
      // CS_ERR_NO_SECTIONS is the normal end of the iteration. Real errors break instead of
      // returning, so that the iterator is still finalized; the entries gathered so far are then
      // discarded.
      if (rc == CS_ERR_NO_SECTIONS) break;
      if (rc != CS_OK) {
        err = callError("cmap_iter_next", rc);
        break;
      }
      CmapValue value;
      rc = read(handle, key, type, value);
      // A key that went between listing and reading (a node's statistics
      // while it leaves) is skipped, as if listed a moment later.
      if (rc == CS_ERR_NOT_EXIST) continue;
      if (rc != CS_OK) {
        err = callError("cmap_get", rc);
        break;
      }
      out.emplace(key, std::move(value));
    }
    cmap_iter_finalize(handle, iter);
    if (err) return {{}, err};
    return {std::move(out), {}};
  }

  utils::Result<std::optional<double>> cmapNumber(CmapMap map, const std::string& key) override {
    CmapValue value;
    const cs_error_t rc = readNumber(handleOf(map), key.c_str(), value);
    if (rc == CS_ERR_NOT_EXIST) return {std::nullopt, {}};
    if (rc != CS_OK) return {std::nullopt, callError("cmap_get", rc)};
    // When readNumber stored text because the value is no number, the key is reported like a
    // missing one.
    if (const double* d = std::get_if<double>(&value)) return {*d, {}};
    return {std::nullopt, {}};
  }

  utils::Result<std::optional<std::string>> cmapText(CmapMap map, const std::string& key) override {
    char* text = nullptr;
    const cs_error_t rc = cmap_get_string(handleOf(map), key.c_str(), &text);
    // cmap_get_string answers CS_ERR_INVALID_PARAM when the key holds another type, so such a key
    // reads as having no text.
    if (rc == CS_ERR_NOT_EXIST || rc == CS_ERR_INVALID_PARAM) return {std::nullopt, {}};
    if (rc != CS_OK) return {std::nullopt, callError("cmap_get_string", rc)};
    // The library allocates the text and leaves it to the caller to free, so it is copied first.
    std::string out(text);
    std::free(text);
    return {std::move(out), {}};
  }

 private:
  cmap_handle_t handleOf(CmapMap map) const { return map == CmapMap::Stats ? stats_ : config_; }

  utils::Error fail(const char* call, cs_error_t rc) {
    close();
    return callError(call, rc);
  }

  static cs_error_t read(cmap_handle_t handle, const char* key, cmap_value_types_t type, CmapValue& out) {
    // Texts can be longer than the 8 bytes readNumber offers, so they go through the call that
    // allocates.
    if (type == CMAP_VALUETYPE_STRING) {
      char* text = nullptr;
      const cs_error_t rc = cmap_get_string(handle, key, &text);
      if (rc != CS_OK) return rc;
      out = std::string(text);
      std::free(text);
      return CS_OK;
    }
    return readNumber(handle, key, out);
  }

  // A number of any width; a value of another type reads as empty text.
  static cs_error_t readNumber(cmap_handle_t handle, const char* key, CmapValue& out) {
    union {
      int8_t i8;
      uint8_t u8;
      int16_t i16;
      uint16_t u16;
      int32_t i32;
      uint32_t u32;
      int64_t i64;
      uint64_t u64;
      float f;
      double d;
      char bytes[8];
    } v{};
    size_t length = sizeof v;
    cmap_value_types_t got{};
    const cs_error_t rc = cmap_get(handle, key, &v, &length, &got);
    if (rc != CS_OK) return rc;
    // cmap_get writes the value's bytes at the start of the union, so only the member that matches
    // got gives the right number; a one-byte value read as u64 would be wrong on a big-endian
    // machine.
    out = number(got, v);
    return CS_OK;
  }

  // A template because the union has no name to write as a parameter type.
  template <typename Raw>
  static CmapValue number(cmap_value_types_t type, const Raw& v) {
    switch (type) {
      case CMAP_VALUETYPE_INT8:
        return double(v.i8);
      case CMAP_VALUETYPE_UINT8:
        return double(v.u8);
      case CMAP_VALUETYPE_INT16:
        return double(v.i16);
      case CMAP_VALUETYPE_UINT16:
        return double(v.u16);
      case CMAP_VALUETYPE_INT32:
        return double(v.i32);
      case CMAP_VALUETYPE_UINT32:
        return double(v.u32);
      case CMAP_VALUETYPE_INT64:
        // A double holds every integer only up to 2^53: 9007199254740993 becomes 9007199254740992.
        return double(v.i64);
      case CMAP_VALUETYPE_UINT64:
        return double(v.u64);
      case CMAP_VALUETYPE_FLOAT:
        return double(v.f);
      case CMAP_VALUETYPE_DOUBLE:
        return v.d;
      default:
        // Binary values say nothing the collector reads.
        return std::string();
    }
  }

  quorum_handle_t quorum_ = 0;
  votequorum_handle_t votequorum_ = 0;
  corosync_cfg_handle_t cfg_ = 0;
  cmap_handle_t config_ = 0;
  cmap_handle_t stats_ = 0;
  // close() leaves the handle values as they are, so only these flags tell whether a handle is
  // open.
  bool hasQuorum_ = false, hasVotequorum_ = false, hasCfg_ = false, hasConfig_ = false, hasStats_ = false;
};

}  // namespace

const utils::Error& accessRefused() {
  // Built on first use and kept until the process ends, so callers can hold the reference.
  static const utils::Error err = utils::Error::New(
      "Corosync refused the connection (CS_ERR_ACCESS): the exporter's group needs access; pacemakerd grants "
      "its group (haclient) when it starts, and with Corosync alone `uidgid { gid: <group> }` in corosync.conf "
      "(or `corosync-cmapctl -s uidgid.gid.<gid> u8 1`) grants it");
  return err;
}

std::unique_ptr<Libraries> NewLibraries() { return std::make_unique<RealLibraries>(); }

}  // namespace corvane::corosync_client
