// Starts and stops the loopback FTP server (ftpserver.py) for a test or benchmark
// and reads back what it received. A server that cannot start is not Running() and
// says why in Error(); tests assert on it, so a missing server fails them.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

// A fresh temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vkftp-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }
  // The folder as a folder global: with a final "/".
  std::string Dir() const { return path_.string() + "/"; }

 private:
  fs::path path_;
};

inline void WriteFile(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class TestFtpServer {
 public:
  static constexpr const char* kUser = "shop";
  static constexpr const char* kPassword = "geheim-123";

  // Extra arguments: see ftpserver.py (--fail-stor NAME, --hang-on CMD, ...).
  explicit TestFtpServer(std::vector<std::string> extra = {}) {
    fs::create_directories(tmp_.Path() / "root");
    std::vector<std::string> args = {VK_FTP_PYTHON, std::string(VK_SOURCE_DIR) + "/tests/publishing/ftpserver.py",
                                     "--root",      Root().string(),
                                     "--user",      kUser,
                                     "--password",  kPassword,
                                     "--port-file", (tmp_.Path() / "port").string(),
                                     "--log",       (tmp_.Path() / "commands.log").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string errLog = (tmp_.Path() / "server.err").string();
    posix_spawn_file_actions_addopen(&fa, 2, errLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
      pid_ = -1;
      error_ = std::string("cannot start ") + VK_FTP_PYTHON + ": " + strerror(rc);
      return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      if (fs::exists(tmp_.Path() / "port")) {
        port_ = std::stoi(ReadFile(tmp_.Path() / "port"));
        return;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ =
        "the FTP test server did not start (is python3-pyftpdlib installed?):\n" + ReadFile(tmp_.Path() / "server.err");
  }
  ~TestFtpServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Running() const { return port_ > 0; }
  const std::string& Error() const { return error_; }
  int Port() const { return port_; }
  fs::path Root() const { return tmp_.Path() / "root"; }
  // Every command line the server received, in order.
  std::vector<std::string> Commands() const {
    std::vector<std::string> out;
    std::ifstream in(tmp_.Path() / "commands.log");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  TempDir tmp_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string error_;
};
