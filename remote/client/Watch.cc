// The Watch streams of a plugin library and the one thread that tends them.
#include "Watch.h"

#include <grpc/support/time.h>
#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "CallStream.h"
#include "Sessions.h"

namespace tovik_remote {
namespace client {

namespace {

constexpr std::chrono::milliseconds kFirstPause{100};
constexpr std::chrono::milliseconds kLongestPause{5000};
// How often a settled stream is looked at: a connection that broke while
// nothing else used it is found within this, well inside any idle timeout a
// server is likely to be given.
constexpr std::chrono::milliseconds kLookEvery{500};
// The longest single wait in gRPC while a stream opens or ends, so that a
// stream due to be opened again is not kept waiting behind it.
constexpr std::chrono::milliseconds kSettlingWait{100};

enum class Op { kStarted, kRead, kFinished };

}  // namespace

// One opening of a Watch stream.
struct Watch::Stream {
  struct Tag {
    Stream* stream;
    Op op;
  };

  explicit Stream(Watch& owner) : watch(owner) {}

  Watch& watch;
  grpc::ClientContext context;
  tovik::remote::SessionRef request;
  std::unique_ptr<grpc::ClientAsyncReader<tovik::remote::Event>> reader;
  tovik::remote::Event event;  // what the server tells is not needed: only the stream's end
  grpc::Status status;
  Tag startedTag{this, Op::kStarted};
  Tag readTag{this, Op::kRead};
  Tag finishedTag{this, Op::kFinished};
  int outstanding = 0;  // operations whose event the queue still holds
  bool started = false;  // the call went out: the connection is there
  bool finishing = false;
  bool finished = false;
};

class WatchKeeper {
 public:
  static WatchKeeper& instance() {
    // Never destroyed: its thread lives as long as the process, which may
    // end with sessions open.
    static WatchKeeper* const keeper = new WatchKeeper();
    return *keeper;
  }

  std::mutex mutex;
  std::condition_variable wake;     // for the thread: a stream to tend
  std::condition_variable settled;  // for a Watch ending: its stream is gone
  std::vector<Watch*> watches;
  grpc::CompletionQueue queue;

 private:
  WatchKeeper() { std::thread([this] { run(); }).detach(); }

  static bool settling(const Watch& watch) {
    const Watch::Stream* stream = watch.stream_.get();
    return stream != nullptr && (!stream->started || stream->finishing || watch.stopping_);
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      const auto now = Watch::Clock::now();
      auto until = now + kLookEvery;
      bool busy = false;
      for (Watch* watch : watches) {
        if (!watch->stream_ && !watch->stopping_ && watch->reopenAt_ != Watch::Clock::time_point::max()) {
          if (now >= watch->reopenAt_)
            watch->open();
          else
            until = std::min(until, watch->reopenAt_);
        }
        busy = busy || settling(*watch);
      }
      gpr_timespec wait = gpr_time_0(GPR_CLOCK_REALTIME);
      if (busy) {
        wait = systemTime(std::min(until, now + kSettlingWait));
      } else if (watches.empty()) {
        wake.wait(lock);
      } else {
        wake.wait_until(lock, until);
      }
      // What the queue holds: waited for only while a stream settles.
      for (;;) {
        void* tag = nullptr;
        bool ok = false;
        lock.unlock();
        const auto next = queue.AsyncNext(&tag, &ok, wait);
        lock.lock();
        if (next != grpc::CompletionQueue::GOT_EVENT) break;
        handle(*static_cast<Watch::Stream::Tag*>(tag), ok);
        wait = gpr_time_0(GPR_CLOCK_REALTIME);
      }
    }
  }

  void handle(Watch::Stream::Tag& tag, bool ok) {
    Watch::Stream& stream = *tag.stream;
    --stream.outstanding;
    switch (tag.op) {
      case Op::kStarted:
        stream.started = ok;
        break;
      case Op::kRead:
        if (ok) {
          ++stream.outstanding;
          stream.reader->Read(&stream.event, &stream.readTag);
        } else if (!stream.finishing) {
          // No more to read (the stream failed to start, ended, or was
          // cancelled): its end is asked for.
          stream.finishing = true;
          ++stream.outstanding;
          stream.reader->Finish(&stream.status, &stream.finishedTag);
        }
        break;
      case Op::kFinished:
        stream.finished = true;
        break;
    }
    if (stream.finished && stream.outstanding == 0) ended(stream.watch);
  }

  void ended(Watch& watch) {
    const auto now = Watch::Clock::now();
    const bool again = !watch.stopping_ && watch.stream_->status.error_code() == grpc::StatusCode::UNAVAILABLE;
    watch.stream_.reset();
    watch.reopenAt_ = Watch::Clock::time_point::max();
    if (again) {
      // A stream that lasted starts its pauses over.
      watch.pause_ = now - watch.openedAt_ > 4 * kLongestPause ? kFirstPause : std::min(watch.pause_ * 2, kLongestPause);
      watch.reopenAt_ = now + watch.pause_;
    }
    settled.notify_all();
  }
};

Watch::Watch(std::shared_ptr<Connection> connection, std::string attachment)
    : connection_(std::move(connection)), attachment_(std::move(attachment)), pause_(kFirstPause / 2) {
  WatchKeeper& keeper = WatchKeeper::instance();
  std::lock_guard<std::mutex> lock(keeper.mutex);
  keeper.watches.push_back(this);
  open();
  keeper.wake.notify_all();
}

Watch::~Watch() {
  WatchKeeper& keeper = WatchKeeper::instance();
  std::unique_lock<std::mutex> lock(keeper.mutex);
  stopping_ = true;
  if (stream_) stream_->context.TryCancel();
  keeper.wake.notify_all();
  keeper.settled.wait(lock, [this] { return stream_ == nullptr; });
  keeper.watches.erase(std::find(keeper.watches.begin(), keeper.watches.end(), this));
}

void Watch::open() {
  auto stream = std::make_unique<Stream>(*this);
  connection_->prepare(stream->context, -1);
  // A stream opened again waits for the connection to come back.
  stream->context.set_wait_for_ready(true);
  stream->request.set_attachment(attachment_);
  stream->reader =
      connection_->stub().PrepareAsyncWatch(&stream->context, stream->request, &WatchKeeper::instance().queue);
  stream->reader->StartCall(&stream->startedTag);
  stream->reader->Read(&stream->event, &stream->readTag);
  stream->outstanding = 2;
  openedAt_ = Clock::now();
  reopenAt_ = Clock::time_point::max();
  stream_ = std::move(stream);
}

}  // namespace client
}  // namespace tovik_remote
