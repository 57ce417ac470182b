// Ends the test program with a message when a step does not come back at all, so that
// a hang fails the test instead of holding up the whole run. Generous: it is no measure
// of speed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

class TWatchdog {
 public:
  explicit TWatchdog(std::string what) : what_(std::move(what)), thread_([this] { Watch(); }) {}
  ~TWatchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  TWatchdog(const TWatchdog&) = delete;
  TWatchdog& operator=(const TWatchdog&) = delete;

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!wake_.wait_for(lock, std::chrono::minutes(2), [this] { return done_; })) {
      std::fprintf(stderr, "hung: %s\n", what_.c_str());
      std::_Exit(3);
    }
  }
  std::string what_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};
