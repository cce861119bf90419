// The two remote-debug entries the library asks of the device a resource
// names: the sessions a tovik-server holds for it, and whether it holds
// one. A simulated device has no server sessions of its own, so the
// simulator passes both calls, arguments untouched, to the Remote plugin
// family, which answers them against the server; its failures are recorded
// by the family itself.
//
// The family is loaded by its file name, through the loader's path first,
// then from where the build and the install put it beside the simulator:
// the install's lib/tovik/remote next to lib/tovik/simulator, the build
// tree's plugins/ next to simulator/. It stays loaded for the process.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <iterator>
#include <string>
#include <string_view>

#include "Arguments.h"
#include "SimulatorEntries.h"
#include "tovik/tovik_status.h"

namespace sim {

namespace {

struct PluginFamily {
  std::string_view key;
  const char* file;
  const char* prefix;
};

// The factory's own table of families, so that the file and the prefix are
// the ones the library would load.
constexpr PluginFamily kFamilies[] = {
#define TOVIK_PLUGIN_FAMILY(key, value, file, prefix, ymber) {#key, file, prefix},
#include "../tables/plugin_families.def"
#undef TOVIK_PLUGIN_FAMILY
};

constexpr size_t remoteRow() {
  size_t row = 0;
  while (row < std::size(kFamilies) && kFamilies[row].key != "Remote") ++row;
  return row;
}
static_assert(remoteRow() < std::size(kFamilies), "tables/plugin_families.def has no Remote family");

const PluginFamily& remoteFamily() { return kFamilies[remoteRow()]; }

// The folders beside the simulator's own that may hold the family.
constexpr const char* kBesideFolders[] = {"remote", "plugins"};

std::string ownFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ownFolder), &info) == 0 || info.dli_fname == nullptr) return "";
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Never closed: calls may be in flight while the process exits. Threads
// that load it at once get the same handle from the loader.
std::atomic<void*> gRemoteFamily{nullptr};

// The loaded family, or null with what the loader said and where it looked.
void* loadRemoteFamily(std::string& reason, std::string& places) {
  if (void* loaded = gRemoteFamily.load()) return loaded;
  const char* file = remoteFamily().file;
  void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* said = dlerror();
    reason = said != nullptr ? said : file;
    const std::string folder = ownFolder();
    for (const char* beside : kBesideFolders) {
      if (folder.empty()) break;
      const std::string path = folder + "/../" + beside + "/" + file;
      places += (places.empty() ? "" : ", ") + quote(path);
      if (access(path.c_str(), F_OK) != 0) continue;
      handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle != nullptr) break;
      // A file that is there but does not load says more than the search.
      said = dlerror();
      if (said != nullptr) reason = said;
    }
  }
  if (handle != nullptr) gRemoteFamily.store(handle);
  return handle;
}

// The family's entry `name`; fails with TOVIK_ERROR_NO_PLUGIN_INSTALLED
// when the family cannot be loaded or lacks it.
template <typename Entry>
Entry remoteEntry(const char* name) {
  std::string reason;
  std::string places;
  const PluginFamily& family = remoteFamily();
  void* handle = loadRemoteFamily(reason, places);
  if (handle != nullptr) {
    const std::string symbol = std::string(family.prefix) + name;
    if (void* entry = dlsym(handle, symbol.c_str())) return reinterpret_cast<Entry>(entry);
    raise(TOVIK_ERROR_NO_PLUGIN_INSTALLED, msg::remoteEntryMissing(family.file, symbol));
  }
  raise(TOVIK_ERROR_NO_PLUGIN_INSTALLED, msg::remoteFamilyMissing(family.file, places, reason));
}

}  // namespace

namespace entry {

ViStatus GetOpenSessionsInformation(ViConstString resourceName, ViAddr arg1, ViAddr arg2, ViAddr arg3) {
  using Entry = ViStatus (*)(ViConstString, ViAddr, ViAddr, ViAddr);
  return remoteEntry<Entry>("GetOpenSessionsInformation")(resourceName, arg1, arg2, arg3);
}

ViStatus IsSessionInitialized(ViConstString resourceName, ViAddr arg1, ViAddr arg2) {
  using Entry = ViStatus (*)(ViConstString, ViAddr, ViAddr);
  return remoteEntry<Entry>("IsSessionInitialized")(resourceName, arg1, arg2);
}

}  // namespace entry
}  // namespace sim
