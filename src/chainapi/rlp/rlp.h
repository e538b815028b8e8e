// Recursive Length Prefix encoding (Ethereum Yellow Paper, appendix B): the encode
// buffer and EncoderBuffer (encbuffer.h), the decoding Stream (stream.h), the type
// mapping, record field lists and hooks (typeinfo.h), Encode/EncodeToBytes/
// DecodeBytes (codec.h), Split/SplitString/SplitList (raw.h) and the error values
// (errors.h).
#pragma once

#include "chainapi/rlp/codec.h"
#include "chainapi/rlp/encbuffer.h"
#include "chainapi/rlp/errors.h"
#include "chainapi/rlp/raw.h"
#include "chainapi/rlp/stream.h"
#include "chainapi/rlp/typeinfo.h"
