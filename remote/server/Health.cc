// grpc.health.v1.Health for tovik-server: Check, and Watch streams that end
// once the server drains.
#include "Health.h"

namespace tovik_server {

using grpc::health::v1::HealthCheckRequest;
using grpc::health::v1::HealthCheckResponse;

// One Watch stream: the current status at once, then each change; a write
// waits for the one before it, and only the latest status is kept.
class Health::Watcher final : public grpc::ServerWriteReactor<HealthCheckResponse> {
 public:
  Watcher(Health& health, std::string service) : health_(health), service_(std::move(service)) {}

  // Sends `status` (NOT_SERVING... or SERVICE_UNKNOWN); with `ending`, the
  // stream ends after it.
  void send(Status status, bool ending) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_) return;
    pending_ = status;
    hasPending_ = true;
    ending_ = ending_ || ending;
    if (!writing_) writeNext();
  }

  void OnWriteDone(bool ok) override {
    std::lock_guard<std::mutex> lock(mutex_);
    writing_ = false;
    if (!ok) {
      finish(grpc::Status::CANCELLED);
      return;
    }
    writeNext();
  }
  void OnCancel() override {
    std::lock_guard<std::mutex> lock(mutex_);
    finish(grpc::Status::CANCELLED);
  }
  void OnDone() override {
    health_.forget(this);
    delete this;
  }

 private:
  // With mutex_ held.
  void writeNext() {
    if (hasPending_) {
      response_.set_status(pending_);
      hasPending_ = false;
      writing_ = true;
      StartWrite(&response_);
    } else if (ending_) {
      finish(grpc::Status::OK);
    }
  }
  void finish(const grpc::Status& status) {
    if (finished_ || writing_) return;
    finished_ = true;
    Finish(status);
  }

  Health& health_;
  const std::string service_;
  std::mutex mutex_;
  HealthCheckResponse response_;
  Status pending_ = HealthCheckResponse::UNKNOWN;
  bool hasPending_ = false;
  bool writing_ = false;
  bool ending_ = false;
  bool finished_ = false;

  friend class Health;
};

Health::Health(std::string service) : service_(std::move(service)) {}

Health::Status Health::statusOf(const std::string& service) const {
  return service.empty() || service == service_ ? status_ : HealthCheckResponse::SERVICE_UNKNOWN;
}

void Health::serving() { change(HealthCheckResponse::SERVING, false); }

void Health::draining() { change(HealthCheckResponse::NOT_SERVING, true); }

void Health::change(Status status, bool ending) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (drained_) return;
  status_ = status;
  drained_ = ending;
  for (Watcher* watcher : watchers_) watcher->send(statusOf(watcher->service_), ending);
}

void Health::forget(Watcher* watcher) {
  std::lock_guard<std::mutex> lock(mutex_);
  watchers_.erase(watcher);
}

grpc::ServerUnaryReactor* Health::Check(grpc::CallbackServerContext* context, const HealthCheckRequest* request,
                                        HealthCheckResponse* response) {
  grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
  std::lock_guard<std::mutex> lock(mutex_);
  const Status status = statusOf(request->service());
  if (status == HealthCheckResponse::SERVICE_UNKNOWN) {
    reactor->Finish(grpc::Status(grpc::StatusCode::NOT_FOUND, "no service " + request->service() + " here"));
  } else {
    response->set_status(status);
    reactor->Finish(grpc::Status::OK);
  }
  return reactor;
}

grpc::ServerWriteReactor<HealthCheckResponse>* Health::Watch(grpc::CallbackServerContext*,
                                                             const HealthCheckRequest* request) {
  auto* watcher = new Watcher(*this, request->service());
  std::lock_guard<std::mutex> lock(mutex_);
  watchers_.insert(watcher);
  // An unknown service is no error for Watch: it says so and stays open,
  // as the protocol has it (the service may come later).
  watcher->send(statusOf(request->service()), drained_);
  return watcher;
}

}  // namespace tovik_server
