// The gRPC conventions of tovik-server: reflection, keepalive.
#include "Conventions.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <grpcpp/ext/proto_server_reflection_plugin.h>

#include <cstddef>
#include <deque>
#include <string>

namespace tovik_server {

// protoc's description of tovik_remote.proto (ServiceDescription.cc).
extern const unsigned char kServiceDescriptorSet[];
extern const std::size_t kServiceDescriptorSetSize;

namespace {

// Reflection describes what protobuf's generated pool holds. Our messages
// are compiled for the lite runtime, which adds nothing there: both remote
// plugin families carry a copy of them, and two full-runtime copies in one
// process would add the same file twice, which protobuf refuses by
// aborting. The server adds the description itself, once, in the form the
// generated code of the full runtime would have given.
void describeSessionsService() {
  google::protobuf::FileDescriptorSet set;
  if (!set.ParseFromArray(kServiceDescriptorSet, static_cast<int>(kServiceDescriptorSetSize))) return;
  for (const google::protobuf::FileDescriptorProto& file : set.file()) {
    if (google::protobuf::DescriptorPool::generated_pool()->FindFileByName(file.name()) != nullptr) continue;
    // The pool keeps reading these bytes: they live as long as the process,
    // held from a static (so reachable, no leak), in a deque that never
    // moves what it holds.
    static auto* const kept = new std::deque<std::string>();
    const std::string& encoded = kept->emplace_back(file.SerializeAsString());
    google::protobuf::DescriptorPool::InternalAddGeneratedFile(encoded.data(), static_cast<int>(encoded.size()));
  }
}

}  // namespace

void enableReflection() {
  describeSessionsService();
  grpc::reflection::InitProtoReflectionServerBuilderPlugin();
}

void addKeepalive(grpc::ServerBuilder& builder, double seconds) {
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIME_MS, static_cast<int>(seconds * 1000));
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, kPingAnswerSeconds * 1000);
  // Also while no call is in flight: a client that waits between calls
  // keeps its connection all the same.
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, kClientPingSeconds * 1000);
  // A client that pings more often is not cut off for it.
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PING_STRIKES, 0);
}

}  // namespace tovik_server
