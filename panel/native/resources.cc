// The devices the system configuration lists, for the panel's choice of a
// resource: the same search the resolver makes for one name, with no name.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "panel_native.h"
#include "plugins/ProductIDMap.h"
#include "resolver/PluginResolver.h"
#include "sysconfig/HResultException.h"
#include "sysconfig/SysAPIFrameworkLoader.h"

namespace {

constexpr uint32_t kResourceNameTag = 0x101F000;
constexpr uint32_t kProductIdTag = 0x1005000;
constexpr int32_t kSearchByResourceName = 2;

std::string productName(uint32_t productId) {
  for (const dvl::ProductTableRow& row : dvl::productTable()) {
    if (row.productId == productId) return std::string(row.bus) + "-" + row.model;
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", productId);
  return hex;
}

long copied(const std::string& text, char* buffer, size_t size) {
  if (buffer != nullptr && size > 0) {
    const size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
  }
  return static_cast<long>(text.size() + 1);
}

}  // namespace

long tovik_panel_resources(char* buffer, size_t size) {
  try {
    // Once per call: the loader keeps its framework alive for the process.
    misysapiaccessor::SysAPIFrameworkLoader loader(tovik::expertList());
    sysapicpp::DeviceFramework& framework = loader.getFramework();
    const sysapicpp::PropertyBagHandle everything = framework.createPropertyBag();  // no name: any
    std::string lines;
    for (const sysapicpp::DeviceRecord& record :
         framework.findHardware(tovik::searchTarget(), kSearchByResourceName, everything)) {
      lines += record.getString(kResourceNameTag) + "\t" + productName(record.getUInt32(kProductIdTag)) + "\n";
    }
    return copied(lines, buffer, size);
  } catch (const sysapicpp::HResultException& error) {
    char code[64];
    std::snprintf(code, sizeof code, "the system configuration answered 0x%08X", static_cast<unsigned>(error.code()));
    copied(code, buffer, size);
  } catch (const std::exception& error) {
    copied(std::string("the system configuration could not be asked: ") + error.what(), buffer, size);
  }
  return -1;
}
