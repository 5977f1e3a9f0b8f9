// The names of Corosync's client seam (corosync_client/) this collector is
// written against.
#pragma once

#include "corosync_client/libraries.h"
#include "corosync_client/worker.h"

namespace corvane::collectors::corosync {

using corosync_client::accessRefused;
using corosync_client::CmapEntries;
using corosync_client::CmapMap;
using corosync_client::CmapValue;
using corosync_client::kMaxLinks;
using corosync_client::Libraries;
using corosync_client::LinkStatus;
using corosync_client::NewLibraries;
using corosync_client::NodeStatus;
using corosync_client::QuorumView;
using corosync_client::VoteInfo;

}  // namespace corvane::collectors::corosync
