// Usage-term modules answered from the build's immutable tables.
#include "luatranslator/UsageTerms.h"

#include <lua.hpp>

#include <algorithm>

namespace voxlatorlua {
namespace {

const UsageTermTable& tableOf(lua_State* L) {
  return *static_cast<const UsageTermTable*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// getString(usageType): the text, or nil for anything that is no key (as
// indexing the module's table of texts would answer).
int getString(lua_State* L) {
  const UsageTerm* row = nullptr;
  if (lua_type(L, 1) == LUA_TSTRING) {
    size_t length = 0;
    const char* key = lua_tolstring(L, 1, &length);
    row = tableOf(L).find({key, length});
  }
  if (row) {
    lua_pushlstring(L, row->text.data(), row->text.size());
  } else {
    lua_pushnil(L);
  }
  return 1;
}

// tprint(...): vomxl_utilities.tprint, required when first printed with;
// a rendering never prints, so it never loads the language names for it.
int tprint(lua_State* L) {
  lua_getglobal(L, "require");
  lua_pushliteral(L, "vomxl_utilities");
  lua_call(L, 1, 0);
  lua_getglobal(L, "vomxl_utilities");
  lua_getfield(L, -1, "tprint");
  lua_insert(L, 1);
  lua_pop(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

}  // namespace

const UsageTerm* UsageTermTable::find(std::string_view key) const {
  const UsageTerm* row = std::lower_bound(
      begin(), end(), key, [](const UsageTerm& term, std::string_view wanted) { return term.key < wanted; });
  return row != end() && row->key == key ? row : nullptr;
}

// In the module's order: the global first, then getString, then the printer.
int loadUsageTerms(lua_State* L) {
  const UsageTermTable& table = tableOf(L);
  lua_createtable(L, 0, 3);
  lua_pushlstring(L, table.encoding.data(), table.encoding.size());
  lua_setfield(L, -2, "encoding");
  lua_pushvalue(L, -1);
  lua_setglobal(L, table.global);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushcclosure(L, getString, 1);
  lua_setfield(L, -2, "getString");
  lua_pushcfunction(L, tprint);
  lua_setfield(L, -2, "tprint");
  return 1;
}

}  // namespace voxlatorlua
