// Uploading a 1,000-file shop to the loopback FTP server: our upload against
// lftp's "mirror -R" of the same folder, in the same run. Prints the ratio.
#include "publishing/upload.h"
#include "bench/common/ratioreporter.h"

#include "tests/support/fakeuiport.h"

#include <benchmark/benchmark.h>

#include <cstdio>

#include "../../tests/publishing/test_server.h"

namespace {

TestFtpServer* server = nullptr;
TempDir* shop = nullptr;
int runNumber = 0;

// 20 group folders of 49 pages and pictures each, plus their 20 marker files: 1,000 files.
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

void BM_OwnUpload(benchmark::State& state) {
  TFakeUiPort ui;
  for (auto _ : state) {
    UploadSourceDir = shop->Dir();
    TFtpUpload up;
    up.SendFolder(Settings("/own" + std::to_string(++runNumber) + "/"), "");
    if (up.LocalFiles.size() != 1000) state.SkipWithError("the shop does not hold 1,000 files");
  }
}

void BM_LftpMirror(benchmark::State& state) {
  for (auto _ : state) {
    const std::string script =
        "set ftp:passive-mode true; set cmd:fail-exit true; set net:max-retries 1; "
        "open -u " +
        std::string(TestFtpServer::kUser) + "," + TestFtpServer::kPassword + " -p " + std::to_string(server->Port()) +
        " 127.0.0.1; mirror -R --no-perms " + shop->Dir() + " /lftp" + std::to_string(++runNumber);
    std::vector<std::string> args = {"lftp", "-c", script};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "lftp", nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("lftp is not installed (tools/deps-bench.txt)");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("lftp failed");
  }
}

BENCHMARK(BM_OwnUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LftpMirror)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TestFtpServer ftp;
  if (!ftp.Running()) {
    std::fprintf(stderr, "%s\n", ftp.Error().c_str());
    return 1;
  }
  TempDir folder;
  MakeShop(folder.Path());
  {
    // The first list build writes the marker files; both sides then send the same folder.
    UploadSourceDir = folder.Dir();
    TFtpUpload up;
    up.ListFiles("");
  }
  server = &ftp;
  shop = &folder;
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const double r = reporter.Ratio("BM_OwnUpload", "BM_LftpMirror"); r > 0)
    std::printf("Upload of 1,000 files: own / lftp mirror = %.2f (target at most 1.2)\n", r);
  benchmark::Shutdown();
  return 0;
}
