// What the node-history steps (fail counts, operations) share: the history's
// nodes in the order their samples leave.
#pragma once

#include <algorithm>
#include <vector>

#include "collectors/crm_mon/decode_struct.h"

namespace corvane::collectors::crm_mon {

// The nodes that have a name, by name; a node listed twice has its entries
// side by side. `skipped` counts the resource entries of nodes without one.
inline std::vector<const NodeHistoryNodeStruct*> historyNodesByName(const std::vector<NodeHistoryNodeStruct>& history,
                                                                    int& skipped) {
  std::vector<const NodeHistoryNodeStruct*> nodes;
  nodes.reserve(history.size());
  for (const NodeHistoryNodeStruct& node : history) {
    if (node.Name.empty())
      skipped += static_cast<int>(node.ResourceHistory.size());
    else
      nodes.push_back(&node);
  }
  std::stable_sort(nodes.begin(), nodes.end(), [](auto* a, auto* b) { return a->Name < b->Name; });
  return nodes;
}

}  // namespace corvane::collectors::crm_mon
