#pragma once

// The exporter's reading of one message (wire.h). Strict: a message that
// breaks any rule of the layout is refused whole with one reason, so a
// damaged message can never count as some other event.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "alert_event/wire.h"

namespace corvane::alert_event {

// Why a message was refused; the texts are the malformed counter's reasons.
namespace reason {
inline constexpr std::string_view kOversized = "oversized";  // more than kMaxMessageBytes
inline constexpr std::string_view kHeader = "header";        // no or another first line
inline constexpr std::string_view kField = "field";          // a line that is no known, single name=value
inline constexpr std::string_view kEncoding = "encoding";    // not UTF-8, a control byte or a bad escape
}  // namespace reason

// The fields of one message, unescaped, by their place in kFields.
struct Message {
  std::array<std::optional<std::string>, kFields.size()> values;

  // The field's value; null when the message left it out or `name` is not in kFields.
  const std::string* field(std::string_view name) const;
};

struct Decoded {
  Message message;
  // Empty when the message was read; else one of the reasons above.
  std::string_view reason;
};

Decoded decodeMessage(std::string_view bytes);

}  // namespace corvane::alert_event
