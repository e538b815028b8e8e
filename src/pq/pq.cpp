/*
 * Keeps the set of words meaning true, which is empty until Init fills it.
 */
#include "pq/pq.h"

namespace zelo::pq {

namespace {

std::set<std::string> truthy;
[[maybe_unused]] std::FILE* errOut = nullptr;

}  // namespace

void Init() {
  truthy = {"1", "true", "on", "yes", "y"};
  errOut = stderr;
}

const std::set<std::string>& truthyWords() { return truthy; }

}  // namespace zelo::pq
