// Which cryptographic back-end the environment asks for. Init reads
// CRYPTO_BACKEND and GPU_DISABLE; nothing consults the result.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <utility>

namespace zelo::backend {

enum class Backend : std::int32_t { Auto = 0, Vanilla = 1, Native = 2, GPU = 3 };

enum class FallbackReason : int {
  FallbackDisabled = 0,
  FallbackUnsupported = 1,
  FallbackProbeFailed = 2,
  FallbackBackendUnavailable = 3,
  FallbackABIMismatch = 4,
};
inline constexpr int numFallbackReasons = 5;

// PLACEHOLDER: the further aliases of Vanilla and Native, naming the language
// of each implementation (our own C++ code; the C library).
inline constexpr std::string_view kVanillaLanguageAlias = "cpp";
inline constexpr std::string_view kNativeLanguageAlias = "cc";

// The back-end a text names, trimmed and lower-cased: "" and "auto" -> Auto;
// "pure", "vanilla", "cpp" -> Vanilla; "c", "native", "cc" -> Native; "gpu",
// "accel" -> GPU; anything else -> {Auto, false}.
std::pair<Backend, bool> Parse(std::string_view text);

// Truthiness of a setting: after trimming and lower-casing, "", "0", "no", "off"
// and "false" are false, any other text true.
bool Truthy(std::string_view text);

// The selected back-end and whether GPU use is disabled, set by Init.
Backend Current();
bool GPUDisabled();

// Start-up: gpuDisabled from GPU_DISABLE (unset counts as empty); current from
// CRYPTO_BACKEND when it is set and Parse finds it, else Auto. Idempotent.
void Init();

}  // namespace zelo::backend
