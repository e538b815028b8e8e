/*
 * Carries an RPC client's calls as HTTP POSTs through libcurl and hands back the answer's body or
 * an error. The connection's constructor settles headers and proxy once; doRequest then borrows a
 * curl handle from a pool, resets its per-call state, runs the transfer and gives the handle back.
 * While curl runs, its callbacks feed out the request and collect status and body in that handle,
 * so concurrent calls share just the pool and the header data, not transfer state. Proxy choice
 * follows the environment variables, with NO_PROXY exemptions matched by address, network or
 * domain.
 */
#include "chainapi/rpc/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "base/text.h"

namespace zelo::rpc {
namespace {

// The function-local static runs the initialiser once even when several threads build connections
// together; the others wait until it has finished.
void GlobalInit() {
  static const bool done = [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) errors::Stop("curl_global_init failed");
    return true;
  }();
  (void)done;
}

// An unlisted code gives an empty string, which doRequest takes as a sign to leave the status as
// it came.
std::string_view ReasonPhrase(int code) {
  switch (code) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Request Entity Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

// Zero-width and direction-changing marks, which would hide or reorder text.
bool Invisible(char32_t r) {
  return (r >= 0x200b && r <= 0x200f) || (r >= 0x202a && r <= 0x202e) || (r >= 0x2066 && r <= 0x2069);
}

// Printable text kept; line breaks and tabs as \n, \r, \t; every other byte of a
// control character, an invisible mark or invalid UTF-8 as \xNN.
std::string EscapeBody(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size();) {
    char32_t r = 0;
    std::size_t n = base::DecodeRune(body, i, r);
    if (n != 0 && base::Printable(r) && !Invisible(r)) {
      out.append(body.substr(i, n));
      i += n;
      continue;
    }
    // A refused rune advances by a single byte, so its remaining bytes are tried on their own and
    // escaped too: U+200B, bytes e2 80 8b, comes out as \xe2\x80\x8b.
    unsigned char c = body[i++];
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += fmt::format("\\x{:02x}", c);
    }
  }
  return out;
}

// ---- proxy rules ----

struct IP {
  std::array<std::uint8_t, 16> b{};  // IPv4 in its IPv4-mapped IPv6 form
};

std::optional<IP> ParseIP(std::string_view text) {
  std::string s(text);
  IP ip;
  in_addr v4{};
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    ip.b[10] = ip.b[11] = 0xff;
    // inet_pton writes network byte order, so the four bytes can be copied as they are.
    std::memcpy(&ip.b[12], &v4, 4);
    return ip;
  }
  if (inet_pton(AF_INET6, s.c_str(), ip.b.data()) == 1) return ip;
  return std::nullopt;
}

bool IsV4(const IP& ip) {
  static constexpr std::array<std::uint8_t, 12> prefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::equal(prefix.begin(), prefix.end(), ip.b.begin());
}

bool IsLoopback(const IP& ip) {
  if (IsV4(ip)) return ip.b[12] == 127;
  static constexpr std::array<std::uint8_t, 16> one{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return ip.b == one;
}

// "a.b.c.d/n" or "v6/n": the network, as a 16-byte prefix and its bit count.
std::optional<std::pair<IP, int>> ParseCIDR(std::string_view text) {
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto ip = ParseIP(text.substr(0, slash));
  std::string_view bits_text = text.substr(slash + 1);
  // At most three digits are let through, so the sum below cannot exceed 999 and cannot overflow.
  if (!ip || bits_text.empty() || bits_text.size() > 3) return std::nullopt;
  int bits = 0;
  for (char c : bits_text) {
    if (c < '0' || c > '9') return std::nullopt;
    bits = bits * 10 + (c - '0');
  }
  bool v4 = text.substr(0, slash).find(':') == std::string_view::npos;
  if (bits > (v4 ? 32 : 128)) return std::nullopt;
  return std::pair{*ip, v4 ? bits + 96 : bits};
}

bool InNetwork(const IP& ip, const IP& net, int bits) {
  for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    std::uint8_t mask = bits >= 8 ? 0xff : static_cast<std::uint8_t>(0xff << (8 - bits));
    if ((ip.b[i] & mask) != (net.b[i] & mask)) return false;
  }
  return true;
}

// The result is a view into the argument's storage and must not outlive it. The casts matter
// because isspace is undefined for negative char values.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// "host:port" or "[v6]:port" split; false when there is no port part.
bool SplitHostPort(std::string_view s, std::string_view* host, std::string_view* port) {
  if (!s.empty() && s.front() == '[') {
    std::size_t close = s.find(']');
    // A bracketed address without a port, such as [::1], is refused here too; the outputs are then
    // left unwritten.
    if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != ':') return false;
    *host = s.substr(1, close - 1);
    *port = s.substr(close + 2);
    return true;
  }
  std::size_t colon = s.rfind(':');
  // More than one colon outside brackets means a bare IPv6 address, whose last group must not be
  // taken for a port.
  if (colon == std::string_view::npos || s.find(':') != colon) return false;
  *host = s.substr(0, colon);
  *port = s.substr(colon + 1);
  return true;
}

// False when NO_PROXY exempts host:port.
bool UseProxy(std::string_view no_proxy, const std::string& host, std::string_view port, const std::optional<IP>& ip) {
  std::size_t start = 0;
  // The bound is inclusive so that the pass after the last comma still runs; that pass sets start
  // to size + 1 and ends the loop. An empty list yields one empty entry and no exemption.
  while (start <= no_proxy.size()) {
    std::size_t comma = no_proxy.find(',', start);
    if (comma == std::string_view::npos) comma = no_proxy.size();
    // Lower-cased to match host, which ProxyFor has lower-cased already.
    std::string entry = lowerASCII(Trim(no_proxy.substr(start, comma - start)));
    start = comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") return false;
    // Networks are tested against a host given as an address. A host name has no ip here and is
    // not resolved, so such an entry passes it by.
    if (auto net = ParseCIDR(entry)) {
      if (ip && InNetwork(*ip, net->first, net->second)) return false;
      continue;
    }
    std::string_view phost = entry, pport;
    std::string_view h, p;
    if (SplitHostPort(entry, &h, &p)) {
      if (h.empty()) continue;
      phost = h;
      pport = p;
    }
    if (auto pip = ParseIP(phost)) {
      if (ip && ip->b == pip->b && (pport.empty() || pport == port)) return false;
      continue;
    }
    if (phost.empty()) continue;
    // A leading "*." or "." limits the entry to subdomains: "*.example.com" becomes
    // ".example.com". A plain "example.com" also sets match_host, which lets the bare domain
    // itself match.
    std::string domain(phost.starts_with("*.") ? phost.substr(1) : phost);
    bool match_host = false;
    if (domain.front() != '.') {
      match_host = true;
      domain = "." + domain;
    }
    // The dot in front keeps "example.com" from matching "notexample.com", while "api.example.com"
    // still ends with ".example.com".
    if (host.ends_with(domain) || (match_host && host == std::string_view(domain).substr(1))) {
      // An entry without a port covers every port; on a port mismatch the search goes on with the
      // next entry.
      if (pport.empty() || pport == port) return false;
    }
  }
  return true;
}

// An unset variable and one set to nothing look alike to callers.
std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string GetenvAny(const char* upper, const char* lower) {
  std::string v = Getenv(upper);
  return v.empty() ? Getenv(lower) : v;
}

// Refuses spaces, control characters, non-ASCII bytes and separators, so a name cannot end early
// or spill into another header line.
bool ValidHeaderName(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 0x20 || c >= 0x7f || std::strchr("()<>@,;:\\\"/[]?={}", c)) return false;
  }
  return true;
}

// Refusing CR and LF keeps a value from starting a header line of its own. Tabs and bytes from
// 0x80 up pass, and so does an empty value.
bool ValidHeaderValue(std::string_view s) {
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Writes one line per value, so a name with two values is sent as two lines. curl does not copy
// the list it is given, so the returned pointer must stay alive for as long as a handle refers to
// it.
Result<std::shared_ptr<void>> BuildHeaderList(const Header& headers) {
  curl_slist* list = nullptr;
  auto fail = [&](zelo::Error err) {
    curl_slist_free_all(list);
    return std::unexpected(std::move(err));
  };
  for (const auto& [name, values] : headers) {
    if (!ValidHeaderName(name)) return fail(errors::Errorf("net/http: invalid header field name \"{}\"", name));
    for (const auto& value : values) {
      if (!ValidHeaderValue(value)) return fail(errors::Errorf("net/http: invalid header field value for \"{}\"", name));
      // "Name;" is curl's spelling of a header with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      // A failed append returns null and leaves the old list alone; keeping the result apart from
      // list lets fail free what was built so far.
      curl_slist* next = curl_slist_append(list, line.c_str());
      if (!next) return fail(errors::New("out of memory building request headers"));
      list = next;
    }
  }
  // The body goes at once: no "Expect: 100-continue" round trip.
  curl_slist* next = curl_slist_append(list, "Expect:");
  if (!next) return fail(errors::New("out of memory building request headers"));
  // curl_slist_append returns the head, so next owns the whole list. It is non-null even for empty
  // headers, which lets doRequest read a null list as "not built".
  return std::shared_ptr<void>(next, [](void* l) { curl_slist_free_all(static_cast<curl_slist*>(l)); });
}

// Redirects followed before a call fails.
constexpr long kMaxRedirects = 10;

// The scheme of a URL as written, lower-cased; empty when it has none.
std::string SchemeOf(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  // A relative target such as "/a:b" has a slash before its colon and so counts as having no
  // scheme.
  for (char c : url.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  }
  return lowerASCII(url.substr(0, colon));
}

// curl's codes for an answer whose body could not be read to its end.
bool IsBodyReadFailure(CURLcode rc) {
  return rc == CURLE_PARTIAL_FILE || rc == CURLE_RECV_ERROR || rc == CURLE_GOT_NOTHING ||
         rc == CURLE_BAD_CONTENT_ENCODING || rc == CURLE_WRITE_ERROR;
}

struct URLParts {
  std::string scheme, host, port;
};

std::optional<URLParts> SplitURL(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  URLParts parts;
  bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  auto get = [&](CURLUPart part, unsigned flags, std::string* out) {
    char* v = nullptr;
    if (curl_url_get(u, part, &v, flags) == CURLUE_OK && v) {
      *out = v;
      // curl_url_get hands out a string of its own, which has to be freed with curl_free once
      // copied.
      curl_free(v);
    }
  };
  if (ok) {
    get(CURLUPART_SCHEME, 0, &parts.scheme);
    get(CURLUPART_HOST, 0, &parts.host);
    get(CURLUPART_PORT, CURLU_DEFAULT_PORT, &parts.port);
  }
  curl_url_cleanup(u);
  if (!ok) return std::nullopt;
  if (parts.host.size() >= 2 && parts.host.front() == '[') {
    // curl keeps the brackets of an IPv6 host, but ParseIP needs the bare address: "[::1]" becomes
    // "::1". A zone part is cut as well, because inet_pton does not accept one.
    parts.host = parts.host.substr(1, parts.host.size() - 2);
    if (std::size_t zone = parts.host.find('%'); zone != std::string::npos) parts.host.resize(zone);
  }
  return parts;
}

}  // namespace

// Changes A to Z alone, whatever the locale; other bytes stay as they are.
std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Upper-cases the first letter and each one after a hyphen and lower-cases the rest: "x-api-KEY"
// becomes "X-Api-Key". A name with a separator or space in it comes back unchanged, for
// ValidHeaderName to refuse when the list is built.
std::string CanonicalHeaderKey(std::string_view name) {
  for (unsigned char c : name) {
    if (!(std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c))) return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
    upper = c == '-';
  }
  return out;
}

// The canonical key makes "content-type" replace the connection's default "Content-Type" instead
// of adding a second entry. A later option for the same name replaces an earlier one.
ClientOption WithHeader(std::string_view name, std::string value) {
  return [key = CanonicalHeaderKey(name), value = std::move(value)](clientConfig& cfg) {
    cfg.httpHeaders[key] = {value};
  };
}

// Setting this makes doRequest build the headers anew for each call, since the callback may change
// them.
ClientOption WithHTTPAuth(HTTPAuth auth) {
  return [auth = std::move(auth)](clientConfig& cfg) { cfg.httpAuth = auth; };
}

// The body is escaped so that line breaks or control bytes from the server cannot disturb the
// message.
std::string HTTPError::Error() const {
  if (Body.empty()) return Status;
  return fmt::format("{}: {}", Status, EscapeBody(Body));
}

proxyConfig proxyConfig::FromEnvironment() {
  proxyConfig c;
  c.httpProxy = GetenvAny("HTTP_PROXY", "http_proxy");
  c.httpsProxy = GetenvAny("HTTPS_PROXY", "https_proxy");
  c.noProxy = GetenvAny("NO_PROXY", "no_proxy");
  // CGI servers set REQUEST_METHOD. They also pass a request's headers on as HTTP_ variables, so a
  // "Proxy" header would show up as HTTP_PROXY; ProxyFor needs to know.
  c.cgi = !Getenv("REQUEST_METHOD").empty();
  return c;
}

// An empty string means a direct connection. Loopback hosts and NO_PROXY matches return before the
// CGI check, so they work even where an HTTP_PROXY value would be refused. Schemes other than http
// and https get no proxy.
Result<std::string> proxyConfig::ProxyFor(std::string_view scheme, std::string_view host_in,
                                          std::string_view port) const {
  std::string host = lowerASCII(Trim(host_in));
  // NO_PROXY entries may name a port, so a default one has to be filled in before they are
  // compared.
  if (port.empty()) port = scheme == "https" ? "443" : "80";
  auto ip = ParseIP(host);
  if (host == "localhost" || (ip && IsLoopback(*ip))) return std::string();
  if (!UseProxy(noProxy, host, port, ip)) return std::string();
  std::string proxy;
  if (scheme == "https") {
    proxy = httpsProxy;
  } else if (scheme == "http") {
    proxy = httpProxy;
    if (!proxy.empty() && cgi) {
      return std::unexpected(errors::New("refusing to use HTTP_PROXY value in CGI environment"));
    }
  }
  if (proxy.empty()) return std::string();
  if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
  return proxy;
}

std::string redactURL(std::string_view url) {
  std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::string(url);
  std::size_t start = sep + 3;
  std::size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  std::string_view authority = url.substr(start, end - start);
  // The last @ ends the user information, so a password that itself holds an @ is hidden in full.
  std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  // start + at is the position of the @. In the example start is 8 and at is 7, so the tail begins
  // at 15 with "@host/x".
  return fmt::format("{}{}:xxxxx{}", url.substr(0, start), authority.substr(0, colon), url.substr(start + at));
}

// One curl handle with the state of its current transfer. curl holds this object's address for its
// callbacks, so it must not move in memory; ownership passes around by unique_ptr. ctx and request
// are borrowed from the running call.
struct httpConn::Handle {
  CURL* curl = nullptr;
  const Context* ctx = nullptr;
  std::string body;
  std::string status;
  std::string location;  // the Location header of the latest answer
  bool tooLarge = false;
  // The request body, handed to curl from offset on. curl asks for it again (a
  // rewind) to follow a redirect and to retry a kept-alive connection that
  // died; a retry after the body went out is refused (see OnPrereq).
  std::string_view request;
  std::size_t offset = 0;
  bool started = false;     // a request of this transfer went out
  bool handedOut = false;   // body bytes were handed to curl for the current request
  bool answered = false;    // a status line came back for the current request
  bool headersDone = false; // the latest answer's header block is complete
  bool resendRefused = false;
  char errbuf[CURL_ERROR_SIZE] = {};

  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
  }

  // Must run before each transfer on a pooled handle. Flags left from a call that broke off with
  // its body sent and no answer would make OnPrereq refuse the new call's first request.
  void Reset(const Context* c, std::string_view req) {
    ctx = c;
    body.clear();
    status.clear();
    location.clear();
    tooLarge = false;
    request = req;
    offset = 0;
    started = handedOut = answered = headersDone = resendRefused = false;
    errbuf[0] = '\0';
  }

  // Once offset reaches the end, len is 0, which tells curl that the body is complete.
  static std::size_t OnRead(char* buffer, std::size_t size, std::size_t n, void* user) {
    auto* h = static_cast<Handle*>(user);
    const std::size_t len = std::min(size * n, h->request.size() - h->offset);
    std::memcpy(buffer, h->request.data() + h->offset, len);
    h->offset += len;
    if (len > 0) h->handedOut = true;
    return len;
  }

  // Takes absolute positions within the body, its end included. handedOut stays set on a rewind,
  // because OnPrereq must still learn that bytes had gone out.
  static int OnSeek(void* user, curl_off_t offset, int origin) {
    auto* h = static_cast<Handle*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > h->request.size()) {
      return CURL_SEEKFUNC_FAIL;
    }
    h->offset = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
  }

  // Called before each request of the transfer goes out: the first, one that
  // follows a redirect, and one that curl sends again on a fresh connection when
  // a kept-alive one closed without an answer. The last is refused once the
  // body went out: the peer may have acted on it (a raw transaction resent
  // comes back "nonce too low" although it was mined), and whether to send a
  // call again is its caller's decision.
  static int OnPrereq(void* user, char*, char*, int, int) {
    auto* h = static_cast<Handle*>(user);
    // A first request has started false and a redirect has answered true, so both pass. So does a
    // resend when no body byte had been handed over.
    if (h->started && h->handedOut && !h->answered) {
      h->resendRefused = true;
      return CURL_PREREQFUNC_ABORT;
    }
    h->started = true;
    h->handedOut = h->answered = h->headersDone = false;
    return CURL_PREREQFUNC_OK;
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t n, void* user) {
    auto* h = static_cast<Handle*>(user);
    std::size_t len = size * n;
    // Written as a subtraction so it cannot overflow: body never grows past the cap. The refused
    // piece is not appended, and tooLarge tells doRequest why curl reports a write error.
    if (len > maxResponseBodySize - h->body.size()) {
      h->tooLarge = true;
      return CURL_WRITEFUNC_ERROR;
    }
    h->body.append(data, len);
    return len;
  }

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t n, void* user) {
    auto* h = static_cast<Handle*>(user);
    std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
      // A new status line (after an interim answer or a redirect): keep the text
      // after the version, the server's own reason phrase included.
      std::size_t sp = line.find(' ');
      std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
      // "HTTP/1.1 404 Not Found" leaves "404 Not Found". Body and location are emptied with it, so
      // they belong to the latest answer.
      h->status.assign(rest);
      h->body.clear();
      h->location.clear();
      h->answered = true;
      h->headersDone = false;
    } else if (line == "\r\n" || line == "\n") {
      h->headersDone = true;
    } else if (line.size() > 9 && lowerASCII(line.substr(0, 9)) == "location:") {
      h->location.assign(Trim(line.substr(9)));
    }
    // Any other count would make curl abort the transfer.
    return size * n;
  }

  // A nonzero result aborts the transfer; doRequest then finds the reason in ctx. curl calls this
  // about once a second while nothing moves, so cancelling may take a moment to show.
  static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* h = static_cast<Handle*>(user);
    return h->ctx && h->ctx->Done() ? 1 : 0;
  }
};

// redacted_ is computed from url_, so the class must declare url_ first.
httpConn::httpConn(std::string url, const clientConfig& cfg) : url_(std::move(url)), redacted_(redactURL(url_)) {
  GlobalInit();
  headers_["Accept"] = {"application/json"};
  headers_["Content-Type"] = {"application/json"};
  // A configured header replaces the default's whole value list.
  for (const auto& [name, values] : cfg.httpHeaders) headers_[name] = values;
  auth_ = cfg.httpAuth;
  if (auto parts = SplitURL(url_)) {
    // A refusal is stored rather than raised, and doRequest returns it on each call.
    proxy_ = proxyConfig::FromEnvironment().ProxyFor(lowerASCII(parts->scheme), parts->host, parts->port);
  } else {
    proxy_ = std::string();
  }
  // Without an auth callback the headers are the same for all calls, so one list is shared. If
  // building it fails, headerList_ stays null and doRequest builds again, which is where the error
  // reaches a caller.
  if (!auth_) {
    auto list = BuildHeaderList(headers_);
    if (list) headerList_ = *list;
  }
  std::tie(closed_, close_) = Context::WithCancel(Context::Background());
}

// Defined here because destroying the pooled unique_ptrs needs the complete Handle type.
httpConn::~httpConn() = default;

// Takes the handle released last, whose kept-alive connection is the likeliest to be open still.
// The lock covers the pool alone, not the setup of a new handle. Null means curl_easy_init failed.
std::unique_ptr<httpConn::Handle> httpConn::acquire() {
  {
    std::lock_guard lock(poolMu_);
    if (!idle_.empty()) {
      auto h = std::move(idle_.back());
      idle_.pop_back();
      return h;
    }
  }
  auto h = std::make_unique<Handle>();
  h->curl = curl_easy_init();
  if (!h->curl) return nullptr;
  CURL* c = h->curl;
  // These options stay on the handle through its life in the pool; body size, headers and timeout
  // are set per call in doRequest.
  curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Keeps curl from using signals for timeouts, which does not go well with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // By curl's defaults a 301, 302 or 303 turns the POST into a GET, while 307 and 308 send the
  // body again through OnSeek and OnRead.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  // An empty string stops curl from reading the proxy variables itself, so ProxyFor's decision
  // stands.
  curl_easy_setopt(c, CURLOPT_PROXY, proxy_ ? proxy_->c_str() : "");
  curl_easy_setopt(c, CURLOPT_READFUNCTION, &Handle::OnRead);
  curl_easy_setopt(c, CURLOPT_READDATA, h.get());
  curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, &Handle::OnSeek);
  curl_easy_setopt(c, CURLOPT_SEEKDATA, h.get());
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &Handle::OnPrereq);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, h.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Handle::OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, h.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Handle::OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, h.get());
  // OnProgress is not called unless this is switched off.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Handle::OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, h.get());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, h->errbuf);
  // Stops an answer whose announced length is over the cap; OnBody catches one that announces
  // none.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxResponseBodySize));
  return h;
}

void httpConn::release(std::unique_ptr<Handle> h) {
  h->ctx = nullptr;
  std::lock_guard lock(poolMu_);
  idle_.push_back(std::move(h));
}

// Returns the body of a 2xx answer. An answer with another status becomes an error carrying an
// HTTPError, and a failed transfer one that names the redacted URL.
Result<std::string> httpConn::doRequest(const Context& ctx, std::string_view body) {
  auto fail = [&](std::string_view reason, const zelo::Error& cause = {}) -> Result<std::string> {
    std::string text = fmt::format("Post \"{}\": {}", redacted_, reason);
    return std::unexpected(cause ? errors::Wrap(cause, std::move(text)) : errors::New(std::move(text)));
  };
  if (zelo::Error err = ctx.Err()) return fail(err.Message(), err);
  if (!proxy_) return fail(proxy_.error().Message(), proxy_.error());

  // This local reference keeps the list alive until the transfer is over.
  std::shared_ptr<void> list = headerList_;
  if (auth_ || !list) {
    Header headers;
    {
      // The headers are copied under the lock, so auth_ runs without holding it and works on this
      // call's copy.
      std::lock_guard lock(mu_);
      headers = headers_;
    }
    if (auth_) {
      if (zelo::Error err = auth_(headers)) return std::unexpected(err);
    }
    auto built = BuildHeaderList(headers);
    if (!built) return std::unexpected(built.error());
    list = *built;
  }

  std::unique_ptr<Handle> h = acquire();
  if (!h) return fail("curl_easy_init failed");
  CURL* c = h->curl;
  h->Reset(&ctx, body);
  // OnRead gives no total, so curl must be told the length here.
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(list.get()));
  long timeout_ms = 0;
  if (auto deadline = ctx.Deadline()) {
    // Rounded up so that curl does not stop ahead of the deadline, and at least 1 because 0 means
    // no limit to curl: 0.3 ms left gives 1, and so does a deadline just passed.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Context::Clock::now()).count();
    timeout_ms = static_cast<long>(std::clamp<std::int64_t>(left, 1, std::numeric_limits<long>::max()));
  }
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);

  CURLcode rc = curl_easy_perform(c);
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  // Everything needed later is taken out before release, after which another call may reset this
  // handle.
  std::string status = std::move(h->status);
  std::string answer = std::move(h->body);
  const std::string location = std::move(h->location);
  const bool too_large = h->tooLarge || rc == CURLE_FILESIZE_EXCEEDED;
  const bool resend_refused = h->resendRefused;
  const bool headers_done = h->headersDone;
  std::string reason = h->errbuf[0] ? std::string(h->errbuf) : std::string(curl_easy_strerror(rc));
  // Detached so that the pooled handle does not keep a pointer to a list that may be freed when
  // this call returns.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  release(std::move(h));

  // The order of these tests matters. OnBody's refusal arrives as a write error, which
  // IsBodyReadFailure also accepts, so the size is tested first. Branches that only clear answer
  // go on to build the HTTPError below.
  if (rc != CURLE_OK) {
    const bool error_status = code != 0 && (code < 200 || code > 299) && !status.empty();
    if (too_large) {
      // An error answer past the cap keeps its status; its body is dropped whole
      // (a cut body is not the answer's and would only swell the message).
      if (error_status) {
        answer.clear();
      } else {
        return fail(fmt::format("{}: larger than {} bytes", ErrResponseTooLarge, maxResponseBodySize),
                    ErrResponseTooLarge);
      }
    } else if (zelo::Error err = ctx.Err()) {
      return fail(err.Message(), err);
    } else if (rc == CURLE_OPERATION_TIMEDOUT && ctx.Deadline()) {
      // curl's timer can fire a moment before ctx reports itself done; the caller gets the
      // deadline error either way.
      return fail(ErrDeadlineExceeded.Message(), ErrDeadlineExceeded);
    } else if (resend_refused) {
      return fail("connection closed after the request was sent, before an answer; the request is not sent again");
    } else if (rc == CURLE_TOO_MANY_REDIRECTS) {
      return fail(fmt::format("stopped after {} redirects", kMaxRedirects));
    } else if (rc == CURLE_UNSUPPORTED_PROTOCOL && code >= 300 && code <= 399 && !location.empty()) {
      return fail(fmt::format("redirect to unsupported protocol scheme {}", base::Quote(SchemeOf(location))));
    } else if (rc == CURLE_OUT_OF_MEMORY && !status.empty() && !headers_done) {
      // curl refuses a header line longer than its buffer with its out-of-memory
      // code.
      return fail(fmt::format("response header too large: a header line longer than {} bytes", CURL_MAX_HTTP_HEADER));
    } else if (error_status && headers_done && IsBodyReadFailure(rc)) {
      // A failed read of a non-2xx answer's body leaves the body empty.
      answer.clear();
    } else {
      return fail(reason);
    }
  }
  if (code >= 200 && code <= 299) return answer;
  auto e = std::make_shared<HTTPError>();
  e->StatusCode = static_cast<int>(code);
  e->Status = status;
  // A bare "404" becomes "404 Not Found"; a code that ReasonPhrase does not list stays bare.
  if (e->Status.find(' ') == std::string::npos) {
    // No reason phrase on the status line: the code's standard one.
    if (auto phrase = ReasonPhrase(e->StatusCode); !phrase.empty()) e->Status = fmt::format("{} {}", code, phrase);
  }
  e->Body = std::move(answer);
  // The text is made first because e is moved away in the next statement.
  std::string text = e->Error();
  return std::unexpected(errors::WithPayload(std::move(text), std::move(e)));
}

// Answers come back from doRequest, so there is nothing to read here. It blocks until close() and
// then reports the end of the stream.
Result<messageBatch> httpConn::readBatch(bool*) {
  while (!closed_.WaitUntil(Context::Clock::now() + std::chrono::hours(24))) {
  }
  return std::unexpected(errors::ErrEOF);
}

zelo::Error httpConn::writeJSON(const Context&, std::string_view, bool) {
  errors::Stop("writeJSON called on an HTTP connection");
}

// Wakes readBatch. A doRequest under way is not interrupted, as it watches its own ctx and not
// closed_.
void httpConn::close() { close_(); }

PeerInfo httpConn::peerInfo() const { errors::Stop("peerInfo called on an HTTP connection"); }

// The connection is built at once, so the proxy variables are read here and not at connect time.
// The returned function sends nothing and hands out the same connection on each call.
connectFunc newClientTransportHTTP(std::string endpoint, const clientConfig& cfg) {
  auto conn = std::make_shared<httpConn>(std::move(endpoint), cfg);
  return [conn](const Context&) -> Result<std::shared_ptr<ServerCodec>> { return conn; };
}

}  // namespace zelo::rpc
