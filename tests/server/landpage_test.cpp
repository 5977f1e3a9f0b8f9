#include "server/landpage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::server {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::vector<LandingPageLinks> links(std::string metricsPath = "/metrics") {
  return {{std::move(metricsPath), "Metrics"}, {"/healthz", "Health Check"}};
}

LandingPageHandler mustNew(std::string_view css, std::vector<LandingPageLinks> l) {
  auto [handler, err] = NewLandingPage(css, "corvane", std::move(l), "1.0.0");
  EXPECT_FALSE(err) << err.text();
  return handler;
}

// Asserts that the pieces occur in the page in this order.
void expectInOrder(const std::string& page, std::initializer_list<std::string_view> pieces) {
  std::size_t at = 0;
  for (auto piece : pieces) {
    auto found = page.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << piece;
    at = found + piece.size();
  }
}

TEST(LandingPage, RendersTheDocumentInOrder) {
  const std::string page = mustNew("", links()).page();
  EXPECT_THAT(page, StartsWith("\n<!DOCTYPE html>"));
  expectInOrder(page, {
                          "<html",
                          "<head>",
                          R"(<meta charset="UTF-8">)",
                          R"(<meta name="viewport" content="width=device-width, initial-scale=1.0">)",
                          R"(<link rel="icon" type="image/x-icon" href="/favicon.ico">)",
                          "<title>corvane</title>",
                          "<style>",
                          "</style>",
                          "</head>",
                          "<body>",
                          "<h1>corvane</h1>",
                          "<ul>",
                          R"(<li><a href="/metrics">Metrics</a></li>)",
                          R"(<li><a href="/healthz">Health Check</a></li>)",
                          "</ul>",
                          R"(<p class="version">Version: 1.0.0</p>)",
                          "</body>",
                          "</html>",
                      });
}

TEST(LandingPage, EmptyStylesheetSelectsTheBuiltInOne) {
  const std::string page = mustNew("", links()).page();
  EXPECT_THAT(page, HasSubstr("<style>" + std::string(landingPageCSS()) + "</style>"));
  for (auto rule : {"@keyframes", "linear-gradient(45deg, #6e7dff, #00b5e2)", "@media (max-width: 768px)"}) {
    EXPECT_THAT(landingPageCSS(), HasSubstr(rule));
  }
}

TEST(LandingPage, InsertsValuesAsTheyAre) {
  auto [handler, err] = NewLandingPage("h1{color:red}", "a<b>&c", {{"/x?a=1&b=2", "<i>X</i>"}}, "2\"0");
  ASSERT_FALSE(err) << err.text();
  expectInOrder(handler.page(), {
                                    "<title>a<b>&c</title>",
                                    "<style>h1{color:red}</style>",
                                    "<h1>a<b>&c</h1>",
                                    R"(<li><a href="/x?a=1&b=2"><i>X</i></a></li>)",
                                    R"(Version: 2"0</p>)",
                                });
}

TEST(LandingPage, FollowsTheConfiguredMetricsPath) {
  expectInOrder(mustNew("", links("/stats")).page(),
                {R"(<a href="/stats">Metrics</a>)", R"(<a href="/healthz">Health Check</a>)"});
}

TEST(LandingPage, NoLinksGivesAnEmptyList) {
  const std::string page = mustNew("", {}).page();
  EXPECT_THAT(page, ::testing::Not(HasSubstr("<li>")));
  expectInOrder(page, {"<ul>", "</ul>"});
}

TEST(LandingPageHandler, ServesThePageOnlyAtTheRoot) {
  const auto handler = mustNew("", links());
  HttpRequest root;
  root.method = "GET";
  root.path = "/";
  auto w = handler.Serve(root);
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.header("Content-Type"), "text/html; charset=UTF-8");
  EXPECT_EQ(w.body, handler.page());

  for (const char* path : {"/metrics", "/healthz/", "/index.html", "//", "/favicon.ico/x"}) {
    HttpRequest r;
    r.method = "GET";
    r.path = path;
    auto nf = handler.Serve(r);
    EXPECT_EQ(nf.status, 404) << path;
    EXPECT_EQ(nf.body, "404 page not found\n") << path;
    EXPECT_EQ(nf.header("Content-Type"), "text/plain; charset=utf-8") << path;
    EXPECT_EQ(nf.header("X-Content-Type-Options"), "nosniff") << path;
  }
}

TEST(RenderLandingPage, RefusesBrokenTemplates) {
  const LandingPageConfig config{"", "corvane", links(), "1.0.0"};
  struct Case {
    const char* tmpl;
    const char* want;
  } cases[] = {
      {"<title>{{.Name</title>", "template: landingPage:1: unclosed action"},
      {"\n\n{{.Nmae}}", "template: landingPage:3: can't evaluate field Nmae in type server.LandingPageConfig"},
      {"{{range .Links}}<li>\n", "template: landingPage:2: unexpected EOF"},
      {"<p>{{end}}</p>", "template: landingPage:1: unexpected {{end}}"},
      {"{{range .Links}}{{.Name}}{{end}}",
       "template: landingPage:1: can't evaluate field Name in type server.LandingPageLinks"},
      {"{{range .Name}}x{{end}}",
       "template: landingPage:1: range can't iterate over field Name in type server.LandingPageConfig"},
      {"{{template \"x\"}}", "template: landingPage:1: unsupported action \"template \"x\"\""},
  };
  for (const auto& c : cases) {
    auto [page, err] = renderLandingPage(c.tmpl, config);
    EXPECT_EQ(err.text(), c.want) << c.tmpl;
    EXPECT_TRUE(page.empty()) << c.tmpl;
  }
}

TEST(RenderLandingPage, RepeatsTheRangeBodyPerLink) {
  const LandingPageConfig config{"", "n", links(), "v"};
  auto [page, err] = renderLandingPage("[{{ range .Links }}({{.Text}}={{ .Address }}){{ end }}]", config);
  ASSERT_FALSE(err) << err.text();
  EXPECT_EQ(page, "[(Metrics=/metrics)(Health Check=/healthz)]");
}

}  // namespace
}  // namespace corvane::server
