// The RLP codecs of the network's other layouts of 19 to 21 fields (see header_layouts.h).
#include "chainapi/core/types/header_layouts.h"

namespace zelo::types::detail {

template Result<Header> tryLayout<hdr19val>(ByteView, RLPFormat);
template Error write<hdr19val>(const Header&, rlp::Writer&);
template Hash hashOf<hdr19val>(const Header&);
template Result<Header> tryLayout<hdr19>(ByteView, RLPFormat);
template Result<Header> tryLayout<hdr20>(ByteView, RLPFormat);
template Result<Header> tryLayout<hdr21>(ByteView, RLPFormat);

}  // namespace zelo::types::detail
