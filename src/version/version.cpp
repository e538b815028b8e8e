/*
 * Turns release texts into Semantic values and fills the process-wide version, application and
 * protocol table. Parse splits a text and hands the parts to Atoi; ParseCompatibility runs Parse
 * on the releases in its JSON, and WithLinkTexts runs Atoi on the texts that override defaults.
 * Init calls the latter two once and stores the results in globals that the accessors return by
 * reference; before Init these hold zeros and an empty map.
 */
#include "version/version.h"

#include <charconv>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text.h"

namespace zelo::version {
namespace {

// PLACEHOLDER: the node releases that speak each RPC protocol.
constexpr std::string_view kCompatibilityJSON =
    R"({"16": ["v1.22.31", "v1.22.32"], "17": ["v1.22.33", "v1.22.34"], "18": ["v1.22.35"],)"
    R"( "19": ["v1.22.36", "v1.22.37"], "20": ["v1.22.38", "v1.22.39"], "21": ["v1.22.40"],)"
    R"( "22": ["v1.22.41", "v1.22.42"], "23": ["v1.22.43", "v1.22.44"], "24": ["v1.22.45"],)"
    R"( "25": ["v1.22.46", "v1.22.47"], "26": ["v1.22.48", "v1.22.49"], "27": ["v1.22.50"],)"
    R"( "28": ["v1.22.51", "v1.22.52"], "29": ["v1.22.53", "v1.22.54"], "30": ["v1.22.55"],)"
    R"( "31": ["v1.22.56", "v1.22.57"], "33": ["v1.22.58"], "34": ["v1.22.59", "v1.22.60"],)"
    R"( "35": ["v1.22.61", "v1.22.62"], "36": ["v1.22.63"], "37": ["v1.22.64", "v1.22.65"],)"
    R"( "38": ["v1.22.66", "v1.22.67"], "39": ["v1.22.68"], "40": ["v1.22.69", "v1.22.70"],)"
    R"( "41": ["v1.22.71", "v1.22.72"], "42": ["v1.22.73", "v1.22.74", "v1.22.75"]})";

Semantic current;
Application currentApp;
std::map<std::uint32_t, std::vector<Semantic>> compatibility;

// A decimal int with an optional sign.
Result<int> Atoi(std::string_view s) {
  std::string_view digits = s;
  // from_chars takes a minus sign but no plus, so one plus is dropped here; the syntax test below
  // refuses "+-5", which would otherwise read as -5.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  int v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // Tested before the syntax, so a number too large for int gets its own message, even with other
  // characters after its digits.
  if (ec == std::errc::result_out_of_range) {
    return std::unexpected(errors::Errorf("parsing {}: value out of range", base::Quote(s)));
  }
  // An end short of the last character means leftover text: "3.4" stops at the dot after reading 3
  // and is refused.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
      (s.starts_with('+') && digits.starts_with('-'))) {
    return std::unexpected(errors::Errorf("parsing {}: invalid syntax", base::Quote(s)));
  }
  return v;
}

}  // namespace

std::string Semantic::String() const { return fmt::format("v{}.{}.{}", Major, Minor, Patch); }
std::string Application::String() const { return fmt::format("{}/{}.{}.{}", Name, Major, Minor, Patch); }

Result<Semantic> Parse(std::string_view text) {
  if (!text.starts_with('v')) return std::unexpected(errors::Detail(errMissingVersionPrefix, base::Quote(text)));
  const std::string_view rest = text.substr(1);
  std::vector<std::string_view> parts;
  std::string_view tail = rest;
  while (parts.size() < 2) {
    const auto dot = tail.find('.');
    if (dot == std::string_view::npos) break;
    parts.push_back(tail.substr(0, dot));
    tail = tail.substr(dot + 1);
  }
  parts.push_back(tail);
  if (parts.size() != 3) {
    return std::unexpected(errors::Detail(errMissingVersions, fmt::format("expected 3 only got {}", parts.size())));
  }
  int numbers[3];
  for (int i = 0; i < 3; ++i) {
    auto n = Atoi(parts[i]);
    if (!n) return std::unexpected(errors::Context(fmt::format("failed to parse {} as a version", rest), n.error()));
    numbers[i] = *n;
  }
  return Semantic{numbers[0], numbers[1], numbers[2]};
}

Result<Semantic> WithLinkTexts(std::string_view major, std::string_view minor, std::string_view patch) {
  Semantic v{defaultMajor, defaultMinor, defaultPatch};
  // Ties each text to the field of v it replaces, in the order of names below: "2", "" and "9"
  // turn 1, 22, 75 into 2, 22, 9.
  const std::pair<std::string_view, int*> parts[] = {{major, &v.Major}, {minor, &v.Minor}, {patch, &v.Patch}};
  const char* names[] = {"VersionMajor", "VersionMinor", "VersionPatch"};
  for (int i = 0; i < 3; ++i) {
    if (parts[i].first.empty()) continue;
    auto n = Atoi(parts[i].first);
    if (!n) return std::unexpected(errors::Errorf("invalid {}: {}", names[i], parts[i].first));
    *parts[i].second = *n;
  }
  return v;
}

Result<std::map<std::uint32_t, std::vector<Semantic>>> ParseCompatibility(std::string_view json) {
  // With exceptions off, malformed text gives a discarded value, which is not an object and so
  // fails the next test.
  const nlohmann::json doc = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::unexpected(errors::New("protocol compatibility: not a JSON object"));
  std::map<std::uint32_t, std::vector<Semantic>> out;
  for (const auto& [key, releases] : doc.items()) {
    std::uint32_t protocol = 0;
    // For an unsigned type from_chars takes no sign, and the whole key must be used up, so "-1",
    // "+1" and "1x" are refused.
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), protocol);
    if (key.empty() || ec != std::errc() || end != key.data() + key.size()) {
      return std::unexpected(errors::Errorf("protocol compatibility: bad protocol {}", base::Quote(key)));
    }
    if (!releases.is_array()) return std::unexpected(errors::Errorf("protocol compatibility: {} is not a list", key));
    // The entry is made before the releases are read, so an empty list still leaves its protocol
    // in the table; the keys "1" and "01" share one list.
    auto& list = out[protocol];
    for (const auto& r : releases) {
      if (!r.is_string()) return std::unexpected(errors::Errorf("protocol compatibility: {} holds a non-text", key));
      auto v = Parse(r.get<std::string>());
      if (!v) return std::unexpected(v.error());
      list.push_back(*v);
    }
  }
  return out;
}

const Semantic& Current() { return current; }
const Application& CurrentApp() { return currentApp; }
const std::map<std::uint32_t, std::vector<Semantic>>& RPCChainVMProtocolCompatibility() { return compatibility; }

void Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto v = WithLinkTexts(VersionMajor, VersionMinor, VersionPatch);
    if (!v) errors::Stop(v.error().Message());
    current = *v;
    // Reads current, so it has to follow the assignment above.
    currentApp = {"zelod", current.Major, current.Minor, current.Patch};
    auto table = ParseCompatibility(kCompatibilityJSON);
    if (!table) errors::Stop(table.error().Message());
    compatibility = std::move(*table);
  });
}

}  // namespace zelo::version
