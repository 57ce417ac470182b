/*
 * Runs the legacy .xls reader in a child process and carries its sheet back as bytes on a pipe.
 * XlsHelperMain, the child, reads the file in process and writes EncodeSheet's bytes to standard
 * output. ReadXlsWithHelper starts it under resource limits, polls it every 50 ms against the wall
 * clock, its output size, its resident memory and the progress callback, and turns its exit into a
 * sheet or an EOfficeError. DecodeSheet checks every length and limit through TReader before
 * allocating, since the bytes come from a process that read an outside file.
 */
#include "office/xlshelper.h"

#include "common/lang.h"
#include "office/excel.h"

#include <QElapsedTimer>
#include <QProcess>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <vector>

// AddressSanitizer reserves terabytes of address space for its shadow memory when a
// program starts: under an address-space limit the helper would not start at all.
#if defined(__SANITIZE_ADDRESS__)
#define VK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VK_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef VK_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Every encoded sheet starts with these bytes; DecodeSheet refuses output that does not.
constexpr std::string_view kMagic = "VKXLS1\n";
// What the helper may write: the cells of the largest sheet allowed, with room.
constexpr qint64 kMaxOutput = 2LL << 30;

// Each cell is one tag byte; only kNumber (the 8 bytes of the double's bits) and kText (a length
// and the bytes) carry more.
enum TTag : unsigned char { kEmpty = 0, kNumber = 1, kFalse = 2, kTrue = 3, kText = 4 };

void PutU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutText(std::string& out, const std::string& s) {
  PutU64(out, s.size());
  out += s;
}

// Reads the encoded sheet front to back; any read past the end or bad value throws through Bad, so
// short or broken output never yields a partial sheet. path_ is held by reference and must outlive
// the reader.
class TReader {
 public:
  TReader(std::string_view b, const std::string& path) : b_(b), path_(path) {}
  std::uint64_t U64() {
    Need(8);
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(b_[pos_ + i])) << (8 * i);
    pos_ += 8;
    return v;
  }
  unsigned char Byte() {
    Need(1);
    return static_cast<unsigned char>(b_[pos_++]);
  }
  std::string Text() {
    const std::uint64_t n = U64();
    Need(n);
    std::string s(b_.substr(pos_, n));
    pos_ += n;
    return s;
  }
  double Number() {
    const std::uint64_t bits = U64();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  void Magic() {
    Need(kMagic.size());
    if (b_.substr(0, kMagic.size()) != kMagic) Bad();
    pos_ = kMagic.size();
  }
  bool AtEnd() const { return pos_ == b_.size(); }
  [[noreturn]] void Bad() const {
    throw EOfficeError(lang.Text(kTextFileNotReadableWhy, {path_, lang.Text(kTextHelperBadData)}));
  }

 private:
  // Compares n with the bytes left instead of adding it to pos_, so a huge length read from the
  // data cannot overflow the sum.
  void Need(std::uint64_t n) const {
    if (n > b_.size() - pos_) Bad();
  }
  std::string_view b_;
  std::size_t pos_ = 0;
  const std::string& path_;
};

std::string Reason(const std::string& path, const std::string& why) {
  return lang.Text(kTextFileNotReadableWhy, {path, why});
}

// The resident size of a running process; 0 when it cannot be read (the process ended).
std::uint64_t ResidentBytes(qint64 pid) {
  // The second field of statm is the resident page count, multiplied below by the page size.
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  std::uint64_t size = 0, resident = 0;
  if (!(statm >> size >> resident)) return 0;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

std::string EncodeSheet(const TSheet& sheet) {
  std::string out(kMagic);
  PutU64(out, sheet.columns.size());
  for (const TSheetColumn& c : sheet.columns) PutText(out, c.name);
  PutU64(out, sheet.rows.size());
  for (size_t r = 0; r < sheet.rows.size(); ++r) {
    // A row with no entry in fileRows is written with file row 0.
    PutU64(out, static_cast<std::uint64_t>(r < sheet.fileRows.size() ? sheet.fileRows[r] : 0));
    PutU64(out, sheet.rows[r].size());
    // sheet is const, so rows[r] is the packed row view and encoding unpacks nothing.
    for (const TCell& cell : sheet.rows[r]) {
      if (const auto* d = std::get_if<double>(&cell)) {
        out += static_cast<char>(kNumber);
        std::uint64_t bits;
        std::memcpy(&bits, d, sizeof bits);
        PutU64(out, bits);
      } else if (const auto* b = std::get_if<bool>(&cell)) {
        out += static_cast<char>(*b ? kTrue : kFalse);
      } else if (const auto* s = std::get_if<std::string>(&cell)) {
        out += static_cast<char>(kText);
        PutText(out, *s);
      } else {
        out += static_cast<char>(kEmpty);
      }
    }
  }
  return out;
}

TSheet DecodeSheet(std::string_view bytes, const std::string& path) {
  TReader in(bytes, path);
  in.Magic();
  TSheet sheet;
  const std::uint64_t columns = in.U64();
  // The column count is checked before any name is read, so a count like 2^40 raises the size
  // error instead of looping; the row count is checked the same way before its rows.
  CheckSheetSize(1, columns, path);
  for (std::uint64_t c = 0; c < columns; ++c) sheet.columns.push_back({in.Text(), TColumnType::Text});
  const std::uint64_t rows = in.U64();
  CheckSheetSize(rows, std::max<std::uint64_t>(columns, 1), path);
  for (std::uint64_t r = 0; r < rows; ++r) {
    const std::uint64_t fileRow = in.U64();
    const std::uint64_t cells = in.U64();
    // A row may hold fewer cells than there are columns but never more; a file row above INT32_MAX
    // would not fit the int kept in fileRows.
    if (cells > columns || fileRow > static_cast<std::uint64_t>(INT32_MAX)) in.Bad();
    std::vector<TCell> row(cells);
    for (TCell& cell : row) {
      switch (in.Byte()) {
        case kEmpty: break;
        case kNumber: cell = in.Number(); break;
        case kFalse: cell = false; break;
        case kTrue: cell = true; break;
        case kText: cell = in.Text(); break;
        default: in.Bad();
      }
    }
    sheet.rows.push_back(std::move(row));
    sheet.fileRows.push_back(static_cast<int>(fileRow));
  }
  // Bytes left over after the last row make the whole output invalid.
  if (!in.AtEnd()) in.Bad();
  return sheet;
}

TXlsHelperRun DefaultXlsHelperRun(const std::string& programDir) {
  TXlsHelperRun run;
  std::string dir = programDir;
  if (dir.empty()) {
    std::error_code ec;
    // Without a folder the running program's own directory is used; a given programDir is joined
    // as it stands, so it needs its trailing slash.
    dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string() + "/";
  }
  run.program = dir + "vkxlsread";
  return run;
}

TSheet ReadXlsWithHelper(const std::string& path, const TXlsHelperRun& run, const TReadProgress& progress) {
  QProcess p;
  p.setProgram(QString::fromStdString(run.program));
  QStringList args;
  for (const std::string& a : run.testArgs) args << QString::fromStdString(a);
  // "--" ends the options, so a path beginning with "-" reaches the helper as its file, as
  // XlsHelperMain parses it.
  args << QStringLiteral("--") << QString::fromStdString(path);
  p.setArguments(args);
  p.setStandardInputFile(QProcess::nullDevice());
#ifdef VK_ADDRESS_SANITIZER
  // No address-space limit (see above): one allocation over the limit fails in the
  // sanitizer's allocator instead, and the watch on the resident size below stops the rest.
  constexpr bool limitAddressSpace = false;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  QString options = env.value(QStringLiteral("ASAN_OPTIONS"));
  if (!options.isEmpty()) options += QLatin1Char(':');
  env.insert(QStringLiteral("ASAN_OPTIONS"),
             options + QStringLiteral("max_allocation_size_mb=") + QString::number(run.memoryBytes >> 20));
  p.setProcessEnvironment(env);
#else
  constexpr bool limitAddressSpace = true;
#endif
  const rlim_t memory = static_cast<rlim_t>(run.memoryBytes);
  const rlim_t cpu = static_cast<rlim_t>(run.cpuSeconds);
  // Runs in the child between fork and exec: only async-signal-safe calls.
  p.setChildProcessModifier([memory, cpu] {
    const rlimit as{memory, memory};
    // At the soft limit the kernel sends SIGXCPU, which ends the helper and is reported below as
    // too much processor time; a helper that survives the signal is killed by the hard limit one
    // CPU second later.
    const rlimit cpuLimit{cpu, cpu + 1};
    const rlimit noCore{0, 0};
    if ((limitAddressSpace && setrlimit(RLIMIT_AS, &as) != 0) || setrlimit(RLIMIT_CPU, &cpuLimit) != 0 ||
        setrlimit(RLIMIT_CORE, &noCore) != 0)
      _exit(125);
  });
  const auto tooMuchMemory = [&] {
    return EOfficeError(Reason(path, lang.Text(kTextNeedsTooMuchMemory, {std::to_string(run.memoryBytes >> 20)})));
  };
  p.start(QIODevice::ReadOnly);
  if (!p.waitForStarted()) throw EOfficeError(Reason(path, lang.Text(kTextHelperNotStarted, {run.program})));
  QElapsedTimer clock;
  clock.start();
  // The window stays responsive and "Abbrechen" is heard between the waits.
  while (!p.waitForFinished(50)) {
    // waitForFinished also returns false once the process is not running, so that case leaves the
    // loop instead of spinning.
    if (p.state() == QProcess::NotRunning) break;
    if (clock.elapsed() > static_cast<qint64>(run.wallSeconds) * 1000) {
      p.kill();
      p.waitForFinished();
      throw EOfficeError(Reason(path, lang.Text(kTextReadTookTooLong, {std::to_string(run.wallSeconds)})));
    }
    // The helper's output is buffered in this process while it runs, so its size is checked each
    // round against kMaxOutput, 2 GiB.
    if (p.bytesAvailable() > kMaxOutput) {
      p.kill();
      p.waitForFinished();
      throw EOfficeError(Reason(path, lang.Text(kTextTooMuchData)));
    }
    // Where the address space is limited, the resident size never gets here.
    if (ResidentBytes(p.processId()) > run.memoryBytes) {
      p.kill();
      p.waitForFinished();
      throw tooMuchMemory();
    }
    // Progress is asked with done and total 0, as the helper reports no position.
    if (progress && !progress(0, 0)) {
      p.kill();
      p.waitForFinished();
      throw EOfficeCancelled();
    }
  }
  const QByteArray out = p.readAllStandardOutput();
  // Only the first 2000 bytes of standard error are kept, as the refusal message.
  const std::string err = p.readAllStandardError().left(2000).toStdString();
  if (p.exitStatus() == QProcess::CrashExit) {
    // A crash whose exit code is SIGXCPU came from the soft CPU limit; any other signal, such as
    // an abort or the hard limit's kill, is reported as a crash.
    if (p.exitCode() == SIGXCPU)
      throw EOfficeError(Reason(path, lang.Text(kTextReadTookTooMuchCpu, {std::to_string(run.cpuSeconds)})));
    throw EOfficeError(Reason(path, lang.Text(kTextHelperCrashed)));
  }
  // 0 carries the sheet, 2 the helper's refusal text and 3 memory that ran out; any other code,
  // such as 64 for a wrong call, 74 for failed output or 125 for failed limits, is named in the
  // message.
  switch (p.exitCode()) {
    case 0: return DecodeSheet(std::string_view(out.constData(), static_cast<size_t>(out.size())), path);
    case 2: throw EOfficeError(err.empty() ? Reason(path, lang.Text(kTextHelperRefused)) : err);
    case 3: throw tooMuchMemory();
    default: throw EOfficeError(Reason(path, lang.Text(kTextHelperFailed, {std::to_string(p.exitCode())})));
  }
}

int XlsHelperMain(int argc, char** argv) {
  std::string test, path;
  int i = 1;
  // Every argument before "--" is taken as the test argument, the last one winning; exactly one
  // argument, the file, must follow "--".
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) test = argv[i];
  if (i + 2 != argc) {
    std::fputs("Aufruf: vkxlsread [--test-crash|--test-hang|--test-alloc|--test-grow] -- datei.xls\n", stderr);
    return 64;
  }
  path = argv[i + 1];
#ifdef VK_ADDRESS_SANITIZER
  // The sanitizer's allocator raises no std::bad_alloc: it reports and ends the
  // program. Memory that ran out ends the helper with the code it has in other builds.
  __asan_set_error_report_callback([](const char* report) {
    // Other reports are left to the sanitizer, which ends the program its own way.
    if (std::strstr(report, "AddressSanitizer: out-of-memory") ||
        std::strstr(report, "AddressSanitizer: allocation-size-too-big"))
      _exit(3);
  });
#endif
  try {
    if (test == "--test-crash") std::abort();
    // pause takes no processor time, so only the wall-clock timeout ends this case.
    if (test == "--test-hang")
      for (;;) pause();
    if (test == "--test-alloc") {
      // More than the limit allows at once: without the limit, this succeeds.
      volatile char* big = new char[3ull << 30];
      big[0] = 1;
    }
    if (test == "--test-grow") {
      // Takes memory in small steps and uses it, up to 512 MB, then waits: where the
      // address space is not limited, only the watch on the resident size stops it.
      constexpr std::size_t kStep = 16u << 20;
      std::vector<std::unique_ptr<char[]>> taken;
      // 32 steps of 16 MB make 512 MB, each written so that it is resident; the watch stops it
      // only when memoryBytes is below that.
      for (int n = 0; n < 32; ++n) {
        taken.emplace_back(new char[kStep]);
        std::memset(taken.back().get(), 1, kStep);
      }
      for (;;) pause();
    }
    const std::string out = EncodeSheet(ReadXlsInProcess(path));
    // A short write or a failed flush ends with 74, which the parent reports as a failure with
    // that code.
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) return 74;
    return 0;
  } catch (const std::bad_alloc&) {
    return 3;
  } catch (const std::exception& e) {
    std::fputs(e.what(), stderr);
    return 2;
  }
}
