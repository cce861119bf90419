// Resource name, simulation and DriverSetup model to plugin key.
#include "resolver/PluginResolver.h"

#include <dlfcn.h>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "driversetup/CaseFolding.h"
#include "driversetup/GeneratorDriverSetupParserInterface.h"
#include "ivi/OptionStringInformation.h"
#include "dynlib/DynamicLibrary.h"
#include "platform/Immortal.h"
#include "status/Raise.h"
#include "sysconfig/CmxDynamicPropertyBag.h"
#include "sysconfig/SysAPIFrameworkLoader.h"
#include "telemetry/UsageTelemetry.h"

namespace tovik {

namespace {

// Device record properties: the resource name is the search filter, and the other four are read
// from the one record that matched.
constexpr uint32_t kResourceNameTag = 0x101F000;
constexpr uint32_t kUsableTag = 0x1024000;
constexpr uint32_t kProductIdTag = 0x1005000;
constexpr uint32_t kSerialNumberTag = 0x1007000;
constexpr uint32_t kKeptSimulationTag = 0x1009000;
// Passed to findHardware together with the filter.
constexpr int32_t kSearchMode = 2;
// The same flags the plugin factory uses, so a probe load binds the way the real load will.
constexpr int kLoadFlags = RTLD_NOW | RTLD_GLOBAL;

struct Expert {
  const char* name;
  PluginKey key;
};
// findInstalledPlugin tries these in this order; two of the expert names lead to PAL.
constexpr std::array<Expert, 3> kExperts{{
    {"acqo", PluginKey::PAL},
    {"tovikGC", PluginKey::Harbor},
    {"tovikaux", PluginKey::PAL},
}};

}  // namespace

// Built once, under the language's thread-safe static initialisation, as "acqo,tovikGC,tovikaux".
const char* expertList() {
  // Never destroyed: a resolution may still read it while the process exits.
  static voapal::Immortal<const std::string> list([] {
    std::string joined;
    for (const Expert& expert : kExperts) {
      if (!joined.empty()) joined += ",";
      joined += expert.name;
    }
    return joined;
  }());
  return list->c_str();
}

// Gives "//localhost/acqo,tovikGC,tovikaux" for both the hardware search and the expert listing.
std::string searchTarget() { return std::string("//localhost/") + expertList(); }

PluginResolver::PluginResolver(const dvl::ProductIDMapInterfaceT& productMap,
                               sysapicpp::DeviceFramework& framework)
    : productMap_(&productMap), framework_(&framework) {}

PluginKey PluginResolver::resolvePluginKey(const miivi::OptionStringInformationInterface& options,
                                           const GeneratorDriverSetupParserInterface& driverSetup,
                                           bool serverSession, bool honourDebugSession,
                                           telemetry::SessionLogger* telemetryLogger) {
  const bool simulate = options.isSimulated();
  if (simulate) {
    const std::optional<std::string> model = driverSetup.getModel();
    const std::optional<std::string> bus = driverSetup.getBoardType();
    if (model || bus) {
      // A product chosen by DriverSetup in simulation has no device behind it, so telemetry
      // records the serial number "0".
      return keyForProduct(productMap_->getProductId(model, bus), "0", Simulation::kByOption,
                           telemetryLogger);
    }
    // A simulated session with a resource name and no model or bus goes on to the resource-name
    // lookup below.
    if (options.getResourceName().empty()) return findInstalledPlugin();
  }
  const bool debugSession = driverSetup.getDebugSession().value_or(false);
  return resolveResourceName(options.getResourceName(), simulate, serverSession,
                             honourDebugSession, debugSession, telemetryLogger);
}

PluginKey PluginResolver::resolveResourceName(const std::string& resourceName, bool simulate,
                                              bool serverSession, bool honourDebugSession,
                                              bool debugSession,
                                              telemetry::SessionLogger* telemetryLogger) {
  // Repeats the caller's shortcut for callers that come in here directly.
  if (resourceName.empty() && simulate) return findInstalledPlugin();
  sysapicpp::DeviceRecord record{sysapicpp::PropertyBagHandle(CmxDynamicPropertyBag::create())};
  // The two refusals of a real session raise from sites of their own, so a
  // report tells a name nobody has from a device that may not be used.
  if (!findDevice(resourceName, record)) {
    // An unknown name only raises for a real session; a simulated one falls back to the map's
    // default product.
    if (!simulate) {
      TOVIK_RAISE(voerr::codes::kBadOptionValueResolver)
          .usage("kUsageTypeInvalidIdentifier", resourceName.c_str())
          .throwIt();
    }
    return keyForProduct(productMap_->getProductId(std::nullopt, std::nullopt), "0",
                         Simulation::kByOption, telemetryLogger);
  }
  // The device must report exactly 1 as usable unless the session is simulated.
  if (record.getInt32(kUsableTag) != 1 && !simulate) {
    TOVIK_RAISE(voerr::codes::kBadOptionValueResolver)
        .usage("kUsageTypeInvalidIdentifier", resourceName.c_str())
        .throwIt();
  }
  const unsigned int productId = record.getUInt32(kProductIdTag);
  const std::string serialNumber = record.getString(kSerialNumberTag);
  const bool keptSimulation = record.getBool(kKeptSimulationTag);
  // This return happens after the record was found, but keyForProduct is skipped, so no instrument
  // use is recorded for a remote session.
  if (honourDebugSession && debugSession && !serverSession) return PluginKey::Remote;
  const Simulation simulation =
      keptSimulation ? Simulation::kKeptByService : (simulate ? Simulation::kByOption
                                                              : Simulation::kNone);
  return keyForProduct(productId, serialNumber, simulation, telemetryLogger);
}

bool PluginResolver::findDevice(const std::string& resourceName, sysapicpp::DeviceRecord& record) {
  sysapicpp::PropertyBagHandle filter = framework_->createPropertyBag();
  filter.setString(kResourceNameTag, resourceName);
  std::vector<sysapicpp::DeviceRecord> results =
      framework_->findHardware(searchTarget(), kSearchMode, filter);
  // No match returns false, more than one match raises, and exactly one is moved into the caller's
  // record.
  if (results.empty()) return false;
  if (results.size() > 1) {
    TOVIK_RAISE(voerr::codes::kAmbiguousResourceName)
        .usage("kUsageTypeRequestedDeviceName", resourceName.c_str())
        .throwIt();
  }
  record = std::move(results.front());
  return true;
}

PluginKey PluginResolver::findInstalledPlugin() {
  std::vector<std::string> installed;
  for (const sysapicpp::ExpertInfoHandle& item : framework_->listExperts(searchTarget())) {
    installed.push_back(item.name());
  }
  for (const Expert& expert : kExperts) {
    bool marked = false;
    // Expert names are matched without regard to case, and the loop keeps going after a hit.
    for (const std::string& name : installed) marked = marked || tessel::equalsNoCase(name, expert.name);
    if (!marked || (expert.key != PluginKey::PAL && expert.key != PluginKey::Harbor)) continue;
    // Probe only: the plugin cache loads the library for real afterwards.
    voerr::Status probe;
    if (void* library = vodynlib_load(pluginFamily(expert.key)->libraryFile, kLoadFlags, probe)) {
      vodynlib_unload(library);
      // The first expert, in kExperts order, whose library loads wins; if none loads, the raise
      // below follows.
      return expert.key;
    }
  }
  TOVIK_RAISE(voerr::codes::kNoPluginInstalled).throwIt();
}

PluginKey PluginResolver::keyForProduct(unsigned int productId, const std::string& serialNumber,
                                        Simulation simulation,
                                        telemetry::SessionLogger* telemetryLogger) {
  // The name is looked up first, so an unknown id raises before telemetry or the key lookup.
  const std::string productName = productMap_->getProductName(productId);
  telemetry::instrumentUsed(telemetryLogger, productName.c_str(), serialNumber.c_str(),
                            static_cast<int>(simulation));
  return productMap_->getPluginKey(productId);
}

namespace {

// Built together on first use and never destroyed: an opening call may still
// resolve while the process exits.
struct ResolverInstances {
  // Declared before resolver, so productMap and loader are built first, and the resolver keeps
  // references to both.
  dvl::ProductIDMap<unsigned int, PluginKey> productMap{voerr::codes::kBadOptionValue.code,
                                                        dvl::productTable()};
  misysapiaccessor::SysAPIFrameworkLoader loader{expertList()};
  PluginResolver resolver;
  ResolverInstances() : resolver(productMap, loader.getFramework()) {}
};

std::mutex resolverMutex;
ResolverInstances* resolverInstances = nullptr;

}  // namespace

PluginResolverInterface& pluginResolver() {
  std::lock_guard<std::mutex> lock(resolverMutex);
  // Every call takes the mutex, and the first call builds the instances, which are never deleted.
  // If construction throws, the pointer stays null and the next call tries again.
  if (!resolverInstances) resolverInstances = new ResolverInstances;
  return resolverInstances->resolver;
}

}  // namespace tovik
