// The page and picture files of a generation run, written behind the run: the run hands
// over a finished page or a picture and goes on with the next while a thread of its own
// creates and writes the files, in the order they were handed over (a page written
// twice ends as the last version). One thread: more of them only wait for each other in
// the file system. The first error the thread meets is raised by the next Open, Close,
// WriteNewFile or Drain (the text the direct write would have raised); no later file is
// written after it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace gen {

class TPageWriter {
 public:
  TPageWriter();
  ~TPageWriter();  // waits for every page handed over; errors are dropped here
  TPageWriter(const TPageWriter&) = delete;
  TPageWriter& operator=(const TPageWriter&) = delete;

  void Open(const std::string& path);
  void Write(std::string_view text);
  void Close();  // hands the page over
  // Hands over what the open page holds so far, as a file closed without a word.
  void Discard();
  // Hands over a file to be created only under a free name, written whole before it
  // gets it (a picture: the first page that shows it writes it; one there already
  // stays as it is). Written in turn with the pages.
  void WriteNewFile(const std::string& path, std::string_view bytes);
  bool IsOpen() const { return open_; }
  // Returns when every page handed over is written; raises the first error met.
  void Drain();

 private:
  struct Job {
    std::string path, text;
    bool newOnly = false;
  };
  void HandPage();
  std::string TakeSpare();
  void Hand(Job job);
  void Work();
  void RaisePending();

  std::mutex m_;
  std::condition_variable wake_, done_;
  std::deque<Job> jobs_;
  std::vector<std::string> spares_;  // written buffers, for the next pages and pictures
  std::size_t queuedBytes_ = 0, unfinished_ = 0;
  bool stop_ = false;
  std::exception_ptr error_;
  std::atomic<bool> hasError_{false};  // error_ is set: read without the lock
  bool open_ = false;
  std::string path_, text_;
  std::thread thread_;  // last: started when everything it uses exists
};

}  // namespace gen
