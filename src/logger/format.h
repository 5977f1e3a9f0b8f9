// The two line formats of the logger, as pure functions of one record so
// they can be tested byte for byte.
#pragma once

#include <string>
#include <string_view>

#include "logger/logger.h"
#include "logger/sink.h"

namespace corvane::logger {

// A value's ordinary text form: texts unchanged, numbers in decimal, floats
// shortest, errors by their text, maps "map[k:v ...]" sorted by key, lists
// "[a b]", times "2006-01-02 15:04:05.5 -0700 MST" (plus " m=+s.nnnnnnnnn"
// when read from the running clock), durations "1m30s".
std::string valueText(const Value& v);

// key=value pairs: level, msg, then fields by ascending key; `time` first
// when `withTime`. Values are bare when they only hold letters, digits and
// -._/@^+, otherwise double-quoted with escapes. In every format a value
// over 1024 bytes is cut there, with a marker saying how much was left out.
std::string formatConsole(const RecordView& r, bool withTime);

// The terminal form: coloured four-letter level, optional [seconds since
// start], message padded to 44, then " key=value" with coloured keys.
std::string formatConsoleColored(const RecordView& r, bool withTime, long secondsSinceStart);

// "[LEVEL] <time>  [<file>:<line>]: k=v  <message>\n", printing only text,
// ordinary-integer, boolean, time and error fields (errors as their text).
// Values are printed bare, with control and invisible characters escaped.
std::string formatLine(const RecordView& r);

}  // namespace corvane::logger
