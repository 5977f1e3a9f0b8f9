/*
 * Checks the landing page handler through its two outlets: the HTML text that page() returns and
 * the answers Serve gives for a request path. Most tests build a handler with the two small
 * helpers below, which fix the name, the version and the link labels, and then look for fragments
 * of the text in their order. The last test pins the text around the stylesheet byte for byte, so
 * a change of whitespace fails there even where the fragment tests still pass.
 */
#include "server/landpage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::server {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Metrics comes before Health Check, and the order checks below rely on that. Only the metrics
// path can be moved; the health path stays /healthz.
std::vector<LandingPageLinks> links(std::string metricsPath = "/metrics") {
  return {{std::move(metricsPath), "Metrics"}, {"/healthz", "Health Check"}};
}

LandingPageHandler mustNew(std::string_view css, const std::vector<LandingPageLinks>& l) {
  return NewLandingPage(css, "corvane", l, "1.0.0");
}

// Asserts that the pieces occur in the page in this order.
void expectInOrder(const std::string& page, std::initializer_list<std::string_view> pieces) {
  std::size_t at = 0;
  for (auto piece : pieces) {
    auto found = page.find(piece, at);
    // ASSERT_NE returns from this helper only, so the calling test goes on after a miss. It also
    // keeps npos from reaching the sum below, which would wrap around.
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << piece;
    // Searching resumes behind the whole piece, so two pieces can't share characters: with "<ul>"
    // found at 100, the next search starts at 104.
    at = found + piece.size();
  }
}

TEST(LandingPage, RendersTheDocumentInOrder) {
  const std::string page = mustNew("", links()).page();
  // The anchor is needed because expectInOrder accepts anything ahead of its first piece. The
  // newline before the doctype is part of the page.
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
  // The check above would also hold for an empty stylesheet, so a few rules are looked for in the
  // built-in text itself.
  for (auto rule : {"@keyframes", "linear-gradient(45deg, #6e7dff, #00b5e2)", "@media (max-width: 768px)"}) {
    EXPECT_THAT(landingPageCSS(), HasSubstr(rule));
  }
}

TEST(LandingPage, InsertsValuesAsTheyAre) {
  // Name, stylesheet, link address, link text and version reach the page without HTML escaping:
  // the & in /x?a=1&b=2 stays a single character. The name is inserted twice, in the title and in
  // the heading.
  auto handler = NewLandingPage("h1{color:red}", "a<b>&c", {{"/x?a=1&b=2", "<i>X</i>"}}, "2\"0");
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
  // The closing bracket in the pattern matters, since the icon's <link> tag in the head also
  // begins with "<li".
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

  // The path is compared as it stands, with no cleaning or prefix match: "//" would clean to "/"
  // but still gets 404. Even /metrics, which the page links to, is not answered by this handler.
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

// The page's text as it has always been laid out, byte for byte, apart from
// the built-in stylesheet.
TEST(LandingPage, KeepsItsExactLayout) {
  const std::string css(landingPageCSS());
  const std::string page = mustNew("", links()).page();
  const auto style = page.find(css);
  // A miss has to end the test here, because style + css.size() would wrap around and the second
  // comparison would cut at a meaningless place.
  ASSERT_NE(style, std::string::npos);
  EXPECT_EQ(page.substr(0, style),
            "\n<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n"
            "    <meta charset=\"UTF-8\">\n"
            "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
            "    <link rel=\"icon\" type=\"image/x-icon\" href=\"/favicon.ico\">\n"
            "    <title>corvane</title>\n"
            "    <style>");
  // This substr runs to the end of the page, so extra text after the final newline fails too.
  EXPECT_EQ(page.substr(style + css.size()),
            "</style>\n</head>\n<body>\n"
            "    <h1>corvane</h1>\n"
            "    <ul>\n"
            "        <li><a href=\"/metrics\">Metrics</a></li>\n"
            "        <li><a href=\"/healthz\">Health Check</a></li>\n"
            "    </ul>\n"
            "    <p class=\"version\">Version: 1.0.0</p>\n"
            "</body>\n</html>\n");
}

}  // namespace
}  // namespace corvane::server
