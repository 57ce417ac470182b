// Shops generated and then copied with "cp -r" in the same run: the copy is the floor
// (writing the same bytes). Prints the ratio generation / copy for each shop, and the
// time of the 50,000-article shop against the 10,000-article one (linear growth).
//
//   10,000 articles in 200 groups, simple layout            target: at most 1.5 x cp -r
//   50,000 articles in 1,000 groups, simple layout          target: at most 6 x the 10,000 shop
//   2,000 articles with two JPEGs each, simple layout       target: at most 3 x cp -r
//   10,000 articles, and 2,000 with pictures, layout "Standard"   target: at most 3 x cp -r
//   2,000 articles with two 11.5 KB JPEGs, "Standard", by genrun   target: at most 2 x cp -r
#include "bench/generator/benchshop.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using namespace benchshop;

void runCp(const std::string& from, const std::string& to) {
  const char* argv[] = {"cp", "-r", from.c_str(), to.c_str(), nullptr};
  runProgram(argv);
}

struct Result {
  double gen = 0, cp = 0;
  size_t files = 0;
  int runs = 0;
};
std::map<std::string, Result> results;

const std::string kStandard = std::string(VK_SOURCE_DIR) + "/assets/templates/Standard";

// driver: the run as a program of its own (genrun), timed from its start to its end
// (start-up, table opening and exit included), as a shop owner's "Speichern in ..." sees it.
void GenerateVersusCopy(benchmark::State& state, const std::string& name, const ShopShape& shape, bool driver = false) {
  Shop shop(driver ? "driver" : "bench", shape);
  const std::string project = shop.root + "shop.vk2";
  Result& r = results[name];
  for (auto _ : state) {
    fs::remove_all(shop.copy);
    double gen = 0;
    if (driver) {
      fs::remove_all(shop.out);
      fs::create_directories(shop.out);
      ::sync();
      const auto t0 = std::chrono::steady_clock::now();
      const char* argv[] = {VK_GENRUN, ProgramDir.c_str(), project.c_str(), shop.out.c_str(), nullptr};
      runProgram(argv);
      gen = secondsSince(t0);
    } else {
      gen = generate(shop);
    }
    ::sync();
    const auto t0 = std::chrono::steady_clock::now();
    runCp(shop.out, shop.copy);
    const double cp = secondsSince(t0);
    ::sync();
    r.gen += gen;
    r.cp += cp;
    ++r.runs;
    state.SetIterationTime(gen);
  }
  r.files = 0;
  for (auto& e : fs::recursive_directory_iterator(shop.out))
    if (e.is_regular_file()) ++r.files;
  state.counters["files"] = static_cast<double>(r.files);
  state.counters["ratio"] = r.gen / r.cp;
}

void BM_Simple10k(benchmark::State& s) { GenerateVersusCopy(s, "10,000 / 200", {}); }
void BM_Simple50k(benchmark::State& s) { GenerateVersusCopy(s, "50,000 / 1,000", {50000, 1000, false, ""}); }
void BM_Pictures2k(benchmark::State& s) { GenerateVersusCopy(s, "2,000 with JPEGs", {2000, 40, true, ""}); }
void BM_Standard10k(benchmark::State& s) { GenerateVersusCopy(s, "Standard 10,000", {10000, 200, false, kStandard}); }
void BM_Standard2kPictures(benchmark::State& s) {
  GenerateVersusCopy(s, "Standard 2,000 JPEGs", {2000, 40, true, kStandard});
}
// 2,000 articles with two JPEGs of 11.5 KB each, layout "Standard", in this process and
// run by the genrun driver from its start to its end         target: at most 2 x cp -r
void BM_Standard2kLarge(benchmark::State& s) {
  GenerateVersusCopy(s, "Standard 2,000 11.5 KB", {2000, 40, true, kStandard, 11500});
}
void BM_Standard2kGenrun(benchmark::State& s) {
  GenerateVersusCopy(s, "genrun 2,000 11.5 KB", {2000, 40, true, kStandard, 11500}, true);
}
BENCHMARK(BM_Standard2kLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Standard2kGenrun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Simple10k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Simple50k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Pictures2k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Standard10k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Standard2kPictures)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%-22s %8s %10s %10s %8s\n", "shop", "files", "gen s", "cp -r s", "ratio");
  for (const auto& [name, r] : results)
    if (r.runs > 0 && r.cp > 0)
      std::printf("%-22s %8zu %10.3f %10.3f %8.2f\n", name.c_str(), r.files, r.gen / r.runs, r.cp / r.runs,
                  r.gen / r.cp);
  const auto small = results.find("10,000 / 200"), large = results.find("50,000 / 1,000");
  if (small != results.end() && large != results.end() && small->second.runs && large->second.runs)
    std::printf("50,000 / 1,000 takes %.2f times the 10,000 / 200 shop (linear: 5)\n",
                (large->second.gen / large->second.runs) / (small->second.gen / small->second.runs));
  return 0;
}
