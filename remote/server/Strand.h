// A session's own thread: every library call on a hosted session runs
// there, one after the other. The IVI engine ties a session's lock to the
// thread that took it (tovik_LockSession), so a session must see all its
// calls from one thread; and the calls of several clients are serialised
// the way the plugin serialises them locally.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tovik_server {

class Strand {
 public:
  Strand();
  ~Strand();  // stops after the queued tasks and joins
  Strand(const Strand&) = delete;
  Strand& operator=(const Strand&) = delete;

  // Queues a task. Every task posted before stop() runs.
  void post(std::function<void()> task);
  // Lets the thread end once the queue is empty; later posts run at once
  // on the caller's thread.
  void stop();
  // Waits for the thread after stop(); true unless it is still busy after
  // `seconds`.
  bool join(double seconds);
  bool onStrand() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace tovik_server
