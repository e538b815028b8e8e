// The post-quantum profile a chain configuration can carry: which classical
// precompile families a chain forbids.
#pragma once

#include <cstdio>
#include <set>
#include <string>

namespace zelo::pq {

struct Profile {
  bool ForbidEcrecover = false;
  bool ForbidP256Verify = false;
  bool ForbidSHA256 = false;
  bool ForbidRIPEMD160 = false;
  bool ForbidBlake2F = false;
  bool ForbidBn256 = false;
  bool ForbidBLS12381 = false;
  bool ForbidKZG = false;

  bool operator==(const Profile&) const = default;
};

// Start-up: the words that count as true and a handle on standard error, which
// nothing reads.
void Init();

const std::set<std::string>& truthyWords();

}  // namespace zelo::pq
