/*
 * Names the accelerator back-ends and keeps the two plug-in tables. The accessors return
 * references to the tables themselves, which are empty until Init has run.
 */
#include "accel/accel.h"

#include <mutex>

namespace zelo::accel {
namespace {

std::map<std::string, std::vector<std::string>> paths;
std::map<BackendType, std::vector<std::string>> names;

}  // namespace

std::string_view String(BackendType b) {
  switch (b) {
    case BackendAuto: return "auto";
    case BackendMetal: return "metal";
    case BackendWebGPU: return "webgpu";
    case BackendCUDA: return "cuda";
  }
  // Reached by a number cast to BackendType that matches no enumerator.
  return "unknown";
}

const std::map<std::string, std::vector<std::string>>& pluginPaths() { return paths; }
const std::map<BackendType, std::vector<std::string>>& pluginNames() { return names; }

void Init() {
  static std::once_flag once;
  // Callers that arrive together wait here until the tables are full; later calls leave them
  // untouched.
  std::call_once(once, [] {
    // The "~" is stored as written, not expanded.
    paths = {
        {"darwin", {"/usr/local/lib/zelo/plugins", "/opt/homebrew/lib/zelo/plugins", "~/.zelo/plugins"}},
        {"linux", {"/usr/local/lib/zelo/plugins", "/usr/lib/zelo/plugins", "~/.zelo/plugins"}},
        {"windows", {"C:\\Program Files\\Zelo\\plugins", "~/.zelo/plugins"}},
    };
    names = {
        {BackendMetal, {"zelo_metal.plugin"}},
        {BackendWebGPU, {"zelo_webgpu.plugin"}},
        {BackendCUDA, {"zelo_cuda.plugin"}},
    };
  });
}

}  // namespace zelo::accel
