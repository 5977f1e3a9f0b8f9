// The landing page: a small styled HTML page with the program's name, links
// to its endpoints and its version, rendered once at setup and served from
// memory on "/". Every other path that reaches it gets 404.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/http.h"

namespace corvane::server {

struct LandingPageLinks {
  std::string Address;  // the link target
  std::string Text;     // the link label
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

// Renders the page; an empty stylesheet selects the built-in one. Values
// are inserted as they are, without HTML escaping.
LandingPageHandler NewLandingPage(std::string_view css, std::string_view name,
                                  const std::vector<LandingPageLinks>& links, std::string_view version);

// The built-in stylesheet.
std::string_view landingPageCSS();

}  // namespace corvane::server
