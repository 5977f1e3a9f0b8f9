/*
 * Parses the text of `drbdsetup events2` into lists of resources, devices, connections and peer
 * devices. A line is cut into words, the words into key:value tokens, and a table for the object's
 * kind says which record member takes each value and how it is converted. Unknown kinds and
 * unknown keys are passed over, so added output does not break the parse. A malformed or repeated
 * object, or a missing end marker, fails the whole text instead of yielding part of it.
 */
#include "collectors/drbd/decode.h"

#include <charconv>
#include <cmath>
#include <set>
#include <type_traits>
#include <variant>

#include "utils/utf8.h"

namespace corvane::collectors::drbd {

namespace {

// One key of an object line: where its value goes and whether a line
// without it is refused.
template <class Record>
struct Field {
  std::string_view key;
  bool required;
  // The member's type selects the parser in store, so a table row needs no conversion of its own.
  // A member of another type needs a new alternative here and a branch there.
  std::variant<std::string Record::*, std::uint64_t Record::*, bool Record::*, std::optional<bool> Record::*,
               std::optional<double> Record::*>
      target;
};

// Rows may stand in any order; it only decides which missing key is reported first.
const Field<Resource> kResourceFields[] = {
    {"name", true, &Resource::name},
    {"role", true, &Resource::role},
    {"suspended", false, &Resource::suspended},
};

// The `name` key of a device line is its resource's name, hence the target. Optional keys that are
// absent leave the member as the record initialized it.
const Field<Device> kDeviceFields[] = {
    {"name", true, &Device::resource},
    {"volume", true, &Device::volume},
    {"minor", true, &Device::minor},
    {"disk", true, &Device::disk},
    {"quorum", false, &Device::quorum},
    {"size", false, &Device::sizeKiB},
    {"read", false, &Device::readKiB},
    {"written", false, &Device::writtenKiB},
    {"al-writes", false, &Device::alWrites},
    {"bm-writes", false, &Device::bmWrites},
    {"upper-pending", false, &Device::upperPending},
    {"lower-pending", false, &Device::lowerPending},
};

const Field<Connection> kConnectionFields[] = {
    {"name", true, &Connection::resource},
    // 8.4 leaves the name out for a connection without a configured peer.
    {"conn-name", false, &Connection::peer},
    {"connection", true, &Connection::state},
    {"role", true, &Connection::peerRole},
    {"congested", false, &Connection::congested},
};

// `conn-name` is optional here for the same reason as for connections. `done` is printed only
// while a resync or verify runs.
const Field<PeerDevice> kPeerDeviceFields[] = {
    {"name", true, &PeerDevice::resource},
    {"conn-name", false, &PeerDevice::peer},
    {"volume", true, &PeerDevice::volume},
    {"replication", true, &PeerDevice::replication},
    {"peer-disk", true, &PeerDevice::peerDisk},
    {"out-of-sync", false, &PeerDevice::outOfSyncKiB},
    {"received", false, &PeerDevice::receivedKiB},
    {"sent", false, &PeerDevice::sentKiB},
    {"done", false, &PeerDevice::donePercent},
};

// Both are views into the text being parsed, so tokens must not outlive it; store copies what a
// record keeps.
struct Token {
  std::string_view key;
  std::string_view value;
};

bool parseCount(std::string_view text, std::uint64_t& out) {
  if (text.empty()) return false;
  // from_chars takes no sign or leading space for an unsigned type and reports overflow. The check
  // of `end` refuses trailing characters: "12x" stops after 12 and fails, though `out` may already
  // hold 12.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool parseFlag(std::string_view text, bool& out) {
  if (text == "yes") return out = true, true;
  if (text == "no") return out = false, true;
  return false;
}

bool parsePercent(std::string_view text, double& out) {
  if (text.empty()) return false;
  // The fixed format leaves an exponent unread, so "1e2" stops at the "e" and fails the end check.
  // "inf" and "nan" do parse, which is why the result must also be finite.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, std::chars_format::fixed);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

template <class Record>
bool store(const Field<Record>& field, std::string_view value, Record& into) {
  // False means a malformed value. The record may then be partly filled, and parseEvents2 drops
  // it.
  return std::visit(
      [&](auto member) {
        using T = std::remove_reference_t<decltype(into.*member)>;
        if constexpr (std::is_same_v<T, std::string>) {
          // Names become label values, which must be UTF-8.
          if (!utils::ValidUtf8(value)) return false;
          into.*member = std::string(value);
          return true;
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          return parseCount(value, into.*member);
        } else if constexpr (std::is_same_v<T, bool>) {
          return parseFlag(value, into.*member);
        } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
          // Parsed into a local first, so the optional is set only by a valid value and otherwise
          // still reads as absent.
          bool b = false;
          if (!parseFlag(value, b)) return false;
          into.*member = b;
          return true;
        } else {
          double d = 0;
          if (!parsePercent(value, d)) return false;
          into.*member = d;
          return true;
        }
      },
      field.target);
}

// Fills a record from its tokens through its table; the text of what is
// wrong, or empty.
template <class Record, std::size_t N>
std::string decode(const Field<Record> (&fields)[N], const std::vector<Token>& tokens, Record& into) {
  bool seen[N] = {};
  for (const Token& t : tokens) {
    for (std::size_t i = 0; i < N; ++i) {
      // A key that matches no row is ignored. A key given twice is stored twice, so its last value
      // stays.
      if (fields[i].key != t.key) continue;
      if (!store(fields[i], t.value, into)) {
        return "malformed value of " + std::string(t.key) + ": \"" + std::string(t.value) + "\"";
      }
      seen[i] = true;
    }
  }
  for (std::size_t i = 0; i < N; ++i) {
    // For a resource line with only name:r0, `seen` ends as true, false, false: role is required
    // and reported, while suspended may be missing.
    if (fields[i].required && !seen[i]) return "missing " + std::string(fields[i].key);
  }
  return {};
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < line.size()) {
    // The min turns "not found" into the end of the line, so the last word is taken too. Repeated
    // spaces give no empty words: in "a  b" the second search ends where it began, at 2, and adds
    // nothing.
    const std::size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) out.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

utils::Error lineError(std::size_t number, const std::string& what) {
  return utils::Error::New("drbdsetup events2 line " + std::to_string(number) + ": " + what);
}

}  // namespace

utils::Result<Events2State> parseEvents2(std::string_view text) {
  Events2State state;
  // Each object once: a repeated one would make two series of one identity.
  std::set<std::string> identities;
  bool ended = false;
  std::size_t number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    // A last line without a newline is still read, as the end is capped at the text's size.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // Counted before the empty-line check, so the numbers in errors start at 1 and match the
    // tool's output with its blank lines.
    ++number;
    if (line.empty()) continue;
    if (ended) return {{}, lineError(number, "output after the final \"exists -\"")};
    const auto w = words(line);
    if (w.size() < 2 || w[0] != "exists") return {{}, lineError(number, "not an \"exists\" object")};
    // The tool closes its dump with this line; only blank lines may follow it.
    if (w.size() == 2 && w[1] == "-") {
      ended = true;
      continue;
    }
    std::vector<Token> tokens;
    for (std::size_t i = 2; i < w.size(); ++i) {
      // Splits at the first colon, so a value may hold more of them: "path:a:b" gives key "path"
      // and value "a:b". An empty value passes here and is left to the member's parser.
      const std::size_t colon = w[i].find(':');
      if (colon == std::string_view::npos || colon == 0) {
        return {{}, lineError(number, "token without key:value: \"" + std::string(w[i]) + "\"")};
      }
      tokens.push_back({w[i].substr(0, colon), w[i].substr(colon + 1)});
    }
    std::string problem;
    std::string identity;
    if (w[1] == "resource") {
      Resource r;
      problem = decode(kResourceFields, tokens, r);
      // Built before the record is moved into the state, which would leave its strings
      // unspecified. Tokens were split at spaces, so the names hold none and the joined parts
      // cannot be confused.
      identity = "resource " + r.name;
      if (problem.empty()) state.resources.push_back(std::move(r));
    } else if (w[1] == "device") {
      Device d;
      problem = decode(kDeviceFields, tokens, d);
      // The minor is left out: the same volume of a resource listed under two minors counts as a
      // repeat.
      identity = "device " + d.resource + " " + d.volume;
      if (problem.empty()) state.devices.push_back(std::move(d));
    } else if (w[1] == "connection") {
      Connection c;
      problem = decode(kConnectionFields, tokens, c);
      identity = "connection " + c.resource + " " + c.peer;
      if (problem.empty()) state.connections.push_back(std::move(c));
    } else if (w[1] == "peer-device") {
      PeerDevice p;
      problem = decode(kPeerDeviceFields, tokens, p);
      identity = "peer-device " + p.resource + " " + p.peer + " " + p.volume;
      if (problem.empty()) state.peerDevices.push_back(std::move(p));
    } else {
      // Other kinds of object are skipped, but only after their tokens passed the key:value check
      // above.
      continue;
    }
    if (!problem.empty()) return {{}, lineError(number, std::string(w[1]) + ": " + problem)};
    // The record is already in `state` by now, which does no harm because an error returns an
    // empty state.
    if (!identities.insert(identity).second) return {{}, lineError(number, "repeated " + identity)};
  }
  // Without the end marker the output was cut short, and publishing it would make the objects that
  // are absent look removed. Empty output fails here as well.
  if (!ended) return {{}, utils::Error::New("drbdsetup events2: output ends before the final \"exists -\"")};
  return {std::move(state), {}};
}

std::string versionFromProcDrbd(std::string_view text) {
  // Only the first line counts. "version: X (api)" gives "X"; a line without the prefix gives an
  // empty string, which the collector takes as unknown.
  const std::string_view line = text.substr(0, text.find('\n'));
  constexpr std::string_view kPrefix = "version: ";
  if (!line.starts_with(kPrefix)) return {};
  const std::string_view rest = line.substr(kPrefix.size());
  return std::string(rest.substr(0, rest.find(' ')));
}

}  // namespace corvane::collectors::drbd
