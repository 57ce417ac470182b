#include "common/textfile.h"

#include <QFile>
#include <QSaveFile>

#include <stdexcept>

std::string ReadWholeFile(const std::string& path) {
  QFile in(QString::fromStdString(path));
  if (!in.open(QIODevice::ReadOnly))
    throw std::runtime_error("Die Datei \"" + path + "\" kann nicht gelesen werden.");
  const QByteArray data = in.readAll();
  if (in.error() != QFileDevice::NoError)
    throw std::runtime_error("Die Datei \"" + path + "\" kann nicht gelesen werden.");
  return data.toStdString();
}

void WriteFileReplacing(const std::string& path, const std::string& bytes) {
  QSaveFile out(QString::fromStdString(path));
  // Direct writes would leave a half file behind in a folder that refuses new files.
  out.setDirectWriteFallback(false);
  if (!out.open(QIODevice::WriteOnly) ||
      out.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
      !out.commit())
    throw std::runtime_error("Die Datei \"" + path + "\" kann nicht geschrieben werden.");
}
