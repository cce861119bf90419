// The service objects and the exported functions of the stand-in.
//
// Each framework works on the inventory it read when it was instantiated;
// the objects it hands out share that snapshot. Call counts and queued
// failures are process-wide behind one mutex; reference counts are atomic
// and every object guards its own mutable state, so any call may come from
// any thread.
#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "Inventory.h"
#include "vosysapi.h"
#include "vosysapi_standin.h"

#define VOSYS_EXPORT __attribute__((visibility("default")))

namespace vosysstandin {
namespace {

// Sizes the per-operation arrays. Each Operation value used as an index must be below kCount.
constexpr size_t kOperationCount = static_cast<size_t>(Operation::kCount);

// The process-wide test state. `calls` counts every entry per operation; `pending` holds failures
// queued by VosysStandin_failNext, first in, first out. Both are read and written only under
// `mutex`.
struct Control {
  std::mutex mutex;
  std::array<uint64_t, kOperationCount> calls{};
  std::array<std::deque<VosysResult>, kOperationCount> pending;
};

// Never destroyed, so that they outlive every object a client still holds
// while the process exits, and every call still running then.
Control& control() {
  // A function-local static is initialised once, even when the first calls race.
  static Control* const instance = new Control;
  return *instance;
}
// Goes up in each Object constructor and down in each destructor. VosysStandin_liveObjects reads
// it, so a test can see objects a client never released. Relaxed order is enough for a plain
// count.
std::atomic<int64_t> gLiveObjects{0};

// fork(): the control block's lock is held while the process is copied, so
// the child never finds it taken by a thread it does not have. (The
// objects' own locks belong to calls of the parent's threads on objects the
// child does not use; a framework, the one object kept, has none.)
const bool forkHandlersRegistered = (pthread_atfork([] { control().mutex.lock(); },
                                                    [] { control().mutex.unlock(); },
                                                    [] { control().mutex.unlock(); }),
                                     true);

using InventoryRef = std::shared_ptr<const Inventory>;

// Counts the call and returns the result it must give instead of doing its
// work: a queued failure first, then a configured one, else 0.
VosysResult enter(Operation operation, const Inventory* inventory) {
  const size_t index = static_cast<size_t>(operation);
  Control& state = control();
  std::lock_guard<std::mutex> lock(state.mutex);
  // The call is counted before any failure is chosen, so failed calls count too.
  ++state.calls[index];
  // A queued failure is used up by the one call that takes it. Queuing 0 lets one call go on
  // normally while still using up that queue entry.
  if (!state.pending[index].empty()) {
    const VosysResult code = state.pending[index].front();
    state.pending[index].pop_front();
    return code;
  }
  // Configured failures come from the inventory and apply to every call; they are never used up.
  // The null inventory of vosysInstantiateFramework3 skips them here.
  if (inventory != nullptr) {
    const auto configured = inventory->failures.find(operation);
    if (configured != inventory->failures.end()) return configured->second;
  }
  return kVosysOk;
}

// Holds the reference of a new object until it is handed out.
template <class T>
class NewRef {
 public:
  // Owns the one reference that a newly constructed object holds. If anything throws before
  // detach, the destructor releases it, so the object is not leaked.
  explicit NewRef(T* object) : object_(object) {}
  NewRef(const NewRef&) = delete;
  NewRef& operator=(const NewRef&) = delete;
  ~NewRef() {
    if (object_ != nullptr) object_->release();
  }
  T* operator->() const { return object_; }
  // Hands the reference to the caller and leaves the destructor nothing to release.
  T* detach() { return std::exchange(object_, nullptr); }

 private:
  T* object_;
};

// queryInterface for one interface (and the base), and the live count.
template <class Interface>
class Object : public VosysRefCounted<Interface> {
 public:
  // The out pointer is cleared first, so every failure leaves the caller a null. Injected failures
  // are checked before the pointer check, so they win even with a null `object`. On success the
  // caller owns a new reference.
  VosysResult queryInterface(const VosysGuid& iid, void** object) override {
    return vosysGuardedCall([&] {
      if (object != nullptr) *object = nullptr;
      if (const VosysResult injected = enterCall(Operation::kQueryInterface)) return injected;
      if (object == nullptr) return kVosysErrPointer;
      // Only the base interface and the class's one interface are accepted.
      if (iid != ImxSysUnknown::kIid && iid != Interface::kIid) return kVosysErrNoInterface;
      *object = static_cast<Interface*>(this);
      this->addRef();
      return kVosysOk;
    });
  }

 protected:
  explicit Object(InventoryRef inventory) : inventory_(std::move(inventory)) {
    gLiveObjects.fetch_add(1, std::memory_order_relaxed);
  }
  ~Object() override { gLiveObjects.fetch_sub(1, std::memory_order_relaxed); }

  // Passing this object's inventory makes the configured failures of its snapshot apply.
  VosysResult enterCall(Operation operation) const { return enter(operation, inventory_.get()); }

  // Shared ownership keeps the snapshot alive for as long as any object made from it exists.
  const InventoryRef inventory_;
};

// A bag with its own copy of the properties. `results_` maps an operation and tag to a result that
// replaces the normal one.
class PropertyBag final : public Object<ImxSysPropertyBag> {
 public:
  PropertyBag(InventoryRef inventory, PropertyMap properties, ResultMap results)
      : Object(std::move(inventory)),
        properties_(std::move(properties)),
        results_(std::move(results)) {}

  // Replaces any earlier value of `tag`, whatever its kind, with a string.
  VosysResult setString(uint32_t tag, const char32_t* text) override {
    return vosysGuardedCall([&] {
      if (const VosysResult injected = enterCall(Operation::kSetString)) return injected;
      if (text == nullptr) return kVosysErrPointer;
      PropertyValue value{PropertyValue::kString, 0, text};
      std::lock_guard<std::mutex> lock(mutex_);
      properties_[tag] = std::move(value);
      return kVosysOk;
    });
  }
  VosysResult getBool(uint32_t tag, int32_t* value) override {
    return read(Operation::kGetBool, tag, PropertyValue::kBool, value,
                [&](const PropertyValue& p) { *value = static_cast<int32_t>(p.number); });
  }
  // The stored number is narrowed to the requested width. Only an exact kind match is delivered,
  // so a kUInt32 tag read with getInt32 gives a type mismatch.
  VosysResult getInt32(uint32_t tag, int32_t* value) override {
    return read(Operation::kGetInt32, tag, PropertyValue::kInt32, value,
                [&](const PropertyValue& p) { *value = static_cast<int32_t>(p.number); });
  }
  VosysResult getUInt32(uint32_t tag, uint32_t* value) override {
    return read(Operation::kGetUInt32, tag, PropertyValue::kUInt32, value,
                [&](const PropertyValue& p) { *value = static_cast<uint32_t>(p.number); });
  }
  // Only getString clears its output up front. The numeric getters leave `*value` untouched on
  // failure.
  VosysResult getString(uint32_t tag, char32_t** text) override {
    if (text != nullptr) *text = nullptr;
    return read(Operation::kGetString, tag, PropertyValue::kString, text,
                [&](const PropertyValue& p) {
                  *text = vosysAllocString(p.text.data(), static_cast<uint32_t>(p.text.size()));
                  // `deliver` returns nothing, so an allocation failure can only leave by
                  // throwing.
                  if (*text == nullptr) throw std::bad_alloc();
                });
  }

  // The name a search compares, read without going through the interface
  // so that a search does not count as a client's getString.
  bool resourceName(std::u32string& name) const {
    // Locks because setString may change the map from another thread.
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = properties_.find(kVosysTagResourceName);
    // A missing name, or one that is not a string, returns false. filterName then treats the
    // filter as matching every device.
    if (found == properties_.end() || found->second.kind != PropertyValue::kString) return false;
    name = found->second.text;
    return true;
  }

 private:
  ~PropertyBag() override = default;

  template <class Deliver>
  VosysResult read(Operation operation, uint32_t tag, PropertyValue::Kind kind, const void* out,
                   Deliver&& deliver) {
    // Order of checks: injected failure, null output, a forced negative result, then the lookup. A
    // forced result of zero or more replaces the final code but does not stop delivery. For
    // example, a forced 1 on a missing tag returns 1 and writes nothing.
    return vosysGuardedCall([&] {
      if (const VosysResult injected = enterCall(operation)) return injected;
      if (out == nullptr) return kVosysErrPointer;
      const auto forced = results_.find({operation, tag});
      const bool isForced = forced != results_.end();
      if (isForced && forced->second < 0) return forced->second;
      // `results_` is const, so only the property lookup needs the lock.
      std::lock_guard<std::mutex> lock(mutex_);
      const auto found = properties_.find(tag);
      if (found == properties_.end()) return isForced ? forced->second : kVosysErrPropertyNotFound;
      if (found->second.kind != kind) {
        return isForced ? forced->second : kVosysErrPropertyTypeMismatch;
      }
      deliver(found->second);
      return isForced ? forced->second : kVosysOk;
    });
  }

  // Mutable so that the const resourceName can lock it.
  mutable std::mutex mutex_;
  PropertyMap properties_;
  const ResultMap results_;
};

// A found item that is not a property bag.
class OpaqueItem final : public Object<ImxSysUnknown> {
 public:
  // Handed out for devices marked refusesBag. It answers only the base interface, so asking it for
  // a property bag gives kVosysErrNoInterface.
  explicit OpaqueItem(InventoryRef inventory) : Object(std::move(inventory)) {}

 private:
  ~OpaqueItem() override = default;
};

class ExpertItem final : public Object<ImxSysExpertInfo> {
 public:
  ExpertItem(InventoryRef inventory, std::u32string name)
      : Object(std::move(inventory)), name_(std::move(name)) {}

  // An allocation failure is returned as kVosysErrOutOfMemory, with `*name` left null.
  VosysResult getName(char32_t** name) override {
    return vosysGuardedCall([&] {
      if (name != nullptr) *name = nullptr;
      if (const VosysResult injected = enterCall(Operation::kGetName)) return injected;
      if (name == nullptr) return kVosysErrPointer;
      *name = vosysAllocString(name_.data(), static_cast<uint32_t>(name_.size()));
      return *name != nullptr ? kVosysOk : kVosysErrOutOfMemory;
    });
  }

 private:
  ~ExpertItem() override = default;
  const std::u32string name_;
};

// Holds one reference to each adopted item and hands them out in order. `position_` only moves
// forward: once all items are given out, every later next gives nothing.
template <class EnumInterface, class Item>
class Enumerator final : public Object<EnumInterface> {
 public:
  explicit Enumerator(InventoryRef inventory) : Object<EnumInterface>(std::move(inventory)) {}

  // Takes over the caller's reference of `item`.
  void adopt(Item* item) {
    // The NewRef releases `item` if push_back throws. Either way, adopt has taken over the
    // caller's reference.
    NewRef<Item> held(item);
    items_.push_back(item);
    held.detach();
  }

  // `fetched` may be null only when asking for exactly one item. Each item given out gets its own
  // reference for the caller. For example, with 3 items, next(2) gives 2 and kVosysOk; the next
  // next(2) gives 1, kVosysFalse and fetched=1.
  VosysResult next(uint32_t count, Item** items, uint32_t* fetched) override {
    return vosysGuardedCall([&] {
      if (fetched != nullptr) *fetched = 0;
      if (const VosysResult injected = this->enterCall(Operation::kNext)) return injected;
      if (items == nullptr || (fetched == nullptr && count != 1)) return kVosysErrPointer;
      std::lock_guard<std::mutex> lock(mutex_);
      uint32_t delivered = 0;
      while (delivered < count && position_ < items_.size()) {
        Item* item = items_[position_++];
        item->addRef();
        items[delivered++] = item;
      }
      if (fetched != nullptr) *fetched = delivered;
      return delivered == count ? kVosysOk : kVosysFalse;
    });
  }

 private:
  // Releases only the enumerator's own references. Items already given out stay alive through the
  // references their callers hold.
  ~Enumerator() override {
    for (Item* item : items_) item->release();
  }

  std::mutex mutex_;
  std::vector<Item*> items_;
  size_t position_ = 0;
};

using HardwareEnumerator = Enumerator<ImxSysEnumUnknown, ImxSysUnknown>;
using ExpertEnumerator = Enumerator<ImxSysEnumExpertInfo, ImxSysExpertInfo>;

// A null target is refused. U"//localhost" alone is also refused, because it is shorter than the
// prefix and so compares unequal.
bool isLocalTarget(const char32_t* target) {
  static const std::u32string kPrefix = U"//localhost/";
  return target != nullptr && std::u32string(target).compare(0, kPrefix.size(), kPrefix) == 0;
}

class Framework final : public Object<ImxSysFramework> {
 public:
  explicit Framework(InventoryRef inventory) : Object(std::move(inventory)) {}

  // Every search makes new items, each with its own copy of the device's properties. setString on
  // a found bag therefore never changes the inventory or another search. Matching devices appear
  // in inventory order, duplicate names included.
  VosysResult findHardware(const char32_t* target, int32_t mode, ImxSysPropertyBag* filter,
                           ImxSysEnumUnknown** found) override {
    return vosysGuardedCall([&] {
      if (found != nullptr) *found = nullptr;
      if (const VosysResult injected = enterCall(Operation::kFindHardware)) return injected;
      if (found == nullptr || filter == nullptr) return kVosysErrPointer;
      if (!isLocalTarget(target) || mode != kVosysSearchByResourceName) return kVosysErrInvalidArg;
      std::u32string wanted;
      bool any = false;
      // Only a negative result from reading the filter fails the search.
      if (const VosysResult result = filterName(filter, wanted, any); result < 0) return result;
      // If building the enumerator throws, the NewRef releases it, and with it every item already
      // adopted.
      NewRef<HardwareEnumerator> results(new HardwareEnumerator(inventory_));
      for (const Device& device : inventory_->devices) {
        // `any` means the filter names no resource, so every device matches.
        if (!any && device.name != wanted) continue;
        if (device.refusesBag) {
          results->adopt(new OpaqueItem(inventory_));
        } else {
          results->adopt(new PropertyBag(inventory_, device.properties, device.results));
        }
      }
      *found = results.detach();
      return kVosysOk;
    });
  }

  // Lists every expert of the snapshot, in order, each as a fresh ExpertItem.
  VosysResult listExperts(const char32_t* target, ImxSysEnumExpertInfo** experts) override {
    return vosysGuardedCall([&] {
      if (experts != nullptr) *experts = nullptr;
      if (const VosysResult injected = enterCall(Operation::kListExperts)) return injected;
      if (experts == nullptr) return kVosysErrPointer;
      if (!isLocalTarget(target)) return kVosysErrInvalidArg;
      NewRef<ExpertEnumerator> results(new ExpertEnumerator(inventory_));
      for (const std::u32string& name : inventory_->experts) {
        results->adopt(new ExpertItem(inventory_, name));
      }
      *experts = results.detach();
      return kVosysOk;
    });
  }

  // The new bag starts empty, with no forced results. Its construction reference goes straight to
  // the caller.
  VosysResult createPropertyBag(ImxSysUnknown** bag) override {
    return vosysGuardedCall([&] {
      if (bag != nullptr) *bag = nullptr;
      if (const VosysResult injected = enterCall(Operation::kCreatePropertyBag)) return injected;
      if (bag == nullptr) return kVosysErrPointer;
      *bag = new PropertyBag(inventory_, {}, {});
      return kVosysOk;
    });
  }

 private:
  ~Framework() override = default;

  // The resource name the filter asks for; `any` when it names none.
  static VosysResult filterName(ImxSysPropertyBag* filter, std::u32string& name, bool& any) {
    if (const PropertyBag* own = dynamic_cast<const PropertyBag*>(filter)) {
      any = !own->resourceName(name);
      return kVosysOk;
    }
    char32_t* text = nullptr;
    // A foreign bag is asked through its interface. Kept at null, `text` stays null when the call
    // fails without writing it.
    const VosysResult result = filter->getString(kVosysTagResourceName, &text);
    if (result == kVosysOk) name.assign(text != nullptr ? text : U"", vosysStringLength(text));
    vosysFreeString(text);
    // A missing name, or any positive result, matches every device. Any other failure becomes the
    // result of findHardware.
    if (result == kVosysErrPropertyNotFound || result > 0) {
      any = true;
      return kVosysOk;
    }
    return result;
  }
};

}  // namespace
}  // namespace vosysstandin

using namespace vosysstandin;

extern "C" {

// Each call reads the configuration anew, so a change made to it later affects only frameworks
// created after that. Only version 1 is accepted.
VOSYS_EXPORT VosysResult vosysInstantiateFramework3(int32_t version, int32_t release,
                                                    int32_t flavour, const char32_t* expertList,
                                                    ImxSysFramework** framework) {
  return vosysGuardedCall([&] {
    if (framework != nullptr) *framework = nullptr;
    // No inventory exists yet, so only queued failures apply here.
    if (const VosysResult injected = enter(Operation::kInstantiate, nullptr)) return injected;
    if (framework == nullptr || expertList == nullptr) return kVosysErrPointer;
    if (version != 1) return kVosysErrInvalidArg;
    auto inventory = std::make_shared<Inventory>();
    std::string error;
    if (!loadInventory(configurationPath(), *inventory, error)) {
      std::fprintf(stderr, "vosysapi stand-in: %s\n", error.c_str());
      return kVosysErrFail;
    }
    // A configured instantiate failure can only be checked once the inventory is loaded.
    const auto configured = inventory->failures.find(Operation::kInstantiate);
    if (configured != inventory->failures.end()) return configured->second;
    *framework = new Framework(std::move(inventory));
    return kVosysOk;
  });
}

// Each call queues one more failure for the named operation, used in order. An unknown name
// returns kVosysErrInvalidArg and queues nothing.
VOSYS_EXPORT int32_t VosysStandin_failNext(const char* operation, int32_t code) {
  Operation which;
  if (operation == nullptr || !operationByName(operation, which)) return kVosysErrInvalidArg;
  return vosysGuardedCall([&] {
    std::lock_guard<std::mutex> lock(control().mutex);
    control().pending[static_cast<size_t>(which)].push_back(code);
    return kVosysOk;
  });
}

// An unknown or null name gives 0, the same as an operation that was never called.
VOSYS_EXPORT uint64_t VosysStandin_callCount(const char* operation) {
  Operation which;
  if (operation == nullptr || !operationByName(operation, which)) return 0;
  std::lock_guard<std::mutex> lock(control().mutex);
  return control().calls[static_cast<size_t>(which)];
}

VOSYS_EXPORT int64_t VosysStandin_liveObjects(void) {
  return gLiveObjects.load(std::memory_order_relaxed);
}

// Clears the call counts and the queued failures. Configured failures and the live-object count
// are left as they are.
VOSYS_EXPORT void VosysStandin_reset(void) {
  std::lock_guard<std::mutex> lock(control().mutex);
  control().calls.fill(0);
  for (auto& queue : control().pending) queue.clear();
}
}
