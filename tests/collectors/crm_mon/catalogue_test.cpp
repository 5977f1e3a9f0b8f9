/*
 * Holds the crm_mon collector to its declared metric families from two sides. The first test
 * renders each descriptor that Describe sends as one line of text and compares the whole with a
 * literal list, which pins names, label order, help texts and sequence. The second scrapes fixture
 * clusters into one shared sink and compares the families seen there with those the collector
 * declares, in both directions. A new family therefore needs a line at its place in the list and a
 * fixture that makes a scrape send it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "collectors/crm_mon/collector.h"
#include "stand_in_executor.h"
#include "support/capture_sink.h"
#include "support/declared_families.h"
#include "support/files.h"

namespace corvane::collectors::crm_mon {
namespace {

// Every cluster family as Describe sends it, in the record's order: name,
// label names in the order the expose steps supply values, help text.
TEST(CrmMonCatalogue, DescribesEveryFamilyInRecordOrder) {
  // One line per descriptor, in the form name{labels} help, compared character by character,
  // punctuation included. A name may appear more than once with different labels:
  // pacemaker_resource_active is listed five times, for plain resources, group members, clone
  // members, members of a cloned group and bundle members. The name alone does not identify a
  // family here, so an edit has to go to the line with the right label set. Label order counts as
  // well, because sample values are matched to labels by position: swapping two labels here and in
  // the descriptor, but not in the step that sends the values, would mislabel samples.
  const std::string want =
      "pacemaker_crm_mon_info{version} A metric with a constant '1' value labeled by version of crm_mon.\n"
      "pacemaker_last_update_time_seconds{stack} Last update time of cluster info since unix epoch in seconds.\n"
      "pacemaker_last_change_time_seconds{user,client,origin} Last Cluster Information Base change time since unix epoch in seconds.\n"
      "pacemaker_dc_present{name} Whether the cluster has an active DC.\n"
      "pacemaker_dc_quorum{name} Whether the cluster has quorum.\n"
      "pacemaker_nodes_configured{expected_votes} Number of nodes configured.\n"
      "pacemaker_resources_configured{name} Number of resources configured.\n"
      "pacemaker_resources_disabled{name} Number of resources disabled.\n"
      "pacemaker_resources_blocked{name} Number of resources blocked.\n"
      "pacemaker_stonith_enabled{name} Whether STONITH is enabled.\n"
      "pacemaker_symmetric_cluster_enabled{name} Whether resources run on any node by default.\n"
      "pacemaker_maintenance_mode_enabled{name} Whether maintenance mode is enabled.\n"
      "pacemaker_node_id{name,type,id} A metric with a constant '1' value labeled by node name, type, and node ID.\n"
      "pacemaker_node_online{name} Node is online.\n"
      "pacemaker_node_standby{name} Node is standby.\n"
      "pacemaker_node_standby_on_fail{name} Node is standby on fail.\n"
      "pacemaker_node_maintenance{name} Node is in maintenance mode.\n"
      "pacemaker_node_pending{name} Node is pending.\n"
      "pacemaker_node_unclean{name} Node is unclean.\n"
      "pacemaker_node_shutdown{name} Node is shutdown.\n"
      "pacemaker_node_expected_up{name} Node is expected up.\n"
      "pacemaker_node_is_dc{name} Node is the DC.\n"
      "pacemaker_node_resource_running{name} Number of resources running on node.\n"
      "pacemaker_node_attribute{name,attribute,value} Node attribute with a constant '1' value labeled by name, attribute, and its value.\n"
      "pacemaker_resource_active{id,node_name,resource_agent,role,target_role} Resource is active.\n"
      "pacemaker_resource_orphaned{id,node_name,resource_agent,role,target_role} Resource is orphaned.\n"
      "pacemaker_resource_blocked{id,node_name,resource_agent,role,target_role} Resource is blocked.\n"
      "pacemaker_resource_managed{id,node_name,resource_agent,role,target_role} Resource is managed.\n"
      "pacemaker_resource_failed{id,node_name,resource_agent,role,target_role} Resource is failed.\n"
      "pacemaker_resource_failure_ignored{id,node_name,resource_agent,role,target_role} Resource failure ignored.\n"
      "pacemaker_group_resource_number{group} Number of resources configured in a group.\n"
      "pacemaker_resource_active{id,group,node_name,resource_agent,role,target_role} Resource is active.\n"
      "pacemaker_resource_orphaned{id,group,node_name,resource_agent,role,target_role} Resource is orphaned.\n"
      "pacemaker_resource_blocked{id,group,node_name,resource_agent,role,target_role} Resource is blocked.\n"
      "pacemaker_resource_managed{id,group,node_name,resource_agent,role,target_role} Resource is managed.\n"
      "pacemaker_resource_failed{id,group,node_name,resource_agent,role,target_role} Resource is failed.\n"
      "pacemaker_resource_failure_ignored{id,group,node_name,resource_agent,role,target_role} Resource failure ignored.\n"
      "pacemaker_clone_multistate{clone_id} Resource is a multi-state one.\n"
      "pacemaker_resource_promoted{id,clone_id,node_name,resource_agent,role,target_role} Resource is promoted.\n"
      "pacemaker_resource_active{id,clone_id,node_name,resource_agent,role,target_role} Resource is active.\n"
      "pacemaker_resource_orphaned{id,clone_id,node_name,resource_agent,role,target_role} Resource is orphaned.\n"
      "pacemaker_resource_blocked{id,clone_id,node_name,resource_agent,role,target_role} Resource is blocked.\n"
      "pacemaker_resource_managed{id,clone_id,node_name,resource_agent,role,target_role} Resource is managed.\n"
      "pacemaker_resource_failed{id,clone_id,node_name,resource_agent,role,target_role} Resource is failed.\n"
      "pacemaker_resource_failure_ignored{id,clone_id,node_name,resource_agent,role,target_role} Resource failure ignored.\n"
      "pacemaker_clone_num_active{clone_id} Number of running clone instances\n"
      "pacemaker_clone_num_promoted{clone_id} Number of promoted clone instances\n"
      "pacemaker_resource_promoted{id,clone_id,group,node_name,resource_agent,role,target_role} Resource is promoted.\n"
      "pacemaker_resource_active{id,clone_id,group,node_name,resource_agent,role,target_role} Resource is active.\n"
      "pacemaker_resource_orphaned{id,clone_id,group,node_name,resource_agent,role,target_role} Resource is orphaned.\n"
      "pacemaker_resource_blocked{id,clone_id,group,node_name,resource_agent,role,target_role} Resource is blocked.\n"
      "pacemaker_resource_managed{id,clone_id,group,node_name,resource_agent,role,target_role} Resource is managed.\n"
      "pacemaker_resource_failed{id,clone_id,group,node_name,resource_agent,role,target_role} Resource is failed.\n"
      "pacemaker_resource_failure_ignored{id,clone_id,group,node_name,resource_agent,role,target_role} Resource failure ignored.\n"
      "pacemaker_failures_count{name} Cluster failures count.\n"
      "pacemaker_failure_description{node,op_key,status,task} Metric with a constant '1' value labeled by the failure description.\n"
      "pacemaker_bans_count{name} Cluster bans count.\n"
      "pacemaker_bans_description{id,resource,node,weight,master_only} Metric with a constant '1' value labeled by the ban description.\n"
      "pacemaker_bundle_info{bundle_id,type,image,unique} A metric with a constant '1' value labeled by bundle ID, container type, image, and uniqueness.\n"
      "pacemaker_bundle_replicas{bundle_id} Number of replicas configured in a bundle.\n"
      "pacemaker_bundle_replicas_active{bundle_id} Number of bundle replicas whose every resource is active.\n"
      "pacemaker_bundle_managed{bundle_id} Bundle is managed.\n"
      "pacemaker_bundle_failed{bundle_id} Bundle is failed.\n"
      "pacemaker_resource_active{id,bundle_id,replica_id,node_name,resource_agent,role,target_role} Resource is active.\n"
      "pacemaker_resource_orphaned{id,bundle_id,replica_id,node_name,resource_agent,role,target_role} Resource is orphaned.\n"
      "pacemaker_resource_blocked{id,bundle_id,replica_id,node_name,resource_agent,role,target_role} Resource is blocked.\n"
      "pacemaker_resource_managed{id,bundle_id,replica_id,node_name,resource_agent,role,target_role} Resource is managed.\n"
      "pacemaker_resource_failed{id,bundle_id,replica_id,node_name,resource_agent,role,target_role} Resource is failed.\n"
      "pacemaker_resource_failure_ignored{id,bundle_id,replica_id,node_name,resource_agent,role,target_role} Resource failure ignored.\n"
      "pacemaker_resource_instances{id,parent,resource_agent,role,target_role} Number of resource instances in the cluster status labeled by ID, outermost parent, agent, role, and target role.\n"
      "pacemaker_resource_failcount{node,resource} Number of failures of a resource on a node.\n"
      "pacemaker_resource_migration_threshold{node,resource} Number of failures on a node after which a resource moves away from it.\n"
      "pacemaker_resource_last_failure_time_seconds{node,resource} Last failure time of a resource on a node since unix epoch in seconds.\n"
      "pacemaker_cluster_fencing_timeout_seconds{} Longest a fencing action may take, the cluster's fencing timeout, in seconds.\n"
      "pacemaker_cluster_priority_fencing_delay_seconds{} Delay of fencing actions against the node whose resources have the higher priority, in seconds.\n"
      "pacemaker_cluster_no_quorum_policy{policy} Whether the cluster acts on a loss of quorum by this policy, one sample per policy.\n"
      "pacemaker_cluster_stop_all_resources{} Whether the cluster is told to stop all resources.\n"
      "pacemaker_fence_last_success_timestamp_seconds{target,action} Completion time of the last successful fencing action in the history since unix epoch in seconds.\n"
      "pacemaker_fence_last_failure_timestamp_seconds{target,action} Completion time of the last failed fencing action in the history since unix epoch in seconds.\n"
      "pacemaker_fence_pending_actions{target,action} Number of fencing actions pending now.\n"
      "pacemaker_fence_events{target,action,status} Number of fencing actions in the history by status.\n"
      "pacemaker_fence_last_event_info{target,action,status,delegate,origin,client,exit_reason} A metric with a constant '1' value labeled by the last fencing action of a target and action.\n"
      "pacemaker_ticket_granted{ticket} Whether the ticket is granted to this site.\n"
      "pacemaker_ticket_standby{ticket} Whether the ticket is on standby: its dependent resources stop while it stays granted.\n"
      "pacemaker_ticket_last_granted_timestamp_seconds{ticket} Time the ticket was last granted to this site since unix epoch in seconds.\n"
      "pacemaker_ticket_owner_info{ticket,owner} A metric with a constant '1' value labeled by the site booth names as the ticket's owner.\n"
      "pacemaker_ticket_expires_timestamp_seconds{ticket} Time booth's grant of the ticket expires since unix epoch in seconds.\n"
      "pacemaker_ticket_term{ticket} Booth's election term of the ticket.\n"
      "pacemaker_node_health{name,health} Whether the node's health under the node-health strategy is this value, one sample per value.\n"
      "pacemaker_node_feature_set_info{name,feature_set} A metric with a constant '1' value labeled by node name and the feature set its daemons run.\n"
      "pacemaker_resource_pending_action{id,node_name,action} A metric with a constant '1' value labeled by a resource, its node and the action pending on it.\n"
      "pacemaker_resource_locked{id,node_name} A metric with a constant '1' value labeled by a resource and the node a shutdown lock holds it to.\n"
      "pacemaker_resource_maintenance{id} Resource is in maintenance mode.\n"
      "pacemaker_pacemakerd_state{state} Whether pacemakerd is in this state, one sample per state.\n"
      "pacemaker_dc_mixed_version{} Whether the cluster's nodes run different Pacemaker versions.\n"
      "pacemaker_operation_exec_time_seconds{node,resource,task,interval} Time the last run of a resource operation on a node took in seconds.\n"
      "pacemaker_operation_queue_time_seconds{node,resource,task,interval} Time the last run of a resource operation on a node waited in the executor's queue in seconds.\n"
      "pacemaker_operation_last_rc{node,resource,task,interval} Return code of the last run of a resource operation on a node.\n"
      "pacemaker_operation_last_rc_change_timestamp_seconds{node,resource,task,interval} Time the return code of a resource operation on a node last changed since unix epoch in seconds.\n"
      "pacemaker_status_reused{} Whether this scrape took the last crm_mon status again, the CIB's version being unchanged (1), or ran crm_mon (0).\n"
      "pacemaker_status_age_seconds{} Seconds since the crm_mon run whose status this scrape exposes started.\n";
  // Stands in for the real receiver of descriptors and turns them into text in the same form as
  // the expected list, so that a single string comparison covers everything.
  struct Lines : exposition::DescSink {
    std::string text;
    // Appends in call order, which is how the sequence of families becomes part of the comparison.
    // Only the rendered text is kept, not the descriptor.
    void Send(exposition::DescPtr d) override {
      text += d->fqName() + "{";
      // The comma goes before each label except the first: name, type and id become
      // "name,type,id". A family without labels skips the loop and leaves empty braces, as in
      // pacemaker_dc_mixed_version{}.
      for (std::size_t i = 0; i < d->labelNames().size(); ++i) text += (i ? "," : "") + d->labelNames()[i];
      // The closing newline matches the one at the end of each expected line, so the last family
      // needs it too.
      text += "} " + d->help() + "\n";
    }
  } described;
  // A default-constructed collector is enough, as describing needs no executor and no fixture. The
  // full list is expected without any options, including families that depend on a setting, such
  // as the status reuse ones.
  crmMonCollector().Describe(described);
  // Both strings span many lines, so on a mismatch GoogleTest prints a line diff that points at
  // the family that differs.
  EXPECT_EQ(described.text, want);
}

// Scrapes of the clusters that between them have something for every step
// send exactly the declared families: none undeclared, none left out.
TEST(CrmMonCatalogue, ScrapesSendExactlyTheDeclaredFamilies) {
  // Shared by every scrape in this test and never emptied, because no single fixture has to cover
  // all families. Moving it into the loop would lose what earlier fixtures sent and report their
  // families as unsent.
  support::CaptureSink sink;
  // The fixtures matter only as a set. Removing one can leave a family with no sample at all,
  // which the check for unsent families at the end then reports.
  for (const char* fixture : {"sample-cluster", "resource-kinds", "fence-history", "tickets-booth-pacemaker3",
                              "tickets-expires", "resource-status-pacemaker3"}) {
    SCOPED_TRACE(fixture);
    // The executor is built with the fixture's XML as its result, so the scrape works on fixed
    // input instead of a live cluster.
    auto tool = std::make_shared<testing::StandInExecutor>(utils::Result<std::string>{support::FixtureXML(fixture), {}});
    // Each fixture gets its own executor and collector, so no state held in a collector carries
    // over from one cluster to the next; only the sink is shared.
    crmMonCollector collector({.runs = testing::runsWith(tool), .sections = crmMonSections()});
    // Update's result tests as true when the scrape fails. ASSERT ends the test there, since a
    // broken scrape would also leave families unsent and bury the real cause under a list of
    // missing names. The trace names the fixture that failed.
    ASSERT_FALSE(collector.Update(sink, {}));
  }
  {
    // With status reuse on, a scrape also says whether it reused the status.
    SCOPED_TRACE("status reuse");
    auto tool = std::make_shared<testing::StandInExecutor>(
        utils::Result<std::string>{support::FixtureXML("sample-cluster"), {}});
    // The age limit is the only option set besides the executor. The collector scrapes once, so it
    // has no earlier status of its own to take again; that is enough, because this test looks at
    // which families are sent and not at their values.
    crmMonCollector collector({.runs = testing::runsWith(tool), .reuseStatusMaxAge = std::chrono::minutes(1)});
    ASSERT_FALSE(collector.Update(sink, {}));
  }
  // Runs after all scrapes, since a family counts as sent if any of them produced it. The declared
  // side comes from a collector without options, so it is the same list whatever settings the
  // scrapes used.
  const auto use = support::familyUse(crmMonCollector().families(), sink.samples());
  // The leading :: is needed because testing:: inside this namespace refers to the project's own
  // helpers, such as testing::StandInExecutor, and not to GoogleMock. IsEmpty prints the leftover
  // entries on failure, which names the families at fault.
  EXPECT_THAT(use.undeclared, ::testing::IsEmpty());
  // EXPECT is used for both checks so that one run reports undeclared and unsent families
  // together; a renamed family, for example, would show up in both.
  EXPECT_THAT(use.unsent, ::testing::IsEmpty());
}

}  // namespace
}  // namespace corvane::collectors::crm_mon
