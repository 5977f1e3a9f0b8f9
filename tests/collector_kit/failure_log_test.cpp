/*
 * Checks two helpers that keep repeated trouble from filling the log. FailureLog logs when the
 * state of a key changes, and DataWarnings logs a value the first time it is seen. Both remember
 * earlier calls, so the tests make a sequence of calls on one object and look at what each adds to
 * the captured log.
 */
#include "collector_kit/failure_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "logger/capture.h"

namespace corvane::kit {
namespace {

using logger::Level;

TEST(FailureLogTest, LogsWhenAFailureBeginsChangesAndEnds) {
  struct Step {
    const char* name;
    const char* key;
    std::optional<std::string> reason;  // none: it works
    std::vector<std::pair<Level, std::string>> logged;
  };
  // The rows depend on their order, since each one starts from the state the rows before it left.
  // Reason "down" is silent the second time for a, but is logged again once a has worked in
  // between.
  const Step steps[] = {
      {"works from the start", "a", std::nullopt, {}},
      {"begins", "a", "down", {{Level::Error, "a fails: down"}}},
      {"same reason again", "a", "down", {}},
      {"another key fails on its own", "b", "down", {{Level::Error, "b fails: down"}}},
      {"changed reason", "a", "refused", {{Level::Error, "a fails: refused"}}},
      {"changed reason, again", "a", "refused", {}},
      {"ends", "a", std::nullopt, {{Level::Info, "a works again"}}},
      {"still works", "a", std::nullopt, {}},
      {"begins anew with the earlier reason", "a", "down", {{Level::Error, "a fails: down"}}},
      {"the other ends", "b", std::nullopt, {{Level::Info, "b works again"}}},
  };
  // Lives outside the loop to carry state from step to step, while the capture is made inside it
  // and so holds the records of one step.
  FailureLog log;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    logger::Capture cap(Level::Trace);
    const std::string key = step.key;
    if (step.reason) {
      log.failing(key, *step.reason, key + " fails: " + *step.reason, {{"key", key}});
    } else {
      log.working(key, key + " works again", {{"key", key}});
    }
    std::vector<std::pair<Level, std::string>> got;
    for (const auto& r : cap.records()) {
      got.emplace_back(r.level, r.message);
      EXPECT_EQ(r.text("key"), key);
    }
    EXPECT_EQ(got, step.logged);
  }
}

TEST(DataWarningsTest, WarnsOncePerValueAndForgetsWhenFull) {
  DataWarnings warnings;
  logger::Capture cap(Level::Trace);
  // Three rounds with two values leave two messages, in the order first seen.
  for (int scrape = 0; scrape < 3; ++scrape) {
    warnings.warn("x", "odd x");
    warnings.warn("y", "odd y");
  }
  EXPECT_THAT(cap.messages(), ::testing::ElementsAre("odd x", "odd y"));
  EXPECT_EQ(cap.records().at(0).level, Level::Warn);

  // Past the cap everything is forgotten, so x is warned of once more, and then remembered again.
  for (std::size_t i = 0; i < DataWarnings::kRemembered; ++i) warnings.warn("filler " + std::to_string(i), "filler");
  // Drops the earlier records and the fillers, so what follows counts the two calls for x alone:
  // the first is logged anew, the second is silent.
  cap.clear();
  warnings.warn("x", "odd x");
  warnings.warn("x", "odd x");
  EXPECT_THAT(cap.messages(), ::testing::ElementsAre("odd x"));
}

}  // namespace
}  // namespace corvane::kit
