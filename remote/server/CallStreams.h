// The server's end of the call streams: Calls, a client's calls on one
// attachment for as long as it holds it, and CallStream, one call whose
// arrays travel as chunks.
//
// Requests are read one after the other. A request whose arrays are inline
// runs on the thread that read it when its session allows it (no hand-over),
// else on the session's own thread, as do requests with streamed arrays; the
// next request is read meanwhile, so a client may send its next calls before
// the replies come (at most kCallsInFlight per stream, holding at most
// kBytesInFlight of requests; then the stream waits).
// A session's calls run in the order the stream brought them. Every request
// names its attachment and is checked by the session host on its own. Each
// reply names its request and goes out whole (its arrays' chunks together).
//
// The arrays of a streamed request are reserved from the client's share
// only once its attachment is known, an inline request's bytes as it is
// read; a stream that stops sending in the
// middle of a request is cancelled after a few seconds (Service::touch), a
// stream idle between calls is not. A request that the server refuses as a
// whole (malformed, past a limit) is answered with that refusal on Calls, and
// ends the stream on CallStream, as a call of its own would end.
#pragma once

#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/server_callback.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "RemoteFunctions.h"
#include "Wire.h"
#include "tovik/tovik_vitypes.h"

namespace tovik_server {

class Service;

class CallsReactor final : public grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer> {
 public:
  // Requests a stream holds in flight (read, not yet answered) before it
  // reads no more until one is answered.
  static constexpr int kCallsInFlight = 64;
  // The bytes of requests a stream holds before it reads no more: a few
  // of the largest inline requests (streamed arrays are reserved apart).
  static constexpr std::size_t kBytesInFlight = std::size_t{16} << 20;

  // `single`: the CallStream method (one request, then the stream ends).
  CallsReactor(Service& service, grpc::CallbackServerContext* context, bool single);

  // The server shuts down: the requests read so far are answered, the
  // later ones refused, then the stream ends.
  void close();

  void OnReadDone(bool ok) override;
  void OnWriteDone(bool ok) override;
  void OnDone() override;

 private:
  using Clock = std::chrono::steady_clock;
  struct Call;
  struct Reply;

  const char* method() const { return single_ ? "CallStream" : "Calls"; }
  // The reading side (OnReadDone's, one read at a time); readNext() ends
  // its turn: reads on, waits, or lets the stream end.
  void readHeader();
  void readChunk();
  void startStreamed(std::shared_ptr<Call> call);
  void readNext();
  // Lets go of a request whose arrays were arriving (the reading side's).
  void dropReceivingLocked();
  // Has the request run by the session host; its reply goes out by answer().
  void dispatch(std::shared_ptr<Call> call);
  void run(const std::shared_ptr<Call>& call, ViSession vi);
  void answer(const std::shared_ptr<Call>& call, tovik::remote::CallReply reply);
  // A request refused as a whole: on Calls a reply saying so, on
  // CallStream the stream's end.
  void refuseCall(const std::shared_ptr<Call>& call, const grpc::Status& status);
  // The reading side ends the stream: with `code` once nothing is in
  // flight; logged unless `logged` is false.
  void fail(grpc::StatusCode code, const std::string& why, bool logged = true);
  void failLocked(const grpc::Status& status);
  // Every request counts as in flight from its header until its reply is
  // out or it is dropped: then its reservation is returned.
  void beginCall(Call& call);
  bool fullLocked() const { return inFlight_ >= kCallsInFlight || bytesInFlight_ >= kBytesInFlight; }
  void endCallLocked(Call& call);
  // Writes the next part of the replies, resumes reading, or ends the
  // stream, whichever is due; lets go of the lock.
  void pump(std::unique_lock<std::mutex>& lock);
  bool nextPartLocked();
  bool finishingLocked(grpc::Status& status);

  Service& service_;
  grpc::CallbackServerContext* const context_;
  const std::string peer_;
  const bool single_;
  bool registered_ = false;

  // The reading side.
  grpc::ByteBuffer in_;
  std::shared_ptr<Call> receiving_;  // a request whose arrays are arriving
  std::uint64_t skipping_ = 0;       // bytes of a refused request's arrays still to come
  tovik_remote::BulkAssembler assembler_;
  bool sawRequest_ = false;

  std::mutex mutex_;
  std::deque<Reply> replies_;
  grpc::ByteBuffer out_;
  bool writing_ = false;
  bool readAfterWrite_ = false;  // readNext() came while writing_
  bool handling_ = true;     // the reading side is at work (not in a read)
  bool paused_ = false;      // fullLocked(): reading waits
  bool readEnded_ = false;   // the client sends no more
  bool broken_ = false;      // a write failed: the client is gone
  bool closing_ = false;
  bool failed_ = false;
  bool answered_ = false;    // CallStream's request was answered
  bool finished_ = false;
  grpc::Status failure_;
  int inFlight_ = 0;         // requests read, their replies not yet out
  std::size_t bytesInFlight_ = 0;  // their messages' bytes
};

}  // namespace tovik_server
