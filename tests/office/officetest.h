// Helpers of the office format tests: a temporary folder, and Python with
// python3-openpyxl (reads and writes .xlsx) and python3-xlwt (writes .xls) as
// independent programs on the other side of our files.
#pragma once

#include "office/sheet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/vk-office-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The message of the EOfficeError that f raises; the test fails when f raises none.
template <class F>
std::string OfficeErrorOf(F f) {
  try {
    f();
  } catch (const EOfficeError& e) {
    return e.what();
  }
  ADD_FAILURE() << "no error";
  return {};
}

// Runs a python3 script with arguments; gives its standard output, fails the test on errors.
inline QByteArray RunPython(const std::string& script, const QStringList& args) {
  QProcess p;
  QStringList all{QStringLiteral("-c"), QString::fromStdString(script)};
  all += args;
  // Debian's interpreter, where python3-openpyxl lives (not one a user put first on the path).
  p.start(QStringLiteral("/usr/bin/python3"), all);
  p.waitForFinished(120000);
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return p.readAllStandardOutput();
}

// The cells of an .xlsx file as openpyxl reads them: [[{"t": type, "v": value}, ...], ...]
inline QJsonArray OpenpyxlCells(const std::string& path) {
  static const char* script = R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
out = []
for row in ws.iter_rows():
    out.append([{"t": c.data_type, "v": c.value} for c in row])
print(json.dumps(out))
)";
  return QJsonDocument::fromJson(RunPython(script, {QString::fromStdString(path)})).array();
}
