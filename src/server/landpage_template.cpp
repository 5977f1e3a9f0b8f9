/*
 * Renders the landing page from a template with two kinds of action: a field such as {{.Name}},
 * and {{range .Links}} up to its {{end}}. The parser first turns the whole text into a tree of
 * nodes, and execute then walks the tree and appends to the output. Syntax errors therefore
 * surface before anything is rendered, while unknown field names surface only when their node is
 * executed. On an error of either kind the caller gets an empty string, not a partial page.
 */
#include <string>
#include <vector>

#include "server/landpage.h"

namespace corvane::server {

namespace {

struct Node {
  enum Kind { Text, Field, Range } kind;
  std::string text;  // literal text, or the field name
  int line;
  // A vector may be declared here although Node is still incomplete, which lets ranges nest to any
  // depth in the tree.
  std::vector<Node> body;  // of a range
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

utils::Error templateError(int line, const std::string& what) {
  return utils::Error::New("template: landingPage:" + std::to_string(line) + ": " + what);
}

class Parser {
 public:
  explicit Parser(std::string_view tmpl) : tmpl_(tmpl) {}

  // Parses nodes until the input ends or, inside a range, until its "{{end}}".
  utils::Error parseList(std::vector<Node>& out, bool inRange) {
    while (pos_ < tmpl_.size()) {
      auto open = tmpl_.find("{{", pos_);
      // Text before the next action becomes one node; with no action left, the rest of the input
      // does. For "a{{.Name}}" the first pass stores "a" and the second starts exactly at the
      // braces.
      if (open != pos_) {
        auto end = open == std::string_view::npos ? tmpl_.size() : open;
        out.push_back({Node::Text, std::string(tmpl_.substr(pos_, end - pos_)), line_, {}});
        advance(end);
        continue;
      }
      auto close = tmpl_.find("}}", open + 2);
      if (close == std::string_view::npos) return templateError(line_, "unclosed action");
      auto action = trim(tmpl_.substr(open + 2, close - open - 2));
      // Saved before advancing, so an action spread over several lines is reported at the line it
      // starts on.
      int line = line_;
      advance(close + 2);
      if (action == "end") {
        if (!inRange) return templateError(line, "unexpected {{end}}");
        return {};
      }
      if (action.starts_with("range ")) {
        auto field = trim(action.substr(6));
        if (field.size() < 2 || field.front() != '.') {
          return templateError(line, "unsupported range \"" + std::string(field) + "\"");
        }
        Node node{Node::Range, std::string(field.substr(1)), line, {}};
        // The nested call shares pos_ and line_ and consumes the matching {{end}}, so this loop
        // resumes right behind it.
        if (auto err = parseList(node.body, true)) return err;
        out.push_back(std::move(node));
        continue;
      }
      // Refuses a lone dot, an empty action and anything with arguments or pipes, since a space
      // inside means more than a field name.
      if (action.size() < 2 || action.front() != '.' || action.find(' ') != std::string_view::npos) {
        return templateError(line, "unsupported action \"" + std::string(action) + "\"");
      }
      out.push_back({Node::Field, std::string(action.substr(1)), line, {}});
    }
    if (inRange) return templateError(line_, "unexpected EOF");
    return {};
  }

 private:
  void advance(std::size_t to) {
    for (; pos_ < to; ++pos_) {
      if (tmpl_[pos_] == '\n') ++line_;
    }
  }

  std::string_view tmpl_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

const std::string* configField(const LandingPageConfig& c, std::string_view name) {
  if (name == "CSS") return &c.CSS;
  if (name == "Name") return &c.Name;
  if (name == "Version") return &c.Version;
  return nullptr;
}

const std::string* linkField(const LandingPageLinks& l, std::string_view name) {
  if (name == "Address") return &l.Address;
  if (name == "Text") return &l.Text;
  return nullptr;
}

utils::Error execute(const std::vector<Node>& nodes, const LandingPageConfig& config, const LandingPageLinks* link,
                     std::string& out) {
  // A null link means the top level. Inside a range, names resolve against the link alone, so
  // {{.Name}} fails there.
  const char* dotType = link ? "server.LandingPageLinks" : "server.LandingPageConfig";
  for (const auto& node : nodes) {
    switch (node.kind) {
      case Node::Text:
        out += node.text;
        break;
      case Node::Field: {
        const std::string* value = link ? linkField(*link, node.text) : configField(config, node.text);
        if (!value) return templateError(node.line, "can't evaluate field " + node.text + " in type " + dotType);
        out += *value;
        break;
      }
      case Node::Range:
        // Only Links at the top level can be iterated, which also rules out a range within a
        // range.
        if (link || node.text != "Links") {
          return templateError(node.line, "range can't iterate over field " + node.text + " in type " + dotType);
        }
        // With no links the body never runs, so a misspelled field inside it goes unreported.
        for (const auto& l : config.Links) {
          if (auto err = execute(node.body, config, &l, out)) return err;
        }
        break;
    }
  }
  return {};
}

}  // namespace

utils::Result<std::string> renderLandingPage(std::string_view tmpl, const LandingPageConfig& config) {
  std::vector<Node> nodes;
  if (auto err = Parser(tmpl).parseList(nodes, false)) return {{}, err};
  std::string out;
  if (auto err = execute(nodes, config, nullptr, out)) return {{}, err};
  return {std::move(out), {}};
}

}  // namespace corvane::server
