// The Prometheus text exposition format, version 0.0.4: a "# HELP" and a
// "# TYPE" line per family, then one line per metric with its labels in
// braces (none when it has no labels) and its value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "exposition/family.h"

namespace corvane::exposition {

inline constexpr std::string_view kTextContentType =
    "text/plain; version=0.0.4; charset=utf-8; escaping=underscores";

void AppendTextFamily(std::string& out, const MetricFamily& family);

// The body's size in bytes, give or take the escapes: what to reserve.
std::size_t TextSizeHint(const std::vector<MetricFamily>& families);

std::string EncodeText(const std::vector<MetricFamily>& families);

}  // namespace corvane::exposition
