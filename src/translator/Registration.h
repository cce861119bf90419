// The translators registered at library load, by name.
#pragma once

#include <cstdint>
#include <string_view>

#include "status/Status.h"
#include "translator/Xlator.h"

namespace voapal {
template <typename T>
class Immortal;
}

namespace voxlator {

using CreateXlatorFn = Xlator* (*)(const char* name, const char* registrationInfo,
                                   voerr::Status& status);
// Whether the translator's "json1" rendering of a report in a language
// certainly succeeds and shows no item (see Session::rendersNoItems).
using RendersNoItemsFn = bool (*)(const char* reportJson, uint32_t language);
// The translator's dynamic description for a reader of its items alone: the
// "dynamic" list of its getDynamicDesc, with the same outcome, the rest
// possibly left out (see Session::getDynamicItems).
using DynamicItemsFn = char* (*)(Xlator* translator, const char* reportJson, uint32_t language,
                                 const char* format, XlatorAllocFn alloc, void* allocData,
                                 voerr::Status* status);

// One entry of the process-wide list. Constructing an entry appends it (the
// static initialisers of the library's load); destroying it unlinks it.
class XlatorRegistration {
 public:
  XlatorRegistration(const char* name, const char* registrationInfo, CreateXlatorFn createFn,
                     RendersNoItemsFn rendersNoItemsFn = nullptr,
                     DynamicItemsFn dynamicItemsFn = nullptr);
  ~XlatorRegistration();
  XlatorRegistration(const XlatorRegistration&) = delete;
  XlatorRegistration& operator=(const XlatorRegistration&) = delete;

  const char* name() const { return name_; }
  const char* registrationInfo() const { return registrationInfo_; }
  Xlator* create(voerr::Status& status) const { return create_(name_, registrationInfo_, status); }
  // False when the registration cannot tell.
  bool rendersNoItems(const char* reportJson, uint32_t language) const {
    return rendersNoItems_ && rendersNoItems_(reportJson, language);
  }
  // For a translator this registration created; without a way of its own,
  // the translator's getDynamicDesc.
  char* getDynamicItems(Xlator* translator, const char* reportJson, uint32_t language,
                        const char* format, XlatorAllocFn alloc, void* allocData,
                        voerr::Status* status) const {
    return (dynamicItems_ ? dynamicItems_ : translator->getDynamicDesc)(
        translator, reportJson, language, format, alloc, allocData, status);
  }

  // The first entry from the head whose name equals `name`, or null.
  static const XlatorRegistration* find(const char* name);
  static const XlatorRegistration* find(std::string_view name);
  // The entries in list order (for tests and tools).
  static const XlatorRegistration* first();
  const XlatorRegistration* next() const;

 private:
  friend class voapal::Immortal<XlatorRegistration>;
  XlatorRegistration() = default;  // the sentinel head

  const char* name_ = nullptr;
  const char* registrationInfo_ = nullptr;
  CreateXlatorFn create_ = nullptr;
  RendersNoItemsFn rendersNoItems_ = nullptr;
  DynamicItemsFn dynamicItems_ = nullptr;
  XlatorRegistration* previous_ = this;
  XlatorRegistration* next_ = this;
};

// The registration text of "mxlator_tovik", a constant of the library.
const char* tovikRegistrationInfo();

}  // namespace voxlator
