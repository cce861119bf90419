// The session thread's queue.
#include "Strand.h"

#include <pthread.h>

#include <chrono>
#include <exception>
#include <string>

#include "Log.h"

namespace tovik_server {

Strand::Strand() : thread_([this] { run(); }) {}

Strand::~Strand() {
  stop();
  if (thread_.joinable()) {
    if (onStrand())
      thread_.detach();  // the last reference went away on the strand itself
    else
      thread_.join();
  }
}

void Strand::post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!done_) {
      tasks_.push_back(std::move(task));
      wake_.notify_one();
      return;
    }
  }
  task();
}

void Strand::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = true;
  wake_.notify_one();
}

bool Strand::join(double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!finished_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done_; })) return false;
  lock.unlock();
  if (thread_.joinable() && !onStrand()) thread_.join();
  return true;
}

void Strand::run() {
  // Else it bears the name of the gRPC thread that opened the session.
  pthread_setname_np(pthread_self(), "tovik-session");
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    if (tasks_.empty()) break;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (const std::exception& failure) {
      // A task that could not even build its reply (memory): the session's
      // thread goes on with the next one.
      logLine(std::string("a call failed on its session's thread: ") + failure.what());
    }
    lock.lock();
  }
  done_ = true;
  finished_.notify_all();
}

}  // namespace tovik_server
