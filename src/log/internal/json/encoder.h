// The log field encoder: the exact text of every key and value in a log line.
//
// Every operation appends one piece of JSON text to the caller's output buffer and
// returns that buffer; none fails and none allocates beyond growing the buffer
// (except AppendInterface, which goes through the JSON hook). The operations share
// nothing but the read-only escape table and JSONMarshalFunc, so any number of
// threads may call them at once, each on its own buffer.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "errors/error.h"

namespace zelo::json {

// An instant with the zone offset it is shown in (seconds east of UTC).
struct Time {
  std::chrono::sys_time<std::chrono::nanoseconds> utc{};
  std::int32_t offset = 0;

  // The current time in the local zone.
  static Time Now();
  // The instant in the local zone of this machine.
  static Time Local(std::chrono::sys_time<std::chrono::nanoseconds> t);
  // Nanoseconds since the Unix epoch.
  std::int64_t UnixNano() const { return utc.time_since_epoch().count(); }
};

// Time layouts. A layout is text in which these directives are replaced and every
// other byte is copied: %Y year (at least four digits), %m month, %d day, %H hour,
// %M minute, %S second (two digits each), %L milliseconds (three digits), %f
// microseconds (six), %N nanoseconds (nine), %z zone offset +hhmm, %Z "Z" for UTC
// and otherwise the offset +hh:mm, %% a percent sign. The four numeric layouts
// below write bare numbers instead; the empty layout writes whole Unix seconds.
inline constexpr std::string_view kRFC3339 = "%Y-%m-%dT%H:%M:%S%Z";
inline constexpr std::string_view kTimeFormatUnix = "";
inline constexpr std::string_view kTimeFormatUnixMs = "UNIXMS";
inline constexpr std::string_view kTimeFormatUnixMicro = "UNIXMICRO";
inline constexpr std::string_view kTimeFormatUnixNano = "UNIXNANO";

// An IP address: 4 or 16 bytes; empty prints "<nil>".
struct IPAddr {
  std::span<const std::uint8_t> ip;
};
// An IP network: an address and its mask (4 or 16 bytes).
struct IPPrefix {
  std::span<const std::uint8_t> ip;
  std::span<const std::uint8_t> mask;
};
// A hardware address of any length.
struct MACAddr {
  std::span<const std::uint8_t> addr;
};

// A reference to a value of any type that has a JSON form (nlohmann's to_json):
// what the JSON hook receives. It refers to the value and must not outlive it.
struct Any {
  const void* ptr = nullptr;
  void (*to_json)(const void* ptr, nlohmann::json& out) = nullptr;

  template <class T>
  static Any Of(const T& v);
};

// The JSON hook: the JSON text of any value, or an error. Defaults to nlohmann's
// writer; the logger's start-up points it at its own setting.
using MarshalFunc = Result<std::string> (*)(const Any& v);
extern MarshalFunc JSONMarshalFunc;
// nlohmann's compact text of the value (an exception becomes the error).
Result<std::string> DefaultMarshal(const Any& v);

// The escape table: true for the bytes that are copied into a JSON string as they
// are (0x20 to 0x7E but '"' and '\\').
inline constexpr std::array<bool, 256> noEscapeTable = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c <= 0x7E; ++c) t[c] = c != '"' && c != '\\';
  return t;
}();

struct Encoder {
  using Buf = std::string;

  // "," unless the output's last byte is "{", the key as a JSON string, ":".
  static Buf& AppendKey(Buf& dst, std::string_view key);
  // A JSON string: '"' and '\' escaped with a backslash, \b \t \n \f \r, the other
  // control bytes and 0x7F as \u00xx, bytes that are not valid UTF-8 as \ufffd.
  // Nothing else is escaped (<, >, &, / and valid UTF-8 pass unchanged).
  static Buf& AppendString(Buf& dst, std::string_view s);
  static Buf& AppendStrings(Buf& dst, std::span<const std::string> list);
  static Buf& AppendStrings(Buf& dst, std::span<const std::string_view> list);
  // The bytes as a JSON string, escaped exactly like AppendString.
  static Buf& AppendBytes(Buf& dst, std::span<const std::uint8_t> b);
  static Buf& AppendBool(Buf& dst, bool b);
  static Buf& AppendBools(Buf& dst, std::span<const bool> list);

  static Buf& AppendInt(Buf& dst, long long v) { return AppendInt64(dst, v); }
  static Buf& AppendInt8(Buf& dst, std::int8_t v) { return AppendInt64(dst, v); }
  static Buf& AppendInt16(Buf& dst, std::int16_t v) { return AppendInt64(dst, v); }
  static Buf& AppendInt32(Buf& dst, std::int32_t v) { return AppendInt64(dst, v); }
  static Buf& AppendInt64(Buf& dst, std::int64_t v);
  static Buf& AppendUint(Buf& dst, unsigned long long v) { return AppendUint64(dst, v); }
  static Buf& AppendUint8(Buf& dst, std::uint8_t v) { return AppendUint64(dst, v); }
  static Buf& AppendUint16(Buf& dst, std::uint16_t v) { return AppendUint64(dst, v); }
  static Buf& AppendUint32(Buf& dst, std::uint32_t v) { return AppendUint64(dst, v); }
  static Buf& AppendUint64(Buf& dst, std::uint64_t v);

  static Buf& AppendInts(Buf& dst, std::span<const long long> list);
  static Buf& AppendInts8(Buf& dst, std::span<const std::int8_t> list);
  static Buf& AppendInts16(Buf& dst, std::span<const std::int16_t> list);
  static Buf& AppendInts32(Buf& dst, std::span<const std::int32_t> list);
  static Buf& AppendInts64(Buf& dst, std::span<const std::int64_t> list);
  static Buf& AppendUints(Buf& dst, std::span<const unsigned long long> list);
  static Buf& AppendUints16(Buf& dst, std::span<const std::uint16_t> list);
  static Buf& AppendUints32(Buf& dst, std::span<const std::uint32_t> list);
  static Buf& AppendUints64(Buf& dst, std::span<const std::uint64_t> list);

  // Floats: NaN, +Inf and -Inf as the JSON strings "NaN", "+Inf", "-Inf"; otherwise
  // fixed notation, except that with precision -1 a non-zero magnitude below 1e-6
  // or from 1e21 on uses exponent notation (1e-7, 1e+21). A negative precision
  // gives the fewest digits that read back to the same float of that width, in
  // fixed notation followed by zeros up to the point (2^60 is
  // 1152921504606847000).
  static Buf& AppendFloat32(Buf& dst, float v, int precision);
  static Buf& AppendFloat64(Buf& dst, double v, int precision);
  static Buf& AppendFloats32(Buf& dst, std::span<const float> list, int precision);
  static Buf& AppendFloats64(Buf& dst, std::span<const double> list, int precision);

  // Times by layout (see kRFC3339): a bare number for the empty and the UNIX*
  // layouts, otherwise the time in its own zone as a JSON string (not escaped).
  static Buf& AppendTime(Buf& dst, const Time& t, std::string_view layout);
  static Buf& AppendTimes(Buf& dst, std::span<const Time> list, std::string_view layout);

  // A span of nanoseconds in a unit (not zero): with use_int or the format "int" the
  // whole number of units (truncated); with the format "string" the span's text as
  // a JSON string ("1h2m3.5s", "1.5ms", "250µs", "0s"); otherwise span/unit by
  // the float rule with the precision.
  static Buf& AppendDuration(Buf& dst, std::chrono::nanoseconds d, std::chrono::nanoseconds unit,
                             std::string_view format, bool use_int, int precision);
  static Buf& AppendDurations(Buf& dst, std::span<const std::chrono::nanoseconds> list,
                              std::chrono::nanoseconds unit, std::string_view format, bool use_int,
                              int precision);

  // The JSON hook's text unchanged; on failure the JSON string
  // "marshaling error: <error>".
  static Buf& AppendInterface(Buf& dst, const Any& v);

  // Addresses and networks as JSON strings: dotted decimal for IPv4 and
  // IPv4-mapped addresses, RFC 5952 text for other 16-byte addresses, "<nil>" for
  // an empty one; a network as its network address, "/" and the prefix length (the
  // mask in hexadecimal when it is not a prefix).
  static Buf& AppendIPAddr(Buf& dst, IPAddr ip);
  static Buf& AppendIPAddrs(Buf& dst, std::span<const IPAddr> list);
  static Buf& AppendIPPrefix(Buf& dst, const IPPrefix& pfx);
  static Buf& AppendIPPrefixes(Buf& dst, std::span<const IPPrefix> list);
  // Two lowercase hexadecimal digits per byte joined by ":", as a JSON string.
  static Buf& AppendMACAddr(Buf& dst, MACAddr mac);

  static Buf& AppendNil(Buf& dst) { return dst.append("null", 4); }
  static Buf& AppendBeginMarker(Buf& dst) { return dst.push_back('{'), dst; }
  static Buf& AppendEndMarker(Buf& dst) { return dst.push_back('}'), dst; }
  static Buf& AppendArrayStart(Buf& dst) { return dst.push_back('['), dst; }
  static Buf& AppendArrayEnd(Buf& dst) { return dst.push_back(']'), dst; }
  // "," when the output is not empty.
  static Buf& AppendArrayDelim(Buf& dst) {
    if (!dst.empty()) dst.push_back(',');
    return dst;
  }
  static Buf& AppendLineBreak(Buf& dst) { return dst.push_back('\n'), dst; }
  // Splices pre-encoded members into the open object: a leading "{" of o is
  // dropped, and "," goes first when the output is longer than one byte.
  static Buf& AppendObjectData(Buf& dst, std::string_view o);
};

// The standard texts of addresses, networks and spans (as AppendIPAddr,
// AppendIPPrefix and the "string" duration format write them, without quotes).
std::string IPString(IPAddr ip);
std::string IPPrefixString(const IPPrefix& pfx);
std::string DurationString(std::chrono::nanoseconds d);

template <class T>
Any Any::Of(const T& v) {
  return Any{&v, [](const void* p, nlohmann::json& out) { out = *static_cast<const T*>(p); }};
}

}  // namespace zelo::json
