// What operators and their tools expect of any gRPC server, beside the
// health service (Health.h): server reflection (which grpcurl-style tools
// list and describe the services by), and keepalive pings that keep an
// idle connection through the NATs and firewalls between a client and the
// server.
#pragma once

#include <grpcpp/server_builder.h>

namespace tovik_server {

// Before the server's builder is made: reflection registers through it.
void enableReflection();

// Keepalive: an idle connection is pinged every `seconds` (gRPC's default
// for a server is two hours), for as long as it stays open, so that a NAT
// or firewall on the way never sees it idle long enough to forget it (they
// commonly do after 4 to 60 minutes, some after 2); a peer that answers no
// ping within kPingAnswerSeconds is gone. Clients may ping too, as often as
// every kClientPingSeconds.
void addKeepalive(grpc::ServerBuilder& builder, double seconds);
constexpr int kPingAnswerSeconds = 20;
constexpr int kClientPingSeconds = 10;

}  // namespace tovik_server
