/*
 * Turns the root element that cibadmin prints into one text that changes when the CIB's version
 * does. QueryCibVersion runs the command and hands its output to parseCibVersion, where onStart
 * copies the root's attributes into a RootRead that is then checked and joined. A failure comes
 * back as an error, not as a partial version, and the collector then does without reuse for that
 * scrape.
 */
#include "collectors/crm_mon/cib_version.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>

namespace corvane::collectors::crm_mon {

namespace {

// The root's attributes that make up the version, in the order they are joined.
constexpr std::array<const char*, 3> kCounters{"admin_epoch", "epoch", "num_updates"};
constexpr std::array<const char*, 2> kAlsoOnRoot{"have-quorum", "dc-uuid"};

struct RootRead {
  bool seen = false;
  std::string element;
  std::array<std::optional<std::string>, kCounters.size()> counters;
  std::array<std::string, kAlsoOnRoot.size()> others;
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto& root = *static_cast<RootRead*>(data);
  // Expat calls this for nested elements too; without the flag a child would overwrite what the
  // root gave.
  if (root.seen) return;
  root.seen = true;
  root.element = name;
  for (const XML_Char** a = attrs; a[0] != nullptr; a += 2) {
    for (std::size_t i = 0; i < kCounters.size(); ++i) {
      if (std::strcmp(a[0], kCounters[i]) == 0) root.counters[i] = a[1];
    }
    for (std::size_t i = 0; i < kAlsoOnRoot.size(); ++i) {
      if (std::strcmp(a[0], kAlsoOnRoot[i]) == 0) root.others[i] = a[1];
    }
  }
}

bool isNumber(const std::string& s) {
  // The digits stay text and are not converted, so a large counter cannot overflow.
  return !s.empty() && s.size() <= 20 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

kit::ToolCommand cibVersionCommand(std::string program) {
  return {.name = "cibadmin", .program = std::move(program), .args = {"-Q", "-n"}, .logsEveryFailure = false};
}

utils::Result<std::string> parseCibVersion(std::string_view text) {
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"),
                                                                                     &XML_ParserFree);
  if (!parser) return {{}, utils::Error::New("CIB version: out of memory")};
  RootRead root;
  XML_SetUserData(parser.get(), &root);
  XML_SetStartElementHandler(parser.get(), onStart);
  // The limit of 1048576 bytes keeps the cast to int in range. XML_TRUE marks the text as
  // complete, so an element cut off midway is an error.
  if (XML_Parse(parser.get(), text.data(), static_cast<int>(std::min<std::size_t>(text.size(), 1 << 20)), XML_TRUE) ==
      XML_STATUS_ERROR) {
    return {{}, utils::Error::New(std::string("CIB version: ") + XML_ErrorString(XML_GetErrorCode(parser.get())))};
  }
  if (root.element != "cib") {
    return {{}, utils::Error::New("CIB version: expected element <cib> but have <" + root.element + ">")};
  }
  std::string version;
  for (std::size_t i = 0; i < kCounters.size(); ++i) {
    if (!root.counters[i] || !isNumber(*root.counters[i])) {
      return {{}, utils::Error::New(std::string("CIB version: no number in attribute \"") + kCounters[i] + "\"")};
    }
    // Counters 0, 12 and 3 give "0.12.3"; with have-quorum "1" and dc-uuid "2" the result is
    // "0.12.3 1:1 1:2". A missing one of the latter two adds " 0:" and is no error.
    version += (i ? "." : "") + *root.counters[i];
  }
  // Each with its length, so no value can pass for another.
  for (const auto& other : root.others) {
    version.append(" ").append(std::to_string(other.size())).append(":").append(other);
  }
  return {version, {}};
}

utils::Result<std::string> QueryCibVersion(kit::SharedRuns& runs, const utils::RequestContext& ctx,
                                           const kit::ToolCommand& command) {
  auto printed = runs.RunShared(ctx, command);
  if (printed.err) return {{}, printed.err};
  return parseCibVersion(printed.value->text);
}

}  // namespace corvane::collectors::crm_mon
