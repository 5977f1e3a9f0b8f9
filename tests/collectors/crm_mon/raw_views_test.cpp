/*
 * Checks the two views that hand out the output of crm_mon itself, as HTML and as XML. Each is
 * called with an executor and a deadline, and the answer's status, content type and body are
 * compared: 200 with the tool's exact bytes, or 503 with the error text. The kViews table drives
 * the first two tests, and the last one tries to start a program that does not exist.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "collectors/crm_mon/raw_views.h"
#include "logger/capture.h"
#include "stand_in_executor.h"

namespace corvane::collectors::crm_mon {
namespace {

using logger::Capture;
using logger::Level;
using testing::OtherProgram;
using testing::runsWith;
using testing::StandInExecutor;

utils::RequestContext inTenSeconds() {
  return utils::RequestContext::Until(std::chrono::steady_clock::now() + std::chrono::seconds(10));
}

struct View {
  std::string name;
  std::function<ViewAnswer(SharedRuns&, const utils::RequestContext&)> call;
  std::string arg;
  std::string contentType;
};

// The third value is the single argument the view must pass to the tool; the failure test also
// expects it in the log line.
const View kViews[] = {
    {"html", HTMLView, "-wr", "text/html; charset=utf-8"},
    {"xml", XMLView, "-Xr", "text/xml; charset=utf-8"},
};

TEST(RawViews, ServeTheToolOutputUnchanged) {
  // Bytes that no text handling may touch: a NUL, CR LF, invalid UTF-8.
  const std::string outputs[] = {std::string("<p>a\0b\r\n\xff</p>\n", 15), ""};
  for (const auto& view : kViews) {
    for (const auto& output : outputs) {
      SCOPED_TRACE(view.name + " with " + std::to_string(output.size()) + " bytes");
      // A new executor for each case keeps calls() down to the one run checked below.
      auto tool = std::make_shared<StandInExecutor>(utils::Result<std::string>{output, {}});
      ViewAnswer a = view.call(*runsWith(tool), inTenSeconds());
      EXPECT_EQ(a.status, 200);
      EXPECT_EQ(a.contentType, view.contentType);
      EXPECT_EQ(a.body, output);
      EXPECT_EQ(tool->calls(), std::vector<std::vector<std::string>>{{view.arg}});
    }
  }
}

TEST(RawViews, FailedRunAnswers503) {
  for (const auto& view : kViews) {
    SCOPED_TRACE(view.name);
    auto runs =
        runsWith(std::make_shared<StandInExecutor>(utils::Result<std::string>{"", testing::runnerFailure("exit status 64")}));
    Capture cap(Level::Trace);
    ViewAnswer a = view.call(*runs, inTenSeconds());
    EXPECT_EQ(a.status, 503);
    EXPECT_EQ(a.contentType, "");
    // The body and the warning carry the same error text behind different prefixes, and a failed
    // answer has no content type.
    EXPECT_EQ(a.body, "Couldn't create crm_mon execution failed: exit status 64");
    auto records = cap.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Level::Warn);
    EXPECT_EQ(records[0].message, "Error running `crm_mon " + view.arg + "` crm_mon execution failed: exit status 64");
    EXPECT_TRUE(records[0].fields.empty());
  }
}

TEST(RawViews, MissingToolThroughTheRealRunner) {
  ViewAnswer a = XMLView(*runsWith(std::make_shared<OtherProgram>("/nonexistent/crm_mon")), inTenSeconds());
  EXPECT_EQ(a.status, 503);
  EXPECT_EQ(a.body, "Couldn't create crm_mon execution failed: fork/exec /nonexistent/crm_mon: no such file or directory");
}

}  // namespace
}  // namespace corvane::collectors::crm_mon
