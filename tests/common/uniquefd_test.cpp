#include "common/uniquefd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

std::atomic<int> signalsSeen{0};
void CountSignal(int) { signalsSeen.fetch_add(1, std::memory_order_relaxed); }

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  unsigned x = 12345;
  for (char& c : s) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
  return s;
}

// A pipe with the smallest buffer: a large write fills it many times over, and
// signals sent to the writer (without SA_RESTART) cut writes short or make them
// fail with EINTR. Every byte must still arrive once and in order.
TEST(UniqueFd, WriteAllGoesOnAfterPartialWritesAndSignals) {
  struct sigaction sa {
  }, old{};
  sa.sa_handler = CountSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: an interrupted write returns early
  ASSERT_EQ(::sigaction(SIGUSR1, &sa, &old), 0);

  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  UniqueFd readEnd(p[0]), writeEnd(p[1]);
  ::fcntl(writeEnd.get(), F_SETPIPE_SZ, 4096);

  const std::string data = Pattern(1 << 20);
  std::atomic<bool> done{false};
  bool ok = false;
  int err = 0;
  std::thread writer([&] {
    ok = WriteAll(writeEnd.get(), data);
    err = errno;
    done = true;
    writeEnd.reset();  // the reader sees the end
  });
  std::string got;
  char buf[1000];  // smaller than the pipe: the writer is woken for every few reads
  int signals = 0, readErr = 0;
  for (;;) {
    if (!done) {
      ::pthread_kill(writer.native_handle(), SIGUSR1);
      ++signals;
    }
    const ssize_t n = ReadSome(readEnd.get(), buf, sizeof buf);
    if (n <= 0) {
      readErr = n < 0 ? errno : 0;
      break;
    }
    got.append(buf, static_cast<std::size_t>(n));
  }
  writer.join();
  ::sigaction(SIGUSR1, &old, nullptr);

  EXPECT_EQ(readErr, 0) << std::strerror(readErr);

  EXPECT_TRUE(ok) << std::strerror(err);
  EXPECT_GT(signals, 100);
  ASSERT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data) << "bytes lost, doubled or reordered";
}

TEST(UniqueFd, WriteAllReportsTheErrorOfTheDevice) {
  struct TCase {
    const char* what;
    int fd;
    int errnoWanted;
  };
  // A full disk, a pipe whose reader is gone, a descriptor opened for reading only.
  UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full);
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  UniqueFd readEnd(p[0]), writeEnd(p[1]);
  readEnd.reset();
  const auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
  UniqueFd readOnly(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(readOnly);
  for (const TCase& c : {TCase{"full disk", full.get(), ENOSPC}, TCase{"closed pipe", writeEnd.get(), EPIPE},
                         TCase{"read only", readOnly.get(), EBADF}}) {
    SCOPED_TRACE(c.what);
    errno = 0;
    EXPECT_FALSE(WriteAll(c.fd, Pattern(10000)));
    EXPECT_EQ(errno, c.errnoWanted);
  }
  std::signal(SIGPIPE, oldPipe);
  // Nothing to write is no error, whatever the descriptor.
  EXPECT_TRUE(WriteAll(full.get(), ""));
}

TEST(UniqueFd, CloseReportsTheErrorAndLetsGoOfTheDescriptorEitherWay) {
  // A number that is no open descriptor: close() fails with EBADF.
  UniqueFd bogus(1 << 20);
  errno = 0;
  EXPECT_FALSE(bogus.Close());
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(bogus);
  EXPECT_EQ(bogus.get(), -1);
  EXPECT_TRUE(bogus.Close()) << "nothing held, nothing to report";

  UniqueFd file(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  const int fd = file.get();
  ASSERT_TRUE(IsOpen(fd));
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(IsOpen(fd));
}

TEST(UniqueFd, OwnsOneDescriptorThroughMovesAndResets) {
  const int a = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int b = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  {
    UniqueFd x(a);
    UniqueFd y(std::move(x));
    EXPECT_FALSE(x);
    EXPECT_EQ(y.get(), a);
    UniqueFd z(b);
    z = std::move(y);  // b is closed, a moves on
    EXPECT_FALSE(IsOpen(b));
    EXPECT_TRUE(IsOpen(a));
    z = std::move(z);  // a self-move keeps it
    EXPECT_TRUE(IsOpen(a));
    EXPECT_EQ(z.get(), a);
  }
  EXPECT_FALSE(IsOpen(a));

  UniqueFd kept(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int c = kept.release();
  EXPECT_FALSE(kept);
  EXPECT_TRUE(IsOpen(c));
  ::close(c);

  // A quiet close leaves the errno of the failure the caller is about to report.
  UniqueFd bogus(1 << 20);
  errno = ENOSPC;
  bogus.reset();
  EXPECT_EQ(errno, ENOSPC);
}

TEST(UniqueFd, ReadSomeReadsToTheEnd) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  UniqueFd readEnd(p[0]), writeEnd(p[1]);
  ASSERT_TRUE(WriteAll(writeEnd.get(), "abc"));
  ASSERT_TRUE(writeEnd.Close());
  char buf[8];
  EXPECT_EQ(ReadSome(readEnd.get(), buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(ReadSome(readEnd.get(), buf, sizeof buf), 0);
  EXPECT_EQ(ReadSome(-1, buf, sizeof buf), -1);
  EXPECT_EQ(errno, EBADF);
}

// Through a pipe with the smallest buffer (the reader takes small pieces): every
// byte arrives once and in order; a failing side is named, with its errno.
TEST(UniqueFd, CopyDataCopiesEverythingAndNamesTheSideThatFails) {
  char folder[] = "/tmp/vk-copydata-XXXXXX";
  ASSERT_TRUE(::mkdtemp(folder));
  const std::string source = std::string(folder) + "/in";
  const std::string data = Pattern(300000);
  {
    UniqueFd out(::open(source.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(WriteAll(out.get(), data));
    ASSERT_TRUE(out.Close());
  }
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  UniqueFd readEnd(p[0]), writeEnd(p[1]);
  ::fcntl(writeEnd.get(), F_SETPIPE_SZ, 4096);
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  TCopyResult result = TCopyResult::ReadFailed;
  std::thread copier([&] {
    result = CopyData(in.get(), writeEnd.get());
    writeEnd.reset();
  });
  std::string got;
  char buf[700];
  for (ssize_t n; (n = ReadSome(readEnd.get(), buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  copier.join();
  EXPECT_EQ(result, TCopyResult::Ok);
  EXPECT_TRUE(got == data);

  UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  UniqueFd again(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  errno = 0;
  EXPECT_EQ(CopyData(again.get(), full.get()), TCopyResult::WriteFailed);
  EXPECT_EQ(errno, ENOSPC);
  UniqueFd writeOnly(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  errno = 0;
  EXPECT_EQ(CopyData(writeOnly.get(), full.get()), TCopyResult::ReadFailed);
  EXPECT_EQ(errno, EBADF);
  ::unlink(source.c_str());
  ::rmdir(folder);
}

TEST(UniqueFd, SyncPathSyncsFilesAndFoldersAndSaysWhenItCannot) {
  char folder[] = "/tmp/vk-uniquefd-XXXXXX";
  ASSERT_TRUE(::mkdtemp(folder));
  const std::string file = std::string(folder) + "/f";
  {
    UniqueFd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(WriteAll(out.get(), "data"));
    ASSERT_TRUE(out.Close());
  }
  EXPECT_TRUE(SyncPath(file));
  EXPECT_TRUE(SyncPath(folder, true));
  errno = 0;
  EXPECT_FALSE(SyncPath(file, true));  // a file is no folder
  EXPECT_EQ(errno, ENOTDIR);
  errno = 0;
  EXPECT_FALSE(SyncPath(std::string(folder) + "/missing"));
  EXPECT_EQ(errno, ENOENT);
  ::unlink(file.c_str());
  ::rmdir(folder);
}

}  // namespace
