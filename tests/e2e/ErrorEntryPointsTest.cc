// The error-reporting entry points for handle 0, through the exported
// functions only: the pending error of the calling thread, the size
// protocols, null buffers, and the descriptions from the shipped error files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "CatalogueDescription.h"
#include "Utf8Check.h"
#include "ivi_engine.h"
#include "status/StatusCodeCatalogue.h"
#include "tovik/tovik_internal.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr ViStatus kInvalidSessionHandle = static_cast<ViStatus>(0xBFFA1190u);
constexpr ViStatus kNullPointer = static_cast<ViStatus>(0xBFFA0058u);

using testing_support::catalogueDescription;

// Reads and clears the calling thread's pending error.
std::string takePendingError(ViStatus* code = nullptr) {
  ViStatus pending = 0;
  const ViStatus size = tovik_GetError(0, &pending, 0, nullptr);
  if (size <= 0) return "";
  std::string text(static_cast<size_t>(size), '\xAA');
  EXPECT_EQ(tovik_GetError(0, &pending, size, &text[0]), 0);
  text.resize(std::strlen(text.c_str()));
  if (code) *code = pending;
  return text;
}

class ErrorEntryPoints : public ::testing::Test {
 protected:
  void SetUp() override { takePendingError(); }
};

TEST_F(ErrorEntryPoints, GetErrorAsksTheSizeThenFillsAndClears) {
  ASSERT_EQ(tovik_reset(0), kInvalidSessionHandle);
  ViStatus code = 0;
  const ViStatus size = tovik_GetError(0, &code, 0, nullptr);
  ASSERT_GT(size, 1);
  EXPECT_EQ(tovik_GetError(0, &code, 0, nullptr), size);  // still pending

  std::string text(static_cast<size_t>(size) + 8, '\xAA');
  EXPECT_EQ(tovik_GetError(0, &code, size, &text[0]), 0);
  EXPECT_EQ(code, kInvalidSessionHandle);
  EXPECT_EQ(std::strlen(text.c_str()), static_cast<size_t>(size - 1));
  EXPECT_EQ(text[static_cast<size_t>(size)], '\xAA');
  // The static description; a report without items adds nothing to it.
  EXPECT_EQ(text.c_str(), catalogueDescription(kInvalidSessionHandle));

  EXPECT_EQ(tovik_GetError(0, &code, 0, nullptr), 0);  // cleared
}

TEST_F(ErrorEntryPoints, GetErrorCutsToTheCallersSize) {
  ASSERT_EQ(tovik_reset(0), kInvalidSessionHandle);
  char text[16];
  std::memset(text, '\xAA', sizeof text);
  ViStatus code = 0;
  EXPECT_EQ(YM_tovik_GetError(0, &code, 10, text), 0);
  EXPECT_EQ(std::string(text), catalogueDescription(kInvalidSessionHandle).substr(0, 9));
  EXPECT_EQ(text[10], '\xAA');
  EXPECT_EQ(code, kInvalidSessionHandle);
  EXPECT_EQ(tovik_GetError(0, &code, 0, nullptr), 0);
}

TEST_F(ErrorEntryPoints, NullOutputsAreRefused) {
  char text[64];
  ViStatus code = 0;
  EXPECT_EQ(tovik_GetError(0, &code, sizeof text, nullptr), kNullPointer);
  EXPECT_EQ(tovik_GetError(0, nullptr, sizeof text, text), kNullPointer);
  EXPECT_EQ(tovik_error_message(0, kInvalidSessionHandle, nullptr), kNullPointer);
  EXPECT_EQ(tovik_ErrorHandler(0, kInvalidSessionHandle, nullptr), kNullPointer);
  ViStatus pending = 0;
  const std::string description = takePendingError(&pending);
  EXPECT_EQ(pending, kNullPointer);
  // A comment item is not shown to the user.
  EXPECT_EQ(description, catalogueDescription(kNullPointer));

  EXPECT_EQ(YM_tovik_GetErrorMessage(0, kInvalidSessionHandle, 5, nullptr), kNullPointer);
  EXPECT_EQ(takePendingError(),
            catalogueDescription(kNullPointer) + "\n\nParameter Name: errorMessage");
}

TEST_F(ErrorEntryPoints, ErrorMessageDescribesACode) {
  char message[256];
  std::memset(message, '\xAA', sizeof message);
  EXPECT_EQ(tovik_error_message(0, 0, message), 0);
  EXPECT_EQ(message[0], '\xAA');  // code 0: untouched

  EXPECT_EQ(tovik_error_message(0, -52006, message), 0);
  EXPECT_EQ(std::string(message), catalogueDescription(-52006).substr(0, 255));

  std::memset(message, '\xAA', sizeof message);
  EXPECT_EQ(tovik_ErrorHandler(0, 0, message), 0);
  EXPECT_EQ(message[255], '\0');
  EXPECT_EQ(tovik_ErrorHandler(0, kInvalidSessionHandle, message), 0);
  EXPECT_EQ(std::string(message), catalogueDescription(kInvalidSessionHandle).substr(0, 255));
  EXPECT_EQ(message[255], '\0');
}

TEST_F(ErrorEntryPoints, YmGetErrorMessageHasItsOwnSizeProtocol) {
  const std::string full = catalogueDescription(kInvalidSessionHandle);
  const ViStatus needed = static_cast<ViStatus>(full.size() + 1);
  EXPECT_EQ(YM_tovik_GetErrorMessage(0, kInvalidSessionHandle, 0, nullptr), needed);

  char text[512];
  std::memset(text, '\xAA', sizeof text);
  EXPECT_EQ(YM_tovik_GetErrorMessage(0, kInvalidSessionHandle, 5, text), 0);
  EXPECT_EQ(std::string(text), full.substr(0, 4));
  EXPECT_EQ(text[5], '\xAA');

  std::memset(text, '\xAA', sizeof text);
  EXPECT_EQ(YM_tovik_GetErrorMessage(0, kInvalidSessionHandle, -1, text), 0);
  EXPECT_EQ(std::string(text), full);
  EXPECT_EQ(text[needed], '\xAA');
}

TEST_F(ErrorEntryPoints, HandleZeroIsNoSessionForThePlainFrames) {
  char message[256] = "";
  ViInt32 code = 0;
  EXPECT_EQ(tovik_ClearErrorInfo(0), kInvalidSessionHandle);
  EXPECT_EQ(tovik_error_query(0, &code, message), kInvalidSessionHandle);
  ViStatus pending = 0;
  takePendingError(&pending);
  EXPECT_EQ(pending, kInvalidSessionHandle);
}

TEST_F(ErrorEntryPoints, APluginThatCannotBeLoadedIsNamedWithTheLoadersMessage) {
  // No plugin library is on this program's path. The failed open's own
  // Language decides the language of its description.
  struct Case {
    const char* language;
    int column;
    const char* library;
    const char* loaderMessage;
  };
  // English last: the other tests read handle 0's descriptions in English.
  const Case cases[] = {
      {"de", 2, "Bibliothek", "Meldung des Laders"},
      {"ko", 4, "라이브러리", "로더 메시지"},
      {"en", 0, "Library", "Loader message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    ViSession vi = 0;
    const std::string options = std::string("Simulate=1,DriverSetup=Model:GE;Language:") + c.language;
    EXPECT_EQ(tovik_InitWithOptions("", VI_FALSE, VI_TRUE, options.c_str(), &vi), -52005);
    ViStatus pending = 0;
    const std::string description = takePendingError(&pending);
    EXPECT_EQ(pending, -52005);
    EXPECT_THAT(description,
                StartsWith(catalogueDescription(-52005, c.column) + "\n\n" + c.library +
                           ": libtovikpal.so\n" + c.loaderMessage +
                           ": libtovikpal.so: cannot open shared object file"));
    // Readable lines only: no report JSON, no source location.
    EXPECT_EQ(description.find('{'), std::string::npos) << description;
    EXPECT_EQ(description.find("dynload"), std::string::npos) << description;
  }
}

// The status code whose Japanese description is the longest in bytes.
const voerr::StatusCodeRecord& longestJapanese() {
  const voerr::StatusCodeRecord* longest = &voerr::kStatusCodeCatalogue[0];
  for (const voerr::StatusCodeRecord& record : voerr::kStatusCodeCatalogue) {
    if (std::strlen(record.description[3]) > std::strlen(longest->description[3])) {
      longest = &record;
    }
  }
  return *longest;
}

// Every cut of a description ends on a whole character: at every buffer
// size up to 300 bytes, the text handed back is valid UTF-8 and the start
// of the whole description, over the longest Japanese one.
TEST_F(ErrorEntryPoints, CutsEndOnAWholeCharacter) {
  ViSession vi = 0;
  // An opening call sets the language of handle 0 even when it fails.
  ASSERT_NE(tovik_InitWithOptions("", VI_FALSE, VI_FALSE, "DriverSetup=Language:jp", &vi), 0);
  const voerr::StatusCodeRecord& record = longestJapanese();
  SCOPED_TRACE(record.symbol);
  const std::string full = record.description[3];
  ASSERT_GT(full.size(), 100u);
  const auto expectWholeStart = [&](const std::string& text, size_t room) {
    EXPECT_TRUE(testing_support::isUtf8(text)) << text;
    EXPECT_EQ(full.compare(0, text.size(), text), 0) << text;
    EXPECT_LE(text.size() + 1, room);
    EXPECT_GT(text.size() + 4, std::min(full.size() + 1, room));  // no more than a character short
  };
  std::string buffer(512, '\xAA');
  for (ViInt32 size = 1; size <= 300; ++size) {
    SCOPED_TRACE(size);
    ASSERT_EQ(Ivi_SetErrorInfo(0, VI_TRUE, record.code, 0, nullptr), 0);
    ViStatus code = 0;
    ASSERT_EQ(tovik_GetError(0, &code, size, &buffer[0]), 0);
    EXPECT_EQ(code, record.code);
    expectWholeStart(buffer.c_str(), static_cast<size_t>(size));
    ASSERT_EQ(YM_tovik_GetErrorMessage(0, record.code, size, &buffer[0]), 0);
    // It describes into 256 bytes first.
    expectWholeStart(buffer.c_str(), std::min<size_t>(static_cast<size_t>(size), 256));
  }
  // The fixed 256-byte buffers.
  for (const auto& describe : {&tovik_error_message, &tovik_ErrorHandler}) {
    std::memset(&buffer[0], '\xAA', buffer.size());
    ASSERT_EQ(describe(0, record.code, &buffer[0]), 0);
    expectWholeStart(buffer.c_str(), 256);
  }
  // The size protocols still count the whole text.
  EXPECT_EQ(YM_tovik_GetErrorMessage(0, record.code, 0, nullptr),
            static_cast<ViStatus>(std::min<size_t>(full.size(), 255) + 1));
  ASSERT_EQ(Ivi_SetErrorInfo(0, VI_TRUE, record.code, 0, nullptr), 0);
  ViStatus code = 0;
  EXPECT_EQ(tovik_GetError(0, &code, 0, nullptr), static_cast<ViStatus>(full.size() + 1));
  ASSERT_NE(tovik_InitWithOptions("", VI_FALSE, VI_FALSE, "DriverSetup=Language:en", &vi), 0);
}

// The server-allocation exports record a failure on the handle they were
// given (their 32-bit argument); the resource-name helpers on handle 0.
// Nothing here can load the Remote plugin, so each of them fails.
TEST_F(ErrorEntryPoints, ServerHelpersRecordTheirErrorOnTheirHandle) {
  ViSession engineSession = 0;
  ASSERT_EQ(Ivi_SpecificDriverNew("tovik", "", &engineSession), 0);
  const ViSession other = engineSession;
  struct Case {
    const char* name;
    std::function<ViStatus()> call;
    bool onTheSession;
  };
  int marker = 0;
  const Case cases[] = {
      {"AllocateServer", [&] { return tovik_AllocateServer(&marker, static_cast<ViInt32>(other)); },
       true},
      {"FreeServer", [&] { return tovik_FreeServer(static_cast<ViInt32>(other)); }, true},
      {"RevokeControl", [&] { return tovik_RevokeControl(other, &marker); }, true},
      {"IsSessionInitialized", [&] { return tovik_IsSessionInitialized("NoSuchDevice", &marker, nullptr); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ivi_ClearErrorInfo(engineSession);
    const ViStatus status = c.call();
    ASSERT_LT(status, 0);
    ViInt32 onSession = 0;
    ASSERT_EQ(Ivi_GetAttributeViInt32(engineSession, nullptr, IVI_ATTR_PRIMARY_ERROR, 0, &onSession),
              0);
    EXPECT_EQ(onSession, c.onTheSession ? status : 0);
    ViStatus pending = 0;
    takePendingError(&pending);
    EXPECT_EQ(pending, status);  // the engine keeps the thread's copy too
  }
  Ivi_Dispose(engineSession);
}

TEST(ErrorEntryPointsThreads, EachThreadReadsItsOwnPendingError) {
  std::atomic<int> mismatches{0};
  auto worker = [&](bool nullBuffer) {
    for (int i = 0; i < 200; ++i) {
      const ViStatus expected = nullBuffer ? tovik_error_message(0, -52006, nullptr)
                                           : tovik_reset(0);
      ViStatus pending = 0;
      const std::string text = takePendingError(&pending);
      if (pending != expected || text.rfind(catalogueDescription(expected), 0) != 0) ++mismatches;
    }
  };
  std::thread first(worker, false);
  std::thread second(worker, true);
  first.join();
  second.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
