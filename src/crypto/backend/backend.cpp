/*
 * Turns two environment settings into a back-end choice and a GPU flag that other code reads back.
 * Parse and Truthy both compare text passed through Normal, so letter case and surrounding
 * whitespace do not matter. Until Init has run, Current gives Auto and GPUDisabled gives false.
 */
#include "crypto/backend/backend.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

namespace zelo::backend {
namespace {

std::atomic<std::int32_t> current{static_cast<std::int32_t>(Backend::Auto)};
bool gpuDisabled = false;

std::string Normal(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kSpace);
  // Blank text has to leave here: substr would throw for a start of npos.
  if (first == std::string_view::npos) return "";
  text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  std::string out(text);
  // Only ASCII A to Z change ('N', 78, becomes 'n', 110), whatever the locale.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

}  // namespace

std::pair<Backend, bool> Parse(std::string_view text) {
  const std::string t = Normal(text);
  if (t.empty() || t == "auto") return {Backend::Auto, true};
  if (t == "pure" || t == "vanilla" || t == kVanillaLanguageAlias) return {Backend::Vanilla, true};
  if (t == "c" || t == "native" || t == kNativeLanguageAlias) return {Backend::Native, true};
  if (t == "gpu" || t == "accel") return {Backend::GPU, true};
  return {Backend::Auto, false};
}

bool Truthy(std::string_view text) {
  const std::string t = Normal(text);
  return !(t.empty() || t == "0" || t == "no" || t == "off" || t == "false");
}

Backend Current() { return static_cast<Backend>(current.load()); }
bool GPUDisabled() { return gpuDisabled; }

void Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* gpu = std::getenv("GPU_DISABLE");
    gpuDisabled = Truthy(gpu ? gpu : "");
    if (const char* text = std::getenv("CRYPTO_BACKEND")) {
      // An unrecognised name leaves current at Auto.
      if (auto [b, found] = Parse(text); found) current.store(static_cast<std::int32_t>(b));
    }
  });
}

}  // namespace zelo::backend
