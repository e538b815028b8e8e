// The RLP codecs of the layouts of 22 and 23 fields (see header_layouts.h).
#include "chainapi/core/types/header_layouts.h"

namespace zelo::types::detail {

template Result<Header> tryLayout<hdr22>(ByteView, RLPFormat);
template Result<Header> tryLayout<hdr23>(ByteView, RLPFormat);

}  // namespace zelo::types::detail
