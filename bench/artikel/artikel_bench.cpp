// Group tree build (5,000 groups), article page open (100,000 articles) and group
// renumbering (5,000 groups), each next to the same reads or writes done directly on
// the tables in the same run. The ratio is the figure that matters.
#include "bench/common/ratioreporter.h"
#include "common/globals.h"
#include "database/datamodul.h"
#include "database/shoptables.h"
#include "database/sqliteconn.h"
#include "editor/ui/artikelform.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

namespace {

constexpr int kGroups = 5000;
constexpr int kItems = 100000;

void Exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql.c_str(), err ? err : "?");
    std::exit(1);
  }
}

// A project with kGroups groups (a tree of 50 top groups with 99 subgroups each, in
// stored order) and kItems articles, written in one transaction per file.
struct Shop {
  QTemporaryDir tmp;
  Shop() {
    ProjectDir = tmp.path().toStdString() + "/";
    QDir().mkpath(tmp.filePath("data"));
    for (const TTableDef& d : ShopTableDefs()) CreateTableFile(ProjectDataDir() + TableStem(d.fileName) + ".db", d);
    vkdb::SqliteConn groups(ProjectDataDir() + "groups.db", SQLITE_OPEN_READWRITE);
    sqlite3* db = groups.get();
    Exec(db, "BEGIN");
    int id = 0;
    for (int top = 0; top < 50; ++top) {
      const int topId = ++id;
      Exec(db, "INSERT INTO groups (Id, Parent, Name, Level, Sindex) VALUES (" + std::to_string(topId) +
                   ", -1, 'Gruppe " + std::to_string(topId) + "', 0, " + std::to_string(topId - 1) + ")");
      for (int sub = 0; sub < kGroups / 50 - 1; ++sub) {
        ++id;
        Exec(db, "INSERT INTO groups (Id, Parent, Name, Level, Sindex) VALUES (" + std::to_string(id) + ", " +
                     std::to_string(topId) + ", 'Gruppe " + std::to_string(id) + "', 1, " + std::to_string(id - 1) +
                     ")");
      }
    }
    Exec(db, "COMMIT");
    groups.Close();
    vkdb::SqliteConn items(ProjectDataDir() + "items.db", SQLITE_OPEN_READWRITE);
    db = items.get();
    Exec(db, "BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO items (Id, Name, Parent, Price_one, Tax, Itemno) VALUES (?, ?, ?, ?, 19, ?)",
                       -1, &st, nullptr);
    for (int i = 1; i <= kItems; ++i) {
      const std::string name = "Artikel " + std::to_string(i);
      sqlite3_bind_int(st, 1, i);
      sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 3, 1 + i % kGroups);
      sqlite3_bind_double(st, 4, i * 0.5);
      sqlite3_bind_text(st, 5, std::to_string(i).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Exec(db, "COMMIT");
    items.Close();
    vkdb::SqliteConn options(ProjectDataDir() + "options.db", SQLITE_OPEN_READWRITE);
    Exec(options.get(), "INSERT INTO options (Tax, Shownet) VALUES (19, 0)");
  }
};

Shop& TheShop() {
  static Shop shop;
  return shop;
}

TDataModul& Dm() {
  static TDataModul* dm = [] {
    TheShop();
    auto* d = new TDataModul;
    d->OpenAll(ProjectDir);
    return d;
  }();
  return *dm;
}

// --- tree build

// The records the tree reads, read directly as it needs them: a cursor of its own in
// index order on the file the data module holds open, and of each record its
// bookmark, id, parent (null or not) and name.
std::int64_t ReadTreeRecords(const TTable& groups) {
  TTable t;
  t.SetDatabaseName(groups.DatabaseName());
  t.SetTableName(groups.TableName());
  t.SetReadOnly(true);
  t.SetIndexName(groups.IndexName());
  t.Open();
  TField& id = t.FieldByName("Id");
  TField& parent = t.FieldByName("Parent");
  TField& name = t.FieldByName("Name");
  std::int64_t sum = 0;
  for (t.First(); !t.Eof(); t.Next())
    sum += t.GetBookmark() + id.AsInteger() + (parent.IsNull() ? 0 : parent.AsInteger()) +
           static_cast<std::int64_t>(name.AsString().size());
  return sum;
}

double Seconds(timespec a, timespec b) {
  return static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9;
}

// The time this thread spends on the CPU for f, and the time that passes.
template <class F>
std::pair<double, double> Measure(F&& f) {
  timespec c0, w0, c1, w1;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
  clock_gettime(CLOCK_MONOTONIC, &w0);
  f();
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
  clock_gettime(CLOCK_MONOTONIC, &w1);
  return {Seconds(c0, c1), Seconds(w0, w1)};
}

// The tree built and the same records read directly, in turn in one loop, each
// iteration starting with the other side: on a shared machine the load changes faster
// than two benchmarks run one after the other, and both sides must meet the same
// machine. Both read through the data module's open connection (its page cache warm).
// The time is the tree's; "direct_ms" is the direct reads' per iteration and "ratio"
// the one over the other, in the thread's CPU time (a side that is put off the CPU
// by another program does not count that wait).
void BM_TreeBuild(benchmark::State& state) {
  TDataModul& dm = Dm();
  TDBTreeView tree("gview");
  SetupGroupTree(tree);
  tree.SetDataSource(&dm.groups);
  double treeCpu = 0, directCpu = 0, treeWall = 0, directWall = 0;
  bool treeFirst = false;
  for (auto _ : state) {
    treeFirst = !treeFirst;
    std::pair<double, double> treeTime, directTime;
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == treeFirst)
        treeTime = Measure([&] {
          tree.RebuildTree(false);
          benchmark::DoNotOptimize(tree.NodeCount());
        });
      else
        directTime = Measure([&] { benchmark::DoNotOptimize(ReadTreeRecords(dm.groups)); });
    }
    treeCpu += treeTime.first;
    treeWall += treeTime.second;
    directCpu += directTime.first;
    directWall += directTime.second;
    state.SetIterationTime(treeTime.first);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["direct_ms"] = directCpu * 1e3 / n;
  state.counters["ratio"] = directCpu > 0 ? treeCpu / directCpu : 0;
  state.counters["ratio_wall"] = directWall > 0 ? treeWall / directWall : 0;
  tree.SetDataSource(nullptr);
}

// --- article page

// Opens the page as the main window does: built, shown, filled and drawn. Without
// drawing, what the page itself reads and builds, without the window system's layout
// and painting.
void OpenArticlePage(benchmark::State& state, bool drawn) {
  TDataModul& dm = Dm();
  for (auto _ : state) {
    auto page = std::make_unique<TArtikelForm>(dm);
    page->resize(1200, 800);
    if (drawn) page->show();
    page->FormShow();
    if (drawn) QApplication::processEvents();
    state.PauseTiming();
    page->hide();
    for (TTable* t : {&dm.variantslist, &dm.variants, &dm.itemsdiscount, &dm.images, &dm.items}) t->Close();
    page.reset();
    state.ResumeTiming();
  }
}

void BM_OpenArticlePage(benchmark::State& state) { OpenArticlePage(state, true); }
void BM_BuildArticlePage(benchmark::State& state) { OpenArticlePage(state, false); }

// Reads every record of a table file from first to last, a few fields of each.
std::int64_t ReadAll(const char* file, const char* index, std::initializer_list<const char*> fields) {
  TTable t;
  t.SetDatabaseName(ProjectDataDir());
  t.SetTableName(file);
  t.SetIndexName(index);
  t.Open();
  std::int64_t sum = 0;
  for (t.First(); !t.Eof(); t.Next())
    for (const char* f : fields) sum += static_cast<std::int64_t>(t.FieldByName(f).AsString().size());
  return sum;
}

// The same reads done directly: the page's tables opened, the first screen of
// articles read and counted, the groups read for the tree. (The group and attribute
// lists of the details tab are read when that tab is first shown.)
void BM_OpenArticlePageDirect(benchmark::State& state) {
  TDataModul& dm = Dm();
  for (auto _ : state) {
    for (TTable* t : {&dm.variantslist, &dm.variants, &dm.images, &dm.itemsdiscount, &dm.items}) t->Open();
    std::int64_t sum = ReadAll("groups.DB", "indexindex", {"Id", "Parent", "Name"});
    int n = 0;
    for (dm.items.First(); !dm.items.Eof() && n < 40; dm.items.Next(), ++n)
      sum += static_cast<std::int64_t>(dm.items.FieldByName("Name").AsString().size());
    sum += dm.items.RecordCount();
    benchmark::DoNotOptimize(sum);
    state.PauseTiming();
    for (TTable* t : {&dm.variantslist, &dm.variants, &dm.itemsdiscount, &dm.images, &dm.items}) t->Close();
    state.ResumeTiming();
  }
}

// --- renumbering: every record needs writing (their Sindex is cleared before each run)

void ClearSindex() {
  TQuery q;
  q.SetDatabaseName(ProjectDataDir());
  q.SetSQL("UPDATE groups SET Sindex = NULL WHERE Id > 0");
  q.ExecSQL();
}

void BM_Renumber(benchmark::State& state) {
  TDataModul& dm = Dm();
  TDBTreeView gview2("gview2");
  SetupGroupTree(gview2);
  gview2.SetReadOnly(true);
  for (auto _ : state) {
    state.PauseTiming();
    ClearSindex();
    dm.groups.Refresh();
    state.ResumeTiming();
    RenumberGroupsOnHiddenTree(gview2, dm);
  }
}

// The same writes directly: each record found by its id and posted with its Sindex
// and Level.
void BM_RenumberDirect(benchmark::State& state) {
  TDataModul& dm = Dm();
  for (auto _ : state) {
    state.PauseTiming();
    ClearSindex();
    TTable t;
    t.SetDatabaseName(ProjectDataDir());
    t.SetTableName("groups.DB");
    t.Open();
    state.ResumeTiming();
    for (int id = 1; id <= kGroups; ++id) {
      t.Locate("Id", TValue{std::int64_t{id}});
      t.Edit();
      t.FieldByName("Sindex").SetAsInteger(id - 1);
      t.FieldByName("Level").SetAsInteger((id - 1) % 100 == 0 ? 0 : 1);
      t.Post();
    }
  }
  (void)dm;
}

BENCHMARK(BM_TreeBuild)->UseManualTime()->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenArticlePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenArticlePageDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildArticlePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Renumber)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RenumberDirect)->Unit(benchmark::kMillisecond)->Iterations(1);

// Prints each pair's ratio after the runs.
void PrintRatios(const TRatioReporter& times) {
  if (const double r = times.Counter("BM_TreeBuild", "ratio"); r > 0)
    std::printf("%-20s %.2f times the direct reads, taken in turn (target: at most 2)\n", "BM_TreeBuild", r);
  const std::pair<const char*, double> targets[] = {{"BM_OpenArticlePage", 2}, {"BM_Renumber", 3}};
  for (const auto& [n, target] : targets)
    if (const double r = times.Ratio(n, std::string(n) + "Direct"); r > 0)
      std::printf("%-20s %.2f times the direct reads/writes (target: at most %g)\n", n, r, target);
  if (const double r = times.Ratio("BM_BuildArticlePage", "BM_OpenArticlePageDirect"); r > 0)
    std::printf("%-20s %.2f times the direct reads (the page built and filled, not drawn)\n", "BM_BuildArticlePage", r);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
