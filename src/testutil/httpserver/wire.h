// The test server's HTTP/1.1 wire forms (wire.cpp), kept apart from the server's
// sockets and coroutines (httpserver.cpp) so that each source compiles in
// reasonable time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "testutil/httpserver/httpserver.h"

namespace zelo::httpserver::detail {

// a and b equal without regard to ASCII case.
bool EqualFold(std::string_view a, std::string_view b);

// Reads the request line and header fields of req.head (up to and with its blank
// line) into req's method, target and headers, and the body's declared length
// into *length (0 without one): false when the head is malformed.
bool ParseHead(Request& req, std::size_t* length);

// The answer's bytes: head and body as one string, and where the body starts.
std::pair<std::string, std::size_t> Serialize(const Response& r);

}  // namespace zelo::httpserver::detail
