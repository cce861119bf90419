// The registration text as a table, built by the host for the plain form.
#pragma once

struct lua_State;

namespace voxlatorlua {

// Pushes the table that the "json" module's decode makes of `text` when the
// text is in the plain compact form, objects and strings only, with no white
// space and no escapes (the form of every registration this library makes):
// the same members, each object with one shared metatable {__jsontype =
// "object"}, built in the same order. Pushes nothing and returns false for
// any other text, which the scripts then decode themselves. Compiling and
// running that module costs a translation more than the rest of its set-up.
bool pushPlainRegistration(lua_State* L, const char* text);

}  // namespace voxlatorlua
