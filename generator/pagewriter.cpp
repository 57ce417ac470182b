#include "generator/pagewriter.h"

#include "files/fileops.h"

#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>

namespace gen {

namespace {
// Pages waiting to be written hold at most this much memory; the run waits beyond it.
constexpr std::size_t kMaxQueuedBytes = 64u << 20;
constexpr std::size_t kWakeAfterPages = 16, kWakeAfterBytes = 1u << 20;
constexpr std::size_t kReserveCap = 256u << 10;
// Written buffers go back to the run for its next pages and pictures: memory taken in
// one thread and given back in the other costs both a lock and fresh pages each time.
constexpr std::size_t kMaxSpares = 64, kMaxSpareCapacity = 1u << 20;
}  // namespace

TPageWriter::TPageWriter() : thread_([this] { Work(); }) {}

TPageWriter::~TPageWriter() {
  Discard();
  {
    std::lock_guard lock(m_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void TPageWriter::RaisePending() {
  if (!hasError_.load(std::memory_order_acquire)) return;
  std::exception_ptr e;
  {
    std::lock_guard lock(m_);
    std::swap(e, error_);
    hasError_.store(false, std::memory_order_relaxed);
  }
  if (e) std::rethrow_exception(e);
}

void TPageWriter::Open(const std::string& path) {
  if (open_) Close();
  RaisePending();
  path_ = path;
  text_.clear();
  open_ = true;
}

void TPageWriter::Write(std::string_view text) {
  if (!open_) throw std::runtime_error("File not open: \"" + path_ + "\"");
  text_.append(text);
}

void TPageWriter::Close() {
  if (!open_) return;
  HandPage();
  RaisePending();
}

void TPageWriter::Discard() {
  if (open_) HandPage();
}

void TPageWriter::WriteNewFile(const std::string& path, std::string_view bytes) {
  std::string copy = TakeSpare();
  copy.assign(bytes);
  Hand({path, std::move(copy), true});
  RaisePending();
}

std::string TPageWriter::TakeSpare() {
  std::lock_guard lock(m_);
  if (spares_.empty()) return {};
  std::string s = std::move(spares_.back());
  spares_.pop_back();
  return s;
}

void TPageWriter::HandPage() {
  open_ = false;
  const size_t handed = text_.size();
  Hand({path_, std::move(text_)});
  // Pages of one template come in similar sizes: room for the next one at once saves
  // growing it step by step (capped, so one large page does not make the next
  // small page hold its size).
  text_ = TakeSpare();  // emptied when it came back
  if (text_.capacity() < std::min(handed, kReserveCap)) text_.reserve(std::min(handed, kReserveCap));
}

void TPageWriter::Hand(Job job) {
  bool wakeNow = false;
  {
    std::unique_lock lock(m_);
    if (queuedBytes_ >= kMaxQueuedBytes) {
      wake_.notify_one();
      done_.wait(lock, [&] { return queuedBytes_ < kMaxQueuedBytes || unfinished_ == 0; });
    }
    queuedBytes_ += job.text.size();
    ++unfinished_;
    jobs_.push_back(std::move(job));
    // Woken for a few files at a time: a wake-up per small file costs the run more
    // than the wait.
    wakeNow = jobs_.size() >= kWakeAfterPages || queuedBytes_ >= kWakeAfterBytes;
  }
  if (wakeNow) wake_.notify_one();
}

void TPageWriter::Drain() {
  wake_.notify_one();
  {
    std::unique_lock lock(m_);
    done_.wait(lock, [&] { return unfinished_ == 0; });
  }
  RaisePending();
}

void TPageWriter::Work() {
  std::unique_lock lock(m_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, nothing left
    // All that waits, at one take: the lock is shared with the run, once a batch.
    std::deque<Job> batch;
    batch.swap(jobs_);
    std::exception_ptr failed = error_;
    lock.unlock();
    std::size_t written = 0;
    for (Job& job : batch) {
      written += job.text.size();
      // After an error the run ends: no later file is written.
      if (failed) continue;
      try {
        if (job.newOnly) {
          // A look first: a file there already (a shop generated into again) costs
          // no write of its bytes.
          struct stat st {};
          if (::lstat(job.path.c_str(), &st) != 0)
            gen::WriteNewFile(job.path, job.text);  // the file operation, not ours
        } else {
          TPageFile f;
          f.Open(job.path);
          f.Write(job.text);
          f.Close();
        }
      } catch (...) {
        failed = std::current_exception();
      }
    }
    lock.lock();
    if (failed && !error_) {
      error_ = failed;
      hasError_.store(true, std::memory_order_release);
    }
    queuedBytes_ -= written;
    unfinished_ -= batch.size();
    for (Job& job : batch) {
      if (spares_.size() >= kMaxSpares) break;
      if (job.text.capacity() > kMaxSpareCapacity) continue;
      job.text.clear();
      spares_.push_back(std::move(job.text));
    }
    done_.notify_all();
  }
}

}  // namespace gen
