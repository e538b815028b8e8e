// Helpers shared by the test binaries: hex fixtures, child processes and the
// pinned JavaScript oracles under tools/oracle.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace zelo::testutil {

// Hex digits (an optional 0x prefix, whitespace ignored) to bytes; aborts the test
// binary on malformed text, which is a fault of the test itself.
Bytes Unhex(std::string_view text);

// A path below the source tree or the build tree.
std::string SourcePath(std::string_view relative);
std::string BinaryPath(std::string_view relative);  // build/<relative>, e.g. "bin/ondrel"

// A path in the temporary directory that is this process's own (its name carries
// the process id), so test binaries running side by side do not share files.
std::string TempPath(std::string_view name);

struct ProcessResult {
  int status = -1;  // exit status, or 128+signal when killed by a signal
  std::string out;
  std::string err;
};

// Runs argv[0] with the arguments, feeds stdin_text to it and collects both streams.
ProcessResult Run(const std::vector<std::string>& argv, std::string_view stdin_text = {});

// Runs tools/oracle/<script> under Node.js with the arguments and returns its
// standard output; nullopt when Node.js is missing (the caller skips). Missing
// oracle packages or a script that fails abort the test binary.
std::optional<std::string> Oracle(std::string_view script, const std::vector<std::string>& args = {},
                                  std::string_view stdin_text = {});

}  // namespace zelo::testutil
