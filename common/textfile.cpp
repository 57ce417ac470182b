#include "common/textfile.h"

#include "common/lang.h"
#include "common/uniquefd.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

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

std::string TempPatternBeside(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + ".vk-" + leaf.substr(0, 40) + "-XXXXXX";
}
