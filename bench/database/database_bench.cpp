// The dataset layer against the plain SQLite C API on the same table file, in the same
// run: 100,000 articles with a 20 KB picture each. Each pair does the same work; the
// program prints the ratio layer / raw for each pair at the end, and for opening also
// the medians of raw and layer opening in turns.
//
// VK_BENCH_ROWS sets another number of articles; VK_BENCH_DIR the folder for the data
// (default: the system's temporary folder). The table file is made once and reused.
#include "bench/common/ratioreporter.h"
#include "database/dataset.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Reads VK_BENCH_ROWS anew on each call, with 100,000 when it is unset. The data folder, the ids
// the locates look for and the ids the appends use above the data all follow from it.
int Rows() {
  const char* e = std::getenv("VK_BENCH_ROWS");
  return e ? std::atoi(e) : 100000;
}
// The size of the picture blob each article gets in the Image column when the data is made.
constexpr int kPicture = 20 * 1024;
// The group ids run from 0 to 499, because Parent, Group1 and Group2 are all taken modulo this
// count.
constexpr int kGroups = 500;

// Each row count gets its own subfolder, so data sets of different sizes live side by side and
// each is reused. The folder is created on every call, and the trailing slash lets callers append
// a file name directly.
std::string Folder() {
  const char* e = std::getenv("VK_BENCH_DIR");
  std::filesystem::path p = e ? std::filesystem::path(e) : std::filesystem::temp_directory_path() / "vk_database_bench";
  p /= std::to_string(Rows());
  std::filesystem::create_directories(p);
  return p.string() + "/";
}

// The layout handed to CreateTableFile when the data is first made. The layer reads the same file
// through its own definition.
TTableDef ItemsDef() {
  TTableDef d;
  d.fileName = "items.DB";
  d.fields = {{"Id", TFieldKind::Integer, 0},         {"Name", TFieldKind::String, 50},
              {"Parent", TFieldKind::Integer, 0},     {"Group1", TFieldKind::Integer, 0},
              {"Group2", TFieldKind::Integer, 0},     {"Subtitle", TFieldKind::String, 100},
              {"Price_one", TFieldKind::Float, 0},    {"Tax", TFieldKind::Float, 0},
              {"Info", TFieldKind::Memo, 240},        {"Thumb", TFieldKind::Graphic, 0},
              {"Image", TFieldKind::Graphic, 0},      {"Symbol", TFieldKind::Boolean, 0},
              {"Pricetext", TFieldKind::String, 100}, {"Shortinfo", TFieldKind::Memo, 240},
              {"Attribut", TFieldKind::Integer, 0},   {"Input", TFieldKind::Boolean, 0},
              {"Startpage", TFieldKind::Boolean, 0},  {"Itemno", TFieldKind::String, 50},
              {"Weight", TFieldKind::Float, 0}};
  // The unnamed first index is on Id. OpenLayer picks "indexname", which orders by Name, so the
  // layer's walk and kByName on the raw side both follow names.
  d.indexes = {{"", {"Id"}, false, true, true},
               {"indexname", {"Name"}, true, false, false},
               {"indexno", {"Itemno"}, true, false, false},
               {"indexprice_one", {"Price_one"}, false, false, false}};
  return d;
}

// The plain columns, the same ones the layer reads for a record.
const char* kPlainCols =
    "Id, Name, Parent, Group1, Group2, Subtitle, Price_one, Tax, Symbol, Pricetext, Attribut, Input, Startpage, "
    "Itemno, Weight";
// The number of columns in kPlainCols, which ReadRaw reads by position from 0 to 14.
constexpr int kPlainCount = 15;

// Gives the same name for the same number, so the locate benchmarks can find inserted rows by
// recomputing it. The product wraps modulo 2^32 and picks a word and a number. For example, i = 1
// gives h = 2654435761, h % 8 = 1 and h % 1000003 = 427799, which makes "Teller 427799-1". The
// "-i" suffix keeps every name distinct.
std::string NameOf(int i) {
  static const char* words[] = {"Tasse", "Teller", "Kanne", "Schale", "Vase", "Becher", "Krug", "Dose"};
  std::uint32_t h = static_cast<std::uint32_t>(i) * 2654435761u;
  return std::string(words[h % 8]) + " " + std::to_string(h % 1000003) + "-" + std::to_string(i);
}

// Counts SQLITE_ROW and SQLITE_DONE as success besides SQLITE_OK, so a result from sqlite3_step
// can be passed in directly. Any other code throws with the connection's message.
void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// Fills 20 KB with the low byte of successive mt19937 draws. The same seed always gives the same
// bytes.
std::string Picture(int seed) {
  std::string p(kPicture, '\0');
  std::mt19937 rng(static_cast<unsigned>(seed));
  for (char& c : p) c = static_cast<char>(rng());
  return p;
}

// Does nothing when items.db already exists. Otherwise it writes to items.db.part and renames that
// file only after the commit and close. A run broken off halfway leaves only the .part file, which
// is removed at the next start, so a partial file is never reused.
void MakeData() {
  const std::string path = Folder() + "items.db";
  if (std::filesystem::exists(path)) return;
  std::fprintf(stderr, "Writing %d articles with a %d byte picture each to %s ...\n", Rows(), kPicture, path.c_str());
  const std::string tmp = path + ".part";
  std::filesystem::remove(tmp);
  CreateTableFile(tmp, ItemsDef());
  sqlite3* db = nullptr;
  sqlite3_open(tmp.c_str(), &db);
  // The file is made under the name "items.db.part": rename its table afterwards.
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  // Tax is fixed at 19, Symbol at 0, Pricetext at '', Attribut at NULL, Input at 0 and Weight at
  // 1.5. Thumb is left out, so it stays empty.
  sqlite3_stmt* st = nullptr;
  Check(
      sqlite3_prepare_v2(db,
                         "INSERT INTO \"items.db\" (Id, Name, Parent, Group1, Group2, Subtitle, Price_one, Tax, Info, "
                         "Image, Symbol, Pricetext, Attribut, Input, Startpage, Itemno, Weight) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 19, ?8, ?9, 0, '', NULL, 0, ?10, ?11, 1.5)",
                         -1, &st, nullptr),
      db, "prepare");
  const std::string pic = Picture(1);
  // All rows go into the one transaction opened above, so the file gets a single commit.
  for (int i = 1; i <= Rows(); ++i) {
    sqlite3_bind_int(st, 1, i);
    const std::string name = NameOf(i);
    sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 3, i % kGroups);
    // Only odd ids get a Group1, and even ids store NULL. For example, i = 3 gives 21.
    if (i % 2)
      sqlite3_bind_int(st, 4, (i * 7) % kGroups);
    else
      sqlite3_bind_null(st, 4);
    // Every fifth id gets a Group2. For example, i = 5 gives 65.
    if (i % 5 == 0)
      sqlite3_bind_int(st, 5, (i * 13) % kGroups);
    else
      sqlite3_bind_null(st, 5);
    sqlite3_bind_text(st, 6, "Porzellan, handbemalt", -1, SQLITE_STATIC);
    // Prices cycle every 9973 ids. For example, i = 10000 gives 27 / 10.0 = 2.7.
    sqlite3_bind_double(st, 7, (i % 9973) / 10.0);
    const std::string info = "Beschreibung des Artikels " + std::to_string(i) + std::string(150, '.');
    sqlite3_bind_text(st, 8, info.c_str(), -1, SQLITE_TRANSIENT);
    // Each picture differs a little so no page is shared.
    std::string p = pic;
    // Writes the id as 11 digits and its terminating zero into the first 12 bytes of the copy. The
    // string keeps its 20 KB length. For example, i = 42 gives "00000000042".
    std::snprintf(p.data(), 12, "%011d", i);
    sqlite3_bind_blob(st, 9, p.data(), static_cast<int>(p.size()), SQLITE_TRANSIENT);
    // Startpage is true for every 50th article.
    sqlite3_bind_int(st, 10, i % 50 == 0);
    // Item numbers range from A100000 to A999999. For example, i = 1 gives A107919.
    const std::string no = "A" + std::to_string(100000 + (i * 7919) % 900000);
    sqlite3_bind_text(st, 11, no.c_str(), -1, SQLITE_TRANSIENT);
    Check(sqlite3_step(st), db, "insert");
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  // Renames the table to items, the name every raw query below uses. The rename runs in the same
  // transaction as the inserts.
  Check(sqlite3_exec(db, "ALTER TABLE \"items.db\" RENAME TO items; COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
  std::filesystem::rename(tmp, path);
}

// ---- raw SQLite helpers: what a program written straight against the C API does ----

struct RawRecord {
  // Holds one member per column of kPlainCols, filled by ReadRaw so the raw side converts every
  // value as the layer does.
  std::int64_t id = 0, parent = 0, group1 = 0, group2 = 0, attribut = 0;
  std::string name, subtitle, pricetext, itemno;
  double price = 0, tax = 0, weight = 0;
  bool symbol = false, input = false, startpage = false;
};

// A NULL column gives an empty string. The length is taken after sqlite3_column_text, so it is the
// length of the text form.
std::string Text(sqlite3_stmt* st, int c) {
  const unsigned char* t = sqlite3_column_text(st, c);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st, c)))
           : std::string();
}

// Column positions follow the order of kPlainCols. NULL integers such as an empty Group1 are read
// as 0.
void ReadRaw(sqlite3_stmt* st, RawRecord& r) {
  r.id = sqlite3_column_int64(st, 0);
  r.name = Text(st, 1);
  r.parent = sqlite3_column_int64(st, 2);
  r.group1 = sqlite3_column_int64(st, 3);
  r.group2 = sqlite3_column_int64(st, 4);
  r.subtitle = Text(st, 5);
  r.price = sqlite3_column_double(st, 6);
  r.tax = sqlite3_column_double(st, 7);
  r.symbol = sqlite3_column_int(st, 8) != 0;
  r.pricetext = Text(st, 9);
  r.attribut = sqlite3_column_int64(st, 10);
  r.input = sqlite3_column_int(st, 11) != 0;
  r.startpage = sqlite3_column_int(st, 12) != 0;
  r.itemno = Text(st, 13);
  r.weight = sqlite3_column_double(st, 14);
}

// Opens without SQLITE_OPEN_CREATE, so the file MakeData wrote must already exist.
sqlite3* RawOpen() {
  sqlite3* db = nullptr;
  sqlite3_open_v2((Folder() + "items.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  return db;
}

sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), db, "prepare");
  return st;
}

// rowid breaks ties between names that are equal apart from case, so every walk visits the rows in
// the same order.
const std::string kByName = " ORDER BY Name COLLATE NOCASE, rowid";

// ---- the layer: the same work through a table cursor ----

void OpenLayer(TTable& t) {
  t.SetDatabaseName(Folder());
  t.SetTableName("items.DB");
  t.SetIndexName("indexname");
  t.Open();
}

// Reads every plain field of the current record, as a form or the generator would.
std::size_t ReadLayer(TTable& t) {
  // Adds up the variant index of each value so the reads cannot be optimised away. Fields whose
  // IsBlob is true are skipped, which leaves the plain fields that the raw side reads.
  std::size_t n = 0;
  for (int i = 0; i < t.FieldCount(); ++i) {
    TField& f = t.Fields(i);
    if (f.IsBlob()) continue;
    n += f.Value().index();
  }
  return n;
}

// ---------------------------------------------------------------------------------

// Opens the table, reads its first record and closes it again.
void OpenLayerOnce() {
  // The table closes when t goes out of scope, so each call pays for a whole open and close.
  TTable t;
  OpenLayer(t);
  benchmark::DoNotOptimize(ReadLayer(t));
}

void OpenRawOnce() {
  sqlite3* db = RawOpen();
  // Prepares the full ordered query and steps once. That matches the layer, which opens in name
  // order and reads its first record.
  sqlite3_stmt* st = Prepare(db, std::string("SELECT ") + kPlainCols + " FROM items" + kByName);
  RawRecord r;
  if (sqlite3_step(st) == SQLITE_ROW) ReadRaw(st, r);
  benchmark::DoNotOptimize(r);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

void Layer_Open(benchmark::State& state) {
  for (auto _ : state) OpenLayerOnce();
}

void Raw_Open(benchmark::State& state) {
  for (auto _ : state) OpenRawOnce();
}

// The table is opened once outside the timed loop, so only the walk is measured. First() rewinds
// it on each iteration.
void Layer_Scan(benchmark::State& state) {
  TTable t;
  OpenLayer(t);
  for (auto _ : state) {
    std::size_t n = 0;
    for (t.First(); !t.Eof(); t.Next()) n += ReadLayer(t);
    benchmark::DoNotOptimize(n);
  }
  // Reports rows per second, counting every article once per iteration.
  state.SetItemsProcessed(state.iterations() * Rows());
}

// The statement is prepared once, and sqlite3_reset rewinds it for each walk.
void Raw_Scan(benchmark::State& state) {
  sqlite3* db = RawOpen();
  sqlite3_stmt* st = Prepare(db, std::string("SELECT ") + kPlainCols + " FROM items" + kByName);
  for (auto _ : state) {
    RawRecord r;
    sqlite3_reset(st);
    while (sqlite3_step(st) == SQLITE_ROW) ReadRaw(st, r);
    benchmark::DoNotOptimize(r);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * Rows());
}

// The ten group ids are g * 37 % 500, which gives 0, 37, 74 up to 333.
constexpr int kFilterGroups = 10;

void Layer_Filter(benchmark::State& state) {
  TTable t;
  OpenLayer(t);
  for (auto _ : state) {
    std::size_t n = 0;
    for (int g = 0; g < kFilterGroups; ++g) {
      const std::string id = std::to_string(g * 37 % kGroups);
      // Field names are written in lower case in the layer's filter syntax, while the raw query
      // below uses the column names.
      t.SetFilter("parent=" + id + " OR group1=" + id + " OR group2=" + id);
      t.SetFiltered(true);
      for (; !t.Eof(); t.Next()) n += ReadLayer(t);
    }
    benchmark::DoNotOptimize(n);
  }
}

void Raw_Filter(benchmark::State& state) {
  sqlite3* db = RawOpen();
  sqlite3_stmt* st = Prepare(db, std::string("SELECT ") + kPlainCols +
                                     " FROM items WHERE Parent = ?1 OR Group1 = ?1 OR Group2 = ?1" + kByName);
  for (auto _ : state) {
    RawRecord r;
    for (int g = 0; g < kFilterGroups; ++g) {
      sqlite3_reset(st);
      sqlite3_bind_int(st, 1, g * 37 % kGroups);
      while (sqlite3_step(st) == SQLITE_ROW) ReadRaw(st, r);
    }
    benchmark::DoNotOptimize(r);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

constexpr int kLocates = 1000;

// Spreads the targets over the whole table and always stays from 1 to Rows(). The 64-bit product
// cannot overflow. For example, with 100,000 rows, k = 1 gives 7920 and k = 13 gives 102947 %
// 100000 + 1 = 2948.
int LocateTarget(int k) {
  return 1 + static_cast<int>((static_cast<std::uint64_t>(k) * 7919u) % static_cast<unsigned>(Rows()));
}

void Layer_LocateName(benchmark::State& state) {
  TTable t;
  OpenLayer(t);
  for (auto _ : state) {
    std::size_t n = 0;
    for (int k = 0; k < kLocates; ++k) {
      // Every target name was inserted by MakeData, so a miss means the data or the lookup is off,
      // and the run stops.
      if (!t.Locate("Name", TValue{NameOf(LocateTarget(k))}, {true, false})) throw std::runtime_error("not found");
      n += ReadLayer(t);
    }
    benchmark::DoNotOptimize(n);
  }
}

void Raw_LocateName(benchmark::State& state) {
  sqlite3* db = RawOpen();
  sqlite3_stmt* st =
      Prepare(db, std::string("SELECT ") + kPlainCols + " FROM items WHERE Name = ?1 COLLATE NOCASE" + kByName);
  for (auto _ : state) {
    RawRecord r;
    for (int k = 0; k < kLocates; ++k) {
      sqlite3_reset(st);
      const std::string name = NameOf(LocateTarget(k));
      sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) != SQLITE_ROW) throw std::runtime_error("not found");
      ReadRaw(st, r);
    }
    benchmark::DoNotOptimize(r);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

void Layer_LocateId(benchmark::State& state) {
  TTable t;
  OpenLayer(t);
  for (auto _ : state) {
    std::size_t n = 0;
    for (int k = 0; k < kLocates; ++k) {
      if (!t.Locate("Id", TValue{std::int64_t{LocateTarget(k)}})) throw std::runtime_error("not found");
      n += ReadLayer(t);
    }
    benchmark::DoNotOptimize(n);
  }
}

void Raw_LocateId(benchmark::State& state) {
  sqlite3* db = RawOpen();
  // Id is unique, so the ORDER BY leaves the single result unchanged.
  sqlite3_stmt* st = Prepare(db, std::string("SELECT ") + kPlainCols + " FROM items WHERE Id = ?1" + kByName);
  for (auto _ : state) {
    RawRecord r;
    for (int k = 0; k < kLocates; ++k) {
      sqlite3_reset(st);
      sqlite3_bind_int(st, 1, LocateTarget(k));
      if (sqlite3_step(st) != SQLITE_ROW) throw std::runtime_error("not found");
      ReadRaw(st, r);
    }
    benchmark::DoNotOptimize(r);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

constexpr int kAppends = 10000;

// The appends only use ids above Rows(), so deleting those ids brings the file back to the data
// MakeData wrote before the next benchmark. Errors are not checked.
void RemoveAppended() {
  sqlite3* db = RawOpen();
  const std::string sql = "DELETE FROM items WHERE Id > " + std::to_string(Rows());
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// The table is opened anew inside each iteration, so the timed part includes one open plus 10,000
// posts that each carry a 20 KB picture.
void Layer_AppendPost(benchmark::State& state) {
  const std::string pic = Picture(2);
  for (auto _ : state) {
    TTable t;
    OpenLayer(t);
    for (int k = 1; k <= kAppends; ++k) {
      t.Append();
      t.FieldByName("Id").SetAsInteger(Rows() + k);
      t.FieldByName("Name").SetAsString(NameOf(Rows() + k));
      t.FieldByName("Parent").SetAsInteger(k % kGroups);
      t.FieldByName("Price_one").SetAsFloat(9.95);
      t.FieldByName("Tax").SetAsFloat(19);
      t.FieldByName("Image").SetAsBytes(pic);
      t.Post();
    }
    // Closing the table and removing the added rows are left out of the time.
    state.PauseTiming();
    t.Close();
    RemoveAppended();
    state.ResumeTiming();
  }
}

// Each insert gets its own BEGIN IMMEDIATE and COMMIT, so every record is committed on its own.
// SQLITE_STATIC is enough because pic outlives the statement.
void Raw_AppendPost(benchmark::State& state) {
  const std::string pic = Picture(2);
  for (auto _ : state) {
    sqlite3* db = RawOpen();
    sqlite3_stmt* st =
        Prepare(db, "INSERT INTO items (Id, Name, Parent, Price_one, Tax, Image) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    for (int k = 1; k <= kAppends; ++k) {
      Check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
      sqlite3_reset(st);
      sqlite3_bind_int(st, 1, Rows() + k);
      const std::string name = NameOf(Rows() + k);
      sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 3, k % kGroups);
      sqlite3_bind_double(st, 4, 9.95);
      sqlite3_bind_double(st, 5, 19);
      sqlite3_bind_blob(st, 6, pic.data(), static_cast<int>(pic.size()), SQLITE_STATIC);
      Check(sqlite3_step(st), db, "insert");
      Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    }
    sqlite3_finalize(st);
    // Finalising the statement is still timed, while closing the connection and cleaning up are
    // not.
    state.PauseTiming();
    sqlite3_close(db);
    RemoveAppended();
    state.ResumeTiming();
  }
}

// Opening is short and each one opens the file anew, so machine noise moves the two
// benchmarks above apart; here raw and layer take turns, and the medians compare.
std::pair<double, double> OpenInTurns(int pairs) {
  using Clock = std::chrono::steady_clock;
  // Times are kept in microseconds, and main divides them by 1e3 to print milliseconds.
  auto micros = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
  };
  std::vector<double> raw, layer;
  // Raw always goes first within a pair. Both sides of a pair meet nearly the same machine load,
  // so the medians of 2,000 pairs compare the two more closely than two separate benchmarks.
  for (int i = 0; i < pairs; ++i) {
    const auto t0 = Clock::now();
    OpenRawOnce();
    const auto t1 = Clock::now();
    OpenLayerOnce();
    const auto t2 = Clock::now();
    raw.push_back(micros(t0, t1));
    layer.push_back(micros(t1, t2));
  }
  // For an even count this takes the upper of the two middle values. With 2,000 pairs that is the
  // element at index 1000.
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  return {median(raw), median(layer)};
}

// ru_maxrss is the peak resident size of the process, in kilobytes on Linux. It only ever grows,
// so the later reading includes the earlier one.
long MaxRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

// Each raw benchmark is registered before its layer partner, so the pair runs back to back.
BENCHMARK(Raw_Open)->Unit(benchmark::kMicrosecond);
BENCHMARK(Layer_Open)->Unit(benchmark::kMicrosecond);
// The scans and filters run for at least 2 seconds each to steady their averages.
BENCHMARK(Raw_Scan)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(Layer_Scan)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(Raw_Filter)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(Layer_Filter)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(Raw_LocateName)->Unit(benchmark::kMillisecond);
BENCHMARK(Layer_LocateName)->Unit(benchmark::kMillisecond);
BENCHMARK(Raw_LocateId)->Unit(benchmark::kMillisecond);
BENCHMARK(Layer_LocateId)->Unit(benchmark::kMillisecond);
// Each append benchmark runs once, because one iteration already writes 10,000 records of about 20
// KB.
BENCHMARK(Raw_AppendPost)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Layer_AppendPost)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  // Making the data before Initialize keeps that one-time cost out of every measurement and out of
  // the first memory reading.
  MakeData();
  const long rssBefore = MaxRssKb();
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\n%-14s %14s %14s %8s\n", "work", "raw ms", "layer ms", "ratio");
  for (const char* w : {"Open", "Scan", "Filter", "LocateName", "LocateId", "AppendPost"}) {
    // Seconds is 0 for a benchmark a filter left out, so only pairs where both sides ran are
    // printed.
    const double raw = reporter.Seconds(std::string("Raw_") + w), layer = reporter.Seconds(std::string("Layer_") + w);
    if (raw > 0 && layer > 0) std::printf("%-14s %14.3f %14.3f %8.2f\n", w, raw * 1e3, layer * 1e3, layer / raw);
  }
  // The extra opening turns run only when Raw_Open was selected.
  if (reporter.Seconds("Raw_Open") > 0) {
    const auto [raw, layer] = OpenInTurns(2000);
    std::printf("%-14s %14.3f %14.3f %8.2f   (2,000 pairs in turns, medians)\n", "Open", raw / 1e3, layer / 1e3,
                layer / raw);
  }
  std::printf("\nPeak memory: %ld KB before the runs, %ld KB after (%d articles, %d KB pictures)\n", rssBefore,
              MaxRssKb(), Rows(), kPicture / 1024);
  return 0;
}
