// The call frame shared by the exported functions.
#include "api/CallFrame.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "ivi/IviWrapper.h"
#include "platform/Utf8Cut.h"
#include "plugins/Plugin.h"
#include "reportjson/ReportJson.h"
#include "sessions/LanguageAccessor.h"
#include "sessions/SessionRegistry.h"
#include "status/Exception.h"
#include "status/Raise.h"
#include "trace/IOTraceLinker.h"
#include "trace/SnooprBinding.h"
#include "translation/ErrorAccessor.h"
#include "translation/MxlWrapper.h"

namespace api {

namespace trace = iotracetools;

namespace {

// Short local names for the trace library's record type, flags and parameter kind codes.
constexpr int32_t kApiType = trace::kTraceApiType;
constexpr int32_t kRecordFlags = trace::kTraceRecordFlags;
constexpr int32_t kAddressCode = trace::kTraceTypeAddress;
constexpr int32_t kTextCode = trace::kTraceTypeText;
constexpr int32_t kStatusCode = trace::kTraceTypeStatus;
// Translation options for the error text that recordError stores.
constexpr uint32_t kRecordFlagsForTranslation =
    miivi::kTranslateDefault | miivi::kDynamicDescription | miivi::kNestedErrors;
constexpr const char* kNoDescription = "Could not retrieve error description.";
// The most bytes the stored error text may have, the "..." ending included.
constexpr size_t kRecordedErrorLength = 1023;

// A null pointer kept in storage, so its address can be recorded as an 8-byte address parameter.
const void* const kNullAddress = nullptr;

// Like strnlen: the length to the first NUL within `bound`, or `bound` when none; "abc" with a
// bound of 2 gives 2.
size_t boundedLength(const char* text, size_t bound) {
  const void* end = std::memchr(text, '\0', bound);
  return end ? static_cast<size_t>(static_cast<const char*>(end) - text) : bound;
}

}  // namespace

void CallFrame::openRecord(int32_t functionId, const char* name) {
  cookie_ = trace::SnooprGetCookie(kApiType, functionId, kRecordFlags, name);
}

void CallFrame::releaseRecord() noexcept { trace::SnooprFreeCookie(cookie_); }

// Once any parameter is held back, every later one is held back too, so the records reach the
// trace in index order.
void CallFrame::param(const char* name, const void* data, int32_t elementSize, int64_t total,
                      int32_t code) noexcept {
  if (heldBack_ != 0) {
    holdBack(name, data, elementSize, total, code, HeldKind::kBytes);
    return;
  }
  trace::SnooprSetParamElementSize_generic(cookie_, index_++, data, elementSize, total, name, code);
}

void CallFrame::holdBack(const char* name, const void* data, int32_t elementSize, int64_t total,
                         int32_t code, HeldKind kind) noexcept {
  // The index is consumed even when the record is dropped, so later indices stay as they would
  // otherwise be.
  const int32_t index = index_++;
  // The catalogue's exports need fewer; a record beyond would be left out.
  if (heldBack_ == kMostHeldBack) return;
  held_[heldBack_++] = HeldBack{name, data, total, elementSize, code, index, kind};
}

void CallFrame::recordHeldBack() noexcept {
  // Runs once the result is known. An address item keeps the pointer value in `data`, so its
  // address is passed to record the pointer itself. Accepted-bytes content is recorded only for a
  // successful call; on failure it gets length 0.
  const bool accepted = result_ >= 0;
  for (int i = 0; i < heldBack_; ++i) {
    const HeldBack& item = held_[i];
    const void* data = item.kind == HeldKind::kAddress ? &item.data : item.data;
    const int64_t total = item.kind == HeldKind::kAcceptedBytes && !accepted ? 0 : item.total;
    trace::SnooprSetParamElementSize_generic(cookie_, item.index, data, item.elementSize, total,
                                             item.name, item.code);
  }
  heldBack_ = 0;
  // An endParams call that came while records were held back is completed here, after them.
  if (endParamsHeldBack_) {
    trace::SnooprEndParams(cookie_, index_);
    endParamsHeldBack_ = false;
    index_ = 0;
  }
}

void CallFrame::returned(const char* name, const void* data, int32_t elementSize, int64_t total,
                         int32_t code) noexcept {
  trace::SnooprSetReturnElementSize_generic(cookie_, index_++, data, elementSize, total, name,
                                            code);
}

// Every record starts with the error-description buffer's address. An opening call has no session
// yet, so the session name's buffer is recorded as an address, to be filled in later.
TOVIK_HANDLES_CANCELLATION void CallFrame::begin() {
  heldBack_ = 0;
  endParamsHeldBack_ = false;
  std::memset(errorDescription_, 0, sizeof errorDescription_);
  std::memset(sessionName_, 0, sizeof sessionName_);
  param("dummyerror", errorDescription_, 8, 8, kAddressCode);
  if (variant_ == Variant::kOpening) {
    param("dummysessn", sessionName_, 8, 8, kAddressCode);
    return;
  }
  if (vi_ != 0) {
    try {
      if (miivi::SessionReference session = miivi::sessionRegistry().find(vi_)) {
        const std::string& name = session->resourceName();
        // The resource name is cut at a UTF-8 character boundary so it fits with a terminating
        // NUL.
        std::memcpy(sessionName_, name.data(),
                    voapal::utf8CutLength(name.data(), name.size(), sizeof sessionName_ - 1));
      }
    }
    TOVIK_LET_CANCELLATION_PASS
    catch (...) {
      // The name is only decoration; the call itself reports a bad handle.
    }
  }
  param("dummysessn", sessionName_, 1, static_cast<int64_t>(std::strlen(sessionName_)), kTextCode);
  // Standard calls on a session also record a null address where logInterchangeStrings later
  // returns its text.
  if (variant_ == Variant::kStandard && vi_ != 0) param("dummyintch", &kNullAddress, 8, 8, kAddressCode);
}

void CallFrame::text(const char* name, const char* text) noexcept {
  // A null text is recorded as its address instead of its contents.
  if (text) {
    param(name, text, 1, static_cast<int64_t>(std::strlen(text)), kTextCode);
  } else {
    address(name, text, kAddressCode);
  }
}

// For buffers that need not be NUL-terminated: at most `bound` bytes are recorded.
void CallFrame::bufferText(const char* name, const char* text, size_t bound) noexcept {
  if (text) {
    param(name, text, 1, static_cast<int64_t>(boundedLength(text, bound)), kTextCode);
  } else {
    address(name, text, kAddressCode);
  }
}

void CallFrame::address(const char* name, const void* pointer, int32_t code) noexcept {
  if (heldBack_ != 0) {
    holdBack(name, pointer, 8, 8, code, HeldKind::kAddress);
    return;
  }
  // Records the pointer value itself, 8 bytes, rather than what it points to.
  param(name, &pointer, 8, 8, code);
}

// The address is recorded first; the content, count times elementSize bytes (3 of 4 bytes gives
// 12), is held back and kept only if the call succeeds. A count of 0 or less records empty content
// at once.
void CallFrame::array(const char* name, const void* data, int32_t elementSize, int64_t count,
                      int32_t code) noexcept {
  address(name, data, code);
  if (!data) return;
  if (count > 0) {
    holdBack(name, data, elementSize, count * elementSize, code, HeldKind::kAcceptedBytes);
  } else {
    param(name, data, elementSize, 0, code);
  }
}

TOVIK_HANDLES_CANCELLATION void CallFrame::attributeName(ViAttr attributeId) {
  char name[256] = {};
  try {
    miivi::IviWrapper binding(vi_);
    // A failed name lookup has its error info cleared, so it is not left behind for the call; the
    // record then holds an empty or partial name.
    if (binding.Ivi_GetAttributeName(attributeId, name, sizeof name, 1) < 0) {
      binding.Ivi_ClearErrorInfo(1);
    }
  }
  TOVIK_LET_CANCELLATION_PASS
  catch (...) {
  }
  // Terminated explicitly, whatever the lookup wrote.
  name[sizeof name - 1] = '\0';
  param("dummyattr", name, 1, static_cast<int64_t>(std::strlen(name)), kTextCode);
}

void CallFrame::endParams() noexcept {
  // endParams is deferred until the held-back records are written.
  if (heldBack_ != 0) {
    endParamsHeldBack_ = true;  // after the held-back records
    return;
  }
  trace::SnooprEndParams(cookie_, index_);
  index_ = 0;
}

TOVIK_HANDLES_CANCELLATION void FrameCore::recordCurrentException() {
  // The language stays 0 when it cannot be read.
  int32_t language = 0;
  try {
    language = miivi::languageAccessor().getLanguage(miivi::IviWrapper(vi_));
  }
  TOVIK_LET_CANCELLATION_PASS
  catch (...) {
  }
  try {
    // A standard exception is translated into the call's status; any other becomes an internal
    // software error.
    voerr::translateCurrentException(accumulator_);
  }
  TOVIK_LET_CANCELLATION_PASS
  catch (...) {
    // Not a standard exception: still an error of this call, never an escape.
    voerr::Status unknown;
    TOVIK_RAISE_PLAIN(voerr::codes::kInternalSoftwareError).into(unknown);
    accumulator_.mergeMove(unknown);
  }
  recordError(vi_, accumulator_, language, miivi::MxlWrapper());
}

TOVIK_HANDLES_CANCELLATION void recordError(ViSession vi, const voerr::Status& status,
                                            int32_t language,
                                            const miivi::MxlWrapper& translator) {
  try {
    int32_t code = status.code;
    translator.unmapErrorCode(code);
    std::string text;
    voerr::Status rendering;
    // The translation's own failures land in `rendering`, not in `status`.
    translator.translate(status, language, kRecordFlagsForTranslation, text, rendering);
    // A failed rendering leaves the report's JSON as its text; a report that
    // names no translator renders to nothing, and its JSON is what says
    // what failed (the library the loader could not open, for one). A
    // translated report without items renders to nothing, rightly.
    if (text.empty()) {
      if (rendering.isError()) {
        text = kNoDescription;
      } else if (status.report && !voxlator::json::findMember(status.report, "translator")) {
        text = status.reportText();
      }
    }
    // A 1500-byte text is cut to at most 1020 bytes at a character boundary and gets "...", ending
    // at 1023 bytes or fewer.
    if (text.size() > kRecordedErrorLength - 1) {
      // The first 1023 bytes end in "...", after whole characters only.
      constexpr size_t kKept = kRecordedErrorLength - 3;
      text.resize(voapal::utf8CutLength(text.data(), text.size(), kKept));
      text += "...";
    }
    // Stores the text as the session's error info with the call's status code.
    miivi::IviWrapper(vi).Ivi_SetErrorInfo(VI_FALSE, status.code, 0, text.c_str(), 1);
  }
  TOVIK_LET_CANCELLATION_PASS
  catch (...) {
    // Describing the error failed too; the status still goes back.
  }
}


// Reads the pending error of session 0 in the thread's language into errorDescription_, bounded by
// its size and terminated afterwards.
TOVIK_HANDLES_CANCELLATION void CallFrame::describePendingError() {
  try {
    const miivi::MxlWrapper translator;
    miivi::ErrorAccessor accessor(translator);
    miivi::IviWrapper thread(0);
    const int32_t language = miivi::languageAccessor().getLanguage(thread);
    ViStatus code = 0;
    accessor.peekError(language, thread, true, &code, sizeof errorDescription_, errorDescription_,
                       miivi::kTranslateDefault);
  }
  TOVIK_LET_CANCELLATION_PASS
  catch (...) {
  }
  errorDescription_[sizeof errorDescription_ - 1] = '\0';
}

TOVIK_HANDLES_CANCELLATION void CallFrame::logInterchangeStrings() {
  std::string text;
  try {
    miivi::IviWrapper binding(vi_);
    // A size below 2 leaves no character besides the NUL, which ends the loop.
    ViStatus size = binding.Ivi_GetNextInterchangeCheckString(0, nullptr, 0);
    while (size >= 2) {
      const size_t start = text.size();
      text.resize(start + static_cast<size_t>(size));
      const ViStatus fetched = binding.Ivi_GetNextInterchangeCheckString(size, &text[start], 0);
      // Trimmed at the NUL, so the separator that follows does not come after a NUL.
      text.resize(start + boundedLength(&text[start], static_cast<size_t>(size)));
      if (fetched != 0) break;
      size = binding.Ivi_GetNextInterchangeCheckString(0, nullptr, 0);
      // Successive strings are separated by a blank line.
      if (size >= 2) text += "\r\n\r\n";
    }
  } catch (const std::exception& error) {
    // The exception's message is recorded instead of the strings; other exceptions record nothing.
    const char* what = error.what();
    if (what) returned("dummyintch", what, 1, static_cast<int64_t>(std::strlen(what)), kTextCode);
    return;
  }
  TOVIK_LET_CANCELLATION_PASS
  catch (...) {
    return;
  }
  returned("dummyintch", text.data(), 1, static_cast<int64_t>(text.size()), kTextCode);
}

void CallFrame::afterTracedCall() {
  // Held-back records first, since they depend on result_; a description is sought only for a
  // failed call.
  if (heldBack_ != 0) recordHeldBack();
  if (result_ < 0) describePendingError();
}

void CallFrame::epilogue() {
  // Return records are numbered from 0.
  index_ = 0;
  // Empty on success, since begin zeroed the buffer.
  returned("dummyerror", errorDescription_, 1,
           static_cast<int64_t>(std::strlen(errorDescription_)), kTextCode);
  if (variant_ == Variant::kStandard && vi_ != 0) logInterchangeStrings();
}

void CallFrame::outputText(const char* name, const char* text, int64_t bound) noexcept {
  // Outputs of a failed call are not recorded.
  if (!text || result_ < 0) return;
  // A negative size is the caller's promise of room for the whole text.
  const size_t length = bound < 0 ? std::strlen(text) : boundedLength(text, static_cast<size_t>(bound));
  returned(name, text, 1, static_cast<int64_t>(length), kTextCode);
}

void CallFrame::outputBytes(const char* name, const void* data, int32_t elementSize,
                            int64_t count, int32_t code) noexcept {
  if (!data || result_ < 0) return;
  // A count of 0 or less records no bytes.
  returned(name, data, elementSize, count > 0 ? count * elementSize : 0, code);
}

void CallFrame::outputResourceName(const char* resourceName) noexcept {
  char name[256] = {};
  if (resourceName) {
    const size_t length = boundedLength(resourceName, sizeof name);
    // At most 255 bytes, cut at a character boundary, then the terminating NUL.
    std::memcpy(name, resourceName, voapal::utf8CutLength(resourceName, length, sizeof name - 1));
  }
  returned("dummysessn", name, 1, static_cast<int64_t>(std::strlen(name)), kTextCode);
}

void CallFrame::endRecord() {
  // The function's status goes last, after index_ return records, with a flag for success.
  trace::SnooprSetFuncReturnElementSize_generic(cookie_, index_, &result_, 4, 4, nullptr,
                                                kStatusCode, result_ >= 0 ? 1 : 0);
  trace::SnooprEndReturns(&cookie_, index_ + 1);
  trace::SnooprFreeCookie(cookie_);
  // Nulled so the freed cookie is not used again.
  cookie_ = nullptr;
}

ClosingSession::ClosingSession(ViSession vi)
    : vi_(vi), session_(miivi::sessionRegistry().lookup(vi)) {}

tovik::Plugin& ClosingSession::plugin() const { return *session_->plugin(); }

void ClosingSession::takeOut() {
  // The frame's reference is dropped only after takeOut has been handed the session.
  dvl::takeOut(vi_, session_.get());
  session_.reset();
}

}  // namespace api
