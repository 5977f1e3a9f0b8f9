// Content negotiation for the exposition: the body format from the Accept
// header and the compression from Accept-Encoding. Both follow the client's
// q-values (a range with q=0 is refused); at equal q the client's order
// decides. Anything unknown or unacceptable falls back to the text format
// and to no compression.
#pragma once

#include <string_view>

namespace corvane::exposition {

// OpenMetrics and OpenMetrics001 write the same body; they differ in the
// version their Content-Type names, the one the client asked for.
enum class Format { Text, ProtoDelimited, ProtoText, ProtoCompactText, OpenMetrics, OpenMetrics001 };
enum class Encoding { Identity, Gzip, Zstd };

Format NegotiateFormat(std::string_view accept);
std::string_view ContentType(Format format);

Encoding NegotiateEncoding(std::string_view acceptEncoding);
// The Content-Encoding header value: "gzip", "zstd", or empty for identity.
std::string_view ContentEncoding(Encoding encoding);

}  // namespace corvane::exposition
