// The RLP codecs of the layouts of 18 fields and the network's first of 19 (see header_layouts.h).
#include "chainapi/core/types/header_layouts.h"

namespace zelo::types::detail {

template Result<Header> tryLayout<hdr18ext>(ByteView, RLPFormat);
template Result<Header> tryLayout<hdr18>(ByteView, RLPFormat);
template Error write<hdr18>(const Header&, rlp::Writer&);
template Result<Header> tryLayout<hdr19ext>(ByteView, RLPFormat);

}  // namespace zelo::types::detail
