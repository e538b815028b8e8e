#include "precompile/cmd/morvaverify/verifier.h"

#include <algorithm>
#include <cctype>
#include <istream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/bytes.h"

namespace zelo::morvaverify {

namespace {

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

using ordered = nlohmann::ordered_json;

Error TypeError(const ordered& value, std::string_view into) {
  return errors::Errorf("json: cannot unmarshal {} into value of type {}", value.type_name(), into);
}

// Reads the members whose names equal name but for ASCII case into a text field;
// in document order, so the last of them wins.
Error ReadText(const ordered& object, std::string_view name, std::string& field) {
  for (const auto& [key, value] : object.items()) {
    if (!EqualFoldASCII(key, name) || value.is_null()) continue;
    if (!value.is_string()) return TypeError(value, "string");
    field = value.get<std::string>();
  }
  return {};
}

Result<Bytes> DecodeHexInput(std::string_view text) {
  if (text.size() % 2 != 0) return std::unexpected(errors::New("odd length hex string"));
  Bytes out;
  if (!base::DecodeHex(text, out)) {
    auto bad = std::ranges::find_if_not(text, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    return std::unexpected(errors::Errorf("invalid hex byte U+{:04X}", static_cast<unsigned char>(*bad)));
  }
  return out;
}

void Report(std::FILE* out, std::string_view name, bool ok, const Error& err, bool& failed) {
  if (ok) {
    fmt::print(out, "{:<10} VERIFY=1 (real precompile accepted KAT input)\n", name);
  } else {
    fmt::print(out, "{:<10} VERIFY=FAIL err={}\n", name, err);
    failed = true;
  }
}

}  // namespace

Result<std::vector<katOut>> DecodeRecords(std::istream& in) {
  ordered doc;
  try {
    in >> doc;  // one value; whatever follows it is not read
  } catch (const nlohmann::json::exception& e) {
    std::string_view what = e.what();
    if (auto pos = what.find("] "); what.starts_with("[json.exception") && pos != what.npos) what.remove_prefix(pos + 2);
    return std::unexpected(errors::New(std::string(what)));
  }
  if (!doc.is_array()) return std::unexpected(TypeError(doc, "[]katOut"));
  std::vector<katOut> records;
  records.reserve(doc.size());
  for (const ordered& item : doc) {
    katOut& rec = records.emplace_back();
    if (item.is_null()) continue;
    if (!item.is_object()) return std::unexpected(TypeError(item, "katOut"));
    if (Error err = ReadText(item, "scheme", rec.Scheme)) return std::unexpected(err);
    if (Error err = ReadText(item, "input", rec.InputHex)) return std::unexpected(err);
  }
  return records;
}

bool VerifyAll(std::span<const katOut> records, std::span<const Scheme> schemes, std::FILE* out) {
  bool failed = false;
  for (const katOut& rec : records) {
    auto input = DecodeHexInput(rec.InputHex);
    if (!input) {
      fmt::print(out, "{} hex decode FAIL {}\n", rec.Scheme, input.error());
      failed = true;
      continue;
    }
    auto scheme = std::ranges::find(schemes, rec.Scheme, &Scheme::name);
    if (scheme == schemes.end()) {
      fmt::print(out, "unknown scheme {}\n", rec.Scheme);
      failed = true;
      continue;
    }
    contract::RunResult r =
        scheme->contract->Run(nullptr, common::Address{}, scheme->address, *input, kGasAllowance, /*readOnly=*/true);
    bool ok = !r.err && (!scheme->resultWord || (r.ret.size() == 32 && r.ret[31] == 1));
    Report(out, rec.Scheme, ok, r.err, failed);
  }
  std::fflush(out);
  return !failed;
}

}  // namespace zelo::morvaverify
