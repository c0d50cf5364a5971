// How long kbolt takes for a 10,000-operation scenario: parsing it, running it on the
// default board, and both with the JSON events written out. The target is well under a
// second of real time for the whole; the time per iteration is the figure.
#include <benchmark/benchmark.h>

#include <ostream>
#include <streambuf>
#include <string>

#include "tools/kbolt/DefaultBoard.h"
#include "tools/kbolt/Runner.h"
#include "tools/kbolt/ScenarioParser.h"
#include "tools/kbolt/Sinks.h"

namespace {

using namespace kbolt::cli;

constexpr int kOperations = 10000;

// A working mix: SPD byte and multi-byte reads, sensor words with PEC, block reads, quick
// probes of absent addresses, and a few refused calls.
std::string TenThousandOperations() {
  static const char *const kLines[] = {
      "execute EfiSmbusReadByte 0x50 0x02 length=1\n",
      "execute EfiSmbusReadByte 0x51 0x00 length=16\n",
      "execute EfiSmbusReadWord 0x18 0x05 length=2 pec=1\n",
      "execute EfiSmbusWriteWord 0x18 0x02 length=2 data=0x60,0x05 pec=1\n",
      "execute EfiSmbusReadBlock 0x10 0x01 length=32 pec=1\n",
      "execute EfiSmbusQuickWrite 0x2a 0\n",
      "execute EfiSmbusReadWord 0x18 0x05 length=1\n",
      "execute EfiSmbusBWBRProcessCall 0x10 0x03 length=3 data=7,8,9\n",
  };
  std::string text = DefaultBoardText() + "boot\n";
  for (int i = 0; i < kOperations; ++i) {
    text += kLines[i % (sizeof kLines / sizeof kLines[0])];
  }
  return text;
}

class NullBuffer final : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char *, std::streamsize n) override { return n; }
};

void BM_Parse10000(benchmark::State &state) {
  const std::string text = TenThousandOperations();
  for (auto _ : state) {
    ParseResult parsed = ParseScenario(text, "bench.kb");
    benchmark::DoNotOptimize(parsed.scenario);
  }
}
BENCHMARK(BM_Parse10000)->Unit(benchmark::kMillisecond);

void BM_ParseAndRun10000Json(benchmark::State &state) {
  const std::string text = TenThousandOperations();
  NullBuffer null;
  std::ostream out(&null);
  for (auto _ : state) {
    ParseResult parsed = ParseScenario(text, "bench.kb");
    JsonSink sink(out);
    Runner runner(parsed.scenario->board, sink);
    runner.Run(parsed.scenario->actions);
    sink.Finish();
  }
  state.counters["operations"] = kOperations;
  state.counters["us_per_operation"] =
      benchmark::Counter(static_cast<double>(kOperations) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseAndRun10000Json)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
