// Reads arbitrary bytes as a raw trace line, as tovik-trace does: a line
// that parses gives one readable line, and written raw again it reads back
// to the same readable line.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "RawTrace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<snoopr::Record> parsed = snoopr::parseRecord(text);
  if (!parsed) return 0;
  const snooprlog::Record record = snooprlog::recordOf(*parsed);
  for (bool placeholders : {false, true}) {
    const std::string readable = snooprlog::readableLine(record, placeholders);
    if (readable.empty() || readable.back() != '\n' || readable.find('\n') != readable.size() - 1) std::abort();
    const std::optional<std::string> again = snooprlog::readableOf(snooprlog::rawLine(record), placeholders);
    if (!again || *again != readable) std::abort();
  }
  return 0;
}
