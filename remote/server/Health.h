// The standard health service, grpc.health.v1.Health, as load balancers and
// probes ask it: SERVING while the server accepts sessions, NOT_SERVING
// from the moment it drains. gRPC's built-in one keeps a Watch stream open
// through the drain, so that one probe would hold every shutdown up for the
// whole drain deadline; this one tells its watchers NOT_SERVING and ends
// their streams at once.
#pragma once

#include <mutex>
#include <set>
#include <string>

#include "grpc/health/v1/health.grpc.pb.h"

namespace tovik_server {

class Health final : public grpc::health::v1::Health::CallbackService {
 public:
  class Watcher;

  // The names it answers for: the server as a whole ("") and `service`.
  explicit Health(std::string service);

  // SERVING from now on.
  void serving();
  // NOT_SERVING for good: every watcher hears it, then its stream ends.
  void draining();

  grpc::ServerUnaryReactor* Check(grpc::CallbackServerContext* context,
                                  const grpc::health::v1::HealthCheckRequest* request,
                                  grpc::health::v1::HealthCheckResponse* response) override;
  grpc::ServerWriteReactor<grpc::health::v1::HealthCheckResponse>* Watch(
      grpc::CallbackServerContext* context, const grpc::health::v1::HealthCheckRequest* request) override;

 private:
  friend class Watcher;
  using Status = grpc::health::v1::HealthCheckResponse::ServingStatus;
  Status statusOf(const std::string& service) const;  // with mutex_ held
  void change(Status status, bool ending);
  void forget(Watcher* watcher);

  const std::string service_;
  std::mutex mutex_;
  Status status_ = grpc::health::v1::HealthCheckResponse::NOT_SERVING;
  bool drained_ = false;
  std::set<Watcher*> watchers_;
};

}  // namespace tovik_server
