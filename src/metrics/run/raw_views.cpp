/*
 * Serves the status tool's output unparsed: each view passes its argument and content type to one
 * helper, which runs the tool under the request's context.
 */
#include "metrics/run/raw_views.h"

#include <string_view>

#include "logger/logger.h"
#include "metrics/run/crm_mon_exec.h"

namespace corvane::metrics {

namespace {

ViewAnswer rawView(const utils::RequestContext& ctx, const char* arg, std::string_view warning, std::string contentType) {
  auto output = crmMonExec(ctx, {arg});
  if (output.err) {
    LOG_WARN(std::string(warning) + " " + output.err.text());
    // The command is named only in the log; the client gets the error text, with no content type
    // set.
    return {503, {}, "Couldn't create " + output.err.text()};
  }
  return {200, std::move(contentType), std::move(output.value.text)};
}

}  // namespace

ViewAnswer HTMLView(const utils::RequestContext& ctx) {
  return rawView(ctx, "-wr", "Error running `crm_mon -wr`", "text/html; charset=utf-8"); }

ViewAnswer XMLView(const utils::RequestContext& ctx) {
  return rawView(ctx, "-Xr", "Error running `crm_mon -Xr`", "text/xml; charset=utf-8"); }

}  // namespace corvane::metrics
