// The compiled decoders: for records, sequences and arrays, a decoder specialised
// at compile time from the C++ type (a record's from its field list), used when the
// input is in memory. It reads the value straight from the bytes, every field
// inline, and leaves the stream exactly as the general decoder would. It accepts
// only what the general decoder accepts, and decodes it to the same value; on
// anything else (a malformed or non-canonical value, a list nested too deeply, the
// end of the input) it gives up and the general decoder reads the value again from
// where it started, so every error, its text and its context path are the general
// decoder's own.
//
// The cache installs a compiled decoder only where every part of the value has one
// of the rows below (typeinfo::fast): unsigned integers, booleans, big integers,
// byte strings, byte arrays, text, RawValue, pointers (with or without a nil
// option), sequences (also as "tail"), arrays and records whose fields all take
// part. Hooks and interface values keep the general decoders.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "chainapi/rlp/typeinfo.h"

namespace zelo::rlp {
namespace detail {

// In-memory input: [p, end) is what the value being read may take (the rest of
// the innermost open list, of the input limit and of the bytes, whichever is
// least). The readers advance p; after a false one the cursor is not used again.
struct cursor {
  const std::uint8_t* p;
  const std::uint8_t* end;
  std::size_t left() const { return static_cast<std::size_t>(end - p); }
};

// The payload size of a long header whose n size bytes start at c.p, which it
// passes: false unless canonical (no leading zero, at least 56) and within c.
[[gnu::always_inline]] inline bool longSize(cursor& c, unsigned n, std::size_t& size) {
  if (c.left() < n || c.p[0] == 0) return false;
  std::uint64_t s = 0;
  for (unsigned i = 0; i < n; ++i) s = s << 8 | c.p[i];
  c.p += n;
  if (s < 56 || s > c.left()) return false;
  size = static_cast<std::size_t>(s);
  return true;
}

// The content of the next value, which must be a byte or a canonical string
// (a single byte below 0x80 is written as itself).
[[gnu::always_inline]] inline bool stringAt(cursor& c, const std::uint8_t*& data, std::size_t& n) {
  if (c.p == c.end) return false;
  std::uint8_t b = *c.p;
  if (b < 0x80) {
    data = c.p++;
    n = 1;
    return true;
  }
  ++c.p;
  if (b < 0xb8) {
    n = b - 0x80;
    if (n > c.left() || (n == 1 && *c.p < 0x80)) return false;
  } else if (b >= 0xc0 || !longSize(c, b - 0xb7, n)) {
    return false;
  }
  data = c.p;
  c.p += n;
  return true;
}

// The payload of the next value, which must be a list.
[[gnu::always_inline]] inline bool listAt(cursor& c, cursor& in) {
  if (c.p == c.end) return false;
  std::uint8_t b = *c.p++;
  std::size_t n;
  if (b < 0xc0) return false;
  if (b < 0xf8) {
    n = b - 0xc0;
    if (n > c.left()) return false;
  } else if (!longSize(c, b - 0xf7, n)) {
    return false;
  }
  in = {c.p, c.p + n};
  c.p += n;
  return true;
}

// Passes the next value of any kind (its header canonical, its content unread).
inline bool skipValue(cursor& c) {
  if (c.p == c.end) return false;
  std::uint8_t b = *c.p++;
  std::size_t n;
  if (b < 0x80) return true;
  if (b < 0xb8) {
    n = b - 0x80;
  } else if (b < 0xc0) {
    if (!longSize(c, b - 0xb7, n)) return false;
  } else if (b < 0xf8) {
    n = b - 0xc0;
  } else if (!longSize(c, b - 0xf7, n)) {
    return false;
  }
  if (n > c.left()) return false;
  c.p += n;
  return true;
}

// The number of values left in c (up to the first malformed header).
inline std::size_t countValues(cursor c) {
  std::size_t n = 0;
  while (c.p != c.end && skipValue(c)) ++n;
  return n;
}

// Sequences and arrays of bytes, which are byte strings.
template <class T>
constexpr bool isByteSeq = [] {
  if constexpr (vecTraits<T>::value) {
    return std::is_same_v<typename vecTraits<T>::elem, std::uint8_t>;
  } else if constexpr (arrTraits<T>::value) {
    return std::is_same_v<typename arrTraits<T>::elem, std::uint8_t>;
  } else {
    return false;
  }
}();

// Every value is read inline where it is met; the lists (records, sequences,
// arrays) in functions of their own, which also ends the recursion of types that
// contain themselves.
template <class T>
[[gnu::always_inline]] inline bool value(const typeinfo& ti, cursor& c, T& v, std::size_t depth);
template <class T>
bool list(const typeinfo& ti, cursor& c, T& v, std::size_t depth);

// The unsigned integer rows: a byte above 0, or a string of at most sizeof(T)
// bytes without leading zeros that is not a single byte below 0x80.
template <class T>
[[gnu::always_inline]] inline bool uintAt(cursor& c, T& v) {
  if (c.p == c.end) return false;
  std::uint8_t b = *c.p;
  if (b < 0x80) {
    if (b == 0) return false;
    v = b;
    ++c.p;
    return true;
  }
  std::size_t n = b - 0x80;
  if (n > sizeof(T) || n + 1 > c.left()) return false;
  const std::uint8_t* d = c.p + 1;
  if (n > 0 && (d[0] == 0 || (n == 1 && d[0] < 0x80))) return false;
  std::uint64_t x = 0;
  for (std::size_t i = 0; i < n; ++i) x = x << 8 | d[i];
  v = static_cast<T>(x);
  c.p = d + n;
  return true;
}

// The elements of a sequence up to the end of c, into the elements v already has
// (as many more as needed are added one by one, room made for all at once). The
// room is for the values the input still holds, but never for more than the bytes
// left could encode (each element takes at least ti.elem->minSize bytes): a list
// of single bytes must not make room for as many large elements.
template <class V>
bool elems(const typeinfo& ti, cursor& c, V& v, std::size_t depth) {
  if constexpr (!std::is_default_constructible_v<typename V::value_type>) {
    return false;
  } else {
    std::size_t i = 0;
    for (; c.p != c.end; ++i) {
      if (i == v.size()) {
        if (i == v.capacity()) {
          std::size_t fit = c.left() / std::max<std::size_t>(1, ti.elem->minSize);
          v.reserve(i + std::clamp<std::size_t>(countValues(c), 1, std::max<std::size_t>(1, fit)));
        }
        v.resize(i + 1);
      }
      if (!value(*ti.elem, c, v[i], depth)) return false;
    }
    if (i < v.size()) v.resize(i);
    return true;
  }
}

// Field I of a record; zero is set once an optional field met the end of the list.
template <class T, std::size_t I>
[[gnu::always_inline]] inline bool recordField(const typeinfo& ti, cursor& c, T& v, std::size_t depth, bool& zero) {
  using F = std::tuple_element_t<I, decltype(T::RLPFields())>;
  auto& m = v.*(F::member);
  using M = std::remove_cvref_t<decltype(m)>;
  const field& f = ti.fields[I];
  if (zero || (c.p == c.end && f.optional)) {
    // This and every later field are left out: zero values, as the general
    // decoder sets them.
    if constexpr (std::is_default_constructible_v<M> && std::is_move_assignable_v<M>) {
      m = M{};
      zero = true;
      return true;
    } else {
      return false;
    }
  }
  if constexpr (vecTraits<M>::value && !isByteSeq<M>) {
    if (f.info->tags.tail) return elems(*f.info, c, m, depth);
  }
  return value(*f.info, c, m, depth);
}

template <class T, std::size_t... I>
[[gnu::always_inline]] inline bool recordFields(const typeinfo& ti, cursor& c, T& v, [[maybe_unused]] std::size_t depth,
                                                std::index_sequence<I...>) {
  [[maybe_unused]] bool zero = false;
  return (recordField<T, I>(ti, c, v, depth, zero) && ...) && c.p == c.end;
}

// The content of a list value of type T (a record, sequence or array), whose
// payload is c, at depth open lists.
template <class T>
bool listBody(const typeinfo& ti, cursor& c, T& v, std::size_t depth) {
  if constexpr (Record<T>) {
    return recordFields(ti, c, v, depth, std::make_index_sequence<std::tuple_size_v<decltype(T::RLPFields())>>{});
  } else if constexpr (vecTraits<T>::value) {
    return elems(ti, c, v, depth);
  } else {
    auto* p = arrTraits<T>::data(v);
    for (std::size_t i = 0; i < arrTraits<T>::len; ++i) {
      if (c.p == c.end || !value(*ti.elem, c, p[i], depth)) return false;
    }
    return c.p == c.end;
  }
}

// The next value, a list of type T, at depth open lists.
template <class T>
bool list(const typeinfo& ti, cursor& c, T& v, std::size_t depth) {
  cursor in;
  if (depth >= maxDecodeDepth || !listAt(c, in)) return false;
  return listBody(ti, in, v, depth + 1);
}

// One value of type T described by ti, in the same order of rows as the cache
// chooses its decoders.
template <class T>
[[gnu::always_inline]] inline bool value(const typeinfo& ti, cursor& c, T& v, std::size_t depth) {
  if constexpr (std::is_same_v<T, RawValue>) {
    const std::uint8_t* start = c.p;
    if (!skipValue(c)) return false;
    v.assign(start, c.p);
    return true;
  } else if constexpr (std::is_same_v<T, big::Int> || std::is_same_v<T, big::Uint256>) {
    const std::uint8_t* d;
    std::size_t n;
    if (!stringAt(c, d, n) || (n > 0 && d[0] == 0)) return false;
    if constexpr (std::is_same_v<T, big::Uint256>) {
      if (n > 32) return false;
    }
    setBigEndian(v, std::span<const std::uint8_t>(d, n));
    return true;
  } else if constexpr (ptrTraits<T>::value) {
    using E = std::remove_cv_t<typename ptrTraits<T>::elem>;
    if constexpr (std::is_pointer_v<T> || std::is_const_v<typename ptrTraits<T>::elem> ||
                  !std::is_default_constructible_v<E>) {
      return false;
    } else if constexpr (std::is_same_v<E, big::Int> || std::is_same_v<E, big::Uint256>) {
      E* e = ptrTarget(v);
      if (e == nullptr) e = ptrEmplace(v);
      return value(ti, c, *e, depth);
    } else {
      if (ti.tags.nilOK && c.p != c.end && (*c.p == 0x80 || *c.p == 0xc0)) {
        if (*c.p != ti.nilByte) return false;
        ++c.p;
        v.reset();
        return true;
      }
      if (E* e = ptrTarget(v)) return value(*ti.elem, c, *e, depth);
      E* e = ptrEmplace(v);
      if (value(*ti.elem, c, *e, depth)) return true;
      v.reset();
      return false;
    }
  } else if constexpr (Decoder<T>) {
    return false;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (c.p == c.end || (*c.p != 0x80 && *c.p != 0x01)) return false;
    v = *c.p++ == 0x01;
    return true;
  } else if constexpr (unsignedInt<T>) {
    return uintAt(c, v);
  } else if constexpr (isByteSeq<T>) {
    const std::uint8_t* d;
    std::size_t n;
    if (!stringAt(c, d, n)) return false;
    if constexpr (vecTraits<T>::value) {
      v.assign(d, d + n);
    } else {
      if (n != arrTraits<T>::len) return false;
      if (n > 0) std::memcpy(arrTraits<T>::data(v), d, n);
    }
    return true;
  } else if constexpr (vecTraits<T>::value || arrTraits<T>::value || Record<T>) {
    return list(ti, c, v, depth);
  } else if constexpr (std::is_same_v<T, std::string>) {
    const std::uint8_t* d;
    std::size_t n;
    if (!stringAt(c, d, n)) return false;
    v.assign(reinterpret_cast<const char*>(d), n);
    return true;
  } else {
    return false;
  }
}

}  // namespace detail

template <class T>
Error compiled::decode(const typeinfo& ti, Stream& s, void* v) {
  T& target = *static_cast<T*>(v);
  if (BytesReader* m = s.mem_; m != nullptr && !s.kinderr_) {
    const std::uint8_t* at = s.memAt();
    std::uint64_t avail = m->Unread();
    std::size_t depth = s.stack_.size();
    if (s.kind_ < 0) {
      // Header and payload, within the open list and the input limit.
      if (!s.stack_.empty()) avail = std::min(avail, s.stack_.back());
      if (s.limited_) avail = std::min(avail, s.remaining_);
      detail::cursor c{at, at + avail};
      if (detail::value(ti, c, target, depth)) {
        s.consumed(static_cast<std::uint64_t>(c.p - at));
        return {};
      }
    } else if (s.kind_ == static_cast<std::int8_t>(Kind::List) && depth < maxDecodeDepth && s.size_ <= avail &&
               (s.stack_.empty() || s.size_ <= s.stack_.back()) && (!s.limited_ || s.size_ <= s.remaining_)) {
      // The list's header is read already: its payload.
      detail::cursor c{at, at + s.size_};
      if (detail::listBody(ti, c, target, depth + 1)) {
        s.consumed(s.size_);
        return {};
      }
    }
  }
  return ti.fallback(ti, s, v);
}

template <class T>
bool compiled::decodeBytes(const typeinfo& ti, ByteView b, T& v, std::size_t& rest) {
  detail::cursor c{b.data(), b.data() + b.size()};
  if (!detail::value(ti, c, v, 0)) return false;
  rest = c.left();
  return true;
}

}  // namespace zelo::rlp
