// The import of a CSV file of 311,765 articles (19 columns, about 100 MB) into an
// empty article table, against the sqlite3 command-line tool's ".import" of the same
// file into a table of the same columns (names, types, order), measured in the same
// run. That peer keeps no index; ours writes into the article table file with its
// unique Id index and six more, which it builds anew after the rows. For a view of
// that share, the peer's import into a copy of the same table file, with all seven
// indexes, is measured once too.
//
// Every side runs as a process of its own: ours is the importrun driver, which makes
// the import wizard's calls (read the file, match the columns, apply the rows). Ours
// and the peer take turns, one right after the other, each round beginning with the
// other one. Prints the median of the rounds' ratios (wall time and processor time)
// and our peak memory (the child's peak resident size) against the file's size.
//
//   time: at most 3 times sqlite3 .import        peak memory: at most 3 times the file
//
// VK_BENCH_ROWS sets another number of rows; VK_BENCH_DIR a folder for the file and
// the tables that is kept (the file is made once and reused), instead of a temporary one.
#include "bench/common/ratioreporter.h"
#include "database/shoptables.h"
#include "office/valuetext.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

int Rows() {
  const char* e = std::getenv("VK_BENCH_ROWS");
  return e ? std::atoi(e) : 311765;
}

struct TBench {
  std::string root, empty, bare, csv;
  long long csvBytes = 0;
  bool keep = false;
};

std::string Field(int i, const char* what) { return std::string(what) + " " + std::to_string(i); }

// One article as the export writes it to CSV: German numbers, "Wahr"/"Falsch", "null"
// for empty values, memo line breaks as "°" and "^", empty picture cells. In the
// column order of the table file, so that sqlite3 fills the same columns by position.
std::string Line(int i) {
  static const char* words[] = {"Tasse", "Teller", "Kanne", "Schale", "Vase", "Becher", "Krug", "Dose"};
  const unsigned h = static_cast<unsigned>(i) * 2654435761u;
  std::string name = std::string(words[h % 8]) + " " + std::to_string(h % 1000003) + "-" + std::to_string(i);
  // Now and then a name that needs quotes.
  if (i % 50 == 0) name = "\"Müsli \"\"Spezial\"\"; grob " + std::to_string(i) + "\"";
  std::string l;
  l.reserve(400);
  auto put = [&](const std::string& s) {
    if (!l.empty()) l += ';';
    l += s;
  };
  put(std::to_string(i));                                         // Id
  put(name);                                                      // Name
  put(std::to_string(1 + i % 500));                               // Parent
  put(i % 2 ? std::to_string(1 + (i * 7) % 500) : "null");        // Group1
  put(i % 5 == 0 ? std::to_string(1 + (i * 13) % 500) : "null");  // Group2
  put("Porzellan, handbemalt");                                   // Subtitle
  put(GroupedFloatText((i % 99731) / 10.0));                      // Price_one
  put(i % 3 ? "19,00" : "7,00");                                  // Tax
  put(i % 7 ? "Falsch" : "Wahr");                                 // Symbol
  put(i % 4 ? "" : "Sonderpreis");                                // Pricetext
  put("null");                                                    // Attribut
  put("Falsch");                                                  // Input
  put(i % 50 ? "Falsch" : "Wahr");                                // Startpage
  put("A-" + std::to_string(100000 + (i * 7919) % 900000));       // Itemno
  put(GroupedFloatText(0.25 * (1 + i % 40)));                     // Weight
  put("\"" + Field(i, "Beschreibung des Artikels") +              // Info, quoted for its ";"
      ",°^gut verpackt und schnell geliefert.°^Spülmaschinenfest, bis 70° waschbar, "
      "in Handarbeit glasiert; Lieferzeit zwei bis drei Werktage.\"");
  put("");                                     // Thumb
  put("");                                     // Image
  put(Field(i, "Kurzbeschreibung, Artikel"));  // Shortinfo
  return l + "\r\n";
}

// The table of the same columns, without an index: the article table's own CREATE
// TABLE statement in a file of its own.
void MakeBareTable(const std::string& from, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  sqlite3* src = nullptr;
  sqlite3* dst = nullptr;
  std::string sql;
  if (sqlite3_open_v2(from.c_str(), &src, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(src, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'items'", -1, &st,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  sqlite3_close(src);
  const bool made = !sql.empty() && sqlite3_open(to.c_str(), &dst) == SQLITE_OK &&
                    sqlite3_exec(dst, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(dst);
  if (!made) throw std::runtime_error("cannot make " + to);
}

const TBench& TheBench() {
  static TBench b = [] {
    TBench b;
    const char* dir = std::getenv("VK_BENCH_DIR");
    b.keep = dir != nullptr;
    b.root = b.keep ? (fs::absolute(dir) / std::to_string(Rows())).string() + "/"
                    : (fs::temp_directory_path() / ("vk-import-bench-" + std::to_string(::getpid()) + "/")).string();
    b.empty = b.root + "tables/items.db";
    b.bare = b.root + "bare/items.db";
    b.csv = b.root + "artikel.csv";
    if (b.keep && fs::exists(b.csv) && fs::exists(b.empty) && fs::exists(b.bare)) {
      b.csvBytes = static_cast<long long>(fs::file_size(b.csv));
      return b;
    }
    fs::remove_all(b.root);
    try {
      fs::create_directories(b.root + "tables");
      CreateShopTableFiles(b.root + "tables/");
      MakeBareTable(b.empty, b.bare);
      std::ofstream out(b.csv + ".part", std::ios::binary);
      out << "\xEF\xBB\xBF"
             "Id;Name;Parent;Group1;Group2;Subtitle;Price_one;Tax;Symbol;Pricetext;Attribut;Input;Startpage;Itemno;"
             "Weight;Info;Thumb;Image;Shortinfo\r\n";
      for (int i = 1; i <= Rows(); ++i) out << Line(i);
      out.close();
      if (!out) throw std::runtime_error("cannot write " + b.csv);
      fs::rename(b.csv + ".part", b.csv);
    } catch (...) {
      fs::remove_all(b.root);
      throw;
    }
    b.csvBytes = static_cast<long long>(fs::file_size(b.csv));
    return b;
  }();
  return b;
}

struct TChild {
  double wall = 0, cpu = 0;  // seconds
  long peakKb = 0;
  std::string error;
};

// Runs a program to its end with stdin from a file (or /dev/null), stdout to a file.
TChild Run(std::vector<std::string> args, const std::string& output) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  TChild c;
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    c.error = args[0] + " could not be started (tools/deps-bench.txt)";
    return c;
  }
  int status = 0;
  rusage u{};
  ::wait4(pid, &status, 0, &u);
  c.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  c.cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
          static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
  c.peakKb = u.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream in(output);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    c.error = args[0] + " failed: " + text;
  }
  return c;
}

long long CountRows(const std::string& file) {
  sqlite3* db = nullptr;
  long long n = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM items", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return n;
}

// A fresh folder with a copy of an empty table file.
std::string FreshTable(const std::string& side, const std::string& from) {
  const std::string dir = TheBench().root + side + "/";
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(from, dir + "items.db");
  ::sync();  // what the other sides wrote is not this side's to flush
  return dir;
}

TChild ImportOwn() {
  const std::string dir = FreshTable("own", TheBench().empty);
  TChild c = Run({VK_IMPORTRUN, dir, "items", "csv", TheBench().csv}, TheBench().root + "own.log");
  if (c.error.empty() && CountRows(dir + "items.db") != Rows()) c.error = "the import did not add every row";
  return c;
}

TChild ImportPeer(const std::string& side, const std::string& table) {
  const std::string dir = FreshTable(side, table);
  TChild c = Run({"sqlite3", "-bail", dir + "items.db", ".mode csv", ".separator ;",
                  ".import --skip 1 " + TheBench().csv + " items"},
                 TheBench().root + side + ".log");
  if (c.error.empty() && CountRows(dir + "items.db") != Rows()) c.error = "sqlite3 did not add every row";
  return c;
}

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Ours and the peer in turn, one right after the other, each round beginning with the
// other one; the ratio of each round's pair is taken, so that a change of load between
// rounds moves both sides of it alike. The peer into the indexed table takes long and
// is for a view only: it runs once, after the rounds. The time is ours; the counters
// hold the peers' medians and the ratios.
void BM_ImportCsv(benchmark::State& state) {
  const TBench& b = TheBench();
  std::vector<double> own, peer, ratio, ratioCpu, peak;
  bool ownFirst = false;
  for (auto _ : state) {
    ownFirst = !ownFirst;
    TChild o, p;
    if (ownFirst) {
      o = ImportOwn();
      p = ImportPeer("peer", b.bare);
    } else {
      p = ImportPeer("peer", b.bare);
      o = ImportOwn();
    }
    for (const TChild* c : {&o, &p})
      if (!c->error.empty()) {
        state.SkipWithError(c->error.c_str());
        return;
      }
    own.push_back(o.wall);
    peer.push_back(p.wall);
    ratio.push_back(o.wall / p.wall);
    ratioCpu.push_back(o.cpu / p.cpu);
    peak.push_back(static_cast<double>(o.peakKb) * 1024.0);
    state.SetIterationTime(o.wall);
  }
  const TChild indexed = ImportPeer("indexed", b.empty);
  if (!indexed.error.empty()) {
    state.SkipWithError(indexed.error.c_str());
    return;
  }
  state.counters["peer_s"] = Median(peer);
  state.counters["indexed_s"] = indexed.wall;
  state.counters["ratio"] = Median(ratio);
  state.counters["ratio_min"] = *std::min_element(ratio.begin(), ratio.end());
  state.counters["ratio_max"] = *std::max_element(ratio.begin(), ratio.end());
  state.counters["ratio_cpu"] = Median(ratioCpu);
  state.counters["ratio_indexed"] = Median(own) / indexed.wall;
  state.counters["peak_mib"] = *std::max_element(peak.begin(), peak.end()) / (1 << 20);
  state.counters["peak_per_file"] = *std::max_element(peak.begin(), peak.end()) / static_cast<double>(b.csvBytes);
}

BENCHMARK(BM_ImportCsv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  try {
    TheBench();
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  benchmark::Shutdown();
  if (const double r = reporter.Counter("BM_ImportCsv", "ratio"); r > 0) {
    std::printf("CSV import of %d rows (%.1f MB), taken in turn: ours %.2f s, sqlite3 .import %.2f s (medians)\n",
                Rows(), static_cast<double>(TheBench().csvBytes) / 1e6, reporter.Seconds("BM_ImportCsv"),
                reporter.Counter("BM_ImportCsv", "peer_s"));
    std::printf(
        "  time / sqlite3 .import: %.2f wall (rounds %.2f to %.2f), %.2f processor; medians of the rounds "
        "(target: at most 3)\n",
        r, reporter.Counter("BM_ImportCsv", "ratio_min"), reporter.Counter("BM_ImportCsv", "ratio_max"),
        reporter.Counter("BM_ImportCsv", "ratio_cpu"));
    std::printf("  peak memory %.0f MiB, %.2f times the file (target: at most 3)\n",
                reporter.Counter("BM_ImportCsv", "peak_mib"), reporter.Counter("BM_ImportCsv", "peak_per_file"));
    std::printf("  sqlite3 .import into the table file with its seven indexes: %.2f s (ours / that: %.2f)\n",
                reporter.Counter("BM_ImportCsv", "indexed_s"), reporter.Counter("BM_ImportCsv", "ratio_indexed"));
  }
  if (!TheBench().keep) fs::remove_all(TheBench().root);
  return 0;
}
