// The script parser: a lexer of words, numbers and punctuation by lines,
// and a recursive descent over it whose depth the language bounds.
#include "Script.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace sim {
namespace script {

namespace {

// kBad marks a single byte that starts no token; kEnd is returned at the end of the text, and
// again on every later call.
enum class Kind { kWord, kNumber, kOpen, kClose, kComma, kNewline, kEnd, kBad };

struct Token {
  Kind kind = Kind::kEnd;
  size_t begin = 0;
  size_t end = 0;
  // Where the token starts, used for error positions.
  Position at;
  // Digits past kMaxCount stick at kMaxCount + 1, so count() still refuses the number however long
  // it is, and the value can never overflow.
  uint64_t number = 0;  // kNumber, saturated above kMaxCount
};

// Longer tokens are cut to this many bytes in messages and marked with "...".
constexpr size_t kShownLength = 32;  // of a token quoted in an error

bool wordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool wordPart(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

class Lexer {
 public:
  // Holds a reference to the text, so the text must outlive the lexer.
  explicit Lexer(const std::string& text) : text_(text) {}

  // Skips blanks and comments, then reads one token. Newlines are tokens of their own, because the
  // grammar is line based.
  Token next() {
    skipBlanks();
    Token token;
    token.begin = offset_;
    // The column is the byte offset from the start of the line, plus one.
    token.at = {line_, offset_ - lineStart_ + 1};
    if (offset_ >= text_.size()) {
      token.kind = Kind::kEnd;
      token.end = offset_;
      return token;
    }
    const char c = text_[offset_];
    if (c == '\n') {
      token.kind = Kind::kNewline;
      ++offset_;
      // The line count and the line start move only here, so comments and carriage returns never
      // change the line.
      ++line_;
      lineStart_ = offset_;
    } else if (wordStart(c)) {
      token.kind = Kind::kWord;
      while (offset_ < text_.size() && wordPart(text_[offset_])) ++offset_;
    } else if (digit(c)) {
      token.kind = Kind::kNumber;
      while (offset_ < text_.size() && digit(text_[offset_])) {
        token.number = token.number * 10 + static_cast<uint64_t>(text_[offset_] - '0');
        // For example, "99999999999" goes past 0x7FFFFFFF partway through and stays at 0x80000000.
        if (token.number > kMaxCount) token.number = uint64_t(kMaxCount) + 1;
        ++offset_;
      }
    } else {
      // Any other single byte is punctuation or kBad, and exactly one byte is consumed.
      token.kind = c == '(' ? Kind::kOpen : c == ')' ? Kind::kClose : c == ',' ? Kind::kComma : Kind::kBad;
      ++offset_;
    }
    token.end = offset_;
    return token;
  }

  std::string text(const Token& token) const { return text_.substr(token.begin, token.end - token.begin); }

  // A failure at `token`, which an error shows.
  ParseError failure(const Token& token, Problem problem, Expected what) const {
    // Starts with Found::kToken and an empty text; the switch below fills in what was actually
    // found.
    ParseError error{token.at, problem, what, Found::kToken, std::string(), std::string()};
    switch (token.kind) {
      case Kind::kNewline:
        error.found = Found::kEndOfLine;
        break;
      case Kind::kEnd:
        error.found = Found::kEndOfText;
        break;
      case Kind::kBad: {
        const unsigned char c = static_cast<unsigned char>(text_[token.begin]);
        static const char kHex[] = "0123456789ABCDEF";
        // A printable ASCII byte is shown quoted. Any other byte is shown as two hex digits, for
        // example byte 0xC3 as "C3".
        if (c >= 0x20 && c < 0x7F) {
          error.text = std::string("\"") + char(c) + "\"";
        } else {
          error.found = Found::kByte;
          error.text = {kHex[c >> 4], kHex[c & 15]};
        }
        break;
      }
      default: {
        // Words and numbers are ASCII: cutting one never splits a character.
        const size_t length = token.end - token.begin;
        error.text = "\"" + text_.substr(token.begin, std::min(length, kShownLength)) +
                     (length > kShownLength ? "...\"" : "\"");
      }
    }
    return error;
  }

  // Whether a word token is `keyword`, compared without regard to case.
  bool is(const Token& token, const char* keyword) const {
    if (token.kind != Kind::kWord) return false;
    size_t i = token.begin;
    for (; *keyword != '\0'; ++keyword, ++i) {
      if (i >= token.end || std::tolower(static_cast<unsigned char>(text_[i])) != *keyword) return false;
    }
    return i == token.end;
  }

  // The n of a word "<prefix>n" with n below `limit`, or -1.
  int numbered(const Token& token, const char* prefix, int limit) const {
    if (token.kind != Kind::kWord || token.end - token.begin < 2) return -1;
    const char last = text_[token.end - 1];
    if (!digit(last) || last - '0' >= limit) return -1;
    Token stem = token;
    stem.end -= 1;
    return is(stem, prefix) ? last - '0' : -1;
  }

 private:
  // Blanks, carriage returns and comments ('#' to the end of the line).
  void skipBlanks() {
    while (offset_ < text_.size()) {
      const char c = text_[offset_];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++offset_;
      } else if (c == '#') {
        while (offset_ < text_.size() && text_[offset_] != '\n') ++offset_;
      } else {
        break;
      }
    }
  }

  // Not owned.
  const std::string& text_;
  size_t offset_ = 0;
  size_t line_ = 1;
  size_t lineStart_ = 0;
};

// Thrown from deep in the descent and caught only by parse, which is how one fault ends all
// parsing.
struct Failure {
  ParseError error;
};

class Parser {
 public:
  explicit Parser(const std::string& text) : lexer_(text) {}

  // Reads scripts until the end of the text. An empty or blank-only text is refused with
  // kEmptyText, and two scripts with one name with kDuplicateName.
  void parseAll(std::vector<Script>& scripts) {
    std::set<std::string> names;
    Token token = skipNewlines();
    if (token.kind == Kind::kEnd) fail(token, Problem::kEmptyText, Expected::kScript);
    while (token.kind != Kind::kEnd) {
      if (!lexer_.is(token, "script")) expected(token, Expected::kScript);
      Script script;
      script.at = token.at;
      const Token name = lexer_.next();
      script.name = nameOf(name);
      // Set before the duplicate check, so a duplicate's error names that script.
      current_ = script.name;
      if (!names.insert(script.name).second)
        fail(name, Problem::kDuplicateName);
      endOfLine(Expected::kEndOfLine);
      script.blocks.emplace_back();
      // Block 0 is the script's own; `owner` is the script's position, so kNoSamples points at the
      // "script" line.
      parseBlock(script, 0, 0, script.at);
      scripts.push_back(std::move(script));
      // Cleared so a fault between scripts carries no script name.
      current_.clear();
      token = skipNewlines();
    }
  }

 private:
  [[noreturn]] void fail(const Token& token, Problem problem, Expected what = Expected::kNone) {
    ParseError error = lexer_.failure(token, problem, what);
    error.script = current_;
    throw Failure{std::move(error)};
  }
  // A failure that no token shows, at `at`.
  [[noreturn]] void fail(Position at, Problem problem) {
    throw Failure{ParseError{at, problem, Expected::kNone, Found::kToken, std::string(), current_}};
  }
  [[noreturn]] void expected(const Token& token, Expected what) {
    // A stray byte is reported as kBadCharacter rather than as the wrong token.
    fail(token, token.kind == Kind::kBad ? Problem::kBadCharacter : Problem::kExpected, what);
  }

  Token skipNewlines() {
    Token token = lexer_.next();
    while (token.kind == Kind::kNewline) token = lexer_.next();
    return token;
  }

  void endOfLine(Expected what) {
    const Token token = lexer_.next();
    // The end of the text also ends a line, so the last line needs no '\n'.
    if (token.kind != Kind::kNewline && token.kind != Kind::kEnd) expected(token, what);
  }

  std::string nameOf(const Token& token) {
    if (token.kind != Kind::kWord) expected(token, Expected::kName);
    // The name limit is counted in bytes.
    if (token.end - token.begin > kMaxNameLength) fail(token, Problem::kNameTooLong);
    return lexer_.text(token);
  }

  uint32_t count(const Token& token, uint32_t min) {
    // Repeat and wait counts pass min 1, so 0 is refused; marker offsets pass 0.
    if (token.number < min || token.number > kMaxCount)
      fail(token, Problem::kCountRange);
    return static_cast<uint32_t>(token.number);
  }

  int trigger() {
    const Token token = lexer_.next();
    const int number = lexer_.numbered(token, "scripttrigger", kTriggers);
    if (number < 0) expected(token, Expected::kTrigger);
    return number;
  }

  // Markers after a generated waveform's name, up to the end of the line.
  void markers(Statement& statement) {
    // Reads markers until the end of the line. Each is "markerN(" followed by comma-separated
    // offsets and ")", and every offset keeps its position for later checks against the waveform's
    // size.
    for (Token token = lexer_.next(); token.kind != Kind::kNewline && token.kind != Kind::kEnd;
         token = lexer_.next()) {
      Marker marker;
      marker.number = lexer_.numbered(token, "marker", kMarkers);
      if (marker.number < 0) expected(token, Expected::kMarkerOrEnd);
      const Token opening = lexer_.next();
      if (opening.kind != Kind::kOpen) expected(opening, Expected::kOpening);
      Token separator;
      do {
        const Token offset = lexer_.next();
        if (offset.kind != Kind::kNumber) expected(offset, Expected::kOffset);
        marker.offsets.push_back(count(offset, 0));
        marker.positions.push_back(offset.at);
        separator = lexer_.next();
      } while (separator.kind == Kind::kComma);
      if (separator.kind != Kind::kClose) expected(separator, Expected::kCommaOrClose);
      statement.markers.push_back(std::move(marker));
    }
  }

  // The statements of script.blocks[block] up to its "end"; `owner` is
  // where the script or repeat that holds them starts.
  void parseBlock(Script& script, size_t block, int depth, Position owner) {
    // Block 0 is a script's body; any other block is a repeat's body.
    const bool inRepeat = block != 0;
    // Set only by generate, by repeat, and by a numeric wait; "wait until" and "clear" output no
    // samples.
    bool outputs = false;
    while (true) {
      const Token token = skipNewlines();
      if (token.kind == Kind::kEnd) expected(token, inRepeat ? Expected::kEndRepeat : Expected::kEndScript);
      Statement statement;
      statement.at = token.at;
      if (lexer_.is(token, "end")) {
        const Token what = lexer_.next();
        if (!lexer_.is(what, inRepeat ? "repeat" : "script"))
          expected(what, inRepeat ? Expected::kEndRepeat : Expected::kEndScript);
        endOfLine(Expected::kEndOfLine);
        // The fault is placed at the owner's keyword, not at "end".
        if (!outputs) fail(owner, Problem::kNoSamples);
        return;
      }
      if (lexer_.is(token, "generate")) {
        statement.op = Op::kGenerate;
        const Token name = lexer_.next();
        statement.name = nameOf(name);
        statement.nameAt = name.at;
        markers(statement);
        outputs = true;
      } else if (lexer_.is(token, "repeat")) {
        statement.op = Op::kRepeat;
        const Token kind = lexer_.next();
        if (kind.kind == Kind::kNumber) {
          statement.count = count(kind, 1);
          statement.countAt = kind.at;
        } else if (lexer_.is(kind, "forever")) {
          statement.repeat = RepeatKind::kForever;
        } else if (lexer_.is(kind, "until")) {
          statement.repeat = RepeatKind::kUntil;
          statement.trigger = trigger();
        } else {
          expected(kind, Expected::kRepeatKind);
        }
        endOfLine(Expected::kEndOfLine);
        // Checked before recursing, so the call depth stays at kMaxDepth + 1 or less whatever the
        // text holds.
        if (depth + 1 > kMaxDepth) fail(token.at, Problem::kTooDeep);
        // The body's index is taken before emplace_back, so it names the new block. Blocks are
        // reached by index because a nested emplace_back can reallocate the vector.
        statement.body = script.blocks.size();
        script.blocks.emplace_back();
        parseBlock(script, statement.body, depth + 1, token.at);
        // A repeat outputs, because its own body was already required to output.
        outputs = true;
      } else if (lexer_.is(token, "wait")) {
        const Token kind = lexer_.next();
        if (kind.kind == Kind::kNumber) {
          statement.op = Op::kWaitSamples;
          statement.count = count(kind, 1);
          statement.countAt = kind.at;
          outputs = true;
        } else if (lexer_.is(kind, "until")) {
          statement.op = Op::kWaitTrigger;
          statement.trigger = trigger();
        } else {
          expected(kind, Expected::kWaitKind);
        }
        endOfLine(Expected::kEndOfLine);
      } else if (lexer_.is(token, "clear")) {
        statement.op = Op::kClear;
        statement.trigger = trigger();
        endOfLine(Expected::kEndOfLine);
      } else {
        expected(token, Expected::kStatement);
      }
      // Done after any nested block has been parsed, through the index, which is still valid after
      // the vector grows.
      script.blocks[block].statements.push_back(std::move(statement));
    }
  }

  Lexer lexer_;
  // Copied into every error this parser raises.
  std::string current_;  // the name of the script being parsed
};

}  // namespace

bool parse(const std::string& text, std::vector<Script>& scripts, ParseError& error) {
  std::vector<Script> parsed;
  try {
    // Throws Failure at the first fault.
    Parser(text).parseAll(parsed);
  } catch (const Failure& failure) {
    error = failure.error;
    return false;
  }
  // scripts is replaced only on success; after a failure it is left as it was.
  scripts = std::move(parsed);
  return true;
}

// Uses the same rule as the lexer's words, so a name passing this check reads back as one word
// token.
bool isName(const std::string& text) {
  if (text.empty() || !wordStart(text[0])) return false;
  for (char c : text)
    if (!wordPart(c)) return false;
  return true;
}

}  // namespace script
}  // namespace sim
