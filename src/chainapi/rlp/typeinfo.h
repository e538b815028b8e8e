// How C++ types take part in RLP: the run-time description of each type (built
// from its C++ type by templates), the field lists of records, the hook concepts,
// RawValue and Any, and the process-wide codec cache that holds each type's writer
// and decoder.
//
// A record declares the fields that take part, in order, with a static member
// function RLPFields returning a tuple of rlp::Field<&Record::member>{"Name",
// "options"}. The options are the comma-separated "nil", "nilString", "nilList",
// "optional", "tail" and "-" (the field takes no part). For example:
//
//   struct Receipt {
//     std::uint64_t Status;
//     std::unique_ptr<big::Int> Fee;
//     std::vector<Log> Logs;
//     static constexpr auto RLPFields() {
//       return std::tuple{rlp::Field<&Receipt::Status>{"Status"},
//                         rlp::Field<&Receipt::Fee>{"Fee", "nil,optional"},
//                         ZELO_RLP_FIELD(Receipt, Logs, "optional")};
//     }
//     // Optional: the name used in messages (default: the C++ name, "zelo::"
//     // dropped and "::" written ".", e.g. "types.Receipt").
//     static constexpr std::string_view RLPName = "types.Receipt";
//   };
//
// Types and their RLP form:
//   bool, std::uint8_t/16/32/64         integers (false/0 is 0x80)
//   std::string                         byte string
//   Bytes (std::vector<std::uint8_t>)   byte string
//   std::array<std::uint8_t, N>, common::Address, common::Hash   byte string of N bytes
//   std::vector<T>, std::array<T, N>    list of T
//   big::Int, big::Uint256              non-negative integers
//   std::unique_ptr<T>, std::shared_ptr<T>, std::optional<T>, T*   a pointer to T:
//                                       absent is 0x80 or 0xc0 (see the nil options);
//                                       T* is encoded but cannot be decoded into
//   rlp::RawValue                       an encoded value, written verbatim
//   rlp::Any                            any encodable value (decodes as Bytes or
//                                       std::vector<Any>)
//   a record with RLPFields             list of its fields
//   a type with EncodeRLP / DecodeRLP   its own form (see Encoder, Decoder)
// Anything else (signed integers, floating point, maps, ...) is refused at first
// use with "rlp: type <name> is not RLP-serializable".
#pragma once

#include <array>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/bytes.h"
#include "chainapi/common/types.h"
#include "chainapi/rlp/encbuffer.h"
#include "chainapi/rlp/errors.h"
#include "chainapi/rlp/internal/rlpstruct/rlpstruct.h"
#include "chainapi/rlp/stream.h"
#include "errors/error.h"
#include "math/big/big.h"
#include "math/big/uint256.h"

namespace zelo::rlp {

// One complete, already encoded value, written verbatim and read whole.
class RawValue : public std::vector<std::uint8_t> {
 public:
  using std::vector<std::uint8_t>::vector;
  RawValue() = default;
  explicit RawValue(Bytes b) : std::vector<std::uint8_t>(std::move(b)) {}
};

// A type that writes its own encoding. During an encoding w is the running encode
// buffer, so the hook may call Encode(w, ...) or NewEncoderBuffer(&w). A hook that
// is a non-const member is called only on values that can be referenced (not on
// values held in an Any: "rlp: unaddressable value of type T, EncodeRLP is pointer
// method").
template <class T>
concept Encoder = requires(const T& t, Writer& w) {
  { t.EncodeRLP(w) } -> std::same_as<Error>;
};
template <class T>
concept MutableEncoder = !Encoder<T> && requires(T& t, Writer& w) {
  { t.EncodeRLP(w) } -> std::same_as<Error>;
};
// A type that reads its own encoding from the stream.
template <class T>
concept Decoder = requires(T& t, Stream& s) {
  { t.DecodeRLP(s) } -> std::same_as<Error>;
};

// A record field declaration: Field<&Record::member>{"Name", "options"}.
template <auto M>
struct Field {
  static constexpr auto member = M;
  std::string_view name;
  std::string_view tag = {};
};
#define ZELO_RLP_FIELD(Record, member, ...) \
  ::zelo::rlp::Field<&Record::member> { #member __VA_OPT__(, ) __VA_ARGS__ }

template <class T>
concept Record = requires { T::RLPFields(); };

struct rtype;
struct typeinfo;

// The decoders specialised at compile time for records, sequences and arrays
// (compiled.h): decode<T> reads a T from memory when it can and otherwise hands
// the value to the general decoder of the entry (typeinfo::fallback).
struct compiled {
  template <class T>
  static Error decode(const typeinfo& ti, Stream& s, void* v);
  // Decodes the value at the start of b into v with no stream at all: false when
  // it gives up (then the stream must read b), else true with the bytes after the
  // value in rest.
  template <class T>
  static bool decodeBytes(const typeinfo& ti, ByteView b, T& v, std::size_t& rest);
};

// Which codec rows a type takes beside its kind.
enum class special : std::uint8_t { none, rawValue, bigInt, uint256, any };

struct fieldDesc {
  std::string name;
  std::string tag;
  const rtype* (*type)();
  void* (*addr)(void*);
  std::ptrdiff_t offset;  // of the member in the record, or -1 (then addr is used)
};

// The run-time description of a C++ type, one static instance per type.
struct rtype {
  const std::string& (*name)();
  rlpstruct::Kind kind;
  special sp = special::none;
  bool encoder = false;         // const EncodeRLP
  bool mutableEncoder = false;  // EncodeRLP only on a mutable value
  bool decoder = false;
  const rtype* (*elem)() = nullptr;
  std::size_t elemSize = 0;
  std::size_t arrayLen = 0;
  Error (*encodeHook)(const void*, Writer&) = nullptr;
  Error (*decodeHook)(void*, Stream&) = nullptr;
  std::uint64_t (*loadUint)(const void*) = nullptr;
  void (*storeUint)(void*, std::uint64_t) = nullptr;
  const void* (*ptrGet)(const void*) = nullptr;
  void* (*ptrEmplace)(void*) = nullptr;  // null for pointers that cannot own
  void (*ptrReset)(void*) = nullptr;
  std::size_t (*len)(const void*) = nullptr;
  void* (*data)(void*) = nullptr;
  void (*resize)(void*, std::size_t) = nullptr;
  std::size_t (*cap)(const void*) = nullptr;
  void (*reserve)(void*, std::size_t) = nullptr;
  const std::vector<fieldDesc>& (*fields)() = nullptr;
  bool (*isZero)(const void*) = nullptr;
  void (*setZero)(void*) = nullptr;
  // The compiled decoder of a record, sequence or array (compiled::decode<T>).
  Error (*compiled)(const typeinfo&, Stream&, void*) = nullptr;
};

template <class T>
const rtype* typeOf();

// An interface value: empty, or a copy of any value with its type. Decoding into
// an Any gives Bytes for a string and std::vector<Any> for a list.
class Any {
 public:
  Any() = default;
  template <class T>
    requires(!std::same_as<std::decay_t<T>, Any>)
  Any(T v) : p_(std::make_shared<std::decay_t<T>>(std::move(v))), t_(typeOf<std::decay_t<T>>()) {}

  bool HasValue() const { return t_ != nullptr; }
  const rtype* Type() const { return t_; }
  const void* Ptr() const { return p_.get(); }
  // The held value when it is a T, else nullptr.
  template <class T>
  const T* Get() const {
    return t_ == typeOf<T>() ? static_cast<const T*>(p_.get()) : nullptr;
  }

 private:
  std::shared_ptr<const void> p_;
  const rtype* t_ = nullptr;
};

namespace detail {

std::string demangle(const char* mangled);

template <class T>
struct ptrTraits : std::false_type {};
template <class E>
struct ptrTraits<E*> : std::true_type {
  using elem = E;
};
template <class E>
struct ptrTraits<std::unique_ptr<E>> : std::true_type {
  using elem = E;
};
template <class E>
struct ptrTraits<std::shared_ptr<E>> : std::true_type {
  using elem = E;
};
template <class E>
struct ptrTraits<std::optional<E>> : std::true_type {
  using elem = E;
};

// The value a pointer, unique_ptr, shared_ptr or optional refers to, or null.
template <class P>
auto* ptrTarget(P& p) {
  using Q = std::remove_const_t<P>;
  if constexpr (std::is_pointer_v<Q>) {
    return p;
  } else if constexpr (std::is_same_v<Q, std::optional<typename ptrTraits<Q>::elem>>) {
    return p ? &*p : nullptr;
  } else {
    return p.get();
  }
}
// Makes p refer to a new value-initialised element and returns it.
template <class P>
auto* ptrEmplace(P& p) {
  using E = typename ptrTraits<P>::elem;
  if constexpr (std::is_same_v<P, std::optional<E>>) {
    p.emplace();
    return &*p;
  } else if constexpr (std::is_same_v<P, std::unique_ptr<E>>) {
    p = std::make_unique<E>();
    return p.get();
  } else {
    p = std::make_shared<E>();
    return p.get();
  }
}

template <class T>
struct vecTraits : std::false_type {};
template <class E, class A>
struct vecTraits<std::vector<E, A>> : std::bool_constant<!std::is_same_v<E, bool>> {
  using elem = E;
};

template <class T>
struct arrTraits : std::false_type {};
template <class E, std::size_t N>
struct arrTraits<std::array<E, N>> : std::true_type {
  using elem = E;
  static constexpr std::size_t len = N;
  static E* data(std::array<E, N>& a) { return a.data(); }
};
template <>
struct arrTraits<common::Address> : std::true_type {
  using elem = std::uint8_t;
  static constexpr std::size_t len = common::AddressLength;
  static std::uint8_t* data(common::Address& a) { return a.bytes.data(); }
};
template <>
struct arrTraits<common::Hash> : std::true_type {
  using elem = std::uint8_t;
  static constexpr std::size_t len = common::HashLength;
  static std::uint8_t* data(common::Hash& a) { return a.bytes.data(); }
};

template <class T>
concept unsignedInt = std::same_as<T, std::uint8_t> || std::same_as<T, std::uint16_t> ||
                      std::same_as<T, std::uint32_t> || std::same_as<T, unsigned long> ||
                      std::same_as<T, unsigned long long>;

template <class T>
concept hasRLPName = requires { std::string_view(T::RLPName); };

template <class T>
std::string makeName();

template <class T>
const std::string& nameOf() {
  static const std::string name = makeName<T>();
  return name;
}

template <class T>
std::string makeName() {
  if constexpr (std::is_same_v<T, RawValue>) {
    return "rlp.RawValue";
  } else if constexpr (std::is_same_v<T, big::Int>) {
    return "big.Int";
  } else if constexpr (std::is_same_v<T, big::Uint256>) {
    return "uint256.Int";
  } else if constexpr (std::is_same_v<T, Any>) {
    return "interface {}";
  } else if constexpr (std::is_same_v<T, common::Address>) {
    return "common.Address";
  } else if constexpr (std::is_same_v<T, common::Hash>) {
    return "common.Hash";
  } else if constexpr (ptrTraits<T>::value) {
    return "*" + nameOf<std::remove_cv_t<typename ptrTraits<T>::elem>>();
  } else if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (vecTraits<T>::value) {
    return "[]" + nameOf<typename vecTraits<T>::elem>();
  } else if constexpr (arrTraits<T>::value) {
    return "[" + std::to_string(arrTraits<T>::len) + "]" + nameOf<typename arrTraits<T>::elem>();
  } else if constexpr (hasRLPName<T>) {
    return std::string(T::RLPName);
  } else if constexpr (std::is_integral_v<T>) {
    return (std::is_signed_v<T> ? "int" : "uint") + std::to_string(sizeof(T) * 8);
  } else if constexpr (std::is_floating_point_v<T>) {
    return "float" + std::to_string(sizeof(T) * 8);
  } else {
    return demangle(typeid(T).name());
  }
}

template <class T>
std::vector<fieldDesc> makeFields() {
  std::vector<fieldDesc> out;
  // Offsets measured on one record, where one can be made.
  std::optional<T> probe;
  if constexpr (std::is_default_constructible_v<T>) probe.emplace();
  auto offsetOf = [&](auto member) -> std::ptrdiff_t {
    if (!probe) return -1;
    return reinterpret_cast<const char*>(&(*probe.*member)) - reinterpret_cast<const char*>(&*probe);
  };
  std::apply(
      [&](const auto&... f) {
        (out.push_back(fieldDesc{
             std::string(f.name), std::string(f.tag),
             [] {
               return typeOf<std::remove_cvref_t<decltype(std::declval<T&>().*(std::remove_cvref_t<decltype(f)>::member))>>();
             },
             [](void* r) -> void* {
               return &(static_cast<T*>(r)->*(std::remove_cvref_t<decltype(f)>::member));
             },
             offsetOf(std::remove_cvref_t<decltype(f)>::member)}),
         ...);
      },
      T::RLPFields());
  return out;
}

template <class T>
const std::vector<fieldDesc>& fieldsOf() {
  static const std::vector<fieldDesc> fields = makeFields<T>();
  return fields;
}

template <class T>
rtype makeRtype();

}  // namespace detail

template <class T>
const rtype* typeOf() {
  static const rtype t = detail::makeRtype<T>();
  return &t;
}

namespace detail {

template <class T>
rtype makeRtype() {
  rtype t{};
  t.name = &nameOf<T>;
  if constexpr (Encoder<T>) {
    t.encoder = true;
    t.encodeHook = [](const void* v, Writer& w) { return static_cast<const T*>(v)->EncodeRLP(w); };
  } else if constexpr (MutableEncoder<T>) {
    t.mutableEncoder = true;
    t.encodeHook = [](const void* v, Writer& w) { return const_cast<T*>(static_cast<const T*>(v))->EncodeRLP(w); };
  }
  if constexpr (Decoder<T>) {
    t.decoder = true;
    t.decodeHook = [](void* v, Stream& s) { return static_cast<T*>(v)->DecodeRLP(s); };
  }
  if constexpr (std::is_default_constructible_v<T> && std::is_move_assignable_v<T>) {
    t.setZero = [](void* v) { *static_cast<T*>(v) = T{}; };
  }
  t.isZero = [](const void*) { return false; };
  using K = rlpstruct::Kind;
  if constexpr (std::is_same_v<T, RawValue>) {
    t.kind = K::Slice;
    t.sp = special::rawValue;
    t.elem = &typeOf<std::uint8_t>;
    t.isZero = [](const void* v) { return static_cast<const T*>(v)->empty(); };
  } else if constexpr (std::is_same_v<T, big::Int>) {
    t.kind = K::Struct;
    t.sp = special::bigInt;
    t.isZero = [](const void* v) { return sgn(*static_cast<const T*>(v)) == 0; };
  } else if constexpr (std::is_same_v<T, big::Uint256>) {
    t.kind = K::Array;
    t.sp = special::uint256;
    t.elem = &typeOf<std::uint64_t>;
    t.arrayLen = 4;
    t.isZero = [](const void* v) { return *static_cast<const T*>(v) == 0; };
  } else if constexpr (std::is_same_v<T, Any>) {
    t.kind = K::Interface;
    t.sp = special::any;
    t.isZero = [](const void* v) { return !static_cast<const T*>(v)->HasValue(); };
  } else if constexpr (ptrTraits<T>::value) {
    using E = std::remove_cv_t<typename ptrTraits<T>::elem>;
    t.kind = K::Ptr;
    t.elem = &typeOf<E>;
    t.ptrGet = [](const void* v) -> const void* { return ptrTarget(*static_cast<const T*>(v)); };
    t.isZero = [](const void* v) { return !*static_cast<const T*>(v); };
    if constexpr (!std::is_pointer_v<T> && !std::is_const_v<typename ptrTraits<T>::elem> &&
                  std::is_default_constructible_v<E>) {
      t.ptrEmplace = [](void* v) -> void* { return ptrEmplace(*static_cast<T*>(v)); };
      t.ptrReset = [](void* v) { static_cast<T*>(v)->reset(); };
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    t.kind = K::Bool;
    t.isZero = [](const void* v) { return !*static_cast<const bool*>(v); };
  } else if constexpr (unsignedInt<T>) {
    t.kind = sizeof(T) == 1 ? K::Uint8 : sizeof(T) == 2 ? K::Uint16 : sizeof(T) == 4 ? K::Uint32 : K::Uint64;
    t.loadUint = [](const void* v) -> std::uint64_t { return *static_cast<const T*>(v); };
    t.storeUint = [](void* v, std::uint64_t x) { *static_cast<T*>(v) = static_cast<T>(x); };
    t.isZero = [](const void* v) { return *static_cast<const T*>(v) == 0; };
  } else if constexpr (std::is_same_v<T, std::string>) {
    t.kind = K::String;
    t.isZero = [](const void* v) { return static_cast<const T*>(v)->empty(); };
  } else if constexpr (vecTraits<T>::value) {
    using E = typename vecTraits<T>::elem;
    t.kind = K::Slice;
    t.elem = &typeOf<E>;
    t.elemSize = sizeof(E);
    t.len = [](const void* v) { return static_cast<const T*>(v)->size(); };
    t.data = [](void* v) -> void* { return static_cast<T*>(v)->data(); };
    t.isZero = [](const void* v) { return static_cast<const T*>(v)->empty(); };
    if constexpr (!std::is_same_v<E, std::uint8_t>) t.compiled = &compiled::decode<T>;
    if constexpr (std::is_default_constructible_v<E> && std::is_move_constructible_v<E>) {
      t.resize = [](void* v, std::size_t n) { static_cast<T*>(v)->resize(n); };
      t.cap = [](const void* v) { return static_cast<const T*>(v)->capacity(); };
      t.reserve = [](void* v, std::size_t n) { static_cast<T*>(v)->reserve(n); };
    }
  } else if constexpr (arrTraits<T>::value) {
    using E = typename arrTraits<T>::elem;
    t.kind = K::Array;
    t.elem = &typeOf<E>;
    t.elemSize = sizeof(E);
    t.arrayLen = arrTraits<T>::len;
    t.len = [](const void*) { return arrTraits<T>::len; };
    t.data = [](void* v) -> void* { return arrTraits<T>::data(*static_cast<T*>(v)); };
    t.isZero = [](const void*) { return arrTraits<T>::len == 0; };
    if constexpr (!std::is_same_v<E, std::uint8_t>) t.compiled = &compiled::decode<T>;
  } else if constexpr (Record<T>) {
    t.kind = K::Struct;
    t.fields = &fieldsOf<T>;
    t.compiled = &compiled::decode<T>;
    t.isZero = [](const void*) { return std::tuple_size_v<decltype(T::RLPFields())> == 0; };
  } else if constexpr (std::is_class_v<T>) {
    t.kind = K::Struct;
  } else {
    t.kind = K::Other;
  }
  return t;
}

}  // namespace detail

// The cache: one entry per (type, options), holding the type's writer and decoder
// and the errors building them gave.
using writerFn = Error (*)(const struct typeinfo&, const void*, encBuffer&);
using decoderFn = Error (*)(const struct typeinfo&, Stream&, void*);

struct field {
  std::size_t index;
  std::string name;
  void* (*addr)(void*);
  std::ptrdiff_t offset;
  const typeinfo* info;
  bool optional;
};

struct typeinfo {
  writerFn writer = nullptr;
  Error writerErr;
  decoderFn decoder = nullptr;
  Error decoderErr;
  // Where decoder is the type's compiled decoder: the general one it hands values
  // to that it does not read itself.
  decoderFn fallback = nullptr;
  // The compiled decoders read every part of this type's values (see compiled.h).
  bool fast = false;
  // A lower bound of the bytes one value of this type takes in any input that
  // decodes (0 for a tail, which may take none): what sequence decoders divide
  // the input left by before they make room for elements.
  std::size_t minSize = 1;

  // What the functions work with.
  const rtype* type = nullptr;
  rlpstruct::Tags tags;
  const typeinfo* elem = nullptr;
  std::vector<field> fields;
  std::size_t firstOptional = 0;
  std::uint8_t nilByte = 0xc0;
};

// The entry of a type with no options (built on first use).
const typeinfo* cachedInfo(const rtype* t);

template <class T>
const typeinfo* infoOf() {
  static std::atomic<const typeinfo*> slot{nullptr};
  const typeinfo* ti = slot.load(std::memory_order_acquire);
  if (ti == nullptr) {
    ti = cachedInfo(typeOf<T>());
    slot.store(ti, std::memory_order_release);
  }
  return ti;
}

}  // namespace zelo::rlp

#include "chainapi/rlp/compiled.h"
