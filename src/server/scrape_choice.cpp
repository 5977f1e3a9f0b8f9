/*
 * Works out a scrape's collectors from the query string alone, keeping no state. ChooseCollectors
 * cuts the query out of the target, collects the values of the two parameters, refuses a mix or an
 * unknown name, and then builds the set by walking the enabled names.
 */
#include "server/scrape_choice.h"

#include <algorithm>
#include <vector>

#include "server/path_clean.h"

namespace corvane::server {

namespace {

// Form decoding: Prometheus sends `collect%5B%5D=...`, and a '+' is a space.
std::string formDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string validNames(std::span<const std::string> enabled) {
  std::string list;
  for (const auto& name : enabled) list += (list.empty() ? "" : ", ") + name;
  return list;
}

}  // namespace

ScrapeChoice ChooseCollectors(std::string_view target, std::span<const std::string> enabled) {
  const auto mark = target.find('?');
  if (mark == std::string_view::npos) return {};
  std::string_view query = target.substr(mark + 1);
  if (const auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);

  std::vector<std::string> collect;
  std::vector<std::string> exclude;
  while (!query.empty()) {
    const auto amp = query.find('&');
    // Split before decoding, so an escaped "&" (%26) stays inside its value.
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto eq = pair.find('=');
    const std::string key = formDecode(pair.substr(0, eq));
    const std::string value = eq == std::string_view::npos ? std::string() : formDecode(pair.substr(eq + 1));
    // An empty value is recorded too, and so has to pass the name check below.
    if (key == "collect[]") collect.push_back(value);
    if (key == "exclude[]") exclude.push_back(value);
  }
  if (collect.empty() && exclude.empty()) return {};
  if (!collect.empty() && !exclude.empty()) {
    return {nullptr, "Combined collect and exclude queries are not allowed.\n"};
  }
  // At most one list is filled by now, so checking that one covers every name given.
  for (const auto& name : collect.empty() ? exclude : collect) {
    if (std::find(enabled.begin(), enabled.end(), name) == enabled.end()) {
      return {nullptr, "Couldn't create filtered metrics handler: unknown or disabled collector \"" + name +
                           "\" (valid: " + validNames(enabled) + ")\n"};
    }
  }
  auto chosen = std::make_shared<std::set<std::string>>();
  for (const auto& name : enabled) {
    const bool named = std::find(collect.begin(), collect.end(), name) != collect.end() ||
                       std::find(exclude.begin(), exclude.end(), name) != exclude.end();
    // Keeps named ones for collect[], unnamed ones for exclude[]. With a, b and c enabled,
    // exclude[]=b makes the right side false, so a and c go in. Excluding every name gives an
    // empty set, not a null one.
    if (named == !collect.empty()) chosen->insert(name);
  }
  return {std::move(chosen), {}};
}

}  // namespace corvane::server
