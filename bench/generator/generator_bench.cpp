// A shop of 10,000 articles in 200 groups with a simple layout, generated and then
// copied with "cp -r" in the same run: the copy is the floor (writing the same bytes).
// Prints the ratio generation / copy.
#include "bench/generator/benchshop.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using namespace benchshop;

void runCp(const std::string& from, const std::string& to) {
  const char* argv[] = {"cp", "-r", from.c_str(), to.c_str(), nullptr};
  runProgram(argv);
}

double totalGen = 0, totalCp = 0;
size_t pages = 0;

void BM_GenerateVersusCopy(benchmark::State& state) {
  Shop shop;
  for (auto _ : state) {
    fs::remove_all(shop.copy);
    const double gen = generate(shop);
    ::sync();
    const auto t0 = std::chrono::steady_clock::now();
    runCp(shop.out, shop.copy);
    const double cp = secondsSince(t0);
    ::sync();
    totalGen += gen;
    totalCp += cp;
    state.SetIterationTime(gen);
  }
  pages = 0;
  for (auto& e : fs::recursive_directory_iterator(shop.out))
    if (e.is_regular_file()) ++pages;
  state.counters["files"] = static_cast<double>(pages);
  state.counters["gen_s"] = totalGen / state.iterations();
  state.counters["cp_s"] = totalCp / state.iterations();
  state.counters["ratio"] = totalGen / totalCp;
}
BENCHMARK(BM_GenerateVersusCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (totalCp > 0)
    std::printf("generation / cp -r: %.2f (%zu files; generation %.3f s, cp -r %.3f s per run)\n", totalGen / totalCp,
                pages, totalGen / 3, totalCp / 3);
  return 0;
}
