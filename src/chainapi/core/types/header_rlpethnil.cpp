// The RLP codecs of Ethereum's layouts with nullable fields (see header_layouts.h).
#include "chainapi/core/types/header_layouts.h"

namespace zelo::types::detail {

template Result<Header> tryLayout<hdr20ethNil>(ByteView, RLPFormat);
template Result<Header> tryLayout<hdr21ethNil>(ByteView, RLPFormat);

}  // namespace zelo::types::detail
