// Describing codes and pending errors under the buffer rules of the API.
#include "translation/ErrorAccessor.h"

#include <cstring>
#include <memory>
#include <string>

#include "platform/Cancellation.h"
#include "platform/Utf8Cut.h"
#include "ivi/IviWrapper.h"
#include "ivi/IviWrapperFactory.h"
#include "ivi_engine.h"
#include "status/Raise.h"

namespace miivi {

namespace {

constexpr ViAttr kPrimaryErrorAttribute = IVI_ATTR_PRIMARY_ERROR;
constexpr ViAttr kSecondaryErrorAttribute = IVI_ATTR_SECONDARY_ERROR;
constexpr ViAttr kElaborationAttribute = IVI_ATTR_ERROR_ELABORATION;
// Size of the scratch text used when a caller only asks for the needed size; a description longer
// than this is cut, so such a query answers at most 4096.
constexpr int32_t kSizeQueryBuffer = 4096;

// Appends into a caller's buffer without ever writing past it; a buffer to
// which nothing is appended keeps its content. A text that does not fit is
// cut on a character boundary, and nothing is appended after it: a later
// piece must not appear after a cut one.
class BoundedWriter {
 public:
  // capacity < 0: no limit.
  BoundedWriter(char* buffer, int64_t capacity) : buffer_(buffer), capacity_(capacity) {}

  // Keeps one byte for the terminator: with capacity 256 and 250 used, room is 5, so a 10-byte
  // text is cut to at most 5 bytes on a character boundary and the writer turns full, dropping
  // every later piece.
  void append(const std::string& text) {
    if (text.empty() || full_) return;
    size_t count = text.size();
    if (capacity_ >= 0) {
      const int64_t room = capacity_ - 1 - used_;
      if (room <= 0) return;
      if (static_cast<int64_t>(count) > room) {
        count = voapal::utf8CutLength(text.data(), text.size(), static_cast<size_t>(room));
        full_ = true;
        // A cut can be zero bytes long when not even the first character fits; the writer is still
        // full, and the buffer keeps its old bytes.
        if (count == 0) return;
      }
    }
    std::memcpy(buffer_ + used_, text.data(), count);
    used_ += static_cast<int64_t>(count);
    // Terminating after each append leaves a valid string even when a later piece is dropped.
    buffer_[used_] = '\0';
  }
  bool empty() const { return used_ == 0; }
  int64_t used() const { return used_; }

 private:
  char* buffer_;
  int64_t capacity_;
  int64_t used_ = 0;
  bool full_ = false;
};

void describeCode(const MxlWrapper& translator, BoundedWriter& writer, int32_t language,
                  ViStatus code, uint32_t flags) {
  // With code 0 nothing is raised, so the translator is asked about an unraised status.
  voerr::Status report;
  if (code != 0) {
    const int32_t errorCode = code;
    TOVIK_RAISE_VAR(errorCode).into(report);
  }
  std::string text;
  voerr::Status translation;
  // kStaticDescription is always added, whatever the caller's flags are.
  translator.translate(report, language, flags | kStaticDescription, text, translation);
  // A failed translation still yields a fixed text, so the caller never gets nothing for a
  // non-zero code.
  if (translation.isError()) text = "Could not retrieve error description";
  writer.append(text);
}

[[noreturn]] void raiseNullParameter() {
  TOVIK_RAISE(voerr::codes::kNullPointer).comment("Null parameter received.").throwIt();
}

}  // namespace

void ErrorAccessor::getErrorMessage(int32_t language, ViStatus code, ViChar* buffer,
                                    uint32_t flags) {
  if (!buffer) raiseNullParameter();
  // Code 0 leaves the buffer untouched, not emptied.
  if (code == 0) return;
  // At most 255 bytes of text plus the terminator.
  BoundedWriter writer(buffer, 256);
  describeCode(*translator_, writer, language, code, flags);
}

int32_t ErrorAccessor::getError(int32_t language, IviWrapperInterface& binding,
                                bool skipParameterCodes, ViStatus* code, int32_t bufferSize,
                                ViChar* buffer, uint32_t flags) {
  return readError(language, binding, skipParameterCodes, code, bufferSize, buffer, flags, true);
}

int32_t ErrorAccessor::peekError(int32_t language, IviWrapperInterface& binding,
                                 bool skipParameterCodes, ViStatus* code, int32_t bufferSize,
                                 ViChar* buffer, uint32_t flags) {
  return readError(language, binding, skipParameterCodes, code, bufferSize, buffer, flags, false);
}

TOVIK_HANDLES_CANCELLATION void ErrorAccessor::getErrorIfCode(
    int32_t language, IviWrapperFactoryInterface& factory, ViStatus expectedCode,
    int32_t bufferSize, ViChar* buffer, uint32_t flags) {
  // Nothing expected, or a claimed buffer that is null: the call does nothing at all.
  if (expectedCode == 0 || (!buffer && bufferSize > 0)) return;
  try {
    std::unique_ptr<IviWrapperInterface> binding = factory.createBinding(0);
    ViStatus primary = 0;
    getError(language, *binding, true, &primary, bufferSize, buffer, flags);
    // The pending error has been read and taken either way; only its text is dropped when its
    // primary code is not the expected one.
    if (primary != expectedCode && bufferSize > 0) buffer[0] = '\0';
  }
  // Only cancellation leaves this call; every other exception is swallowed, so the buffer may hold
  // a partial text.
  TOVIK_LET_CANCELLATION_PASS
  catch (...) {
  }
}

int32_t ErrorAccessor::readError(int32_t language, IviWrapperInterface& binding,
                                 bool skipParameterCodes, ViStatus* code, int32_t bufferSize,
                                 ViChar* buffer, uint32_t flags, bool clear) {
  // A size query (bufferSize 0) may pass a null code and a null buffer.
  if (bufferSize != 0 && (!code || !buffer)) raiseNullParameter();

  char elaboration[1024] = {};
  // The elaboration is read first, so a failure here returns before any error is read or taken.
  ViStatus status = binding.Ivi_GetAttributeViString(nullptr, kElaborationAttribute, 0,
                                                     sizeof elaboration, elaboration, 1);
  if (status < 0) return status;

  ViStatus primary = 0;
  ViStatus secondary = 0;
  // Only a call that clears and has a buffer takes the error with Ivi_GetErrorInfo; a peek or a
  // size query reads the attributes and leaves the error pending.
  if (clear && bufferSize != 0) {
    status = binding.Ivi_GetErrorInfo(&primary, &secondary, nullptr, 1);
    if (status < 0) return status;
  } else {
    status = binding.Ivi_GetAttributeViInt32(nullptr, kPrimaryErrorAttribute, 0, &primary, 1);
    if (status < 0) return status;
    status = binding.Ivi_GetAttributeViInt32(nullptr, kSecondaryErrorAttribute, 0, &secondary, 1);
    if (status < 0) return status;
  }

  char scratch[kSizeQueryBuffer];
  scratch[0] = '\0';
  // Positive: the caller's size; negative: no limit; zero: the scratch buffer, used only to
  // measure.
  BoundedWriter writer = bufferSize > 0    ? BoundedWriter(buffer, bufferSize)
                         : bufferSize < 0  ? BoundedWriter(buffer, -1)
                                           : BoundedWriter(scratch, sizeof scratch);
  if (primary != 0) describeCode(*translator_, writer, language, primary, flags);

  bool describeSecondary = secondary != 0;
  if (describeSecondary && skipParameterCodes) {
    // A secondary code equal to the parameter-position error of positions 1 to 9 is not described.
    for (ViInt32 position = 1; position <= 9; ++position) {
      if (binding.Ivi_ParamPositionError(position, 1) == secondary) {
        describeSecondary = false;
        break;
      }
    }
  }
  if (describeSecondary) {
    if (!writer.empty()) writer.append("\n\n");
    describeCode(*translator_, writer, language, secondary, flags);
  }
  // Terminates the elaboration even if the getter filled all 1024 bytes.
  elaboration[sizeof elaboration - 1] = '\0';
  if (elaboration[0]) {
    if (!writer.empty()) writer.append("\n\n");
    writer.append(elaboration);
  }
  if (code) *code = primary;

  if (bufferSize != 0) {
    // The caller reads a text after a 0: with nothing to describe, or no
    // room for a character, that text is empty, never the buffer's old bytes.
    if (writer.empty()) buffer[0] = '\0';
    return 0;
  }
  // A size query answers the bytes needed, terminator included: a text "abc" gives 4; no error and
  // no text gives 0.
  return (primary != 0 || !writer.empty()) ? static_cast<int32_t>(writer.used() + 1) : 0;
}

}  // namespace miivi
