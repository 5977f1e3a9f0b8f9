#include "server/landpage.h"

namespace corvane::server {

namespace {

constexpr std::string_view kLandingPageTemplate = R"(
<!DOCTYPE html>
<html lang="en">
<head>
    <meta charset="UTF-8">
    <meta name="viewport" content="width=device-width, initial-scale=1.0">
    <link rel="icon" type="image/x-icon" href="/favicon.ico">
    <title>{{.Name}}</title>
    <style>{{.CSS}}</style>
</head>
<body>
    <h1>{{.Name}}</h1>
    <ul>
{{range .Links}}        <li><a href="{{.Address}}">{{.Text}}</a></li>
{{end}}    </ul>
    <p class="version">Version: {{.Version}}</p>
</body>
</html>
)";

}  // namespace

utils::Result<LandingPageHandler> NewLandingPage(std::string_view css, std::string_view name,
                                                 std::vector<LandingPageLinks> links, std::string_view version) {
  LandingPageConfig config{std::string(css.empty() ? landingPageCSS() : css), std::string(name), std::move(links),
                           std::string(version)};
  auto [page, err] = renderLandingPage(kLandingPageTemplate, config);
  if (err) return {{}, err};
  return {LandingPageHandler(std::move(page)), {}};
}

HttpResponse LandingPageHandler::Serve(const HttpRequest& r) const {
  HttpResponse w;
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
