// The relocatable installation directories, consulted once at library load.
#include "directories/RelocatableDirectories.h"

#include <dlfcn.h>

#include <cstdlib>
#include <iterator>
#include <new>

#include "dynlib/DynamicLibrary.h"
#include "platform/Immortal.h"
#include "status/Raise.h"
#include "vorelocations.h"

namespace vosysq {

namespace {

// Resolved by name: the library is optional.
using GetRelocatedDir = decltype(&::get_relocated_dir);

// Each directory is fetched into a zeroed buffer of this size. Its last byte is forced to zero, so
// a relocated path keeps at most 254 characters.
constexpr int32_t kRelocatedSize = 255;

struct Default {
  const char* name;
  const char* value;
};

constexpr Default kDefaults[] = {
    {"prefixdir", "/usr"},
    {"execprefixdir", "/usr"},
    {"bindir", "/usr/bin"},
    {"sbindir", "/usr/sbin"},
    {"libdir", "/usr/lib"},
    {"lib32dir", "/usr/lib"},
    {"lib64dir", "/usr/lib64"},
    {"nativelibdir", "/usr/lib64"},
    {"multiarchlibdir", "/usr/lib/x86_64-linux-gnu"},
    {"libexecdir", "/usr/libexec"},
    {"sharedstatedir", "/var/lib"},
    {"datarootdir", "/usr/share"},
    {"datadir", "/usr/share"},
    {"sysconfdir", "/etc"},
    {"localstatedir", "/var"},
    {"runstatedir", "/var/run"},
    {"includedir", "/usr/include"},
    {"docdir", "/usr/share/doc"},
    {"initddir", "/etc/init.d"},
};

void memoryFull(voerr::Status& status) {
  TOVIK_RAISE_PLAIN(voerr::codes::kMemoryFull).into(status);
}

}  // namespace

RelocatableDirectories::RelocatableDirectories(const char* relocationLibrary) {
  try {
    entries_.reserve(std::size(kDefaults));
    // Both value fields of every entry start as the table's value; only `current` is replaced by
    // relocation.
    for (const Default& row : kDefaults) entries_.push_back({row.name, row.value, row.value});
  } catch (const std::bad_alloc&) {
    // Running out of memory here records the failure in the construction status and skips
    // relocation entirely.
    memoryFull(construction_);
    return;
  }

  // A missing library or symbol is no error: the defaults stand.
  voerr::Status lookup;
  // The load and the symbol lookup report into one local status. A failure in either leaves the
  // defaults in place and never reaches construction_.
  void* library = vodynlib_load(relocationLibrary, RTLD_NOW | RTLD_GLOBAL, lookup);
  auto relocate = reinterpret_cast<GetRelocatedDir>(
      vodynlib_getSymbol(library, "get_relocated_dir", lookup));
  if (lookup.isError()) {
    vodynlib_unload(library);
    return;
  }
  for (Entry& entry : entries_) {
    char* buffer = static_cast<char*>(std::calloc(kRelocatedSize, 1));
    if (!buffer) {
      memoryFull(construction_);
      break;
    }
    const int32_t result = relocate(entry.name, buffer, kRelocatedSize);
    // A positive result replaces the entry's value and zero keeps the default. A negative result
    // records kResourceNotFound and stops, so the remaining entries keep their defaults.
    if (result > 0) {
      buffer[kRelocatedSize - 1] = '\0';
      try {
        entry.current = buffer;
      } catch (const std::bad_alloc&) {
        memoryFull(construction_);
      }
    }
    std::free(buffer);
    if (result < 0) {
      TOVIK_RAISE_PLAIN(voerr::codes::kResourceNotFound).into(construction_);
      break;
    }
    // A failed allocation while assigning also stops the loop.
    if (construction_.isError()) break;
  }
  vodynlib_unload(library);
}

void RelocatableDirectories::currentValue(std::string_view name, vohtl::BasicString& output,
                                          voerr::Status& status) const {
  if (status.isError()) return;
  for (const Entry& entry : entries_) {
    if (name == entry.name) {
      output.assign(entry.current.c_str(), entry.current.size(), status);
      return;
    }
  }
  // An unknown name leaves output untouched and merges kOsFault into the caller's status.
  voerr::Status unknown;
  unknown.setCode(voerr::codes::kOsFault.code);
  status.mergeMove(unknown);
}

const RelocatableDirectoriesInterface& relocatableDirectories(voerr::Status& status) {
  // Never destroyed: a translation may still expand a path while the
  // process exits.
  static voapal::Immortal<const RelocatableDirectories> table(kRelocationLibrary);
  // Each caller gets the construction error merged into its own status, every time. The table is
  // still returned, holding whatever entries were set.
  status.mergeCopy(table->constructionStatus());
  return *table;
}

void relocatedDirectory(std::string_view name, vohtl::BasicString& output,
                        voerr::Status& status) {
  if (status.isError()) return;
  const RelocatableDirectoriesInterface& table = relocatableDirectories(status);
  table.currentValue(name, output, status);
}

namespace {

// Loading the library builds the table, so the relocation library is asked
// once, before any thread of the caller runs.
const bool kBuiltAtLoad = [] {
  voerr::Status discarded;
  // The status is dropped at load; the construction error reappears on every later lookup.
  relocatableDirectories(discarded);
  return true;
}();

}  // namespace

}  // namespace vosysq
