#include "common/textfile.h"

#include "common/lang.h"
#include "common/uniquefd.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string ReadWholeFile(const std::string& path) {
  QFile in(QString::fromStdString(path));
  if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error(lang.Text(kTextFileNotReadable, {path}));
  const QByteArray data = in.readAll();
  if (in.error() != QFileDevice::NoError) throw std::runtime_error(lang.Text(kTextFileNotReadable, {path}));
  return data.toStdString();
}

void WriteFileReplacing(const std::string& given, const std::string& bytes) {
  // Through a link, the file it names is replaced, not the link.
  std::string path = given;
  struct stat st {};
  if (::lstat(given.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    if (char* real = ::realpath(given.c_str(), nullptr)) {
      path = real;
      std::free(real);
    }
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  // A temporary file beside the target: a failed write leaves the old file whole, and a
  // folder that refuses new files gets no half file either.
  std::string temp = TempPatternBeside(path);
  UniqueFd fd(::mkstemp(temp.data()));
  auto fail = [&](bool tempMade) {
    const std::string why = std::strerror(errno);
    if (tempMade) ::unlink(temp.c_str());
    throw std::runtime_error(lang.Text(kTextFileNotWritten, {given, why}));
  };
  if (!fd) fail(false);
  // The file keeps the rights of the one it replaces; a new one gets the usual ones.
  if (::fchmod(fd.get(), ReplacingFileMode(path)) != 0 || !WriteAll(fd.get(), bytes) || ::fsync(fd.get()) != 0 ||
      !fd.Close())
    fail(true);
  if (::rename(temp.c_str(), path.c_str()) != 0) fail(true);
  SyncPath(folder, true);
}

unsigned ReplacingFileMode(const std::string& path) noexcept {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : NewFileMode();
}

std::string TempStemBeside(const std::string& leaf) {
  return ".vk-" + leaf.substr(0, 40) + "-" + std::to_string(::getpid()) + "-";
}

std::string TempPatternBeside(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + TempStemBeside(leaf) + "XXXXXX";
}

namespace {

// The writer's process id in a name made by TempStemBeside, or 0 for any other name.
pid_t TempWriterOf(std::string_view name) {
  if (name.substr(0, 4) != ".vk-") return 0;
  const auto tail = name.rfind('-');
  if (tail == std::string_view::npos || tail + 1 == name.size() || tail < 6) return 0;
  const auto start = name.rfind('-', tail - 1);
  if (start == std::string_view::npos || start < 5 || tail - start - 1 > 9) return 0;
  const std::string_view digits = name.substr(start + 1, tail - start - 1);
  long pid = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return digits.empty() ? 0 : static_cast<pid_t>(pid);
}

bool ProcessRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

std::size_t RemoveDeadWritersTemporaries(const std::string& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  UniqueFd listed(dir ? ::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0) : -1);
  DIR* d = listed ? ::fdopendir(listed.get()) : nullptr;
  if (!d) return 0;
  listed.release();                      // closed with the listing
  std::unordered_map<pid_t, bool> runs;  // one look per writer, however many files it left
  std::vector<std::string> gone;
  while (const dirent* e = ::readdir(d)) {
    const pid_t pid = TempWriterOf(e->d_name);
    if (pid <= 0) continue;
    auto it = runs.find(pid);
    if (it == runs.end()) it = runs.emplace(pid, ProcessRuns(pid)).first;
    if (!it->second) gone.emplace_back(e->d_name);
  }
  ::closedir(d);
  std::size_t removed = 0;
  for (const std::string& name : gone) {
    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        ::unlinkat(dir.get(), name.c_str(), 0) == 0)
      ++removed;
  }
  return removed;
}
