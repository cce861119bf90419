/*
 * Turns the build's product list into a map from product id, model and bus to plugin key and
 * product name, with failures reported as raised statuses. The constructor copies the table rows
 * into entries, keeps the last row flagged as default, and indexes rows flagged byBus or byModel.
 * getProductId chooses an id from the DriverSetup model and bus. getPluginKey and getProductName
 * look the id up again, and any miss raises the configured error code. Each report names the given
 * DriverSetup tag and value, then lists the accepted values as a JSON usage entry attached to the
 * status.
 */
#include "plugins/ProductIDMap.h"

#include <set>

#include "platform/Immortal.h"
#include "reportjson/ReportJson.h"
#include "status/Raise.h"

namespace dvl {

namespace {

namespace json = voxlator::json;

// Expanded row by row from products.def; the three flag columns are turned into bools by comparing
// with zero.
constexpr ProductTableRow kProducts[] = {
#define TOVIK_PRODUCT(model, bus, id, key, byBus, byModel, isDefault) \
  {model, bus, id, tovik::PluginKey::key, byBus != 0, byModel != 0, isDefault != 0},
#include "../../tables/products.def"
#undef TOVIK_PRODUCT
};

// The addPossibleValues loop picks one of these two overloads by element type: strings for models
// and buses, unsigned ids for throwUnknownId.
char* writeElement(const json::WriterContext& context, char* list, const std::string& value) {
  return json::writeString(context, list, nullptr, value.c_str());
}

char* writeElement(const json::WriterContext& context, char* list, unsigned int value) {
  return json::writeUInt(context, list, nullptr, value);
}

// Appends the accepted values, as a JSON list, to the raised status.
template <class Value>
void addPossibleValues(voerr::Raiser& raiser, const std::set<Value>& values,
                       const char* valueType) {
  voerr::Status& status = raiser.status();
  const json::WriterContext context = status.writerContext();
  // Builds {"type":"usage","usage":"kUsageTypePossibleValues","value":[...],"value_type":...} in
  // the status's translator object.
  char* item = json::writeObject(context, status.attachTranslator(voerr::kTranslatorName),
                                 nullptr);
  item = json::writeString(context, item, "type", "usage");
  item = json::writeString(context, item, "usage", "kUsageTypePossibleValues");
  char* list = json::writeArray(context, item, "value");
  for (const Value& value : values) {
    list = writeElement(context, list, value);
  }
  // leave steps out of the array, so value_type becomes a sibling of "value" and not an element of
  // it.
  json::writeString(context, list ? json::leave(list) : nullptr, "value_type", valueType);
}

// The DriverSetup tag and the value given that the map does not know, for
// the report to name before the accepted values: the model and bus come
// from the tags Model and BoardType.
void addGiven(voerr::Raiser& raiser, const char* tag, const std::string& given) {
  // The option tag goes first, then the rejected value, so the report names them before the
  // accepted list.
  raiser.usage("kUsageTypeOption", tag).usage("kUsageTypeSpecifiedValue", given.c_str());
}

}  // namespace

const std::vector<ProductTableRow>& productTable() {
  // Never destroyed: an opening call may still read it while the process exits.
  static voapal::Immortal<const std::vector<ProductTableRow>> table(std::begin(kProducts),
                                                                     std::end(kProducts));
  return *table;
}

template <class Id, class Key>
ProductIDMap<Id, Key>::ProductIDMap(int32_t errorCodeToThrow, const std::vector<Row>& rows)
    : errorCodeToThrow_(errorCodeToThrow) {
  entries_.reserve(rows.size());
  for (const Row& row : rows) {
    entries_.push_back({row.model, row.bus, row.productId, row.key});
    // A later default row overwrites an earlier one, so the last flagged row in table order is the
    // default.
    if (row.isDefault) {
      defaultProductId_ = row.productId;
    }
    if (row.byBus) {
      byBus_.emplace(row.bus, row.productId);
    }
    if (row.byModel) {
      byModel_.emplace(row.model, row.productId);
    }
  }
}

template <class Id, class Key>
Id ProductIDMap<Id, Key>::getProductId(const std::optional<std::string>& model,
                                       const std::optional<std::string>& bus) const {
  const int32_t errorCodeToThrow = errorCodeToThrow_;
  // Gathered on every call, sorted and without duplicates, for the reports of an unknown model.
  std::set<std::string> models;
  for (const Entry& entry : entries_) {
    models.insert(entry.model);
  }
  // With both given, any entry may match and the byModel and byBus flags are ignored. Example:
  // model "X" is known with buses "PCI" and "USB" and bus "PXI" is given; the report names
  // BoardType and lists {"PCI","USB"}. A model with no entry at all is reported under Model with
  // every model.
  if (model && bus) {
    std::set<std::string> busesOfModel;
    for (const Entry& entry : entries_) {
      if (entry.model == *model) {
        if (entry.bus == *bus) {
          return entry.productId;
        }
        busesOfModel.insert(entry.bus);
      }
    }
    if (!busesOfModel.empty()) {
      voerr::Raiser raiser = TOVIK_RAISE_VAR(errorCodeToThrow);
      addGiven(raiser, "BoardType", *bus);
      addPossibleValues(raiser, busesOfModel, "string");
      raiser.throwIt();
    }
    voerr::Raiser raiser = TOVIK_RAISE_VAR(errorCodeToThrow);
    addGiven(raiser, "Model", *model);
    addPossibleValues(raiser, models, "string");
    raiser.throwIt();
  }
  // With the model alone, only rows flagged byModel can answer.
  if (model) {
    auto found = byModel_.find(*model);
    if (found == byModel_.end()) {
      voerr::Raiser raiser = TOVIK_RAISE_VAR(errorCodeToThrow);
      addGiven(raiser, "Model", *model);
      addPossibleValues(raiser, models, "string");
      raiser.throwIt();
    }
    return found->second;
  }
  if (bus) {
    auto found = byBus_.find(*bus);
    if (found == byBus_.end()) {
      // The accepted list holds every bus in the table, including buses whose rows are not flagged
      // byBus.
      std::set<std::string> buses;
      for (const Entry& entry : entries_) {
        buses.insert(entry.bus);
      }
      voerr::Raiser raiser = TOVIK_RAISE_VAR(errorCodeToThrow);
      addGiven(raiser, "BoardType", *bus);
      addPossibleValues(raiser, buses, "string");
      raiser.throwIt();
    }
    return found->second;
  }
  // Neither tag was given, so the answer is the default row's id.
  return defaultProductId_;
}

template <class Id, class Key>
const typename ProductIDMap<Id, Key>::Entry* ProductIDMap<Id, Key>::findById(
    Id productId) const {
  // A linear scan that returns the first entry with this id.
  for (const Entry& entry : entries_) {
    if (entry.productId == productId) {
      return &entry;
    }
  }
  return nullptr;
}

template <class Id, class Key>
void ProductIDMap<Id, Key>::throwUnknownId(voerr::Raiser& raiser) const {
  std::set<Id> ids;
  for (const Entry& entry : entries_) {
    ids.insert(entry.productId);
  }
  // Never returns: it always ends in throwIt, with the known ids listed as "uint32_t".
  addPossibleValues(raiser, ids, "uint32_t");
  raiser.throwIt();
}

// getPluginKey and getProductName raise from sites of their own, so their
// reports can be told apart.
template <class Id, class Key>
Key ProductIDMap<Id, Key>::getPluginKey(Id productId) const {
  const Entry* entry = findById(productId);
  if (!entry) {
    const int32_t errorCodeToThrow = errorCodeToThrow_;
    voerr::Raiser raiser = TOVIK_RAISE_VAR(errorCodeToThrow);
    throwUnknownId(raiser);
  }
  return entry->key;
}

template <class Id, class Key>
std::string ProductIDMap<Id, Key>::getProductName(Id productId) const {
  const Entry* entry = findById(productId);
  if (!entry) {
    const int32_t errorCodeToThrow = errorCodeToThrow_;
    voerr::Raiser raiser = TOVIK_RAISE_VAR(errorCodeToThrow);
    throwUnknownId(raiser);
  }
  // Bus first, e.g. bus "PXI" and model "5160" give "PXI-5160".
  return entry->bus + "-" + entry->model;
}

// The only instantiation of these member templates that is compiled here.
template class ProductIDMap<unsigned int, tovik::PluginKey>;

}  // namespace dvl
