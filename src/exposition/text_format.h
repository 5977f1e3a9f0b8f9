// The text exposition formats. Prometheus text, version 0.0.4: a "# HELP"
// and a "# TYPE" line per family, then one line per metric with its labels in
// braces (none when it has no labels) and its value. OpenMetrics text (1.0.0,
// and 0.0.1, which writes the same): the same lines in the same order, except
// that a counter's family is named without its "_total", quotes in help texts
// are escaped, every value is written as a float ("1.0"), and the body ends
// with "# EOF". Neither writes timestamps.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "exposition/family.h"

namespace corvane::exposition {

inline constexpr std::string_view kTextContentType =
    "text/plain; version=0.0.4; charset=utf-8; escaping=underscores";

inline constexpr std::string_view kOpenMetricsContentType =
    "application/openmetrics-text; version=1.0.0; charset=utf-8; escaping=underscores";
inline constexpr std::string_view kOpenMetrics001ContentType =
    "application/openmetrics-text; version=0.0.1; charset=utf-8; escaping=underscores";
// The line that ends every OpenMetrics body.
inline constexpr std::string_view kOpenMetricsEnd = "# EOF\n";

void AppendTextFamily(std::string& out, const MetricFamily& family);

// The body's size in bytes, give or take the escapes: what to reserve.
std::size_t TextSizeHint(const std::vector<MetricFamily>& families);

std::string EncodeText(const std::vector<MetricFamily>& families);

void AppendOpenMetricsFamily(std::string& out, const MetricFamily& family);
// The whole OpenMetrics body, "# EOF" included.
std::string EncodeOpenMetrics(const std::vector<MetricFamily>& families);

}  // namespace corvane::exposition
