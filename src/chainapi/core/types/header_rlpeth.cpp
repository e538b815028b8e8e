// The RLP codecs of Ethereum's layouts (see header_layouts.h).
#include "chainapi/core/types/header_layouts.h"

namespace zelo::types::detail {

template Result<Header> tryLayout<hdr20eth>(ByteView, RLPFormat);
template Result<Header> tryLayout<hdr21eth>(ByteView, RLPFormat);
template Error write<hdrEth>(const Header&, rlp::Writer&);
template Hash hashOf<hdrEth>(const Header&);

}  // namespace zelo::types::detail
