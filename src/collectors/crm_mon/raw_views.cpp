/*
 * Passes one argument to crm_mon through the run home and maps the outcome to an answer: 200 with
 * the tool's text moved into the body, or 503 with the error's text after a logged warning.
 */
#include "collectors/crm_mon/raw_views.h"

#include <string_view>

#include "collectors/crm_mon/tool_path.h"
#include "logger/logger.h"

namespace corvane::collectors::crm_mon {

namespace {

ViewAnswer rawView(kit::SharedRuns& runs, const utils::RequestContext& ctx, const char* arg, std::string_view warning, std::string contentType) {
  auto output = runs.Run(ctx, {"crm_mon", crmMonCommand, {arg}});
  if (output.err) {
    LOG_WARN(std::string(warning) + " " + output.err.text());
    // The content type stays empty so that the error is served as plain text, not as the HTML or
    // XML the view would otherwise announce.
    return {503, {}, "Couldn't create " + output.err.text()};
  }
  return {200, std::move(contentType), std::move(output.value.text)};
}

}  // namespace

ViewAnswer HTMLView(kit::SharedRuns& runs, const utils::RequestContext& ctx) {
  return rawView(runs, ctx, "-wr", "Error running `crm_mon -wr`", "text/html; charset=utf-8"); }

ViewAnswer XMLView(kit::SharedRuns& runs, const utils::RequestContext& ctx) {
  return rawView(runs, ctx, "-Xr", "Error running `crm_mon -Xr`", "text/xml; charset=utf-8"); }

}  // namespace corvane::collectors::crm_mon
