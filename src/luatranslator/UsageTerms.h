// The usage-term modules ("commonTerms_<lng>"), served to every state from
// one immutable table per language.
#pragma once

#include <cstddef>
#include <string_view>

struct lua_State;

namespace voxlatorlua {

struct UsageTerm {
  std::string_view key;
  std::string_view text;
};

// The rows of one module, generated at build time from the module's text
// (tools/codegen/gen_lua_chunks.py): static data shared by every state and
// never written, so any number of threads read it without a lock.
struct UsageTermTable {
  const char* global;  // "usageTypes_<lng>"
  std::string_view encoding;
  const UsageTerm* rows;  // sorted by key, byte by byte
  std::size_t count;

  const UsageTerm* begin() const { return rows; }
  const UsageTerm* end() const { return rows + count; }
  // The row of `key`, or null.
  const UsageTerm* find(std::string_view key) const;
};

// The package.preload loader of a usage-term module; its one upvalue is the
// table (light userdata). Builds what the module's text builds: the global
// `global` = {encoding, getString, tprint}, where getString(usageType)
// answers from the table and tprint prints as vomxl_utilities.tprint (which
// it requires when first called), and returns it. Three members instead of
// hundreds of rows: the texts enter a state only when asked for.
int loadUsageTerms(lua_State* L);

}  // namespace voxlatorlua
