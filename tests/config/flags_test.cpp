/*
 * Runs argument lists through ParseFlags and checks its outcome: the flag values, an exit code
 * when the program should stop, and the texts meant for standard output and standard error. Tables
 * pair each argument list with the change it makes to default flags or with the message it causes.
 * Collector flags are not fixed but built from rows passed in, so their tests bring their own. The
 * last two tests cover ParseFlagsOrExit, which keeps the flags process-wide or ends the process.
 */
#include "config/flags.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace corvane::config {
namespace {

using namespace std::chrono_literals;

// Puts the program name in front, as argv[0], because messages and usage text are built from it.
ParseOutcome parse(std::vector<std::string> args, std::string program = "/usr/bin/corvane") {
  args.insert(args.begin(), std::move(program));
  std::vector<const char*> argv;
  // The pointers are taken only after the insert, which moves the strings, and stay valid because
  // args is not changed again before ParseFlags returns.
  for (const std::string& a : args) argv.push_back(a.c_str());
  return ParseFlags(static_cast<int>(argv.size()), argv.data());
}

// Covers the exporter's own flags only; the toolkit's and the collectors' fields have tests of
// their own. A field not listed here can differ without failing a test that relies on this helper.
void expectSameFlags(const Flags& got, const Flags& want) {
  EXPECT_EQ(got.config, want.config);
  EXPECT_EQ(got.scrapeUri, want.scrapeUri);
  EXPECT_EQ(got.scrapeUriGiven, want.scrapeUriGiven);
  EXPECT_EQ(got.insecure, want.insecure);
  EXPECT_EQ(got.rateLimitInterval, want.rateLimitInterval);
  EXPECT_EQ(got.rateLimitSize, want.rateLimitSize);
  EXPECT_EQ(got.useRatelimit, want.useRatelimit);
}

TEST(ParseFlags, DefaultsWhenNothingIsGiven) {
  const ParseOutcome got = parse({});
  // No exit code means the program should carry on; with one, the flag values would mean nothing,
  // so the test stops here.
  ASSERT_FALSE(got.exitCode);
  EXPECT_EQ(got.flags.config, "/etc/vornak/corvane.yaml");
  EXPECT_EQ(got.flags.scrapeUri, "");
  // Kept apart from the text because "--scrape_uri=" gives an empty URI on purpose, which the text
  // alone could not tell from the default.
  EXPECT_FALSE(got.flags.scrapeUriGiven);
  EXPECT_FALSE(got.flags.insecure);
  EXPECT_EQ(got.flags.rateLimitInterval, 1s);
  EXPECT_EQ(got.flags.rateLimitSize, 100);
  EXPECT_FALSE(got.flags.useRatelimit);
  // Joined so that one check shows both streams empty.
  EXPECT_EQ(got.out + got.err, "");
}

// A value may follow '=' or be the next argument, and a short flag may also have it attached. Only
// the first '=' splits, so "--config=/a=b.yaml" keeps the second. A flag that needs a value takes
// the next argument even if it looks like a flag, as in "--config --insecure".
TEST(ParseFlags, ValueFormsAndSwitches) {
  // The size is read as a decimal number and cut toward zero: 2.9 gives 2, -1.5 gives -1, and
  // 25E-1 is 2.5 and gives 2. 1e-400 is too small for a double, yet counts as 0, not as an error.
  // 9.2e18 still fits a signed 64-bit integer, whose limit is about 9.223e18.
  const struct {
    std::vector<std::string> args;
    // Applies the expected change to default flags, so a case also fails when its arguments alter
    // some other compared field.
    void (*want)(Flags&);
  } cases[] = {
      {{"--rate_limit_interval=2m"}, [](Flags& f) { f.rateLimitInterval = 2min; }},
      {{"--rate_limit_interval", "2m"}, [](Flags& f) { f.rateLimitInterval = 2min; }},
      {{"--config=/a=b.yaml"}, [](Flags& f) { f.config = "/a=b.yaml"; }},
      {{"--config", "/tmp/x.yaml"}, [](Flags& f) { f.config = "/tmp/x.yaml"; }},
      {{"-c", "/tmp/x.yaml"}, [](Flags& f) { f.config = "/tmp/x.yaml"; }},
      {{"-c/tmp/x.yaml"}, [](Flags& f) { f.config = "/tmp/x.yaml"; }},
      {{"-s", "http://h:1/"}, [](Flags& f) { f.scrapeUri = "http://h:1/"; f.scrapeUriGiven = true; }},
      {{"--scrape_uri="}, [](Flags& f) { f.scrapeUriGiven = true; }},
      {{"--insecure"}, [](Flags& f) { f.insecure = true; }},
      {{"--use_ratelimit"}, [](Flags& f) { f.useRatelimit = true; }},
      {{"--no-use_ratelimit"}, [](Flags&) {}},
      {{"--use_ratelimit=true", "--no-insecure"}, [](Flags& f) { f.useRatelimit = true; }},
      {{"--config", "--insecure"}, [](Flags& f) { f.config = "--insecure"; }},
      {{"--"}, [](Flags&) {}},
      {{"--rate_limit_size=2.9"}, [](Flags& f) { f.rateLimitSize = 2; }},
      {{"--rate_limit_size", "1e2"}, [](Flags& f) { f.rateLimitSize = 100; }},
      {{"--rate_limit_size=-1.5"}, [](Flags& f) { f.rateLimitSize = -1; }},
      {{"--rate_limit_size", "-7"}, [](Flags& f) { f.rateLimitSize = -7; }},
      {{"--rate_limit_size=+.5"}, [](Flags& f) { f.rateLimitSize = 0; }},
      {{"--rate_limit_size=25E-1"}, [](Flags& f) { f.rateLimitSize = 2; }},
      {{"--rate_limit_size=1e-400"}, [](Flags& f) { f.rateLimitSize = 0; }},
      {{"--rate_limit_size=9.2e18"}, [](Flags& f) { f.rateLimitSize = 9'200'000'000'000'000'000; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ParseOutcome got = parse(c.args);
    ASSERT_FALSE(got.exitCode) << got.err;
    Flags want;
    c.want(want);
    expectSameFlags(got.flags, want);
  }
}

// After "--" each argument is positional, so even "-c" is unexpected there. The long and short
// forms count as one flag for repetition, and so do a switch and its "--no-" form; that message
// gives the flag's name without dashes.
TEST(ParseFlags, BadCommandLinesExitWithOneMessage) {
  // Hexadecimal, an exponent without digits and "inf" are not numbers here. 1e19 is a number, but
  // lies above the signed 64-bit limit, so it gets the other message.
  const struct {
    std::vector<std::string> args;
    // Only the middle of the message; the program's name and the closing hint are added where it
    // is compared.
    const char* message;
  } cases[] = {
      {{"--version"}, "unknown long flag '--version'"},
      {{"--version=1"}, "unknown long flag '--version'"},
      {{"--no-config"}, "unknown long flag '--no-config'"},
      {{"-x"}, "unknown short flag '-x'"},
      {{"--config"}, "expected argument for flag '--config'"},
      {{"-c"}, "expected argument for flag '-c'"},
      {{"extra"}, "unexpected argument 'extra'"},
      {{"-"}, "unexpected argument '-'"},
      {{"--", "-c"}, "unexpected argument '-c'"},
      {{"-c", "a", "--config", "b"}, "flag 'config' cannot be repeated"},
      {{"--insecure", "--no-insecure"}, "flag 'insecure' cannot be repeated"},
      {{"--rate_limit_size=abc"}, "invalid value \"abc\" for flag '--rate_limit_size': not a number"},
      {{"--rate_limit_size", "0x10"}, "invalid value \"0x10\" for flag '--rate_limit_size': not a number"},
      {{"--rate_limit_size=1e"}, "invalid value \"1e\" for flag '--rate_limit_size': not a number"},
      {{"--rate_limit_size=inf"}, "invalid value \"inf\" for flag '--rate_limit_size': not a number"},
      {{"--rate_limit_size=1e19"}, "invalid value \"1e19\" for flag '--rate_limit_size': out of range"},
      {{"--rate_limit_size=1e400"}, "invalid value \"1e400\" for flag '--rate_limit_size': out of range"},
      {{"--rate_limit_interval=5"},
       "invalid value \"5\" for flag '--rate_limit_interval': time: invalid duration \"5\": missing unit"},
      {{"--use_ratelimit=maybe"}, "invalid value \"maybe\" for flag '--use_ratelimit': not a boolean"},
      // The first problem is the one reported.
      {{"--rate_limit_size=x", "--bogus"}, "unknown long flag '--bogus'"},
      {{"--rate_limit_size=x", "--rate_limit_interval=y"},
       "invalid value \"x\" for flag '--rate_limit_size': not a number"},
  };
  // The form of the whole line is checked before any value is converted. That is why "--bogus" is
  // reported although the bad size stands before it, while of two bad values the earlier one is
  // reported.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ParseOutcome got = parse(c.args);
    EXPECT_EQ(got.exitCode, 1);
    EXPECT_EQ(got.err, std::string("corvane: error: ") + c.message + ", try --help\n");
    EXPECT_EQ(got.out, "");
  }
}

// The toolkit's flags: each listen address adds a listener, in order; the
// others are absent unless given, so the configuration file's keys apply.
TEST(ParseFlags, ToolkitFlags) {
  const ParseOutcome none = parse({});
  EXPECT_TRUE(none.flags.listenAddresses.empty());
  EXPECT_FALSE(none.flags.systemdSocket);
  EXPECT_FALSE(none.flags.telemetryPath || none.flags.maxRequests || none.flags.logLevel);

  // The listen address may be given more than once, and both ways of passing a value add to the
  // same list.
  const ParseOutcome got =
      parse({"--web.listen-address=127.0.0.1:9664", "--web.listen-address", "[::1]:9664", "--web.systemd-socket",
             "--web.telemetry-path=/m", "--web.max-requests=3", "--log.level", "error"});
  ASSERT_FALSE(got.exitCode) << got.err;
  EXPECT_EQ(got.flags.listenAddresses, (std::vector<std::string>{"127.0.0.1:9664", "[::1]:9664"}));
  EXPECT_TRUE(got.flags.systemdSocket);
  EXPECT_EQ(got.flags.telemetryPath, "/m");
  EXPECT_EQ(got.flags.maxRequests, 3);
  EXPECT_EQ(got.flags.logLevel, "error");

  // Log levels must match in case, so "INFO" is refused. 3e9 would be accepted as a rate limit
  // size, but max-requests has a smaller range. Unlike the listen address, the telemetry path may
  // be given only once.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } bad[] = {
      {{"--log.level=trace"}, "invalid value \"trace\" for flag '--log.level': not one of debug, info, warn, error"},
      {{"--log.level=INFO"}, "invalid value \"INFO\" for flag '--log.level': not one of debug, info, warn, error"},
      {{"--web.max-requests=many"}, "invalid value \"many\" for flag '--web.max-requests': not a number"},
      {{"--web.max-requests=3e9"}, "invalid value \"3e9\" for flag '--web.max-requests': out of range"},
      {{"--web.telemetry-path=/a", "--web.telemetry-path=/b"}, "flag 'web.telemetry-path' cannot be repeated"},
      {{"--web.systemd-socket", "--no-web.systemd-socket"}, "flag 'web.systemd-socket' cannot be repeated"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ParseOutcome outcome = parse(c.args);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, std::string("corvane: error: ") + c.message + ", try --help\n");
  }
}

// The switches come from the collectors handed over, one per row.
TEST(ParseFlags, CollectorSwitches) {
  // The second field is the collector's default: alpha is on and beta is off unless something says
  // otherwise.
  const std::vector<CollectorFlag> rows = {{"alpha", true}, {"beta", false}};
  // Does what parse() does, but hands over the rows as well, which is what makes the collector
  // flags exist.
  auto parseWith = [&rows](std::vector<std::string> args) {
    args.insert(args.begin(), "corvane");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    return ParseFlags(static_cast<int>(argv.size()), argv.data(), rows);
  };
  const struct {
    std::vector<std::string> args;
    // Holds only the switches that were given. With no arguments it is empty although alpha is on
    // by default, so a default is not mistaken for a choice made on the command line.
    std::map<std::string, bool> want;
    // Kept as a separate mark: disabling the defaults writes no false into the map, and a
    // collector named beside it is still recorded as true.
    bool wantDisableDefaults;
  } cases[] = {
      {{}, {}, false},
      {{"--collector.beta"}, {{"beta", true}}, false},
      {{"--no-collector.alpha"}, {{"alpha", false}}, false},
      {{"--collector.alpha=false", "--collector.beta=true"}, {{"alpha", false}, {"beta", true}}, false},
      {{"--collector.disable-defaults"}, {}, true},
      {{"--collector.disable-defaults", "--collector.alpha"}, {{"alpha", true}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ParseOutcome got = parseWith(c.args);
    ASSERT_FALSE(got.exitCode) << got.err;
    EXPECT_EQ(got.flags.collectors, c.want);
    EXPECT_EQ(got.flags.collectorsDisableDefaults, c.wantDisableDefaults);
  }

  // No row is called gamma, so both of its forms are unknown flags, just like a misspelt one.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } bad[] = {
      {{"--collector.gamma"}, "unknown long flag '--collector.gamma'"},
      {{"--no-collector.gamma"}, "unknown long flag '--no-collector.gamma'"},
      {{"--collector.alpha", "--no-collector.alpha"}, "flag 'collector.alpha' cannot be repeated"},
      {{"--collector.beta=maybe"}, "invalid value \"maybe\" for flag '--collector.beta': not a boolean"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ParseOutcome got = parseWith(c.args);
    EXPECT_EQ(got.exitCode, 1);
    EXPECT_EQ(got.err, std::string("corvane: error: ") + c.message + ", try --help\n");
  }
  // Without rows there are none: they are not written by hand.
  EXPECT_EQ(parse({"--collector.disable-defaults"}).exitCode, 1);

  // The usage text is meant for standard error, whereas the man page further down is read from
  // standard output.
  const std::string help = parseWith({"--help"}).err;
  EXPECT_NE(help.find("--[no-]collector.beta"), std::string::npos) << help;
  EXPECT_NE(help.find("Enable the beta collector (default: disabled; overrides collectors.beta.enabled of --config)."),
            std::string::npos)
      << help;
  EXPECT_NE(help.find("--[no-]collector.disable-defaults"), std::string::npos) << help;
  EXPECT_NE(parseWith({"--help-man"}).out.find("collector.alpha"), std::string::npos);
}

// A row's options get flags named --collector.NAME.KEY-IN-KEBAB-CASE; their
// texts go to the row as written, a switch's as "true" or "false".
TEST(ParseFlags, CollectorOptionFlags) {
  // The keys are written with underscores, as in the configuration file, while the flags use
  // dashes: tool_path becomes --collector.alpha.tool-path. The switch has no default text.
  const std::vector<CollectorFlag> rows = {
      {"alpha",
       true,
       {{.key = "tool_path", .kind = OptionKind::Text, .help = "The tool", .defaultText = "/bin/tool"},
        {.key = "wait", .kind = OptionKind::Duration, .help = "How long", .defaultText = "30s"},
        {.key = "limit", .kind = OptionKind::Size, .help = "How much", .defaultText = "1MiB"},
        {.key = "fast", .kind = OptionKind::Switch, .help = "Hurry"}}}};
  auto parseWith = [&rows](std::vector<std::string> args) {
    args.insert(args.begin(), "corvane");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    return ParseFlags(static_cast<int>(argv.size()), argv.data(), rows);
  };
  using Options = std::map<std::string, std::map<std::string, std::string>>;
  // The outer key is the collector and the inner one the option's key as the row spells it. "soon"
  // passes for a duration because the text is not checked at this stage. A switch is checked and
  // normalised, so "=0" is stored as "false". Turning alpha off does not discard the options given
  // for it.
  const struct {
    std::vector<std::string> args;
    Options want;
  } cases[] = {
      {{}, {}},
      {{"--collector.alpha.tool-path=/x", "--collector.alpha.wait", "soon"},
       {{"alpha", {{"tool_path", "/x"}, {"wait", "soon"}}}}},
      {{"--collector.alpha.fast"}, {{"alpha", {{"fast", "true"}}}}},
      {{"--no-collector.alpha.fast"}, {{"alpha", {{"fast", "false"}}}}},
      {{"--collector.alpha.fast=0", "--no-collector.alpha"}, {{"alpha", {{"fast", "false"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ParseOutcome got = parseWith(c.args);
    ASSERT_FALSE(got.exitCode) << got.err;
    EXPECT_EQ(got.flags.collectorOptions, c.want);
  }

  // The key's own spelling with an underscore is not accepted as a flag. Only a switch has a
  // "--no-" form, so "--no-collector.alpha.wait" is unknown.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } bad[] = {
      {{"--collector.alpha.tool_path=/x"}, "unknown long flag '--collector.alpha.tool_path'"},
      {{"--no-collector.alpha.wait"}, "unknown long flag '--no-collector.alpha.wait'"},
      {{"--collector.alpha.wait"}, "expected argument for flag '--collector.alpha.wait'"},
      {{"--collector.alpha.fast=maybe"}, "invalid value \"maybe\" for flag '--collector.alpha.fast': not a boolean"},
      {{"--collector.alpha.limit=1", "--collector.alpha.limit=2"}, "flag 'collector.alpha.limit' cannot be repeated"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ParseOutcome got = parseWith(c.args);
    EXPECT_EQ(got.exitCode, 1);
    EXPECT_EQ(got.err, std::string("corvane: error: ") + c.message + ", try --help\n");
  }

  // Usage, man page and completions come from the same table; a text's
  // default is quoted, a duration's and a size's are not.
  const std::string help = parseWith({"--help"}).err;
  for (const char* shown : {"--collector.alpha.tool-path=\"/bin/tool\"", "--collector.alpha.wait=30s",
                            "--collector.alpha.limit=1MiB", "--[no-]collector.alpha.fast",
                            "The tool (overrides collectors.alpha.tool_path of --config)."}) {
    EXPECT_NE(help.find(shown), std::string::npos) << shown << "\n" << help;
  }
  // The line break after the name keeps the search from stopping at "--[no-]collector.alpha.fast".
  // If the collector's switch were missing, find() would return npos, the largest value, and the
  // comparison would fail too.
  EXPECT_LT(help.find("--[no-]collector.alpha\n"), help.find("--collector.alpha.tool-path"));
  const std::string man = parseWith({"--help-man"}).out;
  // In the man page the leading dashes are written as "\-" and the flag is set in bold between \fB
  // and \fR; the backslashes are doubled only for the C++ string.
  EXPECT_NE(man.find("\\fB\\-\\-collector.alpha.wait=30s\\fR\nHow long (overrides collectors.alpha.wait of "
                     "\\-\\-config).\n"),
            std::string::npos)
      << man;
  // The last argument is the beginning to complete, and of alpha's flags only tool-path starts
  // with it.
  EXPECT_EQ(parseWith({"--completion-bash", "--collector.alpha.t"}).out, "--collector.alpha.tool-path\n");
}

// A trailing slash is dropped before the base name is taken, so "relative/bin/" gives "bin" and
// not an empty name.
TEST(ParseFlags, MessagesNameTheProgramByItsBaseName) {
  EXPECT_EQ(parse({"-x"}, "/opt/tools/pcmk-exporter").err, "pcmk-exporter: error: unknown short flag '-x', try --help\n");
  EXPECT_EQ(parse({"-x"}, "relative/bin/").err, "bin: error: unknown short flag '-x', try --help\n");
}

// Asking for help is no failure, hence exit code 0 even though the text goes to standard error.
TEST(ParseFlags, HelpListsVisibleFlagsOnStandardError) {
  for (const char* help : {"--help", "-h", "--help-long"}) {
    SCOPED_TRACE(help);
    const ParseOutcome got = parse({help});
    EXPECT_EQ(got.exitCode, 0);
    EXPECT_EQ(got.out, "");
    EXPECT_TRUE(got.err.starts_with("usage: corvane [<flags>]\n")) << got.err;
    for (const char* shown : {
             "-h, --help", "Show context-sensitive help (also try --help-long and --help-man).",
             "-c, --config=\"/etc/vornak/corvane.yaml\"", "Configuration file",
             "-s, --scrape_uri=SCRAPE_URI", "Scrape URI",
             "--[no-]insecure", "Ignore server certificate if using https, Default: false.",
             "--rate_limit_interval=1s", "Rate limit interval (e.g., 1s, 1m)",
             "--rate_limit_size=100", "Maximum number of requests per interval",
             "--[no-]use_ratelimit", "Enable rate limiting middleware"}) {
      EXPECT_NE(got.err.find(shown), std::string::npos) << shown;
    }
    // These flags work when given, as the generator test shows, but the usage text must not
    // mention them, even in its long form.
    for (const char* hidden : {"Generate long help.", "Generate a man page.", "--completion-bash",
                               "--completion-script-bash", "--completion-script-zsh"}) {
      EXPECT_EQ(got.err.find(hidden), std::string::npos) << hidden;
    }
  }
}

// A repeated or unknown flag stops the reading of the line, so help counts only if it comes before
// that point: "--help --version" exits with 0, "--version --help" with 1. A bad value such as
// "abc" is noticed only after the whole line is read, so help wins even when it stands behind it.
TEST(ParseFlags, HelpNamedBeforeTheFirstMalformedArgumentWins) {
  EXPECT_EQ(parse({"-h", "-c", "a", "-c", "b"}).exitCode, 0);
  EXPECT_EQ(parse({"--rate_limit_size=abc", "--help"}).exitCode, 0);
  EXPECT_EQ(parse({"--help", "--version"}).exitCode, 0);
  EXPECT_EQ(parse({"--version", "--help"}).exitCode, 1);
}

TEST(ParseFlags, HiddenGeneratorsWriteToStandardOutputAndExitZero) {
  // With --completion-bash the last argument is completed and those before it are not judged:
  // "--bogus" causes no error, and "-c /x" does not get in the way of "--u". Several matches come
  // one per line.
  const struct {
    std::vector<std::string> args;
    const char* start;
    const char* contains;
  } cases[] = {
      {{"--help-man"}, ".TH corvane 1 ", "\\fB\\-c, \\-\\-config=\"/etc/vornak/corvane.yaml\"\\fR\nConfiguration file\n"},
      {{"--completion-script-bash"}, "_corvane_bash_autocomplete() {", "complete -F _corvane_bash_autocomplete -o default corvane\n"},
      {{"--completion-script-zsh"}, "#compdef corvane\n", "--completion-bash"},
      {{"--completion-bash", "--rate"}, "--rate_limit_interval\n--rate_limit_size\n", ""},
      {{"--completion-bash", "-c", "/x", "--u"}, "--use_ratelimit\n", ""},
      {{"--bogus", "--completion-bash", "--sc"}, "--scrape_uri\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ParseOutcome got = parse(c.args);
    EXPECT_EQ(got.exitCode, 0);
    EXPECT_EQ(got.err, "");
    EXPECT_TRUE(got.out.starts_with(c.start)) << got.out;
    EXPECT_NE(got.out.find(c.contains), std::string::npos) << got.out;
  }
  // A word without a leading dash gets no suggestions. The script registers its function with "-o
  // default", so bash then falls back to completing file names.
  EXPECT_EQ(parse({"--completion-bash", "/some/file"}).out, "");
}

TEST(ParseFlagsOrExit, StoresTheValuesProcessWide) {
  const char* argv[] = {"corvane", "--use_ratelimit", "-s", "http://h/"};
  // The count must equal the number of entries in argv, which has no closing null pointer here.
  const Flags& got = ParseFlagsOrExit(4, argv);
  // Compares addresses: the returned reference is the process-wide object itself, not a copy of
  // it.
  EXPECT_EQ(&got, &flags());
  EXPECT_TRUE(flags().useRatelimit);
  EXPECT_EQ(flags().scrapeUri, "http://h/");
  // Restores the defaults, since tests run later in the same process would otherwise see these
  // values.
  flags() = Flags{};
}

// EXPECT_EXIT runs the call in a child process, so neither the exit nor the stored flags reach
// this one. The pattern is matched against standard error: for the bad flag it is anchored at both
// ends, so nothing else may be printed, while for help only the beginning is fixed.
TEST(ParseFlagsOrExitDeathTest, WritesTheMessageAndExits) {
  const char* bad[] = {"/usr/sbin/corvane", "--version"};
  EXPECT_EXIT(ParseFlagsOrExit(2, bad), ::testing::ExitedWithCode(1),
              "^corvane: error: unknown long flag '--version', try --help\n$");
  const char* help[] = {"corvane", "--help"};
  EXPECT_EXIT(ParseFlagsOrExit(2, help), ::testing::ExitedWithCode(0), "^usage: corvane");
}

}  // namespace
}  // namespace corvane::config
