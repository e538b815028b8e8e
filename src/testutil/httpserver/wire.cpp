// The HTTP/1.1 wire forms of the test server, through Beast: a request's head read
// into a Request, a Response written out as bytes.
#include "testutil/httpserver/wire.h"

#include <sstream>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>

namespace zelo::httpserver {

namespace http = boost::beast::http;

namespace detail {

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only A to Z are folded, whatever the locale, so 'K' equals 'k' while other bytes must match
    // exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The answer's bytes: head and body as one string, and where the body starts.
std::pair<std::string, std::size_t> Serialize(const Response& r) {
  http::response<http::string_body> res;
  res.version(11);
  res.result(static_cast<unsigned>(r.status));
  if (!r.reason.empty()) res.reason(r.reason);
  res.set(http::field::content_type, r.contentType);
  // insert keeps repeated names as separate lines, where set would replace the earlier one.
  for (const auto& [name, value] : r.headers) res.insert(name, value);
  res.body() = r.body;
  if (r.chunked) {
    res.chunked(true);
  } else {
    res.prepare_payload();
  }
  if (r.close) res.keep_alive(false);
  std::ostringstream out;
  out << res;
  std::string bytes = out.str();
  std::size_t head = bytes.find("\r\n\r\n");
  // The four bytes of the blank line belong to the head: found at offset 80, the body starts at
  // 84.
  return {bytes, head == std::string::npos ? bytes.size() : head + 4};
}

bool ParseHead(Request& req, std::size_t* length) {
  // With an empty body type and eager off, parsing stops after the header fields; Session reads
  // the body itself, using the length returned here. Lifting the limit keeps a large
  // Content-Length from being refused.
  http::request_parser<http::empty_body> parser;
  parser.eager(false);
  parser.body_limit(boost::none);
  boost::beast::error_code pec;
  parser.put(boost::asio::buffer(req.head), pec);
  // need_more is no sign of a malformed head, so it passes; any other error makes Session drop the
  // connection without an answer.
  if (pec && pec != http::error::need_more) return false;
  const auto& msg = parser.get();
  req.method = std::string(msg.method_string());
  req.target = std::string(msg.target());
  for (const auto& field : msg) req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  *length = parser.content_length() ? static_cast<std::size_t>(*parser.content_length()) : 0;
  return true;
}

}  // namespace detail

std::string Request::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (detail::EqualFold(n, name)) return v;
  }
  return {};
}

}  // namespace zelo::httpserver
