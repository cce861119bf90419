// The plain registration text decoded in C, as the "json" module decodes it.
#include "luatranslator/RegistrationInfo.h"

#include <lua.hpp>

#include <cstring>

namespace voxlatorlua {
namespace {

// Registrations nest two levels; deeper texts are left to the scripts.
constexpr int kDeepestObject = 16;

// The end of the plain string at `p`, or null.
const char* plainString(const char* p) {
  if (*p != '"') return nullptr;
  for (++p; *p != '"'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == '\\') return nullptr;  // the end of the text, a control or an escape
  }
  return p + 1;
}

// The end of the plain value (string or object) at `p`, or null.
const char* plainValue(const char* p, int depth) {
  if (*p == '"') return plainString(p);
  if (*p != '{' || depth == kDeepestObject) return nullptr;
  if (*++p == '}') return p + 1;
  for (;;) {
    p = plainString(p);
    if (!p || *p != ':') return nullptr;
    p = plainValue(p + 1, depth + 1);
    if (!p) return nullptr;
    if (*p == '}') return p + 1;
    if (*p++ != ',') return nullptr;
  }
}

// Pushes the plain value at `p` (checked already); returns its end. Each
// table starts empty and takes its members in the text's order, as the
// module's decoder builds it, so it iterates the same way.
const char* pushValue(lua_State* L, const char* p, int metatable) {
  if (*p == '"') {
    const char* end = std::strchr(p + 1, '"');
    lua_pushlstring(L, p + 1, static_cast<size_t>(end - p - 1));
    return end + 1;
  }
  luaL_checkstack(L, 3, "registration info nests too deep");
  lua_newtable(L);
  lua_pushvalue(L, metatable);
  lua_setmetatable(L, -2);
  for (++p; *p != '}';) {
    p = pushValue(L, p, metatable);      // the name
    p = pushValue(L, p + 1, metatable);  // after ':', the value
    lua_rawset(L, -3);
    if (*p == ',') ++p;
  }
  return p + 1;
}

}  // namespace

bool pushPlainRegistration(lua_State* L, const char* text) {
  const char* end = text && *text == '{' ? plainValue(text, 0) : nullptr;
  if (!end || *end != '\0') return false;
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "object");
  lua_setfield(L, -2, "__jsontype");
  pushValue(L, text, lua_gettop(L));
  lua_remove(L, -2);
  return true;
}

}  // namespace voxlatorlua
