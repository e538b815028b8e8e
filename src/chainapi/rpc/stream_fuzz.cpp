// Fuzzes what reads a peer's bytes on a stream: the decoder that cuts the stream
// into JSON values (the first input byte sets how many bytes each read hands
// over), the message split of each value, and the parameter parsers a peer's call
// reaches. Every value must be one complete JSON text that scans to itself, and
// the values together can be no longer than the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "chainapi/rpc/json.h"
#include "chainapi/rpc/message.h"
#include "chainapi/rpc/service.h"
#include "chainapi/rpc/stream.h"
#include "chainapi/rpc/textconn.h"

using namespace zelo;


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::size_t piece = data[0] == 0 ? 1 : data[0];
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  rpc::textConn conn(std::string(text), piece);
  rpc::jsonStreamDecoder dec(&conn);
  const std::vector<rpc::argType> types{rpc::argTypeOf<std::string>(), rpc::argTypeOf<std::optional<std::string>>()};
  std::size_t total = 0;
  for (;;) {
    auto v = dec.Next();
    if (!v) {
      auto again = dec.Next();  // a failed decoder stays failed
      if (again || again.error() != v.error()) std::abort();
      break;
    }
    total += v->size();
    if (v->empty() || total > text.size()) std::abort();
    std::size_t end = 0;
    auto scanned = rpc::ScanValue(*v, &end);
    if (!scanned || *scanned != *v || end != v->size()) std::abort();
    bool batch = false;
    auto msgs = rpc::parseMessage(*v, &batch);
    if (!batch && msgs.size() != 1) std::abort();
    (void)rpc::parsePositionalArguments(*v, types);
    (void)rpc::parseSubscriptionName(*v);
  }
  return 0;
}
