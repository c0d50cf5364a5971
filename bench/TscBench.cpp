// How well the driver's start-up measures the TSC: the board's TSC runs at a known rate
// on the virtual clock, the driver measures it against the ACPI PM timer and publishes the
// result; error_ppm is (measured - true) / true. BM_HostTsc is this machine's own TSC
// rate (rdtsc against the monotonic clock), to put next to what the QEMU test host
// measures inside a guest (bench/qemu-tsc).
#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "Guid/TscFrequency.h"
#include "HostPlatform/Firmware/Firmware.h"
#include "HostPlatform/Hardware/Machine.h"

namespace {

void BM_TscCalibration(benchmark::State &state) {
  const auto rate = static_cast<uint64_t>(state.range(0));
  UINT64 measured = 0;
  for (auto _ : state) {
    kbolt::hw::Machine machine;
    machine.clock().SetTscHz(rate);
    kbolt::fw::MachineHardware hardware{machine};
    kbolt::fw::Firmware firmware{{}, &hardware};
    if (firmware.Boot() != EFI_SUCCESS) {
      state.SkipWithError("the board did not boot");
      return;
    }
    const auto *published =
        static_cast<const UINT64 *>(firmware.ConfigurationTable(gTscFrequencyTableGuid));
    if (published == nullptr) {
      state.SkipWithError("no TSC frequency was published");
      return;
    }
    measured = *published;
  }
  state.counters["true_hz"] = static_cast<double>(rate);
  state.counters["measured_hz"] = static_cast<double>(measured);
  state.counters["error_ppm"] =
      (static_cast<double>(measured) - static_cast<double>(rate)) / static_cast<double>(rate) * 1e6;
}
BENCHMARK(BM_TscCalibration)
    ->Arg(1'000'000'000)
    ->Arg(1'800'000'000)
    ->Arg(2'445'414'000)
    ->Arg(2'500'000'000)
    ->Arg(3'000'000'000)
    ->Arg(4'200'000'000)
    ->Unit(benchmark::kMillisecond);

void BM_HostTsc(benchmark::State &state) {
  double hz = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    const uint64_t tsc_begin = __rdtsc();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const uint64_t tsc_end = __rdtsc();
    const auto end = std::chrono::steady_clock::now();
    hz = static_cast<double>(tsc_end - tsc_begin) /
         std::chrono::duration<double>(end - begin).count();
  }
  state.counters["host_tsc_hz"] = hz;
}
BENCHMARK(BM_HostTsc)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
