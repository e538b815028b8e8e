// Fuzzes the reading of a node's answer: the first JSON value of a body as one
// message. Whatever reads must write back to a text that reads to the same message
// and writes to the same bytes; a batch split and the block tag reader must not
// fail in any other way than with an error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "chainapi/rpc/message.h"
#include "chainapi/rpc/types.h"

using namespace zelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);

  auto msg = rpc::readMessage(body);
  if (msg) {
    std::string once;
    if (rpc::appendMessage(once, *msg)) std::abort();
    std::size_t end = 0;
    auto scanned = rpc::ScanValue(once, &end);
    if (!scanned || end != once.size()) std::abort();
    auto again = rpc::readMessage(once);
    if (!again) std::abort();
    std::string twice;
    if (rpc::appendMessage(twice, *again)) std::abort();
    if (once != twice) std::abort();
    if (again->Version != msg->Version || again->Method != msg->Method || bool(again->Error) != bool(msg->Error)) {
      std::abort();
    }
    if (msg->Error) {
      // The answer's error as a caller receives it.
      Error err = msg->Error->AsError();
      if (err.Message() != msg->Error->Text() || rpc::ErrorCode(err) != msg->Error->Code) std::abort();
      if (bool(rpc::ErrorData(err)) != bool(msg->Error->Data)) std::abort();
    }
  }

  std::size_t end = 0;
  if (auto raw = rpc::ScanValue(body, &end)) {
    if (end > size || raw->size() > size) std::abort();
    bool batch = false;
    auto msgs = rpc::parseMessage(*raw, &batch);
    if (!batch && msgs.size() != 1) std::abort();
    (void)rpc::DecodeGeneric(*raw);
  }

  rpc::BlockNumber bn;
  if (!bn.UnmarshalJSON(body)) {
    rpc::BlockNumber back;
    if (bn.value >= 0 && (back.UnmarshalJSON(bn.String()) || back != bn)) std::abort();
  }
  return 0;
}
