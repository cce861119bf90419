// libtovikgrpc.so: the GRPC plugin family. A session of this family lives
// in a tovik-server: the Ymber entries InitializeWithChannelsForGrpcSession
// and AttachGrpcSession open or share it, DetachGrpcSession leaves it to the
// other clients, close ends it for all of them; every served entry of the
// main, obsolete and Ymber tables forwards its call (RemoteClientEntries.inc),
// and the error entries answer from the pending error the replies brought.
#include <atomic>

#include "Client.h"
#include "Sessions.h"
#include "tovik_remote.pb.h"

#include "RemoteClientEntries.inc"

namespace {

using tovik_remote::client::Description;

// Holds the pointer that the loading handshake hands over. It is atomic so that the store needs no
// lock against other threads of the process.
std::atomic<ViAddr> gCloseFunction{nullptr};

}  // namespace

// The loading handshake.
RC_EXPORT ViStatus RC_CAT(RC_PREFIX, SetCloseFunctionPointer)(ViAddr closeFunction) {
  // A later handshake replaces the pointer stored by an earlier one.
  gCloseFunction = closeFunction;
  return VI_SUCCESS;
}

// Accepts any index, ignores it, and reports success.
RC_EXPORT ViStatus SetYMRTTLSIndex(ViInt32) { return VI_SUCCESS; }

// Opening, sharing and ending.
RC_EXPORT ViStatus RC_CAT(RC_YM_PREFIX, InitializeWithChannelsForGrpcSession)(
    ViConstString resourceName, ViConstString channelName, ViBoolean resetDevice, ViConstString optionString,
    ViConstString serverSessionName, ViConstString serverAddress, ViUInt32 serverPort, ViSession* newVi,
    ViInt32 errorDescriptionBufferSize, ViChar* errorDescription) {
  // The public entry name travels with the call. The caller's buffer size and buffer are bundled
  // into a Description, so that openSession can write the failure text under the IVI buffer rules.
  return tovik_remote::client::openSession("tovik_InitializeWithChannelsForGrpcSession", resourceName, channelName,
                                           resetDevice, optionString, serverSessionName, serverAddress, serverPort,
                                           newVi, Description{errorDescriptionBufferSize, errorDescription});
}

RC_EXPORT ViStatus RC_CAT(RC_YM_PREFIX, AttachGrpcSession)(ViConstString serverSessionName,
                                                           ViConstString serverAddress, ViUInt32 serverPort,
                                                           ViSession* newVi, ViInt32 errorDescriptionBufferSize,
                                                           ViChar* errorDescription) {
  // Shares a session the server already holds instead of creating one, so no resource name,
  // channel, reset flag or options are sent.
  return tovik_remote::client::attachSession("tovik_AttachGrpcSession", serverSessionName, nullptr, false,
                                             serverAddress, serverPort, newVi,
                                             Description{errorDescriptionBufferSize, errorDescription});
}

RC_EXPORT ViStatus RC_CAT(RC_YM_PREFIX, DetachGrpcSession)(ViSession vi, ViInt32 errorDescriptionBufferSize,
                                                           ViChar* errorDescription) {
  // Ends only this handle. The server session and its other clients stay as they are.
  return tovik_remote::client::detachSession("tovik_DetachGrpcSession", vi,
                                             Description{errorDescriptionBufferSize, errorDescription});
}

RC_EXPORT ViStatus RC_CAT(RC_PREFIX, close)(ViSession vi) {
  // The main table's close has no description buffer, so it passes an empty Description. The Ymber
  // close below passes the caller's buffer through the same call.
  return tovik_remote::client::closeSession("tovik_close", vi, false, 0, Description{0, nullptr});
}

RC_EXPORT ViStatus RC_CAT(RC_YM_PREFIX, close)(ViSession vi, ViInt32 errorDescriptionBufferSize,
                                               ViChar* errorDescription) {
  return tovik_remote::client::closeSession("tovik_close", vi, false, 0,
                                            Description{errorDescriptionBufferSize, errorDescription});
}

RC_EXPORT ViStatus RC_CAT(RC_PREFIX, CloseExtCal)(ViSession vi, ViInt32 action) {
  // Goes through the same closeSession as close, but with true and the caller's action where close
  // passes false and 0.
  return tovik_remote::client::closeSession("tovik_CloseExtCal", vi, true, action, Description{0, nullptr});
}

RC_EXPORT ViStatus RC_CAT(RC_YM_PREFIX, CloseExtCal)(ViSession vi, ViInt32 action, ViInt32 errorDescriptionBufferSize,
                                                     ViChar* errorDescription) {
  // This is the Ymber counterpart of the CloseExtCal above, with the caller's description buffer
  // in place of the empty one.
  return tovik_remote::client::closeSession("tovik_CloseExtCal", vi, true, action,
                                            Description{errorDescriptionBufferSize, errorDescription});
}

// The pending error, without a round trip.
RC_EXPORT ViStatus RC_CAT(RC_PREFIX, GetError)(ViSession vi, ViStatus* errorCode, ViInt32 errorDescriptionBufferSize,
                                               ViChar* errorDescription) {
  // The main and Ymber GetError both reach getError with the same entry name, and differ only in
  // the name of the status parameter.
  return tovik_remote::client::getError("tovik_GetError", vi, errorCode, errorDescriptionBufferSize, errorDescription);
}

RC_EXPORT ViStatus RC_CAT(RC_YM_PREFIX, GetError)(ViSession vi, ViStatus* statusCode,
                                                  ViInt32 errorDescriptionBufferSize, ViChar* errorDescription) {
  return tovik_remote::client::getError("tovik_GetError", vi, statusCode, errorDescriptionBufferSize, errorDescription);
}

RC_EXPORT ViStatus RC_CAT(RC_PREFIX, ClearError)(ViSession vi) {
  // ClearError and ClearErrorInfo both reach clearError, and differ only in the entry name they
  // pass.
  return tovik_remote::client::clearError("tovik_ClearError", vi);
}

RC_EXPORT ViStatus RC_CAT(RC_PREFIX, GetErrorInfo)(ViSession vi, ViStatus* primaryError, ViStatus* secondaryError,
                                                   ViChar* errorElaboration) {
  // Answers from the same pending error that GetError reads. The primary and secondary codes and
  // the elaboration are written to the caller's pointers.
  return tovik_remote::client::getErrorInfo("tovik_GetErrorInfo", vi, primaryError, secondaryError, errorElaboration);
}

RC_EXPORT ViStatus RC_CAT(RC_PREFIX, ClearErrorInfo)(ViSession vi) {
  // Clears the same pending error that ClearError clears.
  return tovik_remote::client::clearError("tovik_ClearErrorInfo", vi);
}
