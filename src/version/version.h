// Release versions: the semantic version type and its parser, the current
// version and application, and the table of node releases by RPC protocol.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"

namespace zelo::version {

inline const Error errMissingVersionPrefix = errors::New("missing required version prefix");
inline const Error errMissingVersions = errors::New("missing version numbers");

struct Semantic {
  int Major = 0, Minor = 0, Patch = 0;
  std::string String() const;  // "v1.22.75"
  bool operator==(const Semantic& o) const { return Major == o.Major && Minor == o.Minor && Patch == o.Patch; }
};

struct Application {
  std::string Name;
  int Major = 0, Minor = 0, Patch = 0;
  std::string String() const;  // "zelod/1.22.75"
};

// "v" and three dot-separated decimal numbers. Errors: errMissingVersionPrefix
// (detail: the quoted text), errMissingVersions ("expected 3 only got N"), or
// "failed to parse <text after v> as a version: <number error>".
Result<Semantic> Parse(std::string_view text);

inline constexpr int defaultMajor = 1, defaultMinor = 22, defaultPatch = 75;
inline constexpr int RPCChainVMProtocol = 42;
inline constexpr int RPCDAGVMProtocol = 1;

// Texts a build may set (-DZELO_VERSION_MAJOR="2" and so on); empty by default.
#ifndef ZELO_VERSION_MAJOR
#define ZELO_VERSION_MAJOR ""
#endif
#ifndef ZELO_VERSION_MINOR
#define ZELO_VERSION_MINOR ""
#endif
#ifndef ZELO_VERSION_PATCH
#define ZELO_VERSION_PATCH ""
#endif
inline constexpr std::string_view VersionMajor = ZELO_VERSION_MAJOR;
inline constexpr std::string_view VersionMinor = ZELO_VERSION_MINOR;
inline constexpr std::string_view VersionPatch = ZELO_VERSION_PATCH;

// The defaults with each non-empty text replacing its part; a text that is not a
// decimal number gives "invalid VersionMajor: <text>" (or Minor, Patch).
Result<Semantic> WithLinkTexts(std::string_view major, std::string_view minor, std::string_view patch);

// The release table of an embedded JSON object: decimal protocol numbers, each
// with a list of release texts.
Result<std::map<std::uint32_t, std::vector<Semantic>>> ParseCompatibility(std::string_view json);

// Filled by Init.
const Semantic& Current();
const Application& CurrentApp();
const std::map<std::uint32_t, std::vector<Semantic>>& RPCChainVMProtocolCompatibility();

// Start-up: Current, CurrentApp and the protocol table; a failure ends the
// program with its message (status 2). Idempotent.
void Init();

}  // namespace zelo::version
