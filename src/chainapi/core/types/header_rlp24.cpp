// The RLP codecs of the layout of 24 fields and the default one (see header_layouts.h).
#include "chainapi/core/types/header_layouts.h"

namespace zelo::types::detail {

template Result<Header> tryLayout<hdr24>(ByteView, RLPFormat);
template Error write<hdrDefault>(const Header&, rlp::Writer&);

}  // namespace zelo::types::detail
