// An import that runs out of memory, wherever it does (reading the file, preparing
// the rows, writing them, building the indexes), ends with a German message and
// leaves the table as it was.
#include "exchangefixture.h"

#include "common/scopeexit.h"
#include "database/sqliteconn.h"
#include "office/csv.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

const std::string kReadingMessage = "ist zu groß zum Einlesen: der Arbeitsspeicher reicht nicht";
const std::string kImportMessage = "die Tabelle ist unverändert.\r\nDer Arbeitsspeicher reicht für diese Datei nicht.";

// Articles with a memo each, as an export writes them; enough rows that the import
// builds the table's indexes anew.
void WriteArticles(const std::string& path, int rows) {
  TSheet s;
  s.columns = {{"Id", TColumnType::Text},
               {"Name", TColumnType::Text},
               {"Price_one", TColumnType::Text},
               {"Info", TColumnType::Text}};
  for (int i = 0; i < rows; ++i)
    s.rows.push_back({std::to_string(100 + i), "Artikel " + std::to_string(i * 7 % rows),
                      std::to_string(i % 90) + ",95",
                      "Beschreibung " + std::to_string(i) + "°^mit zweiter Zeile und etwas mehr Text dazu"});
  WriteCsv(path, s);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct TRun {
  bool ready = false;  // the driver got as far as the import
  int status = 0;      // as waitpid gives it
  std::string out, err;
};

// The import driver with its address space limited to `limit` bytes.
TRun RunLimited(const std::vector<std::string>& args, rlim_t limit, const std::string& folder) {
  const std::string out = folder + "/run.out", err = folder + "/run.err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(126);
    const rlimit as{limit, limit};
    if (::setrlimit(RLIMIT_AS, &as) != 0) ::_exit(126);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  TRun r;
  ::waitpid(pid, &r.status, 0);
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  r.ready = r.out.rfind("ready\n", 0) == 0;
  return r;
}

}  // namespace

// SQLite itself given less memory than the import needs, limit after limit: every
// import that fails says so in German and changes nothing, until one has enough.
TEST_F(ExchangeTest, SqliteRunningOutOfMemoryEndsTheImportWithNothingWritten) {
  FillItems();
  WriteArticles(Ex("viele.csv"), 3000);
  const auto before = Snapshot("items");
  ImportSourceName = ImportSourceNameOf(TImportSource::Csv);
  TImportRequest req;
  req.dataDir = Data();
  req.tableName = "items";
  req.sourcePath = Ex("viele.csv");
  req.source = TImportSource::Csv;
  req.sheet = ReadImportFile(req.sourcePath, req.source);
  req.mapping = MatchColumns(ExchangeFields(Data(), "items"), req.sheet);
  ScopeExit noLimit{[] { sqlite3_hard_heap_limit64(0); }};
  int failed = 0;
  bool imported = false;
  for (sqlite3_int64 room = 16 << 10; !imported && room < (256 << 20); room = room * 5 / 4) {
    SCOPED_TRACE(room);
    sqlite3_hard_heap_limit64(sqlite3_memory_used() + room);
    try {
      ApplyImport(req);
      imported = true;
    } catch (const EImportError& e) {
      ++failed;
      EXPECT_NE(std::string(e.what()).find(kImportMessage), std::string::npos) << e.what();
    }
    sqlite3_hard_heap_limit64(0);
    if (!imported) ASSERT_EQ(Snapshot("items"), before);
  }
  EXPECT_TRUE(imported);
  EXPECT_GT(failed, 3);
  EXPECT_EQ(Snapshot("items").size(), before.size() + 3000);
}

// The import as a process of its own whose address space is cut shorter and shorter:
// it runs out while it reads the file, or while it prepares and writes the rows, and
// says so; it never crashes, and the table file stays as it was.
TEST_F(ExchangeTest, AnImportProcessOutOfMemoryEndsWithAMessageAndWritesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#endif
  FillItems();
  WriteArticles(Ex("viele.csv"), 3000);
  const std::string table = ReadAll(FileOf("items"));
  const std::vector<std::string> args = {IMPORTRUN_PATH, Data(), "items", "csv", Ex("viele.csv")};
  // The least address space with which the import goes through.
  rlim_t low = 32 << 20, high = 1ull << 30;
  while (high - low > (64 << 10)) {
    const rlim_t mid = low + (high - low) / 2;
    const TRun r = RunLimited(args, mid, root_);
    (WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0 ? high : low) = mid;
    // Each run that went through is undone for the next.
    if (WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) WriteFileWhole(FileOf("items"), table);
  }
  int whileReading = 0, whileImporting = 0;
  for (rlim_t limit = high - (128 << 10); limit > (128 << 10); limit -= 128 << 10) {
    const TRun r = RunLimited(args, limit, root_);
    if (!r.ready) break;  // too little to start at all
    SCOPED_TRACE(std::to_string(limit) + ": " + r.err);
    ASSERT_TRUE(WIFEXITED(r.status)) << "signal " << WTERMSIG(r.status);
    ASSERT_EQ(WEXITSTATUS(r.status), 1);
    if (r.err.find(kReadingMessage) != std::string::npos)
      ++whileReading;
    else if (r.err.find(kImportMessage) != std::string::npos)
      ++whileImporting;
    else
      ADD_FAILURE() << "no message of running out of memory";
    ASSERT_EQ(ReadAll(FileOf("items")), table);
    ASSERT_FALSE(std::filesystem::exists(FileOf("items") + "-journal"));
  }
  EXPECT_GT(whileReading, 0);
  EXPECT_GT(whileImporting, 0);
}
