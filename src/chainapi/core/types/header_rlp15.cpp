// The RLP codecs of the layouts of 15 to 17 fields (see header_layouts.h).
#include "chainapi/core/types/header_layouts.h"

namespace zelo::types::detail {

template Result<Header> tryLayout<hdr15>(ByteView, RLPFormat);
template Result<Header> tryLayout<hdr16>(ByteView, RLPFormat);
template Error write<hdr16>(const Header&, rlp::Writer&);
template Hash hashOf<hdr16>(const Header&);
template Result<Header> tryLayout<hdr17ext>(ByteView, RLPFormat);
template Result<Header> tryLayout<hdr17>(ByteView, RLPFormat);
template Error write<hdr17>(const Header&, rlp::Writer&);

}  // namespace zelo::types::detail
