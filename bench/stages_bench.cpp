// Per-stage cost of a scrape over the benchmark documents: decode, the
// eight expose steps, gathering, each body format, each compression, and the
// whole in-process scrape as the metrics handler runs it (status tool
// replaced by an in-memory answer).
//
// The logger runs in its configured form (line format, standard output and
// a file writer) at the level of CORVANE_BENCH_LOG (default info); its
// standard output goes to /dev/null so the report stays readable.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "bench_docs.h"
#include "collector_kit/executor.h"
#include "collector_kit/pacemaker_collector.h"
#include "collector_kit/shared_runs.h"
#include "collectors/built_in.h"
#include "collectors/crm_mon/collector.h"
#include "collectors/crm_mon/decode.h"
#include "exporter/exporter_registry.h"
#include "exposition/compression.h"
#include "exposition/gather.h"
#include "exposition/protobuf_format.h"
#include "exposition/registry.h"
#include "exposition/serve.h"
#include "exposition/text_format.h"
#include "logger/logger.h"
#include "utils/allocator.h"

namespace {

using namespace corvane;
using collectors::crm_mon::CrmMonStruct;

// Takes the place of the log file: each write reports success and stores nothing, so no disk time
// enters the figures.
class NullWriter : public logger::Writer {
 public:
  utils::Error Write(std::string_view) override { return {}; }
};

// Decoded as a scrape decodes: the node history checked, not kept.
constexpr collectors::crm_mon::DecodeOptions kAsScraped{.keepOperationHistory = false};

// Decodes outside the timed loops. A document that fails to decode ends the whole program with
// status 2, so no later stage is measured on a half-filled structure.
CrmMonStruct parsed(const std::string& name) {
  CrmMonStruct doc;
  if (auto err = collectors::crm_mon::decodeCrmMon(bench::document(name), doc, kAsScraped)) {
    std::cerr << name << ": " << err.text() << "\n";
    std::exit(2);
  }
  return doc;
}

// One collector, built on first use and shared by the expose, gather, encode, compress and held
// benchmarks, so its construction is not paid again on each pass.
collectors::crm_mon::crmMonCollector& collector() {
  static collectors::crm_mon::crmMonCollector c;
  return c;
}

void exposeAll(collectors::crm_mon::crmMonCollector& c, const CrmMonStruct& doc, exposition::MetricSink& out) {
  c.exposeDocument(out, doc);
}

// Runs the stages before gathering, untimed: decode, expose into a queue, then drain the queue
// into the samples that GatherSamples takes.
exposition::Samples samplesOf(const std::string& name) {
  exposition::MetricQueue q;
  exposeAll(collector(), parsed(name), q);
  return q.Drain();
}

std::vector<exposition::MetricFamily> familiesOf(const std::string& name) {
  auto g = exposition::GatherSamples(samplesOf(name));
  if (g.err) {
    std::cerr << name << ": " << g.err.text() << "\n";
    std::exit(2);
  }
  // g.value is a member of a local, which a return does not move by itself; without std::move all
  // the families would be copied.
  return std::move(g.value);
}

std::string textOf(const std::string& name) { return exposition::EncodeText(familiesOf(name)); }

// The structure is created and destroyed inside the loop, so the time covers freeing the decoded
// document as well as filling it.
void BM_Decode(benchmark::State& state, const std::string& name) {
  const std::string& data = bench::document(name);
  for (auto _ : state) {
    CrmMonStruct doc;
    auto err = collectors::crm_mon::decodeCrmMon(data, doc, kAsScraped);
    benchmark::DoNotOptimize(err);
    benchmark::DoNotOptimize(doc);
  }
  // The total over all iterations, from which the library derives a rate: 10 iterations over
  // 2,000,000 bytes give 20,000,000.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

// Decoding happens once, before the loop. Each iteration starts with an empty queue; a reused one
// would mix the cost of earlier passes into later ones.
void BM_Expose(benchmark::State& state, const std::string& name) {
  const CrmMonStruct doc = parsed(name);
  std::size_t n = 0;
  for (auto _ : state) {
    exposition::MetricQueue q;
    exposeAll(collector(), doc, q);
    auto samples = q.Drain();
    n = samples.size();
    benchmark::DoNotOptimize(samples);
  }
  state.counters["samples"] = static_cast<double>(n);
}

void BM_Gather(benchmark::State& state, const std::string& name) {
  const auto samples = samplesOf(name);
  for (auto _ : state) {
    state.PauseTiming();
    // Gathering is handed its samples by move, so each iteration needs a fresh copy, made while
    // the clock is stopped.
    auto copy = samples;
    state.ResumeTiming();
    auto g = exposition::GatherSamples(std::move(copy));
    benchmark::DoNotOptimize(g);
    state.PauseTiming();
    // Frees the families with the clock stopped; left to the end of the scope, their destruction
    // would be timed as gathering.
    g = {};
    state.ResumeTiming();
  }
  state.counters["samples"] = static_cast<double>(samples.size());
}

void BM_EncodeText(benchmark::State& state, const std::string& name) {
  const auto families = familiesOf(name);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = exposition::EncodeText(families);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["body_bytes"] = static_cast<double>(bytes);
}

void BM_EncodeProtoDelimited(benchmark::State& state, const std::string& name) {
  const auto families = familiesOf(name);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    // Families are appended one after another to a single string, so the growth of that string is
    // part of the measured cost.
    for (const auto& f : families) exposition::AppendDelimitedFamily(out, f);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["body_bytes"] = static_cast<double>(bytes);
}

// The text body is built once, before the loop. Both sizes are reported so that the ratio can be
// read off: 1,000,000 body bytes and 50,000 compressed bytes are 20 to 1.
void BM_Compress(benchmark::State& state, const std::string& name, exposition::Encoding encoding) {
  const std::string body = textOf(name);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = exposition::Compress(encoding, body);
    bytes = out.value.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["body_bytes"] = static_cast<double>(body.size());
  state.counters["compressed_bytes"] = static_cast<double>(bytes);
}

// Answers every run of the status tool with one saved document.
class SavedDocument : public kit::ToolExecutor {
 public:
  // Keeps a reference, not a copy: the string passed in must outlive the executor.
  explicit SavedDocument(const std::string& text) : text_(text) {}
  // Deadline and command are ignored, so no process is started and the tool's own run time stays
  // out of the scrape figures.
  utils::Result<kit::ToolOutput> Execute(const kit::RunDeadline&, const kit::ToolCommand&) override {
    return {{text_, {}, nullptr}, {}};
  }

 private:
  const std::string& text_;
};

exposition::Registry& serverRegistry() {
  // The initializer runs once however many scrape benchmarks call this, so the collectors are
  // registered a single time. The registry is never deleted and stays valid until the process
  // ends.
  static exposition::Registry* reg = [] {
    kit::registerCollectors(corvane::collectors::builtInCollectors());
    auto* r = new exposition::Registry();
    exporter::RegisterPrometheus(*r);
    return r;
  }();
  return *reg;
}

// crm_mon's sections with or without the operations, whatever the default.
std::string crmMonSectionsFlag(bool withOperations) {
  // Joins the section names with commas, putting one only before a name that is not the first.
  // Sections a, operations and b give "a,operations,b" with operations and "a,b" without.
  std::string out;
  for (const auto& key : collectors::crm_mon::crmMonSections()) {
    if (key != "operations" || withOperations) out += (out.empty() ? "" : ",") + key;
  }
  return out;
}

// Everything a scrape of the metrics path does in the exporter's own process;
// `settled` adds the check for an outsized scrape that the server makes after each.
// `sections`: crm_mon's, as its flag gives them; empty: its default ones.
void BM_Scrape(benchmark::State& state, const std::string& name, const char* acceptEncoding, bool settled,
               const std::string& sections) {
  auto& reg = serverRegistry();
  kit::CollectorSetUp setUp;
  if (!sections.empty()) setUp.options["crm_mon"]["sections"] = sections;
  setUp.runs = std::make_shared<kit::SharedRuns>(kit::RunSettings{}, std::make_shared<SavedDocument>(bench::document(name)));
  // An error set before the loop makes it run no iterations, so a failed set-up is reported as an
  // error and not as a very fast scrape.
  if (utils::Error err = kit::SetUpCollectors(setUp)) state.SkipWithError(err.text().c_str());
  std::size_t bytes = 0;
  int trims = 0;
  for (auto _ : state) {
    auto answer = exposition::Serve(reg, {}, "", acceptEncoding);
    if (answer.status != 200) state.SkipWithError(answer.body.c_str());
    bytes = answer.body.size();
    benchmark::DoNotOptimize(answer);
    // Called inside the timed loop, so its cost counts towards scrape_settled; trims counts the
    // calls that returned true.
    if (settled && utils::SettleAfterScrape()) ++trims;
  }
  if (settled) state.counters["trims"] = trims;
  state.counters["body_bytes"] = static_cast<double>(bytes);
  // Ends with a default set-up, since the next benchmark runs in the same process and should not
  // start from this one's sections and saved document.
  kit::SetUpCollectors({});
}

// Adds the bytes in use in malloc's arenas to those it got by mmap. Large blocks are usually
// mapped separately and missing from uordblks, so without hblkhd a body of several megabytes could
// go uncounted.
double heldMB() {
  const auto m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// Heap held by each stage's output for one scrape: what a scrape's memory
// peak is made of. One pass; the time is not the point.
void BM_Held(benchmark::State& state, const std::string& name) {
  const std::string& data = bench::document(name);
  for (auto _ : state) {
    const double base = heldMB();
    // A copy stands for the tool output a scrape holds; the shared document was loaded before base
    // was read and would not show up.
    std::string output = data;
    const double afterOutput = heldMB();
    CrmMonStruct doc;
    (void)collectors::crm_mon::decodeCrmMon(output, doc, kAsScraped);
    const double afterDoc = heldMB();
    exposition::MetricQueue q;
    exposeAll(collector(), doc, q);
    auto samples = q.Drain();
    const double afterSamples = heldMB();
    // The samples are moved in, so families_MB is a net figure: memory that gathering frees or
    // takes over from them lowers it.
    auto g = exposition::GatherSamples(std::move(samples));
    const double afterFamilies = heldMB();
    std::string body = exposition::EncodeText(g.value);
    const double afterBody = heldMB();
    // Counters are stored only after the last reading, because adding entries to the map allocates
    // heap too. Each value is the step from the previous reading, so the five add up to total_MB:
    // readings of 10, 12, 20, 25, 28 and 30 give 2, 8, 5, 3 and 2, in total 20.
    state.counters["output_MB"] = afterOutput - base;
    state.counters["doc_MB"] = afterDoc - afterOutput;
    state.counters["samples_MB"] = afterSamples - afterDoc;
    state.counters["families_MB"] = afterFamilies - afterSamples;
    state.counters["body_MB"] = afterBody - afterFamilies;
    state.counters["total_MB"] = afterBody - base;
  }
}

void registerAll() {
  // Names have the form stage/document, so the library's filter flag can pick one stage or one
  // document.
  for (const auto& name : bench::documentNames()) {
    benchmark::RegisterBenchmark(("decode/" + name).c_str(), BM_Decode, name)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("expose/" + name).c_str(), BM_Expose, name)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("gather/" + name).c_str(), BM_Gather, name)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("encode_text/" + name).c_str(), BM_EncodeText, name)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("encode_protobuf/" + name).c_str(), BM_EncodeProtoDelimited, name)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("gzip/" + name).c_str(), BM_Compress, name, exposition::Encoding::Gzip)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("zstd/" + name).c_str(), BM_Compress, name, exposition::Encoding::Zstd)
        ->Unit(benchmark::kMillisecond);
    // Pinned to one iteration, as it reads heap sizes and a repeat would only overwrite the
    // counters.
    benchmark::RegisterBenchmark(("held/" + name).c_str(), BM_Held, name)->Iterations(1);
    // Process CPU time covers all threads; the default would count the benchmark's own thread and
    // miss work a scrape does on others.
    benchmark::RegisterBenchmark(("scrape/" + name).c_str(), BM_Scrape, name, "", false, "")
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime();
    // What the operations section costs a scrape: the same scrape with and without it.
    benchmark::RegisterBenchmark(("scrape_with_operations/" + name).c_str(), BM_Scrape, name, "", false,
                                 crmMonSectionsFlag(true))
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark(("scrape_without_operations/" + name).c_str(), BM_Scrape, name, "", false,
                                 crmMonSectionsFlag(false))
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark(("scrape_settled/" + name).c_str(), BM_Scrape, name, "", true, "")
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark(("scrape_gzip/" + name).c_str(), BM_Scrape, name, "gzip", false, "")
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark(("scrape_zstd/" + name).c_str(), BM_Scrape, name, "zstd", false, "")
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime();
  }
}

// The report keeps the real standard output; the logger's goes to /dev/null.
std::ofstream& redirectStdout() {
  // Static because std::cout goes on writing through this stream's buffer after the function has
  // returned.
  static std::ofstream report;
  // Must come before dup2 below, which replaces descriptor 1 and would lose the real standard
  // output.
  int saved = ::dup(STDOUT_FILENO);
  int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Without both descriptors nothing is redirected: the report and the logger then share standard
  // output.
  if (saved < 0 || devnull < 0) return report;
  // A standard file stream opens by path, not by descriptor, so a saved descriptor 5 is reached as
  // /dev/fd/5.
  report.open("/dev/fd/" + std::to_string(saved));
  ::dup2(devnull, STDOUT_FILENO);
  ::close(devnull);
  // The library's console report is written to std::cout and so follows this buffer, while direct
  // writes to descriptor 1 end in /dev/null.
  std::cout.rdbuf(report.rdbuf());
  return report;
}

}  // namespace

int main(int argc, char** argv) {
  static NullWriter nullWriter;
  const char* level = std::getenv("CORVANE_BENCH_LOG");
  // Has to run before logger::Init, so that the logger's first line already goes to /dev/null.
  auto& report = redirectStdout();
  // An empty variable counts as unset, and both give info.
  logger::Init(&nullWriter, level && *level ? level : "info");
  benchmark::Initialize(&argc, argv);
  // A mistyped flag stops the program here, before any document is unpacked or measured.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  registerAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report.flush();
  return 0;
}
