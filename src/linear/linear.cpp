/*
 * Registers codecs by version; a taken version is refused and its first codec stays in place.
 */
#include "linear/linear.h"

namespace zelo::linear {

Error Manager::RegisterCodec(std::uint16_t version, std::shared_ptr<Codec> codec) {
  if (codecs_.contains(version)) return errors::Errorf("codec version {} already registered", version);
  codecs_.emplace(version, std::move(codec));
  return {};
}

}  // namespace zelo::linear
