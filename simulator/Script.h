// The simulated generator's script language: the parsed form of a script
// and its parser. simulator/README.md ("Scripts") gives the grammar.
//
// The parser stands alone (no session, no engine) so that the fuzz target
// can exercise it directly; what depends on the session (do the waveforms
// exist, are the loop counts within the model) is checked by the caller
// against the positions kept in each statement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {
namespace script {

constexpr int kTriggers = 4;   // scriptTrigger0 ... scriptTrigger3
constexpr int kMarkers = 4;    // marker0 ... marker3
constexpr int kMaxDepth = 16;  // repeats inside repeats
constexpr size_t kMaxNameLength = 255;
constexpr uint32_t kMaxCount = 0x7FFFFFFF;  // a repeat count or a wait, before the model's own limit

// A place in the script's text: 1-based line, and column in characters.
struct Position {
  size_t line = 0;
  size_t column = 0;
};

struct Marker {
  int number;
  std::vector<uint32_t> offsets;  // samples into the waveform
  std::vector<Position> positions;
};

enum class Op { kGenerate, kRepeat, kWaitSamples, kWaitTrigger, kClear };
enum class RepeatKind { kCount, kForever, kUntil };

struct Statement {
  Op op;
  Position at;         // the keyword
  std::string name;    // kGenerate: the waveform
  Position nameAt;     // kGenerate: the waveform's name
  std::vector<Marker> markers;
  RepeatKind repeat = RepeatKind::kCount;
  uint32_t count = 0;  // kRepeat with kCount, kWaitSamples
  Position countAt;
  int trigger = 0;     // kWaitTrigger, kClear, kRepeat with kUntil
  size_t body = 0;     // kRepeat: the block of its statements
};

struct Block {
  std::vector<Statement> statements;
};

struct Script {
  std::string name;
  Position at;
  std::vector<Block> blocks;  // blocks[0] is the script's own
};

// What is wrong at a place of the text.
enum class Problem {
  kBadCharacter,    // a character no token starts with
  kExpected,        // `expected` was due, `found` came
  kCountRange,      // a count of 0 or above kMaxCount
  kTooDeep,         // repeats nested deeper than kMaxDepth
  kNameTooLong,     // a name of more than kMaxNameLength characters
  kDuplicateName,   // two scripts of one text with one name
  kNoSamples,       // a script or a repeat that outputs nothing
  kEmptyText,       // no script at all
};

// What the parser expected where it failed.
enum class Expected {
  kNone,
  kScript,       // "script"
  kName,         // a name
  kStatement,    // generate, repeat, wait, clear or end
  kRepeatKind,   // a count, "forever" or "until"
  kWaitKind,     // a number of samples or "until"
  kTrigger,      // scriptTrigger0 ... scriptTrigger3
  kEndOfLine,    // the end of the line
  kMarkerOrEnd,  // marker0 ... marker3 or the end of the line
  kEndScript,    // "end script"
  kEndRepeat,    // "end repeat"
  kOpening,      // "(" after a marker
  kOffset,       // a sample offset
  kCommaOrClose, // "," or ")"
};

// What stood where the parser failed.
enum class Found { kToken, kEndOfLine, kEndOfText, kByte };

struct ParseError {
  Position at;
  Problem problem = Problem::kExpected;
  Expected expected = Expected::kNone;
  Found found = Found::kToken;
  // kToken: the token quoted (cut to 32 characters); kByte: its two hex digits.
  std::string text;
  // The script the fault lies in; empty before a script has its name
  // (between scripts, or at the name itself).
  std::string script;
};

// Parses every script of `text` into `scripts` (in order); false with
// `error` at the first fault. Runs in time linear in the text.
bool parse(const std::string& text, std::vector<Script>& scripts, ParseError& error);

// A name of the language: a letter or '_', then letters, digits and '_'.
bool isName(const std::string& text);

}  // namespace script
}  // namespace sim
