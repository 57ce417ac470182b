// Stand-ins for cdrecord and mkisofs: small shell scripts in a temporary folder put
// first on the search path. Each records its argument list, one argument a line,
// into <name>.args, every call starting with a line "--call--".
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

class FakeTools {
 public:
  // onlyFake: the search path holds the fake folder alone (tools of the system hidden).
  explicit FakeTools(bool onlyFake = false) {
    dir_ = fs::temp_directory_path() / ("vkdisc_" + std::to_string(::getpid()) + "_" + std::to_string(++count_));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    oldPath_ = qgetenv("PATH");
    const QByteArray own = QByteArray::fromStdString(dir_.string());
    qputenv("PATH", onlyFake ? own : own + ":" + oldPath_);
  }
  ~FakeTools() {
    qputenv("PATH", oldPath_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  FakeTools(const FakeTools&) = delete;
  FakeTools& operator=(const FakeTools&) = delete;

  // A tool whose body is bash; $ARGS_FILE is where it records its calls.
  void Tool(const std::string& name, const std::string& body) {
    const fs::path p = dir_ / name;
    std::ofstream(p) << "#!/bin/bash\nPATH=/usr/bin:/bin\n"
                     << "{ echo --call--; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> '"
                     << (dir_ / (name + ".args")).string() << "'\n"
                     << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  // The argument lists of every call of a tool, in order.
  std::vector<std::vector<std::string>> Calls(const std::string& name) const {
    std::vector<std::vector<std::string>> calls;
    std::ifstream in(dir_ / (name + ".args"));
    std::string line;
    while (std::getline(in, line)) {
      if (line == "--call--")
        calls.emplace_back();
      else if (!calls.empty())
        calls.back().push_back(line);
    }
    return calls;
  }
  fs::path Dir() const { return dir_; }

 private:
  static inline int count_ = 0;
  fs::path dir_;
  QByteArray oldPath_;
};
