// Translation sessions: the translator cache, the registered translators and
// the optional external translator manager.
#include "translator/Session.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "dynlib/DynamicLibrary.h"
#include "reportjson/ReportJson.h"
#include "status/Raise.h"
#include "status/ReportObject.h"
#include "translator/Registration.h"

namespace voxlator {

namespace {

// Capacity of the first cache array; each later growth doubles it, so the array holds 4, then 8,
// then 16 entries.
constexpr size_t kInitialCacheCapacity = 4;

// Raises `constant` at `site`, and only when the status takes that raise attaches a
// "voxlator_debug" report holding the debug text plus one named value, such as the translator name
// or the report JSON that could not be used.
void raiseDebug(voerr::Status& status, const voerr::StatusConstant& constant,
                const voerr::RaiseSite& site, const char* debug, const char* name,
                std::string_view value) {
  if (status.raise(constant.code, site)) {
    voerr::ReportObject(status, "voxlator_debug").add("debug", debug).add(name, value);
  }
}

}  // namespace

// Realloc-style allocator: size 0 frees `pointer` and returns null whatever the status. With no
// status it is a plain realloc. A status already in error allocates nothing and leaves `pointer`
// untouched. Otherwise a failed realloc raises memory-full with a debug report and returns null,
// while the original block stays valid and stays with the caller.
void* allocate(void* pointer, size_t size, void* /*allocData*/, voerr::Status* status) {
  if (size == 0) {
    std::free(pointer);
    return nullptr;
  }
  if (!status) return std::realloc(pointer, size);
  if (status->isError()) return nullptr;
  void* memory = std::realloc(pointer, size);
  if (!memory && status->raise(voerr::codes::kMemoryFull.code,
                               TOVIK_SITE(voerr::codes::kMemoryFull.text))) {
    voerr::ReportObject(*status, "voxlator_debug").add("debug", "realloc failed");
  }
  return memory;
}

// A local translator frees itself through its own destroy member; a null translator, or one
// without destroy, is left as it is.
void DestroyLocalXlator::release(Xlator* translator) {
  if (translator && translator->destroy) translator->destroy(translator);
}

// An exported translator goes back to the external manager that made it, through the session's
// destroyXlator_; once unloadExternalManager has cleared that pointer, nothing is released.
void DestroyExportedXlator::release(Xlator* translator) {
  if (session_.destroyXlator_) session_.destroyXlator_(session_.externalSession_, translator);
}

// An already failed status gives null without allocating. The Session is built with placement new
// in malloc memory, so it must be ended with destroy, never delete.
Session* Session::create(voerr::Status& status) {
  if (status.isError()) return nullptr;
  // malloc, as every allocation of this layer: a failure is a status.
  void* memory = std::malloc(sizeof(Session));
  Session* session = memory ? new (memory) Session : nullptr;
  if (!session && status.raise(voerr::codes::kMemoryFull.code,
                               TOVIK_SITE(voerr::codes::kMemoryFull.text))) {
    voerr::ReportObject(status, "voxlator_debug").add("debug", "failed to allocate Session memory");
  }
  return session;
}

// Pairs with create: the destructor runs explicitly and the block goes back to free, matching the
// malloc in create.
void Session::destroy(Session* session) {
  if (!session) return;
  session->~Session();
  std::free(session);
}

// Cached translators are released before the external manager is unloaded, because exported ones
// are destroyed through the manager's destroyXlator. Names are destroyed by hand because cache_ is
// raw malloc memory holding placement-new entries.
Session::~Session() {
  for (size_t i = 0; i < cached_; ++i) {
    cache_[i].deleter->release(cache_[i].translator);
    cache_[i].name.~BasicString();
  }
  std::free(cache_);
  unloadExternalManager();
}

// Appends an entry, growing the array when it is full. On false the status is set and the
// translator still belongs to the caller, which getTranslator then releases. The name is copied,
// so the entry does not depend on the caller's view.
bool Session::cache(std::string_view name, Xlator* translator, DestroyXlator* deleter,
                    voerr::Status& status) {
  // The empty start (0 of 0) also counts as full, so the first entry allocates 4 slots and the
  // fifth grows the array to 8.
  if (cached_ == cacheCapacity_) {
    const size_t capacity = cacheCapacity_ ? cacheCapacity_ * 2 : kInitialCacheCapacity;
    // A fresh malloc rather than realloc, because entries hold BasicString objects that are moved
    // into the new slots and then destroyed in the old ones; on failure the old array is still
    // intact.
    auto* grown = static_cast<CacheEntry*>(std::malloc(capacity * sizeof(CacheEntry)));
    if (!grown) {
      TOVIK_RAISE_PLAIN(voerr::codes::kMemoryFull).into(status);
      return false;
    }
    for (size_t i = 0; i < cached_; ++i) {
      new (&grown[i]) CacheEntry{std::move(cache_[i].name), cache_[i].translator,
                                 cache_[i].deleter};
      cache_[i].name.~BasicString();
    }
    std::free(cache_);
    cache_ = grown;
    cacheCapacity_ = capacity;
  }
  // The name is copied before a slot is taken, so a failed copy leaves cached_ unchanged.
  vohtl::BasicString copy;
  if (!copy.assign(name, status)) return false;
  new (&cache_[cached_++]) CacheEntry{std::move(copy), translator, deleter};
  return true;
}

// Lookup order is the cache by exact name, then the registration list, then the external manager.
// Each translator created is cached with the deleter that matches its origin, so later calls for
// the same name return the same pointer.
Xlator* Session::getTranslator(std::string_view name, voerr::Status& status) {
  if (status.isError()) return nullptr;
  for (size_t i = 0; i < cached_; ++i) {
    if (cache_[i].name.view() == name && cache_[i].translator) return cache_[i].translator;
  }

  vohtl::BasicString key;  // registrations compare zero-terminated names
  if (!key.assign(name, status)) return nullptr;
  // A registered name always wins; the external manager is consulted only when no registration
  // matches.
  if (const XlatorRegistration* registration = XlatorRegistration::find(key.c_str())) {
    Xlator* translator = registration->create(status);
    if (!translator) return nullptr;
    // If the entry cannot be stored, the new translator is released at once, and the status
    // carries the caching error.
    if (!cache(name, translator, &localDeleter_, status)) {
      localDeleter_.release(translator);
      return nullptr;
    }
    return translator;
  }

  // The manager is loaded lazily, on the first unregistered name. A failed load is kept in
  // loadStatus_, so later calls do not retry and each gets a copy of that error merged into its
  // own status.
  if (!library_ && !loadStatus_.isError()) loadExternalManager(status);
  if (loadStatus_.isError()) {
    status.mergeCopy(loadStatus_);
    return nullptr;
  }
  Xlator* translator = createXlator_(externalSession_, key.c_str(), &status, nullptr);
  if (!translator) return nullptr;
  // The manager's destroyXlator is called directly here, the same release exportedDeleter_ would
  // perform.
  if (!cache(name, translator, &exportedDeleter_, status)) {
    destroyXlator_(externalSession_, translator);
    return nullptr;
  }
  return translator;
}

// Resolves the library and its four entry points with one shared status, and creates the external
// session only if none of them raised an error. On any error everything is unloaded and the error
// is kept in loadStatus_.
bool Session::loadExternalManager(voerr::Status& status) {
  library_ = vodynlib_load(kExternalManagerLibrary, RTLD_NOW, status);
  createSession_ = reinterpret_cast<CreateSessionFn>(
      vodynlib_getSymbol(library_, "voxlatormgr_createSession", status));
  destroySession_ = reinterpret_cast<DestroySessionFn>(
      vodynlib_getSymbol(library_, "voxlatormgr_destroySession", status));
  createXlator_ = reinterpret_cast<CreateXlatorFn>(
      vodynlib_getSymbol(library_, "voxlatormgr_createXlator", status));
  destroyXlator_ = reinterpret_cast<DestroyXlatorFn>(
      vodynlib_getSymbol(library_, "voxlatormgr_destroyXlator", status));
  if (!status.isError()) externalSession_ = createSession_(&status);
  if (!status.isError()) return true;
  unloadExternalManager();
  // Remembered, so the library is tried at most once per session. An error
  // that came in with the caller is the caller's, not the load's.
  loadStatus_.mergeCopy(status);
  return false;
}

// Ends the external session before unloading the library that holds its code, then clears every
// pointer, so a second call, such as from ~Session after a failed load, does nothing.
void Session::unloadExternalManager() {
  if (destroySession_ && externalSession_) destroySession_(externalSession_);
  if (library_) vodynlib_unload(library_);
  library_ = nullptr;
  externalSession_ = nullptr;
  createSession_ = nullptr;
  destroySession_ = nullptr;
  createXlator_ = nullptr;
  destroyXlator_ = nullptr;
}

// A translator without getStaticDesc gives resource-not-found naming the translator. The text
// comes from the translator through alloc and allocData.
char* Session::getStaticDesc(int32_t code, std::string_view translatorName, uint32_t language,
                             XlatorAllocFn alloc, void* allocData, voerr::Status& status) {
  Xlator* translator = getTranslator(translatorName, status);
  if (!translator) return nullptr;
  if (!translator->getStaticDesc) {
    raiseDebug(status, voerr::codes::kResourceNotFound,
               TOVIK_SITE(voerr::codes::kResourceNotFound.text),
               "xlator doesn't support getStaticDesc", "xlatorName", translatorName);
    return nullptr;
  }
  return translator->getStaticDesc(translator, code, language, alloc, allocData, &status);
}

// getDynamicDesc and getDynamicItems differ only in the itemsAlone flag passed on.
char* Session::getDynamicDesc(const char* reportJson, uint32_t language, const char* format,
                              XlatorAllocFn alloc, void* allocData, voerr::Status& status) {
  return dynamicDescription(reportJson, language, format, alloc, allocData, status, false);
}

char* Session::getDynamicItems(const char* reportJson, uint32_t language, const char* format,
                               XlatorAllocFn alloc, void* allocData, voerr::Status& status) {
  return dynamicDescription(reportJson, language, format, alloc, allocData, status, true);
}

// Reads the report's "translator" member, decodes it into a name, and finds the translator by that
// name. Only itemsAlone lets a registration supply its own way of rendering.
char* Session::dynamicDescription(const char* reportJson, uint32_t language, const char* format,
                                  XlatorAllocFn alloc, void* allocData, voerr::Status& status,
                                  bool itemsAlone) {
  if (status.isError()) return nullptr;
  // A null report is handled as empty text, which is also what the debug report then shows.
  const char* report = reportJson ? reportJson : "";
  size_t rawLength = 0;
  const char* raw = nullptr;
  if (const char* member = json::findMember(report, "translator")) {
    raw = json::stringValue(member, nullptr, &rawLength);
  }
  vohtl::BasicString name;
  // The buffer is sized to the escaped length rawLength and then shrunk to where the decoder
  // stopped; a null end empties the name, which leads to the not-found error below.
  if (raw && rawLength && name.resize(rawLength, status)) {
    char* end = json::decodeString(raw, rawLength, name.data());
    name.resize(end ? static_cast<size_t>(end - name.data()) : 0, status);
  }
  // Also catches a resize that failed.
  if (status.isError()) return nullptr;
  if (name.empty()) {
    raiseDebug(status, voerr::codes::kResourceNotFound,
               TOVIK_SITE(voerr::codes::kResourceNotFound.text),
               "could not find translator key in json", "json", report);
    return nullptr;
  }
  Xlator* translator = getTranslator(name.view(), status);
  if (!translator) return nullptr;
  if (!translator->getDynamicDesc) {
    raiseDebug(status, voerr::codes::kResourceNotFound,
               TOVIK_SITE(voerr::codes::kResourceNotFound.text),
               "xlator doesn't support getDynamicDesc", "xlatorName", name.view());
    return nullptr;
  }
  // A registered name's translator is always the registration's own.
  const XlatorRegistration* registration =
      itemsAlone ? XlatorRegistration::find(name.c_str()) : nullptr;
  // External translators, and every full description, call getDynamicDesc directly; only the
  // items-alone path for a registered name goes through the registration.
  if (registration) {
    return registration->getDynamicItems(translator, report, language, format, alloc, allocData,
                                         &status);
  }
  return translator->getDynamicDesc(translator, report, language, format, alloc, allocData,
                                    &status);
}

// Unknown and external names give false; nothing is created or loaded.
bool Session::rendersNoItems(std::string_view translatorName, const char* reportJson,
                             uint32_t language) {
  // Only a registration knows its translator; an external one is asked.
  const XlatorRegistration* registration = XlatorRegistration::find(translatorName);
  return registration && registration->rendersNoItems(reportJson, language);
}

}  // namespace voxlator
