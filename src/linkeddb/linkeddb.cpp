/*
 * Builds one process-wide codec manager on the first Init; Codec() dereferences it unchecked, so
 * Init must come first.
 */
#include "linkeddb/linkeddb.h"

#include <mutex>

namespace zelo::linkeddb {
namespace {

std::unique_ptr<linear::Manager> codec;

}  // namespace

linear::Manager& Codec() { return *codec; }

void Init() {
  static std::once_flag once;
  // Later calls skip the lambda.
  std::call_once(once, [] {
    codec = std::make_unique<linear::Manager>(linear::MaxInt);
    if (Error err = codec->RegisterCodec(CodecVersion, std::make_shared<linear::LinearCodec>())) {
      errors::Stop(err.Message());
    }
  });
}

}  // namespace zelo::linkeddb
