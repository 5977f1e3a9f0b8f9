// The raw status views: the status tool's own HTML page and XML document,
// served unchanged. Each call runs the tool once through the run home; the
// HTTP layer turns the answer into a response.
#pragma once

#include <string>

#include "collector_kit/shared_runs.h"
#include "utils/request_context.h"

namespace corvane::collectors::crm_mon {

struct ViewAnswer {
  int status = 200;
  // Empty when the HTTP layer's default (plain text) applies.
  std::string contentType;
  std::string body;
};

// The answer for /html: the output of `crm_mon -wr`.
ViewAnswer HTMLView(kit::SharedRuns& runs, const utils::RequestContext& ctx);
// The answer for /xml: the output of `crm_mon -Xr`.
ViewAnswer XMLView(kit::SharedRuns& runs, const utils::RequestContext& ctx);

}  // namespace corvane::collectors::crm_mon
