/*
 * Keeps one list of modules and admits a new one only after RegisterModule has compared it with
 * the reserved ranges and with the records already held; MustRegister turns a refusal into the end
 * of the program. The list and the ranges are function-local statics built on first use, so
 * registration works in whatever order packages start up.
 */
#include "precompile/modules/modules.h"

#include <algorithm>

#include "base/text.h"

namespace zelo::modules {

namespace {

std::vector<Module>& Registry() {
  static std::vector<Module> modules;
  return modules;
}

std::vector<AddressRange> BuildReservedRanges() {
  std::vector<AddressRange> ranges;
  auto add = [&](std::string_view start, std::string_view end) {
    ranges.push_back({common::HexToAddress(start), common::HexToAddress(end)});
  };
  // Only the last byte varies within such a range: n = 10 gives 0x0a00…00 to 0x0a00…ff.
  for (int n = 1; n <= 10; ++n) {
    std::string head = fmt::format("0x{:02x}", n);
    add(head + std::string(38, '0'), head + std::string(36, '0') + "ff");
  }
  for (std::string_view p : {"2", "3", "4", "5", "6", "7", "9", "12", "8", "9", "a", "b"}) {
    add(fmt::format("0x{}000", p), fmt::format("0x{}fff", p));
  }
  add("0x0001", "0x00ff");
  add("0x0100", "0x01ff");
  add("0x32" + std::string(38, '0'), "0x32ff" + std::string(36, '0'));
  add("0x0", "0x0");
  add("0xdead", "0xdead");
  add("0xdead" + std::string(36, '0'), "0xdead" + std::string(36, '0'));
  return ranges;
}

void insertSortedByAddress(std::vector<Module>& list, Module module) {
  list.push_back(std::move(module));
  std::stable_sort(list.begin(), list.end(), [](const Module& a, const Module& b) { return a.address < b.address; });
}

}  // namespace

const std::vector<AddressRange>& reservedRanges() {
  static const std::vector<AddressRange> ranges = BuildReservedRanges();
  return ranges;
}

Error RegisterModule(Module module) {
  const Address& address = module.address;
  // The blackhole address is the first address of the first reserved range, so the range check
  // below would let it through.
  if (address == BlackholeAddr) {
    return errors::Errorf("address {} overlaps with blackhole address", address);
  }
  const auto& ranges = reservedRanges();
  if (std::none_of(ranges.begin(), ranges.end(), [&](const AddressRange& r) { return r.Contains(address); })) {
    return errors::Errorf("address {} not in a reserved range", address);
  }
  for (const Module& m : Registry()) {
    if (m.ConfigKey == module.ConfigKey) {
      return errors::Errorf(
          "precompile config key collision: {} already registered by {} \u2014 each precompile must have a globally "
          "unique ConfigKey",
          base::Quote(module.ConfigKey), m.address);
    }
    if (m.address == address) {
      return errors::Errorf(
          "precompile address collision: {} already used by {} \u2014 trying to register {} at the same address "
          "(import-order-independent fail-fast)",
          address, base::Quote(m.ConfigKey), base::Quote(module.ConfigKey));
    }
  }
  // The reference address points into module and must not be used after this move. Growing and
  // sorting the list also moves records, so a span taken earlier from registeredModules is no
  // longer valid.
  insertSortedByAddress(Registry(), std::move(module));
  return {};
}

void MustRegister(Module module) {
  if (Error err = RegisterModule(std::move(module))) errors::Stop(err.Message(), 2);
}

std::span<const Module> registeredModules() { return Registry(); }

void resetForTesting() { Registry().clear(); }

}  // namespace zelo::modules
