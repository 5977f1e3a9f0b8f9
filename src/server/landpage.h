// The landing page: a small styled HTML page with the program's name, links
// to its endpoints and its version, rendered once at setup and served from
// memory on "/". Every other path that reaches it gets 404.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/http.h"
#include "utils/error.h"

namespace corvane::server {

struct LandingPageLinks {
  std::string Address;  // the link target
  std::string Text;     // the link label
};

// What the page template is filled from.
struct LandingPageConfig {
  std::string CSS;
  std::string Name;
  std::vector<LandingPageLinks> Links;
  std::string Version;
};

class LandingPageHandler {
 public:
  LandingPageHandler() = default;
  explicit LandingPageHandler(std::string page) : landingPage(std::move(page)) {}

  HttpResponse Serve(const HttpRequest& r) const;
  const std::string& page() const { return landingPage; }

 private:
  std::string landingPage;
};

// Renders the page; an empty stylesheet selects the built-in one.
utils::Result<LandingPageHandler> NewLandingPage(std::string_view css, std::string_view name,
                                                 std::vector<LandingPageLinks> links, std::string_view version);

// Fills a page template. Actions are "{{.CSS}}", "{{.Name}}", "{{.Version}}"
// and "{{range .Links}}...{{end}}" with "{{.Address}}" and "{{.Text}}"
// inside; values are inserted as they are, without HTML escaping.
utils::Result<std::string> renderLandingPage(std::string_view tmpl, const LandingPageConfig& config);

// The built-in stylesheet.
std::string_view landingPageCSS();

}  // namespace corvane::server
