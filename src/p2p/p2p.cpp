/*
 * Holds the label names: an empty list until the first Init fills it, once per process.
 */
#include "p2p/p2p.h"

#include <mutex>

namespace zelo::p2p {
namespace {

std::vector<std::string> labels;

}  // namespace

const std::vector<std::string>& labelNames() { return labels; }

void Init() {
  static std::once_flag once;
  std::call_once(once, [] { labels = {opLabel, handlerLabel}; });
}

}  // namespace zelo::p2p
