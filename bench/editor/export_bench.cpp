// The export of an article table of 30,000 articles with two memo texts each: the
// DBF export, which writes every memo into a side file of its own (60,000 files),
// against the CSV export of the same table, which keeps the memos in its cells,
// measured in the same run. Prints the ratio DBF / CSV.
#include "bench/generator/benchshop.h"
#include "bench/common/ratioreporter.h"
#include "editor/tableexport.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>

namespace {

using namespace benchshop;

constexpr int kItems = 30000;

struct Project {
  std::string root, data, out;
};

const Project& TheProject() {
  static Project p = [] {
    Project p;
    p.root = (fs::temp_directory_path() / ("vk-export-bench-" + std::to_string(::getpid()) + "/")).string();
    p.data = p.root + "data/";
    p.out = p.root + "out/";
    fs::remove_all(p.root);
    fs::create_directories(p.data);
    CreateShopTableFiles(p.data);
    fillTable(p.data + "items.db", "items", kItems,
              [](int i) {
                const std::string n = std::to_string(i);
                return n + ", " + std::to_string(1 + i % 200) + ", 'Artikel " + n + "', 'A-" + n + "', " +
                       std::to_string(i % 997) + ".5, 19, 'Beschreibung des Artikels " + n +
                       ",' || char(13, 10) || 'gut verpackt und schnell geliefert.', 'kurz " + n + "'";
              },
              "Id, Parent, Name, Itemno, Price_one, Tax, Info, Shortinfo");
    return p;
  }();
  return p;
}

void ExportOnce(benchmark::State& state, TOfficeType type) {
  const Project& p = TheProject();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(p.out);
    fs::create_directories(p.out);
    const std::string path = p.out + "items" + OfficeExtension(type);
    ExportFileName = path;
    ExportTypeName = ExportTypeNameOf(type);
    ::sync();  // what others wrote before is not this export's to flush
    state.ResumeTiming();
    TTableExport exporter(p.data);
    exporter.Stage("items");
    exporter.Write(type, path);
    exporter.Finish();
  }
}

void BM_ExportCsv(benchmark::State& state) { ExportOnce(state, TOfficeType::Csv); }
void BM_ExportDbf(benchmark::State& state) { ExportOnce(state, TOfficeType::Dbf); }
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_ExportDbf)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  try {
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  benchmark::Shutdown();
  if (const double r = reporter.Ratio("BM_ExportDbf", "BM_ExportCsv"); r > 0)
    std::printf("DBF export %.2f s, CSV export %.2f s of %d articles; DBF / CSV: %.2f\n", reporter.Seconds("BM_ExportDbf"),
                reporter.Seconds("BM_ExportCsv"), kItems, r);
  fs::remove_all(TheProject().root);
  return 0;
}
