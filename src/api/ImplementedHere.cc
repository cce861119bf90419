// The exports whose bodies the front end writes itself: the error-reporting
// calls for session 0, the server helpers and the host hooks.
#include "api/ImplementedHere.h"

#include <cstring>
#include <string>

#include "api/CallFrame.h"
#include "driversetup/GeneratorDriverSetupParser.h"
#include "ivi/IviWrapper.h"
#include "ivi/IviWrapperFactory.h"
#include "ivi/OptionStringInformation.h"
#include "platform/Utf8Cut.h"
#include "plugins/Plugin.h"
#include "plugins/PluginFactory.h"
#include "resolver/PluginResolver.h"
#include "sessions/LanguageAccessor.h"
#include "status/Raise.h"
#include "telemetry/UsageTelemetry.h"
#include "translation/ErrorAccessor.h"

namespace api {
namespace here {

namespace {

int32_t defaultLanguage() { return miivi::languageAccessor().getLanguage(miivi::IviWrapper(0)); }

// Calls a plugin entry after its support query, as every forwarding frame does.
template <typename Table, typename Supported, typename Call>
ViStatus forward(const Table& table, Supported supported, Call call) {
  // The support query is called through a member-function pointer on the plugin's table. When it
  // answers no, the entry is never called and kFunctionNotSupported is thrown instead of a status
  // being returned.
  if (!(table.*supported)()) TOVIK_RAISE(voerr::codes::kFunctionNotSupported).throwIt();
  return call(table);
}

// The plugin that would serve `resourceName`, found as an opening call
// would find it. Resets the process's default language to 0.
tovik::Plugin& pluginForResource(ViConstString resourceName, bool serverSession,
                                 bool honourDebugSession) {
  // The default language set to 0 here stays set after the helper returns.
  miivi::languageAccessor().setDefaultLanguage(0);
  tovik::GeneratorDriverSetupParser driverSetup;
  uint32_t language = 0;
  std::string optionString;
  driverSetup.extractLanguage("", language, optionString);
  miivi::IviWrapperFactory factory;
  // A null resource name is parsed as the empty string.
  const miivi::OptionStringInformation options(resourceName ? resourceName : "", "", factory,
                                               "tovik");
  driverSetup.parse(options.getDriverSetup());
  // The two flags go to the resolver as given: GetOpenSessionsInformation passes false and false,
  // IsSessionInitialized passes true and true.
  const tovik::PluginKey key = tovik::pluginResolver().resolvePluginKey(
      options, driverSetup, serverSession, honourDebugSession, nullptr);
  return *tovik::pluginCache().getInstance(key);
}

// The server helpers with no resource name to resolve use the plugin cached under the Remote key.
tovik::Plugin& remotePlugin() { return *tovik::pluginCache().getInstance(tovik::PluginKey::Remote); }

}  // namespace

ViStatus tovik_error_message(ViSession vi, ViStatus errorCode, ViChar* errorMessage) {
  // A nonzero vi is looked up and handed to that session's plugin. Session 0 is answered here
  // without a registry lookup, by translating errorCode in the language defaultLanguage() reports.
  if (vi != 0) {
    return forward(sessionPlugin(vi).mainTable(), &tovikWrapperInterface::iserror_messageSupported,
                   [&](const auto& t) { return t.error_message(vi, errorCode, errorMessage); });
  }
  const miivi::MxlWrapper translator;
  miivi::ErrorAccessor(translator).getErrorMessage(defaultLanguage(), errorCode, errorMessage,
                                                   miivi::kTranslateDefault);
  // The status on the session-0 path is 0, whatever the translation wrote.
  return 0;
}

ViStatus tovik_ErrorHandler(ViSession vi, ViStatus errorCode, ViChar* errorMessage) {
  if (vi != 0) {
    return forward(sessionPlugin(vi).mainTable(), &tovikWrapperInterface::isErrorHandlerSupported,
                   [&](const auto& t) { return t.ErrorHandler(vi, errorCode, errorMessage); });
  }
  const miivi::MxlWrapper translator;
  miivi::ErrorAccessor(translator).getErrorMessage(defaultLanguage(), errorCode, errorMessage,
                                                   miivi::kTranslateDefault);
  // Forcing byte 255 to zero caps the text at 255 characters. The caller's buffer must therefore
  // hold at least 256 bytes.
  errorMessage[255] = '\0';
  return 0;
}

namespace {

// Session 0's error is read through an IviWrapper on session 0 and its status returned. GetError
// and YM_GetError share this path and differ only in the table they forward to.
ViStatus threadError(ViStatus* errorCode, ViInt32 bufferSize, ViChar* buffer) {
  const miivi::MxlWrapper translator;
  miivi::IviWrapper thread(0);
  return miivi::ErrorAccessor(translator).getError(defaultLanguage(), thread, true, errorCode,
                                                   bufferSize, buffer, miivi::kTranslateDefault);
}

}  // namespace

ViStatus tovik_GetError(ViSession vi, ViStatus* errorCode, ViInt32 errorDescriptionBufferSize,
                        ViChar* errorDescription) {
  if (vi != 0) {
    return forward(sessionPlugin(vi).mainTable(), &tovikWrapperInterface::isGetErrorSupported,
                   [&](const auto& t) {
                     return t.GetError(vi, errorCode, errorDescriptionBufferSize, errorDescription);
                   });
  }
  return threadError(errorCode, errorDescriptionBufferSize, errorDescription);
}

ViStatus YM_tovik_GetError(ViSession vi, ViStatus* statusCode, ViInt32 errorDescriptionBufferSize,
                           ViChar* errorDescription) {
  if (vi != 0) {
    // The YM exports use the plugin's ymTable, not mainTable, and have support queries of their
    // own.
    return forward(sessionPlugin(vi).ymTable(), &tovikYMWrapperInterface::isGetErrorSupported,
                   [&](const auto& t) {
                     return t.GetError(vi, statusCode, errorDescriptionBufferSize, errorDescription);
                   });
  }
  return threadError(statusCode, errorDescriptionBufferSize, errorDescription);
}

ViStatus YM_tovik_GetErrorMessage(ViSession vi, ViStatus statusCode,
                                  ViInt32 errorDescriptionBufferSize, ViChar* errorDescription) {
  if (vi != 0) {
    return forward(sessionPlugin(vi).ymTable(), &tovikYMWrapperInterface::isGetErrorMessageSupported,
                   [&](const auto& t) {
                     return t.GetErrorMessage(vi, statusCode, errorDescriptionBufferSize,
                                              errorDescription);
                   });
  }
  // The message is translated into a local 256-byte buffer first, so the caller's size rules can
  // be applied to its real length.
  char message[256] = {};
  const miivi::MxlWrapper translator;
  miivi::ErrorAccessor(translator).getErrorMessage(defaultLanguage(), statusCode, message,
                                                   miivi::kTranslateDefault);
  // needed counts the terminating zero: an 11-character message gives 12.
  const ViInt32 needed = static_cast<ViInt32>(std::strlen(message) + 1);
  // A zero size is a size query. The needed count is returned and the buffer is not touched, even
  // when it is null.
  if (errorDescriptionBufferSize == 0) return needed;
  if (!errorDescription) {
    TOVIK_RAISE(voerr::codes::kNullPointer).usage("kUsageTypeParameterName", "errorMessage").throwIt();
  }
  // A negative size means the caller sized the buffer to fit, so the whole message is copied;
  // otherwise the copy is capped at the buffer size. Example: with needed 12 and size 5, count is
  // 5 and at most 4 bytes of text are kept; with size 20, count is 12.
  const ViInt32 count = (needed < errorDescriptionBufferSize || errorDescriptionBufferSize < 0)
                            ? needed
                            : errorDescriptionBufferSize;
  // count - 1 bytes of text at most, ending on a whole character.
  const size_t kept = voapal::utf8CutLength(message, static_cast<size_t>(needed - 1),
                                            static_cast<size_t>(count - 1));
  std::memcpy(errorDescription, message, kept);
  // kept is at most count - 1, so this zero stays inside the buffer. A truncated copy still
  // returns 0, not the needed size.
  errorDescription[kept] = '\0';
  return 0;
}

ViStatus tovik_GetOpenSessionsInformation(ViConstString resourceName, ViAddr arg1, ViAddr arg2,
                                          ViAddr arg3) {
  // These helpers take a resource name rather than a session, so their plugin is found by
  // resolving the name. Its remote-debug table is then used.
  return forward(pluginForResource(resourceName, false, false).remoteDebugTable(),
                 &tovikRemoteDebugWrapperInterface::isGetOpenSessionsInformationSupported,
                 [&](const auto& t) {
                   return t.GetOpenSessionsInformation(resourceName, arg1, arg2, arg3);
                 });
}

ViStatus tovik_IsSessionInitialized(ViConstString resourceName, ViAddr arg1, ViAddr arg2) {
  return forward(pluginForResource(resourceName, true, true).remoteDebugTable(),
                 &tovikRemoteDebugWrapperInterface::isIsSessionInitializedSupported,
                 [&](const auto& t) { return t.IsSessionInitialized(resourceName, arg1, arg2); });
}

ViStatus tovik_AllocateServer(ViAddr arg1, ViInt32 arg2) {
  return forward(remotePlugin().remoteDebugTable(),
                 &tovikRemoteDebugWrapperInterface::isAllocateServerSupported,
                 [&](const auto& t) { return t.AllocateServer(arg1, arg2); });
}

ViStatus tovik_FreeServer(ViInt32 arg1) {
  return forward(remotePlugin().remoteDebugTable(),
                 &tovikRemoteDebugWrapperInterface::isFreeServerSupported,
                 [&](const auto& t) { return t.FreeServer(arg1); });
}

ViStatus tovik_RevokeControl(ViSession vi, ViAddr arg1) {
  // vi is passed to the Remote plugin as it stands; no registry lookup is made for it.
  return forward(remotePlugin().remoteDebugTable(),
                 &tovikRemoteDebugWrapperInterface::isRevokeControlSupported,
                 [&](const auto& t) { return t.RevokeControl(vi, arg1); });
}

ViStatus tovik_AttributeWasSetByUser(ViSession vi, ViAddr arg1, ViInt32 arg2) {
  return forward(sessionPlugin(vi).remoteDebugTable(),
                 &tovikRemoteDebugWrapperInterface::isAttributeWasSetByUserSupported,
                 [&](const auto& t) {
                   // The plugin receives the session that IviWrapper(vi).getSession() reports, not
                   // vi itself.
                   return t.AttributeWasSetByUser(miivi::IviWrapper(vi).getSession(), arg1, arg2);
                 });
}

ViStatus tovik_SetRuntimeEnvironment(ViConstString environment, ViConstString version) {
  // Both strings go to telemetry and the result is 0 in every case.
  telemetry::runtimeEnvironment(environment, version);
  return 0;
}

ViStatus SetYMRTTLSIndexHook(ViInt32 index) {
  // The index is stored as given and 0 returned; nothing is checked.
  tovik::setThreadStorageIndex(index);
  return 0;
}

}  // namespace here
}  // namespace api
