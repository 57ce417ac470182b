// An import whose memory runs out at one allocation, allocation after allocation:
// while the file is read, while its rows are converted, while they are written and the
// indexes built. Every such import ends with the German message, and the table stays
// as it was. (SQLite's own allocations are cut by its heap limit in
// import_memory_test.cpp; these are the program's.)
#include "exchangefixture.h"

#include "office/csv.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The allocation that fails: counted down on this thread only, it fails once; those
// after it succeed, as what was held is given back while the exception passes. None
// fails while Qt is on the stack: Qt is not written to go on after an allocation fails
// (a lock it holds stays taken); the next one outside it fails instead.
thread_local long tCountdown = -1;
thread_local bool tFailed = false;

bool QtOnTheStack() {
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  for (int i = 0; i < n; ++i) {
    Dl_info info;
    if (::dladdr(frames[i], &info) != 0 && info.dli_fname &&
        (std::strstr(info.dli_fname, "/libQt6") || std::strstr(info.dli_fname, "/qt6/plugins/")))
      return true;
  }
  return false;
}

void* Allocate(std::size_t n) {
  if (tCountdown > 0) {
    --tCountdown;
  } else if (tCountdown == 0 && !QtOnTheStack()) {
    tCountdown = -1;
    tFailed = true;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

// Every form that pairs with free(), so that a sanitizer's own forms never meet ours.
// Those that may give nothing are left alone: their callers make do with less (a sort
// without its buffer).
void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

const std::string kReadingMessage = "ist zu groß zum Einlesen: der Arbeitsspeicher reicht nicht";
const std::string kImportMessage = "die Tabelle ist unverändert.\r\nDer Arbeitsspeicher reicht für diese Datei nicht.";

// Runs f with its n-th allocation failing; true when it did fail there.
template <typename F>
bool FailingAt(long n, F&& f) {
  QtOnTheStack();  // its first call loads what it needs
  tFailed = false;
  tCountdown = n;
  struct TDisarm {
    ~TDisarm() { tCountdown = -1; }
  } disarm;
  f();
  return tFailed;
}

// The allocations to fail: every one of the first 3,000, then about 400 spread over
// the rest of `total`.
std::vector<long> Points(long total) {
  std::vector<long> out;
  for (long n = 0; n < total; n += n < 3000 ? 1 : std::max(1L, (total - 3000) / 400)) out.push_back(n);
  return out;
}

// The number of allocations f makes.
template <typename F>
long AllocationsOf(F&& f) {
  tFailed = false;
  tCountdown = std::numeric_limits<long>::max();
  const long before = tCountdown;
  f();
  const long n = before - tCountdown;
  tCountdown = -1;
  return n;
}

// The three kinds of import file, as the export writes them.
const struct TFormat {
  TImportSource source;
  TOfficeType type;
  const char* file;
} kFormats[] = {{TImportSource::Csv, TOfficeType::Csv, "items.csv"},
                {TImportSource::Dbf, TOfficeType::Dbf, "items.dbf"},
                {TImportSource::Excel, TOfficeType::Excel, "items.xlsx"}};

class ImportAllocFailTest : public ExchangeTest {
 protected:
  // The request the wizard makes of a file.
  TImportRequest Request(TImportSource source, const std::string& path) {
    ImportSourceName = ImportSourceNameOf(source);
    TImportRequest req;
    req.dataDir = Data();
    req.tableName = "items";
    req.sourcePath = path;
    req.source = source;
    req.sheet = ReadImportFile(path, source);
    req.mapping = MatchColumns(ExchangeFields(Data(), "items"), req.sheet);
    return req;
  }

  // Imports req with each of its allocations failing in turn: every failure says so
  // and leaves the table as it was; the import without a failure goes through.
  void SweepImport(const TImportRequest& req) {
    const std::string table = ReadFileWhole(FileOf("items"));
    const auto before = Snapshot("items");
    const long total = AllocationsOf([&] { ApplyImport(req); });
    WriteFileWhole(FileOf("items"), table);
    ASSERT_GT(total, 0);
    int failures = 0;
    for (long n : Points(total)) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total));
      std::string message;
      const bool failed = FailingAt(n, [&] {
        try {
          ApplyImport(req);
        } catch (const EImportError& e) {
          message = e.what();
        }
      });
      if (!failed) {
        // Past the import's last allocation outside Qt: it went through.
        EXPECT_EQ(message, "");
        WriteFileWhole(FileOf("items"), table);
        break;
      }
      ++failures;
      ASSERT_NE(message.find(kImportMessage), std::string::npos) << message;
      ASSERT_EQ(ReadFileWhole(FileOf("items")), table);
      ASSERT_FALSE(std::filesystem::exists(FileOf("items") + "-journal"));
    }
    EXPECT_GE(failures, static_cast<int>(Points(total).size()) * 9 / 10);
    EXPECT_EQ(Snapshot("items"), before);
  }
};

}  // namespace

// The file read with each of its allocations failing in turn: the reader says that the
// memory is too small; read again, the file gives what it gave before.
TEST_F(ImportAllocFailTest, RunningOutWhileTheFileIsReadSaysSo) {
  FillItems();
  for (const TFormat& c : kFormats) {
    SCOPED_TRACE(c.file);
    const std::string path = Ex(c.file);
    Export("items", c.type, path);
    const TSheet whole = ReadImportFile(path, c.source);
    const long total = AllocationsOf([&] { ReadImportFile(path, c.source); });
    ASSERT_GT(total, 0);
    int failures = 0;
    for (long n : Points(total)) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total));
      std::string message;
      if (!FailingAt(n, [&] {
            try {
              ReadImportFile(path, c.source);
            } catch (const EOfficeError& e) {
              message = e.what();
            }
          }))
        break;  // past the reader's last allocation outside Qt
      ++failures;
      ASSERT_NE(message.find(kReadingMessage), std::string::npos) << message;
    }
    EXPECT_GE(failures, static_cast<int>(Points(total).size()) * 9 / 10);
    const TSheet again = ReadImportFile(path, c.source);
    EXPECT_EQ(again.rows.size(), whole.rows.size());
    EXPECT_EQ(again.columns.size(), whole.columns.size());
  }
}

// A few rows with pictures and memos from side files, in each format: the rows
// converted, the pictures loaded, the records written one by one.
TEST_F(ImportAllocFailTest, RunningOutWhileAFewRowsAreImportedChangesNothing) {
  FillItems();
  for (const TFormat& c : kFormats) {
    SCOPED_TRACE(c.file);
    Export("items", c.type, Ex(c.file));
    SweepImport(Request(c.source, Ex(c.file)));
  }
}

// Enough rows, some without an Id, that the indexes are built anew after them.
TEST_F(ImportAllocFailTest, RunningOutWhileManyRowsAreImportedChangesNothing) {
  FillItems();
  TSheet s;
  s.columns = {{"Id", TColumnType::Text},
               {"Name", TColumnType::Text},
               {"Price_one", TColumnType::Text},
               {"Info", TColumnType::Text}};
  for (int i = 0; i < 1200; ++i)
    s.rows.push_back({i % 10 ? std::to_string(100 + i) : "", "Artikel " + std::to_string(i * 7 % 1200),
                      std::to_string(i % 90) + ",95", "Beschreibung " + std::to_string(i) + "°^zweite Zeile"});
  WriteCsv(Ex("viele.csv"), s);
  SweepImport(Request(TImportSource::Csv, Ex("viele.csv")));
}
