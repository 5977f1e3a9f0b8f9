/*
 * Assembles the landing page by plain concatenation and hands the finished string to a handler,
 * which copies it into the answer for the root path. Rendering happens once, so later changes to
 * the links or the version do not show.
 */
#include "server/landpage.h"

namespace corvane::server {

LandingPageHandler NewLandingPage(std::string_view css, std::string_view name,
                                  const std::vector<LandingPageLinks>& links, std::string_view version) {
  std::string page;
  // The raw string starts with a line break, so the page does too, ahead of the doctype.
  page += R"(
<!DOCTYPE html>
<html lang="en">
<head>
    <meta charset="UTF-8">
    <meta name="viewport" content="width=device-width, initial-scale=1.0">
    <link rel="icon" type="image/x-icon" href="/favicon.ico">
    <title>)";
  page += name;
  page += "</title>\n    <style>";
  page += css.empty() ? landingPageCSS() : css;
  page += "</style>\n</head>\n<body>\n    <h1>";
  page += name;
  page += "</h1>\n    <ul>\n";
  for (const auto& link : links) {
    page += "        <li><a href=\"";
    page += link.Address;
    page += "\">";
    page += link.Text;
    page += "</a></li>\n";
  }
  page += "    </ul>\n    <p class=\"version\">Version: ";
  page += version;
  page += "</p>\n</body>\n</html>\n";
  return LandingPageHandler(std::move(page));
}

HttpResponse LandingPageHandler::Serve(const HttpRequest& r) const {
  HttpResponse w;
  // The comparison is exact, so this handler can sit on a catch-all route without answering
  // unknown paths with the page.
  if (r.path != "/") {
    w.status = 404;
    w.setHeader("Content-Type", "text/plain; charset=utf-8");
    w.setHeader("X-Content-Type-Options", "nosniff");
    w.body = "404 page not found\n";
    return w;
  }
  w.setHeader("Content-Type", "text/html; charset=UTF-8");
  w.body = landingPage;
  return w;
}

}  // namespace corvane::server
