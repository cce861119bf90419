// The process-wide registration list: "mxlator_tovik", then "voxlator_default".
#include "translator/Registration.h"

#include "luatranslator/ItemlessReports.h"
#include "luatranslator/LuaTranslator.h"
#include "platform/Immortal.h"
#include "translator/DefaultTranslator.h"
#include "translator/Translate.h"

namespace voxlator {

struct RegistrationList {
  // Constructed by the first registration; never destroyed, as the entries
  // are not, because a translation may walk the list while exit() runs.
  static XlatorRegistration& head() {
    static voapal::Immortal<XlatorRegistration> sentinel;
    return *sentinel;
  }
};

XlatorRegistration::XlatorRegistration(const char* name, const char* registrationInfo,
                                       CreateXlatorFn createFn,
                                       RendersNoItemsFn rendersNoItemsFn,
                                       DynamicItemsFn dynamicItemsFn)
    : name_(name),
      registrationInfo_(registrationInfo),
      create_(createFn),
      rendersNoItems_(rendersNoItemsFn),
      dynamicItems_(dynamicItemsFn) {
  XlatorRegistration& head = RegistrationList::head();
  previous_ = head.previous_;
  next_ = &head;
  head.previous_->next_ = this;
  head.previous_ = this;
}

XlatorRegistration::~XlatorRegistration() {
  previous_->next_ = next_;
  next_->previous_ = previous_;
}

const XlatorRegistration* XlatorRegistration::first() {
  const XlatorRegistration& head = RegistrationList::head();
  return head.next_ == &head ? nullptr : head.next_;
}

const XlatorRegistration* XlatorRegistration::next() const {
  return next_ == &RegistrationList::head() ? nullptr : next_;
}

const XlatorRegistration* XlatorRegistration::find(const char* name) {
  return name ? find(std::string_view(name)) : nullptr;
}

const XlatorRegistration* XlatorRegistration::find(std::string_view name) {
  for (const XlatorRegistration* entry = first(); entry; entry = entry->next()) {
    if (entry->name() == name) return entry;
  }
  return nullptr;
}

namespace {

// A constant, not a built string: a translation may read it while exit()
// runs the static destructors.
#define TOVIK_DRIVER_NAME "tovik"
constexpr const char kRegistrationText[] =
    "{\"voxlatorlua_xlator\":\"mxlator\",\"voxlatorlua_settings\":{\"driverName\":\"" TOVIK_DRIVER_NAME
    "\",\"voSharedErrorsDir\":\"$_voShared32Dir/errors\","
    "\"MIErrorsDir\":\"$_voShared32Dir/mierrors\"}}";
#undef TOVIK_DRIVER_NAME

// The script translator, with the scripts' vomxl_unmapErrorCode.
Xlator* createTovikTranslator(const char* name, const char* registrationInfo,
                              voerr::Status& status) {
  Xlator* translator = voxlatorlua::createLuaTranslator(name, registrationInfo, status);
  if (!translator) return nullptr;
  if (!voxlatorlua::defineGlobalFunction(translator, "vomxl_unmapErrorCode",
                                         &vomxl::unmapErrorCodeForScripts, status)) {
    translator->destroy(translator);
    return nullptr;
  }
  return translator;
}

Xlator* createDefaultTranslator(const char*, const char*, voerr::Status& status) {
  return status.isError() ? nullptr : defaultTranslator();
}

// In this order: the script translator of the library's reports first.
// Never destroyed, so the list stays whole for calls racing exit().
voapal::Immortal<XlatorRegistration> kTovik("mxlator_tovik", kRegistrationText, &createTovikTranslator,
                                            &voxlatorlua::rendersNoItems,
                                            &voxlatorlua::getDynamicItems);
voapal::Immortal<XlatorRegistration> kDefault(kDefaultTranslatorName, "{}", &createDefaultTranslator);

}  // namespace

const char* tovikRegistrationInfo() { return kRegistrationText; }

}  // namespace voxlator
