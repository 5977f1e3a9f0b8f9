// The parsed status document of `crm_mon -Xr`: a plain value tree that
// mirrors the XML. Absent elements and attributes leave zero values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::collectors::crm_mon {

struct StackStruct {
  std::string Type;
  std::string PacemakerdState;  // printed when the tool asked pacemakerd
};
struct CurrentDCStruct {
  bool Present = false;
  bool Quorum = false;
  std::string Version;
  std::string Name;
  std::string ID;
  std::optional<bool> MixedVersion = std::nullopt;  // printed since 2.1.5 with a DC
};
struct LastUpdateStruct {
  std::string Time;
};
struct LastChangeStruct {
  std::string Time;
  std::string User;
  std::string Client;
  std::string Origin;
};
struct NodesConfiguredStruct {
  double Number = 0;
  std::string ExpectedVotes;
};
struct ResourcesConfiguredStruct {
  double Number = 0;
  double Disabled = 0;
  double Blocked = 0;
};
// The fencing options are unset when the tool prints none of their names.
struct ClusterOptionsStruct {
  bool StonithEnabled = false;
  bool SymmetricCluster = false;
  bool MaintenanceMode = false;
  std::string NoQuorumPolicy;
  std::optional<std::int64_t> FencingTimeoutMs = std::nullopt;
  std::optional<std::int64_t> PriorityFencingDelayMs = std::nullopt;
  std::optional<bool> StopAllResources = std::nullopt;
};

struct SummaryStruct {
  StackStruct Stack;
  CurrentDCStruct CurrentDC;
  LastUpdateStruct LastUpdate;
  LastChangeStruct LastChange;
  NodesConfiguredStruct NodesConfigured;
  ResourcesConfiguredStruct ResourcesConfigured;
  ClusterOptionsStruct ClusterOptions;
};

struct NodeStruct {
  std::string Name;
  std::string ID;
  bool Online = false;
  bool Standby = false;
  bool StandbyOnFail = false;
  bool Maintenance = false;
  bool Pending = false;
  bool Unclean = false;
  bool Shutdown = false;
  bool ExpectedUp = false;
  bool IsDC = false;
  double ResourcesRunning = 0;
  std::string Type;
  // Under a node-health strategy: green, yellow or red (the decoder rejects
  // any other word); empty when the tool prints none.
  std::string Health;
  std::string FeatureSet;  // online member nodes only
};

struct NodesStruct {
  std::vector<NodeStruct> Node;
};

// A node a resource is listed on. Its `id` is kept as text: on real clusters
// it holds remote and guest node names, and no metric reads it.
struct ResourceNodeStruct {
  std::string Name;
  std::string ID;
  std::string Cached;
};

struct ResourceStruct {
  std::string ID;
  std::string ResourceAgent;
  std::string Role;
  std::string TargetRole;
  bool Active = false;
  bool Orphaned = false;
  bool Blocked = false;
  bool Managed = false;
  bool Failed = false;
  bool FailureIgnored = false;
  std::vector<ResourceNodeStruct> Node;
  // The tool's word for a pending monitor ("Monitoring"); a pending start,
  // stop, promote, demote or migration shows in Role instead ("Starting").
  std::string Pending;
  std::string LockedTo;                            // the node a shutdown lock holds it to
  std::optional<bool> Maintenance = std::nullopt;  // printed since 3.0
};

struct GroupStruct {
  std::string ID;
  double NumberResources = 0;
  std::vector<ResourceStruct> Resource;
};

// One instance of a cloned group; the tool numbers its ID ("dlm-group:0").
struct ClonedGroupStruct {
  std::string ID;
  double NumberResources = 0;
  bool Managed = false;
  bool Disabled = false;
  std::vector<ResourceStruct> Resource;
};

struct CloneStruct {
  std::string ID;
  bool MultiState = false;
  bool Unique = false;
  bool Managed = false;
  bool Failed = false;
  bool FailureIgnored = false;
  std::vector<ResourceStruct> Resource;
  std::vector<ClonedGroupStruct> Group;
};

// One replica of a bundle: its container, IP and connection resources and
// the contained resource, which runs on the replica's guest node.
struct ReplicaStruct {
  std::string ID;
  std::vector<ResourceStruct> Resource;
};

struct BundleStruct {
  std::string ID;
  std::string Type;
  std::string Image;
  bool Unique = false;
  bool Managed = false;
  bool Failed = false;
  std::vector<ReplicaStruct> Replica;
};

struct ResourcesStruct {
  std::vector<ResourceStruct> Resource;
  std::vector<GroupStruct> Group;
  std::vector<CloneStruct> Clone;
  std::vector<BundleStruct> Bundle;
};

struct AttributeStruct {
  std::string Name;
  std::string Value;
};
struct NodeAttrNodeStruct {
  std::string Name;
  std::vector<AttributeStruct> Attribute;
};
struct NodeAttrStruct {
  std::vector<NodeAttrNodeStruct> Node;
};

// An operation as printed; the Times are set when the decoder was asked to
// read the time texts (DecodeOptions).
struct OperationTimesStruct {
  std::int64_t IntervalMs = 0;  // no interval printed: not recurring
  std::optional<std::int64_t> ExecTimeMs = std::nullopt;
  std::optional<std::int64_t> QueueTimeMs = std::nullopt;
  std::optional<std::int64_t> LastReturnCodeChange = std::nullopt;  // Unix seconds
};
struct OperationHistoryStruct {
  std::string Call;
  std::string Task;
  std::string Interval;
  std::string LastReturnCodeChange;
  std::string LastRun;
  std::string ExecTime;
  std::string QueueTime;
  std::int64_t ReturnCode = 0;
  std::string ReturnCodeText;
  OperationTimesStruct Times;
};
struct ResourceHistoryStruct {
  std::string ID;
  std::string Orphan;
  std::int64_t MigrationThreshold = 0;
  std::int64_t FailCount = 0;  // absent: no failure
  std::string LastFailure;     // a time text like last_update's
  std::vector<OperationHistoryStruct> OperationHistory;
};
struct NodeHistoryNodeStruct {
  std::string Name;
  std::vector<ResourceHistoryStruct> ResourceHistory;
};
struct NodeHistoryStruct {
  std::vector<NodeHistoryNodeStruct> Node;
};

// A failed operation. The tool prints its history key as op_key, or as id
// when the operation has no key of its own (then usually without task).
struct FailureStruct {
  std::string OpKey;
  std::string ID;
  std::string Node;
  std::string ExitStatus;
  std::string ExitReason;
  std::string ExitCode;
  std::string Call;
  std::string Status;
  std::string Task;
};
struct FailuresStruct {
  std::vector<FailureStruct> Failure;
};

struct BanStruct {
  std::string ID;
  std::string Resource;
  std::string Node;
  std::string Weight;
  std::string MasterOnly;
};
struct BansStruct {
  std::vector<BanStruct> Ban;
};

// One action of the fencer's history. Completed is the time text as the tool
// printed it, read by the fence-history step; pending actions have none.
struct FenceEventStruct {
  std::string Action;
  std::string Target;
  std::string Client;
  std::string Origin;
  std::string Delegate;
  std::string Status;
  std::string ExtendedStatus;
  std::string ExitReason;
  std::string Completed;
};
// Status is set when the tool could not read the history: its exit code.
struct FenceHistoryStruct {
  std::string Status;
  std::vector<FenceEventStruct> FenceEvent;
};

// One ticket of the site. The decoder checks the status word and turns the
// tool's time texts into Unix seconds; booth's attributes are unset where the
// tool prints none (3.0.2 copies a ticket's state attributes, 2.1 does not).
struct TicketStruct {
  std::string ID;
  bool Granted = false;
  bool Standby = false;
  std::optional<std::int64_t> LastGranted = std::nullopt;
  std::optional<std::string> Owner = std::nullopt;
  std::optional<std::int64_t> Expires = std::nullopt;
  std::optional<std::int64_t> Term = std::nullopt;
};
struct TicketsStruct {
  std::vector<TicketStruct> Ticket;
};

// What pacemakerd said when the tool could not go on to the cluster state
// (starting, waiting for SBD, shut down): then the document has no summary.
struct PacemakerdStruct {
  std::string State;
};

struct CrmMonStruct {
  std::string XMLName;
  // Whether the document has a <summary>: the tool leaves it out, and every
  // other section, when it could not read the cluster state at all.
  bool HasSummary = false;
  SummaryStruct Summary;
  NodesStruct Nodes;
  ResourcesStruct Resources;
  NodeAttrStruct NodeAttributes;
  NodeHistoryStruct NodeHistory;
  FailuresStruct Failures;
  FenceHistoryStruct FenceHistory;
  BansStruct Bans;
  TicketsStruct Tickets;
  PacemakerdStruct Pacemakerd;
};

}  // namespace corvane::collectors::crm_mon
