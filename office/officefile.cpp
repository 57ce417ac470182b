#include "office/officefile.h"

#include "common/textfile.h"
#include "common/uniquefd.h"
#include "office/sheet.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

void WriteFileWhole(const std::string& path, const std::string& bytes) {
  try {
    WriteFileReplacing(path, bytes);
  } catch (const std::runtime_error& e) {
    throw EOfficeError(e.what());
  }
}

TTempBeside::TTempBeside(const std::string& destination, const std::string& extension) : dest_(destination) {
  std::string tmpl =
      TempPatternBeside(QFileInfo(QString::fromStdString(destination)).absoluteFilePath().toStdString()) + extension;
  const int fd = ::mkstemps(tmpl.data(), static_cast<int>(extension.size()));
  if (fd < 0) throw EOfficeError("Die Datei \"" + destination + "\" kann nicht angelegt werden: " + std::strerror(errno));
  ::close(fd);
  temp_ = tmpl;
}

TTempBeside::~TTempBeside() {
  if (!done_) std::remove(temp_.c_str());
}

void TTempBeside::Commit() {
  // The data reaches the disk before the name points at it.
  if (!SyncPath(temp_) || std::rename(temp_.c_str(), dest_.c_str()) != 0)
    throw EOfficeError("Die Datei \"" + dest_ + "\" kann nicht geschrieben werden: " + std::strerror(errno));
  done_ = true;
}

std::string ReadFileWhole(const std::string& path, long long maxBytes) {
  QFile f(QString::fromStdString(path));
  if (!QFileInfo(f).isFile() || !f.open(QIODevice::ReadOnly))
    throw EOfficeError("Die Datei \"" + path + "\" kann nicht gelesen werden.");
  if (f.size() > maxBytes) throw EOfficeError("Die Datei \"" + path + "\" ist zu groß.");
  const QByteArray b = f.readAll();
  if (b.size() != f.size()) throw EOfficeError("Die Datei \"" + path + "\" kann nicht gelesen werden.");
  return b.toStdString();
}
