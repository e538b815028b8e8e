// Structured logging: one JSON object per event, on one line.
//
//   log::Init();                                   // at the top of main
//   auto conn = log::DefaultLogger()->New("conn", peer);
//   conn->Warn("request failed", "reqid", id, "duration", elapsed, "err", err);
//   log::Debug("dialled", "url", url);             // through the default logger
#pragma once

#include "log/event.h"
#include "log/level.h"
#include "log/logger.h"
