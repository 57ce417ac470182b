// The export of an article table of 30,000 articles with two memo texts each: the
// DBF export, which writes every memo into a side file of its own (60,000 files),
// against the CSV export of the same table, which keeps the memos in its cells,
// measured in the same run. Prints the ratio DBF / CSV, and the floors under it: the
// same 60,000 files written straight under their names into an empty folder and
// flushed once (no database, no temporary names); as many empty files; and the same
// files written under hidden temporary names, flushed once and then renamed, as an
// export must so that a kill leaves no half file under a final name. All sides take
// turns, each round beginning with the next one; the medians compare.
#include "bench/generator/benchshop.h"
#include "bench/common/ratioreporter.h"
#include "editor/tableexport.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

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
    fillTable(
        p.data + "items.db", "items", kItems,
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

// Empties the output folder between runs. On a file system mounted with "discard" every
// removed file waits for its blocks to be discarded (milliseconds each); removing from a
// few threads at once keeps the untimed part of 60,000 files from taking minutes.
void RemoveFast(const std::string& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) files.push_back(e.path());
  std::vector<std::thread> removers;
  constexpr size_t kThreads = 8;
  for (size_t t = 0; t < kThreads; ++t)
    removers.emplace_back([&, t] {
      for (size_t i = t; i < files.size(); i += kThreads) ::unlink(files[i].c_str());
    });
  for (std::thread& r : removers) r.join();
  fs::remove_all(folder, ec);
}

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// An empty output folder, and nothing left for this side to flush of what was before.
void FreshOutput(const Project& p) {
  RemoveFast(p.out);
  fs::create_directories(p.out);
  ::sync();
}

// One export of the article table; its seconds.
double ExportOnce(TOfficeType type) {
  const Project& p = TheProject();
  FreshOutput(p);
  const std::string path = p.out + "items" + OfficeExtension(type);
  ExportFileName = path;
  ExportTypeName = ExportTypeNameOf(type);
  const auto t0 = Clock::now();
  TTableExport exporter(p.data);
  exporter.Stage("items");
  exporter.Write(type, path);
  exporter.Finish();
  return SecondsSince(t0);
}

enum class TFloor { Empty, Written, Renamed };

// The least any writer of the side files pays: open, write and close each file, one
// flush at the end; renamed: under a temporary name first, each renamed after the
// flush. Its seconds.
double WriteFilesOnce(TFloor floor) {
  const bool empty = floor == TFloor::Empty, renamed = floor == TFloor::Renamed;
  const Project& p = TheProject();
  FreshOutput(p);
  const auto t0 = Clock::now();
  const int dir = ::open(p.out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool ok = dir >= 0;
  for (int i = 1; ok && i <= kItems; ++i) {
    const std::string n = std::to_string(i);
    const std::string info = empty ? "" : "Beschreibung des Artikels " + n + ",\r\ngut verpackt und schnell geliefert.";
    const std::string shortinfo = empty ? "" : "kurz " + n;
    for (const auto& [name, text] : {std::pair{"Info_" + n + ".txt", info}, {"Shortinfo_" + n + ".txt", shortinfo}}) {
      const std::string written = renamed ? ".t-" + name : name;
      const int fd = ::openat(dir, written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      ok = ok && fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0 && ::close(fd) != 0) ok = false;
    }
  }
  ok = ok && ::syncfs(dir) == 0;
  for (int i = 1; ok && renamed && i <= kItems; ++i) {
    const std::string n = std::to_string(i);
    for (const std::string name : {"Info_" + n + ".txt", "Shortinfo_" + n + ".txt"})
      ok = ::renameat(dir, (".t-" + name).c_str(), dir, name.c_str()) == 0;
  }
  if (ok && renamed) ok = ::fsync(dir) == 0;
  const double seconds = SecondsSince(t0);
  if (dir >= 0) ::close(dir);
  if (!ok) throw std::runtime_error("cannot write the files into " + p.out);
  return seconds;
}

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The exports and the floors in turn, each iteration beginning with the next one, so
// that a change of the machine's load meets every side alike. The time is the DBF
// export's; the counters hold the medians of all sides in seconds.
void BM_ExportInTurns(benchmark::State& state) {
  enum { kCsv, kDbf, kWritten, kEmpty, kRenamed, kSides };
  static const char* const kNames[kSides] = {"csv_s", "dbf_s", "written_s", "empty_s", "renamed_s"};
  std::vector<double> seconds[kSides];
  int first = 0;
  for (auto _ : state) {
    for (int k = 0; k < kSides; ++k) {
      const int side = (first + k) % kSides;
      seconds[side].push_back(side == kCsv       ? ExportOnce(TOfficeType::Csv)
                              : side == kDbf     ? ExportOnce(TOfficeType::Dbf)
                              : side == kWritten ? WriteFilesOnce(TFloor::Written)
                              : side == kEmpty   ? WriteFilesOnce(TFloor::Empty)
                                                 : WriteFilesOnce(TFloor::Renamed));
    }
    first = (first + 1) % kSides;
    state.SetIterationTime(seconds[kDbf].back());
  }
  for (int side = 0; side < kSides; ++side) state.counters[kNames[side]] = Median(seconds[side]);
}
BENCHMARK(BM_ExportInTurns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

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
  auto median = [&](const char* side) { return reporter.Counter("BM_ExportInTurns", side); };
  if (const double csv = median("csv_s"); csv > 0) {
    std::printf("DBF export %.2f s, CSV export %.2f s of %d articles, taken in turn; DBF / CSV: %.2f\n",
                median("dbf_s"), csv, kItems, median("dbf_s") / csv);
    std::printf("Floor: %d files written and flushed %.2f s (/ CSV: %.2f), empty %.2f s (/ CSV: %.2f)\n", 2 * kItems,
                median("written_s"), median("written_s") / csv, median("empty_s"), median("empty_s") / csv);
    std::printf("Floor with temporary names, one flush and a rename each: %.2f s (/ CSV: %.2f)\n", median("renamed_s"),
                median("renamed_s") / csv);
  }
  RemoveFast(TheProject().out);
  fs::remove_all(TheProject().root);
  return 0;
}
