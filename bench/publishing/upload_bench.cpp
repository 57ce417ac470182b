// Uploading a 1,000-file shop to the loopback FTP server: our upload against
// lftp's "mirror -R" of the same files, in the same run, the two taking turns. Prints
// the ratio of the medians.
//
// Our upload sends a marker "log.txt" into every folder from memory; lftp sends what
// the folder holds. So lftp mirrors a copy of the shop with those markers written
// into it, and after the first round both remote folders are checked to hold the same
// 1,000 files.
#include "publishing/upload.h"
#include "bench/common/ratioreporter.h"

#include "tests/support/fakeuiport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "../../tests/publishing/test_server.h"

namespace {

TestFtpServer* server = nullptr;
TempDir* shop = nullptr;      // what our upload sends
TempDir* mirrored = nullptr;  // the same with our upload's markers in it, for lftp
int runNumber = 0;

// 20 group folders of 49 pages and pictures each; with their 20 markers 1,000 files.
void MakeShop(const fs::path& root) {
  for (int g = 0; g < 20; ++g) {
    for (int f = 0; f < 49; ++f) {
      const bool page = f % 3 != 0;
      const std::string name = (page ? "seite_" : "bild_") + std::to_string(f) + (page ? ".htm" : ".jpg");
      std::string body(page ? 3000 + 40 * f : 12000 + 300 * f, page ? 'x' : '\x7f');
      WriteFile(root / ("g_" + std::to_string(g)) / name, body);
    }
  }
}

TFtpSettings Settings(const std::string& directory) {
  TFtpSettings s;
  s.Host = "127.0.0.1";
  s.Port = server->Port();
  s.Username = TestFtpServer::kUser;
  s.Password = TestFtpServer::kPassword;
  s.Passiv = true;
  s.Directory = directory;
  return s;
}

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Every file below a folder: its path there, and its content with line ends as LF (our
// upload sends text files as ASCII, which the server stores with its own line ends;
// lftp sends every file as it is).
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::string text = ReadFile(e.path());
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    files[fs::relative(e.path(), root).string()] = std::move(text);
  }
  return files;
}

// The remote folder of a run holds the files lftp is given.
void CheckSent(const std::string& remote) {
  if (Tree(server->Root() / remote.substr(1)) != Tree(mirrored->Path()))
    throw std::runtime_error(remote + " does not hold the 1,000 files of the shop");
}

// Our upload of the shop into a fresh remote folder; its seconds.
double OwnUpload(bool check) {
  UploadSourceDir = shop->Dir();
  const std::string remote = "/own" + std::to_string(++runNumber);
  const auto t0 = Clock::now();
  TFtpUpload up;
  up.SendFolder(Settings(remote + "/"), "");
  const double seconds = SecondsSince(t0);
  if (check) CheckSent(remote);
  return seconds;
}

// lftp's mirror of the same files into a fresh remote folder; its seconds.
double LftpMirror(bool check) {
  const std::string remote = "/lftp" + std::to_string(++runNumber);
  const std::string script =
      "set ftp:passive-mode true; set cmd:fail-exit true; set net:max-retries 1; "
      "open -u " +
      std::string(TestFtpServer::kUser) + "," + TestFtpServer::kPassword + " -p " + std::to_string(server->Port()) +
      " 127.0.0.1; mirror -R --no-perms " + mirrored->Dir() + " " + remote;
  std::vector<std::string> args = {"lftp", "-c", script};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto t0 = Clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, "lftp", nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("lftp is not installed (tools/deps-bench.txt)");
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = SecondsSince(t0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("lftp failed");
  if (check) CheckSent(remote);
  return seconds;
}

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Both sides in turn, each round beginning with the other one, so that a change of
// the machine's load meets both alike. The time is ours; the counters hold the medians.
void BM_UploadInTurns(benchmark::State& state) {
  TFakeUiPort ui;
  std::vector<double> own, lftp;
  bool ownFirst = false;
  for (auto _ : state) {
    ownFirst = !ownFirst;
    const bool check = own.empty();
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == ownFirst)
        own.push_back(OwnUpload(check));
      else
        lftp.push_back(LftpMirror(check));
    }
    state.SetIterationTime(own.back());
  }
  state.counters["own_s"] = Median(own);
  state.counters["lftp_s"] = Median(lftp);
}

BENCHMARK(BM_UploadInTurns)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TestFtpServer ftp;
  if (!ftp.Running()) {
    std::fprintf(stderr, "%s\n", ftp.Error().c_str());
    return 1;
  }
  TempDir folder, copy;
  MakeShop(folder.Path());
  MakeShop(copy.Path());
  {
    UploadSourceDir = folder.Dir();
    TFtpUpload up;
    up.ListFiles("");
    if (up.LocalFiles.size() != 1000 || up.Markers.size() != 20) {
      std::fprintf(stderr, "the shop does not hold 980 files in 20 folders\n");
      return 1;
    }
    for (const auto& [path, text] : up.Markers) WriteFile(copy.Path() / fs::relative(path, folder.Path()), text);
  }
  server = &ftp;
  shop = &folder;
  mirrored = &copy;
  TRatioReporter reporter;
  try {
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  if (const double lftp = reporter.Counter("BM_UploadInTurns", "lftp_s"); lftp > 0)
    std::printf(
        "Upload of 1,000 files, taken in turn: own %.2f s, lftp mirror %.2f s; own / lftp = %.2f (target at most "
        "1.2)\n",
        reporter.Counter("BM_UploadInTurns", "own_s"), lftp, reporter.Counter("BM_UploadInTurns", "own_s") / lftp);
  benchmark::Shutdown();
  return 0;
}
