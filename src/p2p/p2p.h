// Application errors of the peer-to-peer request layer (fixed records with a code
// and a message) and the label names of its instruments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelo::p2p {

struct AppError {
  std::int32_t Code;
  std::string Message;
  const std::string& Error() const { return Message; }
};

inline const AppError ErrUnexpected{-1, "unexpected error"};
inline const AppError ErrUnregisteredHandler{-2, "unregistered handler"};
inline const AppError ErrNotValidator{-3, "not a validator"};
inline const AppError ErrThrottled{-4, "throttled"};

inline constexpr const char* opLabel = "op";
inline constexpr const char* handlerLabel = "handlerID";

// The label names, built by Init: {opLabel, handlerLabel}.
const std::vector<std::string>& labelNames();

// Start-up. Idempotent.
void Init();

}  // namespace zelo::p2p
