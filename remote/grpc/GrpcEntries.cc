// libtovikgrpc.so: the GRPC plugin family. A session of this family lives
// in a tovik-server: the Ymber entries InitializeWithChannelsForGrpcSession
// and AttachGrpcSession open or share it, DetachGrpcSession leaves it to the
// other clients, close ends it for all of them; every served entry of the
// main, obsolete and Ymber tables forwards its call (RemoteClientEntries.inc),
// and the error entries answer from the pending error the replies brought
// (LocalEntries.inc).
#include <atomic>

#include "Client.h"
#include "Sessions.h"
#include "tovik_remote.pb.h"

#include "RemoteClientEntries.inc"
#include "LocalEntries.inc"

namespace {

using tovik_remote::client::Description;

}  // namespace

// Opening, sharing and ending.
RC_EXPORT ViStatus RC_CAT(RC_YM_PREFIX, InitializeWithChannelsForGrpcSession)(
    ViConstString resourceName, ViConstString channelName, ViBoolean resetDevice, ViConstString optionString,
    ViConstString serverSessionName, ViConstString serverAddress, ViUInt32 serverPort, ViSession* newVi,
    ViInt32 errorDescriptionBufferSize, ViChar* errorDescription) {
  return tovik_remote::client::openSession("tovik_InitializeWithChannelsForGrpcSession", resourceName, channelName,
                                           resetDevice, optionString, serverSessionName, serverAddress, serverPort,
                                           newVi, Description{errorDescriptionBufferSize, errorDescription});
}

RC_EXPORT ViStatus RC_CAT(RC_YM_PREFIX, AttachGrpcSession)(ViConstString serverSessionName,
                                                           ViConstString serverAddress, ViUInt32 serverPort,
                                                           ViSession* newVi, ViInt32 errorDescriptionBufferSize,
                                                           ViChar* errorDescription) {
  return tovik_remote::client::attachSession("tovik_AttachGrpcSession", serverSessionName, nullptr, false,
                                             serverAddress, serverPort, newVi,
                                             Description{errorDescriptionBufferSize, errorDescription});
}

RC_EXPORT ViStatus RC_CAT(RC_YM_PREFIX, DetachGrpcSession)(ViSession vi, ViInt32 errorDescriptionBufferSize,
                                                           ViChar* errorDescription) {
  return tovik_remote::client::detachSession("tovik_DetachGrpcSession", vi,
                                             Description{errorDescriptionBufferSize, errorDescription});
}

RC_EXPORT ViStatus RC_CAT(RC_PREFIX, close)(ViSession vi) {
  return tovik_remote::client::closeSession("tovik_close", vi, false, 0, Description{0, nullptr});
}

RC_EXPORT ViStatus RC_CAT(RC_YM_PREFIX, close)(ViSession vi, ViInt32 errorDescriptionBufferSize,
                                               ViChar* errorDescription) {
  return tovik_remote::client::closeSession("tovik_close", vi, false, 0,
                                            Description{errorDescriptionBufferSize, errorDescription});
}

RC_EXPORT ViStatus RC_CAT(RC_PREFIX, CloseExtCal)(ViSession vi, ViInt32 action) {
  return tovik_remote::client::closeSession("tovik_CloseExtCal", vi, true, action, Description{0, nullptr});
}

RC_EXPORT ViStatus RC_CAT(RC_YM_PREFIX, CloseExtCal)(ViSession vi, ViInt32 action, ViInt32 errorDescriptionBufferSize,
                                                     ViChar* errorDescription) {
  return tovik_remote::client::closeSession("tovik_CloseExtCal", vi, true, action,
                                            Description{errorDescriptionBufferSize, errorDescription});
}

