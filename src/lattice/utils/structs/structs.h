// Vector and Matrix: the lattice library's one- and two-dimensional containers,
// with deep copy, equality and their little-endian byte form.
//
// Byte form (every count a 64-bit little-endian word; no header, padding or checksum):
//   Vector  element count, then each element: fixed-width numbers as their W raw
//           little-endian bytes, other elements in their own byte form
//   Matrix  row count, then each row in the byte form of Vector
//
// Elements are fixed-width numbers (8-, 16-, 32- and 64-bit integers of either sign,
// 32- and 64-bit floating point) or types that supply the element operations of
// CodecElement (a polynomial does).
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "base/bytes.h"
#include "errors/error.h"
#include "lattice/utils/buffer/buffer.h"

namespace zelo::structs {

// Numbers that travel as their raw bits.
template <class T>
concept FixedWidth = buffer::WordOf<T, 1> || buffer::WordOf<T, 2> || buffer::WordOf<T, 4> || buffer::WordOf<T, 8>;

// Other element types: their own byte form, size, deep copy and equality, and the
// name their errors carry (kTypeName, "package.Type").
template <class T>
concept CodecElement = requires(T t, const T ct, buffer::Destination& dst, buffer::Source& src) {
  { ct.WriteTo(dst) } -> std::same_as<buffer::IoResult>;
  { t.ReadFrom(src) } -> std::same_as<buffer::IoResult>;
  { ct.BinarySize() } -> std::convertible_to<std::size_t>;
  { ct.CopyNew() } -> std::same_as<T>;
  { ct.Equal(ct) } -> std::same_as<bool>;
  { T::kTypeName } -> std::convertible_to<std::string_view>;
};

template <class T>
concept Element = FixedWidth<T> || CodecElement<T>;

// The element kind's name as errors print it: "uint64", "int32", "float64", "ring.Poly".
template <Element T>
std::string TypeName() {
  if constexpr (FixedWidth<T>) {
    if constexpr (std::is_floating_point_v<T>) return fmt::format("float{}", 8 * sizeof(T));
    else return fmt::format("{}int{}", std::is_signed_v<T> ? "" : "u", 8 * sizeof(T));
  } else {
    return std::string(T::kTypeName);
  }
}

template <class T>
class Vector;

namespace detail {

template <class T>
buffer::IoResult WriteWords(buffer::Writer& w, std::span<const T> c) {
  if constexpr (sizeof(T) == 8) return buffer::WriteUint64Slice<T>(w, c);
  else if constexpr (sizeof(T) == 4) return buffer::WriteUint32Slice<T>(w, c);
  else if constexpr (sizeof(T) == 2) return buffer::WriteUint16Slice<T>(w, c);
  else return buffer::WriteUint8Slice<T>(w, c);
}

template <class T>
buffer::IoResult ReadWords(buffer::Reader& r, std::span<T> c) {
  if constexpr (sizeof(T) == 8) return buffer::ReadUint64Slice<T>(r, c);
  else if constexpr (sizeof(T) == 4) return buffer::ReadUint32Slice<T>(r, c);
  else if constexpr (sizeof(T) == 2) return buffer::ReadUint16Slice<T>(r, c);
  else return buffer::ReadAsUint8Slice<T>(r, c);
}

// "buffer.WriteAsUint64Slice" and its siblings, by element width.
template <class T>
constexpr const char* SliceName(bool write) {
  constexpr int bits = 8 * sizeof(T);
  if (write) return bits == 64 ? "WriteAsUint64Slice" : bits == 32 ? "WriteAsUint32Slice"
                  : bits == 16 ? "WriteAsUint16Slice" : "WriteAsUint8Slice";
  return bits == 64 ? "ReadAsUint64Slice" : bits == 32 ? "ReadAsUint32Slice"
       : bits == 16 ? "ReadAsUint16Slice" : "ReadAsUint8Slice";
}

// Elements allocated at a time while a count read from the input is being filled:
// storage grows as the bytes arrive, never from the count alone.
inline constexpr std::size_t kGrowElements = 1024;

// Runs body on a Writer: dst itself when it is one, else a 4096-byte buffered
// writer around it (flushed by body's final flush).
template <class F>
buffer::IoResult WithWriter(buffer::Destination& dst, F&& body) {
  if (auto* w = dynamic_cast<buffer::Writer*>(&dst)) return body(*w);
  buffer::BufferedWriter bw(dst, buffer::kDefaultBufferSize);
  return body(bw);
}

template <class F>
buffer::IoResult WithReader(buffer::Source& src, F&& body) {
  if (auto* r = dynamic_cast<buffer::Reader*>(&src)) return body(*r);
  buffer::BufferedReader br(src, buffer::kDefaultBufferSize);
  return body(br);
}

inline buffer::IoResult Wrapped(std::int64_t n, const Error& err, std::string_view context) {
  return {n, errors::Context(context, err)};
}

template <class T>
inline constexpr bool kIsVector = false;
template <class T>
inline constexpr bool kIsVector<Vector<T>> = true;

// The name an element's errors carry: a Matrix row is "structs.Vector[uint64]".
template <class E>
std::string ElementName() {
  if constexpr (kIsVector<E>) return fmt::format("structs.Vector[{}]", TypeName<typename E::value_type>());
  else return TypeName<E>();
}

// The byte form of a sequence of E (a Vector's elements or a Matrix's rows): the
// count, then fixed-width numbers in one slice or other elements one after another,
// then a flush.
template <class E>
buffer::IoResult WriteSequence(buffer::Writer& w, std::span<const E> items) {
  buffer::IoResult r = buffer::WriteUint64(w, items.size());
  if (r.err) return Wrapped(r.n, r.err, "buffer.WriteAsUint64[int]");
  std::int64_t total = r.n;
  if constexpr (FixedWidth<E>) {
    r = WriteWords<E>(w, items);
    total += r.n;
    if (r.err) return Wrapped(total, r.err, fmt::format("buffer.{}[{}]", SliceName<E>(true), TypeName<E>()));
  } else {
    for (const E& e : items) {
      r = e.WriteTo(w);
      total += r.n;
      if (r.err) return Wrapped(total, r.err, fmt::format("{}.WriteTo", ElementName<E>()));
    }
  }
  return {total, w.Flush()};
}

// Replaces items with a sequence read back from its byte form; on an early end
// items keeps the elements read so far.
template <class E>
buffer::IoResult ReadSequence(buffer::Reader& r, std::vector<E>& items) {
  std::uint64_t count = 0;
  buffer::IoResult got = buffer::ReadUint64(r, &count);
  if (got.err) return Wrapped(got.n, got.err, "buffer.ReadAsUint64[int]");
  std::int64_t total = got.n;
  if constexpr (FixedWidth<E>) {
    auto fail = [&](const Error& err) {
      return Wrapped(total, err, fmt::format("buffer.{}[{}]", SliceName<E>(false), TypeName<E>()));
    };
    if (count <= items.capacity()) {
      items.resize(count);
      got = ReadWords<E>(r, std::span<E>(items));
      total += got.n;
      if (got.err) return fail(got.err);
    } else {
      // The count is not trusted: storage grows only as elements arrive.
      items.clear();
      while (items.size() < count) {
        std::size_t have = items.size();
        std::size_t chunk = std::min<std::uint64_t>(count - have, std::max(have, kGrowElements));
        items.resize(have + chunk);
        got = ReadWords<E>(r, std::span<E>(items.data() + have, chunk));
        total += got.n;
        if (got.err) {
          items.resize(have + static_cast<std::size_t>(got.n) / sizeof(E));
          return fail(got.err);
        }
      }
    }
  } else {
    if (count < items.size()) items.resize(count);
    for (std::uint64_t i = 0; i < count; ++i) {
      if (i == items.size()) items.emplace_back();
      got = items[i].ReadFrom(r);
      total += got.n;
      if (got.err) return Wrapped(total, got.err, fmt::format("{}.ReadFrom", ElementName<E>()));
    }
  }
  return {total, {}};
}

// The byte form's entry points, the same for a Vector and a Matrix: D supplies
// BinarySize, write(Writer&) and read(Reader&).
template <class D, class T>
class ByteForm {
 public:
  // Writes the byte form and flushes; returns the bytes written.
  buffer::IoResult WriteTo(buffer::Destination& dst) const requires Element<T> {
    return WithWriter(dst, [this](buffer::Writer& w) { return self().write(w); });
  }

  // Replaces the contents with a byte form read from src; returns the bytes consumed.
  // On an early end the container keeps the elements read so far.
  buffer::IoResult ReadFrom(buffer::Source& src) requires Element<T> {
    return WithReader(src, [this](buffer::Reader& r) { return self().read(r); });
  }

  Result<Bytes> MarshalBinary() const requires Element<T> {
    buffer::Buffer buf(self().BinarySize());
    if (Error err = WriteTo(buf).err) return std::unexpected(err);
    return std::move(buf).TakeBytes();
  }

  // Reads the byte form from data; bytes after it are ignored.
  Error UnmarshalBinary(ByteView data) requires Element<T> {
    buffer::Buffer buf(data);
    return ReadFrom(buf).err;
  }

 private:
  const D& self() const { return static_cast<const D&>(*this); }
  D& self() { return static_cast<D&>(*this); }
};

}  // namespace detail

template <class T>
class Vector : public std::vector<T>, public detail::ByteForm<Vector<T>, T> {
 public:
  using std::vector<T>::vector;
  Vector() = default;
  Vector(std::vector<T> v) : std::vector<T>(std::move(v)) {}

  std::size_t BinarySize() const requires Element<T> {
    if constexpr (FixedWidth<T>) {
      return 8 + sizeof(T) * this->size();
    } else {
      std::size_t n = 8;
      for (const T& e : *this) n += e.BinarySize();
      return n;
    }
  }

  // A deep copy that shares no storage.
  Vector CopyNew() const requires Element<T> {
    if constexpr (FixedWidth<T>) {
      return *this;
    } else {
      Vector out;
      out.reserve(this->size());
      for (const T& e : *this) out.push_back(e.CopyNew());
      return out;
    }
  }

  bool Equal(const Vector& other) const requires Element<T> {
    if (this->size() != other.size()) return false;
    if constexpr (FixedWidth<T>) {
      return std::equal(this->begin(), this->end(), other.begin());
    } else {
      for (std::size_t i = 0; i < this->size(); ++i)
        if (!(*this)[i].Equal(other[i])) return false;
      return true;
    }
  }

 private:
  friend class detail::ByteForm<Vector, T>;

  buffer::IoResult write(buffer::Writer& w) const { return detail::WriteSequence<T>(w, *this); }

  buffer::IoResult read(buffer::Reader& r) { return detail::ReadSequence<T>(r, *this); }
};

template <class T>
class Matrix : public std::vector<Vector<T>>, public detail::ByteForm<Matrix<T>, T> {
 public:
  using std::vector<Vector<T>>::vector;
  Matrix() = default;
  Matrix(std::vector<Vector<T>> rows) : std::vector<Vector<T>>(std::move(rows)) {}

  std::size_t BinarySize() const requires Element<T> {
    std::size_t n = 8;
    for (const Vector<T>& row : *this) n += row.BinarySize();
    return n;
  }

  Matrix CopyNew() const requires Element<T> {
    Matrix out;
    out.reserve(this->size());
    for (const Vector<T>& row : *this) out.push_back(row.CopyNew());
    return out;
  }

  bool Equal(const Matrix& other) const requires Element<T> {
    if (this->size() != other.size()) return false;
    for (std::size_t i = 0; i < this->size(); ++i)
      if (!(*this)[i].Equal(other[i])) return false;
    return true;
  }

 private:
  friend class detail::ByteForm<Matrix, T>;

  buffer::IoResult write(buffer::Writer& w) const { return detail::WriteSequence<Vector<T>>(w, *this); }

  buffer::IoResult read(buffer::Reader& r) { return detail::ReadSequence<Vector<T>>(r, *this); }
};

}  // namespace zelo::structs
