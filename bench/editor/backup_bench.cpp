// Backup and restore of a project with 100,000 articles with pictures, against
// Info-ZIP measured in the same run: the backup against `zip -9 -r` of the same data
// folder, the restore against `unzip` of the same archive. Prints the ratios.
//
// Our side does more than the peers: it writes the archive under a temporary name,
// flushes it to disk and renames it; the restore checks every entry's CRC and every
// table, merges the standard contents and flushes the files before it swaps them in.
// The component alone (extraction without the checks of the restore) is measured too.
#include "bench/generator/benchshop.h"
#include "common/ziparchive.h"
#include "database/shoptables.h"
#include "database/sqliteconn.h"
#include "editor/backup.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

namespace {

using namespace benchshop;

// The number of articles in the project, each with a 900-byte thumbnail and a 3000-byte image.
constexpr int kItems = 100000;
// Each benchmark is fixed to this many iterations, and main divides the totals by the same count.
constexpr int kRuns = 3;

// Holds three paths that all end in a slash: the temporary root, the project's data folder, and
// stdb, which is handed to PrepareRestore beside the data folder.
struct Project {
  std::string root, data, stdb;
};

// Takes four bytes from each draw, lowest byte first, and stops at n. The text header and 40-byte
// zero runs are then written in. For n = 900, the runs start at 64 and 764.
std::string RandomBlob(std::mt19937& gen, std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; i += 4) {
    const std::uint32_t v = gen();
    for (std::size_t k = 0; k < 4 && i + k < n; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
  }
  // A picture header and some plain runs, as real picture files have.
  s.replace(0, 10, "TJPEGImage");
  for (std::size_t i = 64; i + 40 < n; i += 700) s.replace(i, 40, std::string(40, '\0'));
  return s;
}

// Builds the project once, on the first call. Any earlier tree under the root is removed first,
// and the fixed seed 42 gives the same pictures every time.
const Project& TheProject() {
  static Project p = [] {
    Project p;
    p.root = (fs::temp_directory_path() / "vk-backup-bench/").string();
    p.data = p.root + "projekt/data/";
    p.stdb = p.root + "stdb/";
    fs::remove_all(p.root);
    fs::create_directories(p.data);
    fs::create_directories(p.stdb);
    CreateShopTableFiles(p.data);
    CreateShopTableFiles(p.stdb);
    vkdb::SqliteConn db(p.data + "items.db", SQLITE_OPEN_READWRITE);
    if (!db.Ok()) throw std::runtime_error(db.Error());
    exec(db.get(), "BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(
        db.get(),
        "INSERT INTO items (Id, Parent, Name, Itemno, Price_one, Info, Thumb, Image) VALUES (?,?,?,?,?,?,?,?)", -1, &st,
        nullptr);
    std::mt19937 gen(42);
    for (int i = 1; i <= kItems; ++i) {
      const std::string name = "Artikel " + std::to_string(i);
      const std::string no = "A-" + std::to_string(i);
      const std::string info =
          "Beschreibung des Artikels " + std::to_string(i) + ", gut verpackt und schnell geliefert.";
      const std::string thumb = RandomBlob(gen, 900), image = RandomBlob(gen, 3000);
      sqlite3_bind_int(st, 1, i);
      sqlite3_bind_int(st, 2, 1 + i % 200);
      sqlite3_bind_text(st, 3, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 4, no.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(st, 5, (i % 997) + 0.5);
      sqlite3_bind_text(st, 6, info.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_blob(st, 7, thumb.data(), static_cast<int>(thumb.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(st, 8, image.data(), static_cast<int>(image.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(db.Error());
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    exec(db.get(), "COMMIT");
    return p;
  }();
  return p;
}

// These totals add up over all iterations. main reads them after the runs for its summary.
double totalOurs = 0, totalZip = 0, totalRestore = 0, totalExtract = 0, totalUnzip = 0;

void BM_BackupVersusZip(benchmark::State& state) {
  const Project& p = TheProject();
  const std::string ours = p.root + "ours.zip", peer = p.root + "peer.zip";
  for (auto _ : state) {
    fs::remove(ours);
    fs::remove(peer);
    ::sync();
    auto t0 = std::chrono::steady_clock::now();
    WriteBackupArchive(p.data, ours);
    const double a = secondsSince(t0);
    ::sync();
    t0 = std::chrono::steady_clock::now();
    // The data path without its trailing slash is passed to zip. -j stores the entries without
    // folder names.
    const std::string dataNoSlash = p.data.substr(0, p.data.size() - 1);
    const char* argv[] = {"zip", "-9", "-r", "-q", "-j", peer.c_str(), dataNoSlash.c_str(), nullptr};
    runProgram(argv);
    const double b = secondsSince(t0);
    totalOurs += a;
    totalZip += b;
    // The benchmark's own time is the backup alone, and zip's time shows only in the counters.
    state.SetIterationTime(a);
  }
  state.counters["ours_s"] = totalOurs / state.iterations();
  state.counters["zip_s"] = totalZip / state.iterations();
  state.counters["ratio"] = totalOurs / totalZip;
  state.counters["ours_MB"] = static_cast<double>(fs::file_size(ours)) / 1e6;
  state.counters["zip_MB"] = static_cast<double>(fs::file_size(peer)) / 1e6;
}
BENCHMARK(BM_BackupVersusZip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);

void BM_RestoreVersusUnzip(benchmark::State& state) {
  const Project& p = TheProject();
  const std::string archive = p.root + "ours.zip";
  // The archive left by the backup benchmark is reused. When that benchmark was filtered out, the
  // archive is written here, outside the timing.
  if (!fs::exists(archive)) WriteBackupArchive(p.data, archive);
  const std::string out = p.root + "unzipped/", comp = p.root + "component/";
  for (auto _ : state) {
    fs::remove_all(out);
    fs::remove_all(comp);
    ::sync();
    auto t0 = std::chrono::steady_clock::now();
    const std::string prepared = PrepareRestore(archive, {p.data, p.stdb});
    const double restore = secondsSince(t0);
    // Removing the folder that PrepareRestore returned gives the next iteration a clean start. The
    // removal is outside the timed part.
    fs::remove_all(prepared);
    ::sync();
    t0 = std::chrono::steady_clock::now();
    TMiniZip zip;
    zip.UzWithoutPath = true;
    zip.SetUnzipFile(archive);
    if (!zip.UnzipAll(comp)) throw std::runtime_error(zip.LastError());
    const double extract = secondsSince(t0);
    ::sync();
    t0 = std::chrono::steady_clock::now();
    // -o overwrites without asking, so unzip never waits for input.
    const char* argv[] = {"unzip", "-q", "-o", archive.c_str(), "-d", out.c_str(), nullptr};
    runProgram(argv);
    const double unzip = secondsSince(t0);
    totalRestore += restore;
    totalExtract += extract;
    totalUnzip += unzip;
    // The reported time is the full restore, and extraction and unzip appear as counters.
    state.SetIterationTime(restore);
  }
  state.counters["restore_s"] = totalRestore / state.iterations();
  state.counters["extract_s"] = totalExtract / state.iterations();
  state.counters["unzip_s"] = totalUnzip / state.iterations();
  state.counters["ratio"] = totalRestore / totalUnzip;
}
BENCHMARK(BM_RestoreVersusUnzip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Setup and the benchmarks throw std::runtime_error on failure. Catching it here ends the
  // program with a message and exit code 1.
  try {
    benchmark::RunSpecifiedBenchmarks();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  benchmark::Shutdown();
  // A total is 0 when its benchmark did not run, and that line is then left out.
  if (totalZip > 0)
    std::printf("backup %.2f s, zip -9 -r %.2f s per run; backup / zip: %.2f\n", totalOurs / kRuns, totalZip / kRuns,
                totalOurs / totalZip);
  if (totalUnzip > 0)
    std::printf(
        "restore %.2f s (component extraction alone %.2f s), unzip %.2f s per run; restore / unzip: %.2f, "
        "extraction / unzip: %.2f\n",
        totalRestore / kRuns, totalExtract / kRuns, totalUnzip / kRuns, totalRestore / totalUnzip,
        totalExtract / totalUnzip);
  // Deletes the whole root, including the project and every archive and extraction folder.
  fs::remove_all(TheProject().root);
  return 0;
}
