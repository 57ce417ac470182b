// Helpers of the zip tests: files with set times, and the independent readers and
// writers (python3's zipfile, Info-ZIP's unzip) run as child programs.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <sys/stat.h>
#include <utime.h>

namespace ziptest {

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes that deflate poorly (a fixed seed: repeatable).
inline std::string RandomBytes(std::size_t n, unsigned seed = 7) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// A local time as seconds since the epoch.
inline std::time_t LocalTime(int year, int month, int day, int hour, int min, int sec) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

inline void SetMTime(const std::string& path, std::time_t t) {
  struct utimbuf u {
    t, t
  };
  ::utime(path.c_str(), &u);
}

inline std::time_t MTime(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtime;
}

struct TRun {
  int exitCode = -1;
  std::string out;
};

// Runs a program; its standard output and error together.
inline TRun RunProgram(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  TRun r;
  if (!p.waitForStarted(-1)) return r;
  p.waitForFinished(-1);
  r.out = p.readAll().toStdString();
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return r;
}

// Runs a python3 script given as text; argv[1..] are args.
inline TRun Python(const std::string& script, const QStringList& args = {}) {
  QStringList all{QStringLiteral("-c"), QString::fromStdString(script)};
  all += args;
  return RunProgram(QStringLiteral("python3"), all);
}

inline QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace ziptest
