// What a translation's fresh interpreter costs before any script runs: a new
// lua_State with the standard libraries (the floor), then the same with the
// embedded modules in package.preload, compiled at once from source text
// and from bytecode, and as the host stores them, compiled when required.
// Then two pieces of a translation's set-up in such a state, each the way
// the host does it and the way it was done before:
//   a usage-term module required and asked for a term: served from the
//     build's table, or compiled from the module's text (as bytecode);
//   the registration text decoded for the set-up: by the host, or by the
//     embedded JSON module, compiled for it.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "luatranslator/EmbeddedChunks.h"
#include "luatranslator/Preload.h"
#include "luatranslator/RegistrationInfo.h"

namespace {

lua_State* freshState() {
  lua_State* L = luaL_newstate();
  if (L == nullptr) {
    std::abort();
  }
  luaL_openlibs(L);
  return L;
}

void BM_FreshStateOnly(benchmark::State& state) {
  for (auto _ : state) {
    lua_State* L = freshState();
    benchmark::DoNotOptimize(L);
    lua_close(L);
  }
}
BENCHMARK(BM_FreshStateOnly);

void BM_FreshStateWithChunks(benchmark::State& state, voxlatorlua::EmbeddedChunks (*variant)(),
                             bool whenRequired) {
  std::vector<voxlatorlua::EmbeddedChunk> chunks(variant().begin(), variant().end());
  std::size_t bytes = 0;
  for (voxlatorlua::EmbeddedChunk& chunk : chunks) {
    bytes += chunk.size;
    chunk.checkedByBuild = whenRequired;
  }
  for (auto _ : state) {
    lua_State* L = freshState();
    if (voxlatorlua::preloadChunks(L, {chunks.data(), chunks.size()}) != 0) {
      std::abort();
    }
    benchmark::DoNotOptimize(L);
    lua_close(L);
  }
  state.counters["embedded_bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(BM_FreshStateWithChunks, source, voxlatorlua::sourceChunks, false);
BENCHMARK_CAPTURE(BM_FreshStateWithChunks, bytecode, voxlatorlua::bytecodeChunks, false);
BENCHMARK_CAPTURE(BM_FreshStateWithChunks, when_required, voxlatorlua::bytecodeChunks, true);

// A fresh state with the embedded modules as the host stores them.
lua_State* preparedState() {
  lua_State* L = freshState();
  if (voxlatorlua::preloadChunks(L, voxlatorlua::embeddedChunks()) != 0) std::abort();
  return L;
}

void call(lua_State* L, const char* code) {
  if (luaL_dostring(L, code) != 0) std::abort();
}

int writeDump(lua_State*, const void* data, size_t size, void* out) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  return 0;
}

// The English usage terms' module text as bytecode, compiled once.
std::string englishTermsBytecode() {
  std::ifstream file(MODULES_DIR "/commonTerms_eng.lua", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const std::string source = text.str();
  lua_State* L = luaL_newstate();
  if (luaL_loadbuffer(L, source.data(), source.size(), "commonTerms_eng.lua") != 0) std::abort();
  std::string bytecode;
  lua_dump(L, writeDump, &bytecode);
  lua_close(L);
  return bytecode;
}

void BM_UsageTerms(benchmark::State& state, bool fromTable) {
  const std::string bytecode = fromTable ? std::string() : englishTermsBytecode();
  for (auto _ : state) {
    lua_State* L = preparedState();
    if (!fromTable) {
      lua_getglobal(L, "package");
      lua_getfield(L, -1, "preload");
      if (luaL_loadbuffer(L, bytecode.data(), bytecode.size(), "commonTerms_eng.lua") != 0) {
        std::abort();
      }
      lua_setfield(L, -2, "commonTerms_eng");
      lua_pop(L, 2);
    }
    call(L, "assert(require('commonTerms_eng').getString('kSidlRepeatedTag'))");
    lua_close(L);
  }
}
BENCHMARK_CAPTURE(BM_UsageTerms, table, true);
BENCHMARK_CAPTURE(BM_UsageTerms, before_module_text, false);

const char kRegistration[] =
    R"({"voxlatorlua_xlator":"mxlator","voxlatorlua_settings":{"driverName":"tovik",)"
    R"("voSharedErrorsDir":"$_voShared32Dir/errors","MIErrorsDir":"$_voShared32Dir/mierrors"}})";

void BM_RegistrationDecode(benchmark::State& state, bool byHost) {
  for (auto _ : state) {
    lua_State* L = preparedState();
    if (byHost) {
      if (!voxlatorlua::pushPlainRegistration(L, kRegistration)) std::abort();
    } else {
      lua_getglobal(L, "require");
      lua_pushliteral(L, "json");
      lua_call(L, 1, 1);
      lua_getfield(L, -1, "decode");
      lua_pushstring(L, kRegistration);
      lua_call(L, 1, 1);
    }
    if (!lua_istable(L, -1)) std::abort();
    lua_close(L);
  }
}
BENCHMARK_CAPTURE(BM_RegistrationDecode, host, true);
BENCHMARK_CAPTURE(BM_RegistrationDecode, before_json_module, false);

}  // namespace

BENCHMARK_MAIN();
