// A raw gRPC client of tovik-server's service on 127.0.0.1, for the tests
// that speak the protocol themselves.
#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>
#include <string>

#include "RemoteTesting.h"
#include "tovik_remote.grpc.pb.h"

namespace remote_testing {

class RawSessions {
 public:
  explicit RawSessions(const Server& server)
      : stub_(tovik::remote::Sessions::NewStub(grpc::CreateChannel("127.0.0.1:" + std::to_string(server.port()),
                                                                    grpc::InsecureChannelCredentials()))) {}

  tovik::remote::Sessions::Stub& stub() { return *stub_; }

  // Opens a simulated session named `name`: its attachment, or "" when
  // refused.
  std::string open(const std::string& name) {
    tovik::remote::OpenRequest request;
    request.set_name(name);
    request.set_resource("Dev1");
    request.set_options(kOptions);
    tovik::remote::OpenReply reply;
    grpc::ClientContext context;
    stub_->Open(&context, request, &reply);
    return reply.attachment();
  }

 private:
  std::unique_ptr<tovik::remote::Sessions::Stub> stub_;
};

}  // namespace remote_testing
