// The protocol-buffer forms of io.prometheus.client.MetricFamily: delimited
// (each message preceded by its length as a varint), and the multi-line and
// single-line text forms, one family after the other.
#pragma once

#include <string>
#include <string_view>

#include "exposition/family.h"
#include "utils/error.h"

namespace corvane::exposition {

inline constexpr std::string_view kProtoDelimitedContentType =
    "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; encoding=delimited; "
    "escaping=underscores";
inline constexpr std::string_view kProtoTextContentType =
    "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; encoding=text; "
    "escaping=underscores";
inline constexpr std::string_view kProtoCompactTextContentType =
    "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; encoding=compact-text; "
    "escaping=underscores";

// The wire form of one family, without the length prefix.
std::string SerializeFamily(const MetricFamily& family);

void AppendDelimitedFamily(std::string& out, const MetricFamily& family);
utils::Error AppendProtoTextFamily(std::string& out, const MetricFamily& family);
utils::Error AppendProtoCompactTextFamily(std::string& out, const MetricFamily& family);

}  // namespace corvane::exposition
