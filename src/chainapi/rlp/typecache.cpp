// The codec cache and the writer and decoder factories.
#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>
#include <gmp.h>

#include "chainapi/rlp/codec.h"

namespace zelo::rlp {

// Falls back to the mangled name when demangling fails. Otherwise zelo::rlp::Stream becomes
// rlp.Stream: the leading namespace goes, then each remaining "::" turns into a dot. A zelo::
// inside template arguments stays, as zelo followed by a dot.
std::string detail::demangle(const char* mangled) {
  int status = 0;
  char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string s = status == 0 && d != nullptr ? d : mangled;
  // The demangler allocates its result with malloc, so it is released with free, which also
  // accepts the null of a failed call.
  std::free(d);
  auto erase = [&](std::string_view what) {
    for (auto at = s.find(what); at != std::string::npos; at = s.find(what)) s.erase(at, what.size());
  };
  erase("(anonymous namespace)::");
  if (s.starts_with("zelo::")) s.erase(0, 6);
  for (auto at = s.find("::"); at != std::string::npos; at = s.find("::")) s.replace(at, 2, ".");
  return s;
}

namespace {

// Descriptions live as long as the process; recursive types share their nodes.
// Built only while the cache lock is held.
const rlpstruct::Type* describe(const rtype* t) {
  // The map is deliberately left allocated, so the description pointers handed out stay valid
  // during static destruction too.
  static auto* nodes = new std::unordered_map<const rtype*, std::unique_ptr<rlpstruct::Type>>;
  if (auto it = nodes->find(t); it != nodes->end()) return it->second.get();
  // The node goes into the map before the element type is followed. A type that reaches itself
  // through its elements then finds this node and the recursion ends. The node is owned by
  // pointer, so a rehash does not move it.
  auto* d = nodes->emplace(t, std::make_unique<rlpstruct::Type>()).first->second.get();
  d->name = t->name();
  d->kind = t->kind;
  d->isEncoder = t->encoder || t->mutableEncoder;
  d->isDecoder = t->decoder;
  if (t->elem != nullptr) d->elem = describe(t->elem());
  return d;
}

}  // namespace

// ---------------------------------------------------------------------------
// Decode errors: a message, the type at which decoding failed and a context path
// (innermost first). The path grows while the error travels outwards, so the
// details of the latest decode error of each thread are kept beside it.

namespace {

// Keeps the parts of the message separate, because the text has to be rebuilt each time an outer
// decoder adds a step to the path.
struct decodeError {
  Error err;  // the value handed out; its message is built from the rest
  Error cause;
  std::string msg;
  const rtype* typ = nullptr;
  std::vector<std::string> ctx;

  // Needs typ to be set. Steps are stored innermost first and printed in reverse: "[3]", ".Items",
  // "(T)" reads "decoding into (T).Items[3]". A cause is wrapped, so the stream error behind the
  // message is not lost.
  void publish() {
    std::string text = fmt::format("rlp: {} for {}", msg, typ->name());
    if (!ctx.empty()) {
      text += ", decoding into ";
      for (auto it = ctx.rbegin(); it != ctx.rend(); ++it) text += *it;
    }
    err = cause ? errors::Wrap(cause, std::move(text)) : errors::New(std::move(text));
  }
};

// One record per thread is enough because an error gathers its context while it returns through
// the callers on the same thread. A later decode error on that thread overwrites it.
thread_local decodeError lastDecodeError;

// Starts a new error and clears the path, so steps from an earlier failure on this thread do not
// leak into it.
Error newDecodeError(std::string msg, const rtype* typ, Error cause = {}) {
  decodeError& d = lastDecodeError;
  d.cause = std::move(cause);
  d.msg = std::move(msg);
  d.typ = typ;
  d.ctx.clear();
  d.publish();
  return d.err;
}

// Extends an error only if it is the one recorded for this thread. Other errors, such as those a
// decode hook made itself, pass through unchanged. Callers must return the result, since the
// longer text is in a new error value.
Error addErrorContext(const Error& err, std::string ctx) {
  decodeError& d = lastDecodeError;
  if (!err || !(err == d.err)) return err;
  d.ctx.push_back(std::move(ctx));
  d.publish();
  return d.err;
}

// Turns known stream errors into messages naming the type. The rest pass through as they are,
// which matters for EOL: the element and field loops compare against it to detect the end of a
// list.
Error wrapStreamErrorSlow(const Error& err, const rtype* typ) {
  if (err == ErrCanonInt) return newDecodeError("non-canonical integer (leading zero bytes)", typ, err);
  if (err == ErrCanonSize) return newDecodeError("non-canonical size information", typ, err);
  if (err == ErrExpectedList) return newDecodeError("expected input list", typ, err);
  if (err == ErrExpectedString) return newDecodeError("expected input string or byte", typ, err);
  if (err == errUintOverflow) return newDecodeError("input string too long", typ, err);
  if (err == errNotAtEOL) return newDecodeError("input list has too many elements", typ, err);
  return err;
}

inline Error wrapStreamError(const Error& err, const rtype* typ) {
  if (!err) return {};
  return wrapStreamErrorSlow(err, typ);
}

Error notSerializable(const rtype* t) { return errors::Errorf("rlp: type {} is not RLP-serializable", t->name()); }

}  // namespace

// Adds the outermost type as the last step, but only to an error that already has a path. Without
// a path the failure was at the outermost value itself, and its message already names a type.
Error addTypeContext(const Error& err, const rtype* t) {
  decodeError& d = lastDecodeError;
  if (!(err == d.err) || d.ctx.empty()) return err;
  d.ctx.push_back("(" + t->name() + ")");
  d.publish();
  return d.err;
}

// ---------------------------------------------------------------------------
// The cache.

namespace {

// The tags are part of the key because they change the generated code: the same sequence type has
// one entry as a list and another as a tail. Types are compared by descriptor address.
struct typekey {
  const rtype* type;
  rlpstruct::Tags tags;
  bool operator==(const typekey&) const = default;
};
struct typekeyHash {
  std::size_t operator()(const typekey& k) const {
    return std::hash<const void*>()(k.type) * 31 + k.tags.Pack();
  }
};
using typeMap = std::unordered_map<typekey, std::shared_ptr<typeinfo>, typekeyHash>;

// A copy-on-write cache. Readers search the map in cur without a lock, while a writer holds mu,
// fills a private copy through next and then publishes it. next is set only while generate is
// building.
struct typeCache {
  // An empty map from the start, so readers need no null check.
  std::atomic<const typeMap*> cur{new typeMap};
  std::mutex mu;
  typeMap* next = nullptr;
  std::vector<std::unique_ptr<const typeMap>> retired;  // replaced maps, kept for readers
};

typeCache& theTC() {
  static auto* tc = new typeCache;  // lives as long as the process
  return *tc;
}

// Declared ahead because generate and codec both call it, while its definition needs codec
// complete.
const typeinfo* infoWhileGenerating(const rtype* t, rlpstruct::Tags tags);

// Builds the entry for a type together with the entries of the types it refers to, and publishes
// them in one step. A type that cannot be coded gets an entry as well, holding its errors, so it
// is not analysed again.
const typeinfo* generate(const rtype* t, rlpstruct::Tags tags) {
  typeCache& c = theTC();
  std::lock_guard lock(c.mu);
  const typeMap* cur = c.cur.load(std::memory_order_acquire);
  // Another thread may have built this entry while this one waited for the lock.
  if (auto it = cur->find({t, tags}); it != cur->end()) return it->second.get();
  // Copying the map copies shared pointers, not entries, so typeinfo pointers already handed out
  // stay valid in the new map.
  auto next = std::make_unique<typeMap>(*cur);
  c.next = next.get();
  const typeinfo* info = infoWhileGenerating(t, tags);
  c.next = nullptr;
  // The old map is kept, not deleted, because a reader that loaded it before the store below may
  // still be searching it.
  c.retired.emplace_back(cur);
  // The release store pairs with the acquire load in info: a thread that sees the new map also
  // sees its entries fully built.
  c.cur.store(next.release(), std::memory_order_release);
  return info;
}

// The common path, without a lock. Code that runs under generate must use infoWhileGenerating
// instead, since a miss here would lock mu a second time on the same thread.
const typeinfo* info(const rtype* t, rlpstruct::Tags tags) {
  const typeMap* cur = theTC().cur.load(std::memory_order_acquire);
  if (auto it = cur->find({t, tags}); it != cur->end()) return it->second.get();
  return generate(t, tags);
}

}  // namespace

const typeinfo* cachedInfo(const rtype* t) { return info(t, {}); }

// ---------------------------------------------------------------------------
// Writers and decoders.

struct codec {
  // A negative offset marks a field whose place is not a fixed distance from the record, so its
  // accessor computes the address.
  static void* at(const field& f, void* rec) {
    return f.offset >= 0 ? static_cast<char*>(rec) + f.offset : f.addr(rec);
  }

  // A byte type with its own encoding hook does not count, because packing such elements into one
  // byte string would bypass the hook.
  static bool isByte(const rtype* t) { return t->kind == rlpstruct::Kind::Uint8 && !t->encoder && !t->mutableEncoder; }

  // An explicit nil tag decides, otherwise the default for the type does. That default comes from
  // describe, so a call without nilOK is allowed only while the cache lock is held.
  static Kind typeNilKind(const rtype* t, rlpstruct::Tags ts) {
    rlpstruct::NilKind nk = ts.nilOK ? ts.nilKind : describe(t)->DefaultNilValue();
    return nk == rlpstruct::NilKind::String ? Kind::String : Kind::List;
  }

  // Record fields resolved with their cache entries, or the option error.
  static Result<std::vector<field>> structFields(const rtype* t) {
    const std::vector<fieldDesc>& descs = t->fields();
    std::vector<rlpstruct::Field> all;
    all.reserve(descs.size());
    for (std::size_t i = 0; i < descs.size(); ++i) {
      const rtype* ft = descs[i].type();
      // The declared index travels with the field, so the result of ProcessFields can be matched
      // to its descriptor even when fewer fields come back.
      all.push_back(rlpstruct::Field{descs[i].name, static_cast<int>(i), true, *describe(ft), descs[i].tag});
    }
    auto processed = rlpstruct::ProcessFields(all);
    if (!processed) {
      // The error lacks the record's name, which is known here, so it is filled in on a copy
      // before the text is built.
      rlpstruct::TagError te = processed.error();
      te.structType = t->name();
      return std::unexpected(errors::New(te.Error()));
    }
    auto& [fields, tags] = *processed;
    std::vector<field> out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const fieldDesc& d = descs[fields[i].index];
      out.push_back(field{static_cast<std::size_t>(fields[i].index), d.name, d.addr, d.offset,
                          infoWhileGenerating(d.type(), tags[i]), tags[i].optional});
    }
    return out;
  }

  // The element's entry into ti.elem, or the element's error (writerErr or
  // decoderErr, as which says) as ti's own.
  static bool resolveElem(typeinfo& ti, Error typeinfo::*which) {
    // For a recursive type this can return an entry that is still being built, with no error set
    // yet. Storing its address is enough, because elem is followed when values are coded, after
    // the build has ended.
    const typeinfo* e = infoWhileGenerating(ti.type->elem(), {});
    if (e->*which) {
      ti.*which = e->*which;
      return false;
    }
    ti.elem = e;
    return true;
  }

  // The record's fields into ti.fields, or its option error or the first field
  // type's error (as which says) as ti's own.
  static bool resolveFields(typeinfo& ti, Error typeinfo::*which) {
    auto fields = structFields(ti.type);
    if (!fields) {
      ti.*which = fields.error();
      return false;
    }
    for (const field& f : *fields) {
      if (f.info->*which) {
        ti.*which = structFieldError(ti.type, f, f.info->*which);
        return false;
      }
    }
    ti.fields = std::move(*fields);
    return true;
  }

  // Each enclosing record appends its own part, so a deep failure reads from the inside out: "...
  // (struct field A.F) (struct field C.D)".
  static Error structFieldError(const rtype* t, const field& f, const Error& err) {
    return errors::Wrap(err, fmt::format("{} (struct field {}.{})", err.Message(), t->name(), f.name));
  }

  // --- writers -------------------------------------------------------------

  static Error writeRawValue(const typeinfo&, const void* v, encBuffer& w) {
    const auto& r = *static_cast<const RawValue*>(v);
    // The bytes are copied without a check, so the value must already hold complete encodings.
    w.append(r.data(), r.size());
    return {};
  }
  static Error writeBigIntValue(const big::Int& i, encBuffer& w) {
    // RLP integers have no sign, so a negative number is refused before anything is written.
    if (sgn(i) < 0) return ErrNegativeBigInt;
    w.writeBigInt(i);
    return {};
  }
  static Error writeBigInt(const typeinfo&, const void* v, encBuffer& w) {
    return writeBigIntValue(*static_cast<const big::Int*>(v), w);
  }
  static Error writeBigIntPtr(const typeinfo& ti, const void* v, encBuffer& w) {
    const void* e = ti.type->ptrGet(v);
    if (e == nullptr) {
      // An absent number is written as the empty string, the same encoding as zero.
      w.push(0x80);
      return {};
    }
    return writeBigIntValue(*static_cast<const big::Int*>(e), w);
  }
  static Error writeUint256(const typeinfo&, const void* v, encBuffer& w) {
    w.writeUint256(*static_cast<const big::Uint256*>(v));
    return {};
  }
  static Error writeUint256Ptr(const typeinfo& ti, const void* v, encBuffer& w) {
    const void* e = ti.type->ptrGet(v);
    if (e == nullptr) {
      w.push(0x80);
      return {};
    }
    w.writeUint256(*static_cast<const big::Uint256*>(e));
    return {};
  }
  static Error writePtr(const typeinfo& ti, const void* v, encBuffer& w) {
    const void* e = ti.type->ptrGet(v);
    if (e == nullptr) {
      w.push(ti.nilByte);
      return {};
    }
    // What a pointer refers to is addressable even when the pointer itself is not, so the flag is
    // cleared for the target and restored for the values written after it.
    bool was = w.unaddressable;
    w.unaddressable = false;
    Error err = ti.elem->writer(*ti.elem, e, w);
    w.unaddressable = was;
    return err;
  }
  static Error writeHook(const typeinfo& ti, const void* v, encBuffer& w) {
    // A hook that may modify its object cannot run on a value held inside an Any, which
    // writeInterface marks as unaddressable.
    if (ti.type->mutableEncoder && w.unaddressable) {
      return errors::Errorf("rlp: unaddressable value of type {}, EncodeRLP is pointer method", ti.type->name());
    }
    return ti.type->encodeHook(v, w);
  }
  static Error writeUint(const typeinfo& ti, const void* v, encBuffer& w) {
    w.writeUint64(ti.type->loadUint(v));
    return {};
  }
  static Error writeBool(const typeinfo&, const void* v, encBuffer& w) {
    w.writeBool(*static_cast<const bool*>(v));
    return {};
  }
  static Error writeString(const typeinfo&, const void* v, encBuffer& w) {
    w.writeString(*static_cast<const std::string*>(v));
    return {};
  }
  static Error writeByteSlice(const typeinfo&, const void* v, encBuffer& w) {
    w.writeBytes(*static_cast<const Bytes*>(v));
    return {};
  }
  // A byte array is a string of fixed length. One byte up to 0x7f stands for itself, while 0x80
  // needs a header and becomes 81 80. An empty array is the empty string.
  static Error writeByteArray(const typeinfo& ti, const void* v, encBuffer& w) {
    std::size_t n = ti.type->arrayLen;
    const auto* p = static_cast<const std::uint8_t*>(ti.type->data(const_cast<void*>(v)));
    if (n == 0) {
      w.push(0x80);
    } else if (n == 1 && p[0] <= 0x7f) {
      w.push(p[0]);
    } else {
      w.encodeStringHeader(n);
      w.append(p, n);
    }
    return {};
  }
  // Runs write inside one more list level of w, or refuses past maxDecodeDepth.
  template <class F>
  static Error nested(encBuffer& w, F&& write) {
    // Refusing before the increment keeps depth balanced. The decrement below runs on failure too,
    // so depth is right again when the error leaves.
    if (w.depth >= maxDecodeDepth) return ErrEncodeTooDeep;
    ++w.depth;
    Error err = write();
    --w.depth;
    return err;
  }
  static Error writeElems(const typeinfo& ti, const void* v, encBuffer& w) {
    std::size_t n = ti.type->len(v);
    const auto* p = static_cast<const char*>(ti.type->data(const_cast<void*>(v)));
    std::size_t step = ti.type->elemSize;
    bool was = w.unaddressable;
    // Elements of a sequence live in storage of their own and are addressable regardless of the
    // holder. Elements of an array are part of the array, so they keep its flag.
    if (ti.type->kind == rlpstruct::Kind::Slice) w.unaddressable = false;
    Error err;
    for (std::size_t i = 0; i < n && !err; ++i) err = ti.elem->writer(*ti.elem, p + i * step, w);
    w.unaddressable = was;
    return err;
  }
  // On an element error listEnd is skipped and the list stays open, so the buffer's content is
  // unusable after a failure.
  static Error writeList(const typeinfo& ti, const void* v, encBuffer& w) {
    return nested(w, [&]() -> Error {
      std::size_t lh = w.list();
      if (Error err = writeElems(ti, v, w)) return err;
      w.listEnd(lh);
      return {};
    });
  }
  // A sequence or array of byte strings (S is Bytes or std::string): the size of
  // all of them first, then each written in place, with its list header unless
  // it is a tail.
  template <class S>
  static Error writeStrings(const typeinfo& ti, const void* v, encBuffer& w) {
    std::size_t n = ti.type->len(v);
    const S* items = static_cast<const S*>(ti.type->data(const_cast<void*>(v)));
    auto one = [](const S& s) { return s.size() == 1 && static_cast<std::uint8_t>(s[0]) <= 0x7f; };
    std::size_t total = 0;
    // Must agree exactly with what the second loop writes, since the buffer grows by this total
    // once. For "cat", "a" and "" it is 4 + 1 + 1 = 6.
    for (std::size_t i = 0; i < n; ++i) total += one(items[i]) ? 1 : headsize(items[i].size()) + items[i].size();
    // Applies the limit of nested by hand. depth itself need not rise, because strings cannot
    // contain further lists.
    if (!ti.tags.tail && w.depth >= maxDecodeDepth) return ErrEncodeTooDeep;
    // The list has to be opened before grow, so that its payload starts after the list position. A
    // tail writes straight into the enclosing list.
    std::size_t lh = ti.tags.tail ? 0 : w.list();
    std::uint8_t* out = w.grow(total);
    for (std::size_t i = 0; i < n; ++i) {
      const S& s = items[i];
      if (one(s)) {
        *out++ = static_cast<std::uint8_t>(s[0]);
        continue;
      }
      out += puthead(out, 0x80, 0xb7, s.size());
      // An empty string may have a null data pointer, which memcpy does not permit even for zero
      // bytes.
      if (!s.empty()) std::memcpy(out, s.data(), s.size());
      out += s.size();
    }
    if (!ti.tags.tail) w.listEnd(lh);
    return {};
  }
  static Error writeFields(const typeinfo& ti, const void* v, encBuffer& w, std::size_t count) {
    return nested(w, [&]() -> Error {
      void* rec = const_cast<void*>(v);
      std::size_t lh = w.list();
      for (std::size_t i = 0; i < count; ++i) {
        const field& f = ti.fields[i];
        if (Error err = f.info->writer(*f.info, at(f, rec), w)) return err;
      }
      w.listEnd(lh);
      return {};
    });
  }
  static Error writeStruct(const typeinfo& ti, const void* v, encBuffer& w) {
    return writeFields(ti, v, w, ti.fields.size());
  }
  // Drops zero optional fields from the end only, because fields are matched by position. With
  // five fields, firstOptional 2 and optional values 7, 0, 0, last falls from 5 to 3. With 0, 0, 9
  // all five are written.
  static Error writeStructOptional(const typeinfo& ti, const void* v, encBuffer& w) {
    void* rec = const_cast<void*>(v);
    std::size_t last = ti.fields.size();  // one past the last field to write
    while (last > ti.firstOptional) {
      const field& f = ti.fields[last - 1];
      if (!f.info->type->isZero(at(f, rec))) break;
      --last;
    }
    return writeFields(ti, v, w, last);
  }
  static Error writeInterface(const typeinfo&, const void* v, encBuffer& w) {
    const Any& a = *static_cast<const Any*>(v);
    if (!a.HasValue()) {
      w.push(0xc0);
      return {};
    }
    // The held type is known only at run time, so its entry is looked up for each value and built
    // on first use.
    const typeinfo* ti = cachedInfo(a.Type());
    if (ti->writerErr) return ti->writerErr;
    bool was = w.unaddressable;
    // Marks the value as unaddressable for the writers below. Following a pointer or a sequence
    // inside it lifts the mark again.
    w.unaddressable = true;
    Error err = ti->writer(*ti, a.Ptr(), w);
    w.unaddressable = was;
    return err;
  }

  // The order of the tests decides. Special types come before the general kinds they would also
  // match, pointers come before hooks so that null is handled first, and hooks come before plain
  // kinds so that a type's own encoding wins.
  static void makeWriter(typeinfo& ti) {
    const rtype* t = ti.type;
    using K = rlpstruct::Kind;
    auto elemIs = [&](special sp) { return t->kind == K::Ptr && t->elem()->sp == sp; };
    if (t->sp == special::rawValue) {
      ti.writer = writeRawValue;
    } else if (elemIs(special::bigInt)) {
      ti.writer = writeBigIntPtr;
    } else if (t->sp == special::bigInt) {
      ti.writer = writeBigInt;
    } else if (elemIs(special::uint256)) {
      ti.writer = writeUint256Ptr;
    } else if (t->sp == special::uint256) {
      ti.writer = writeUint256;
    } else if (t->kind == K::Ptr) {
      if (!resolveElem(ti, &typeinfo::writerErr)) return;
      ti.nilByte = typeNilKind(t->elem(), ti.tags) == Kind::String ? 0x80 : 0xc0;
      ti.writer = writePtr;
    } else if (t->encoder || t->mutableEncoder) {
      ti.writer = writeHook;
    } else if (t->loadUint != nullptr) {
      ti.writer = writeUint;
    } else if (t->kind == K::Bool) {
      ti.writer = writeBool;
    } else if (t->kind == K::String) {
      ti.writer = writeString;
    } else if (t->kind == K::Slice && isByte(t->elem())) {
      ti.writer = writeByteSlice;
    } else if (t->kind == K::Array && isByte(t->elem())) {
      ti.writer = writeByteArray;
    } else if (t->kind == K::Slice || t->kind == K::Array) {
      if (!resolveElem(ti, &typeinfo::writerErr)) return;
      // Comparing the chosen writer, not the kind, keeps element types with hooks out of the bulk
      // path. writeStrings handles lists and tails alike.
      if (ti.elem->writer == writeByteSlice) {
        ti.writer = writeStrings<Bytes>;
      } else if (ti.elem->writer == writeString) {
        ti.writer = writeStrings<std::string>;
      } else {
        ti.writer = ti.tags.tail ? writeElems : writeList;
      }
    } else if (t->kind == K::Struct && t->fields != nullptr) {
      if (!resolveFields(ti, &typeinfo::writerErr)) return;
      // Without optional fields this stays at the field count, which selects the plain writer
      // below.
      ti.firstOptional = ti.fields.size();
      for (std::size_t i = 0; i < ti.fields.size(); ++i) {
        if (ti.fields[i].optional) {
          ti.firstOptional = i;
          break;
        }
      }
      ti.writer = ti.firstOptional == ti.fields.size() ? writeStruct : writeStructOptional;
    } else if (t->kind == K::Interface) {
      ti.writer = writeInterface;
    } else {
      ti.writerErr = notSerializable(t);
    }
  }

  // --- decoders ------------------------------------------------------------

  // List of the stream for the typed decoders, which recurse once per level.
  static Result<std::uint64_t> enterList(Stream& s) {
    // At the limit the header is examined first, so a wrong kind, a bad header or the end of the
    // list still gives its usual error. ErrTooDeep is returned just for a real list.
    if (s.stack_.size() >= maxDecodeDepth) {
      if (const Error* e = s.peek()) return std::unexpected(*e);
      if (static_cast<Kind>(s.kind_) == Kind::List) return std::unexpected(ErrTooDeep);
    }
    return s.List();
  }

  static Error decodeRawValue(const typeinfo&, Stream& s, void* v) {
    auto raw = s.Raw();
    if (!raw) return raw.error();
    static_cast<RawValue*>(v)->assign(raw->begin(), raw->end());
    return {};
  }
  static Error decodeBigInt(const typeinfo& ti, Stream& s, void* v) {
    // A non-zero single byte is already in byteval_, and clearing kind_ marks it as consumed. A
    // zero byte takes the slower path, which refuses it as a leading zero.
    if (s.peek() == nullptr && s.kind_ == 0 && s.byteval_ != 0) {
      mpz_set_ui(static_cast<big::Int*>(v)->get_mpz_t(), s.byteval_);
      s.kind_ = -1;
      return {};
    }
    return wrapStreamError(s.DecodeBigInt(*static_cast<big::Int*>(v)), ti.type);
  }
  static Error decodeUint256(const typeinfo& ti, Stream& s, void* v) {
    return wrapStreamError(s.ReadUint256(*static_cast<big::Uint256*>(v)), ti.type);
  }
  // Rows for references to big integers: an absent reference gets a new value first.
  static Error decodeBigPtr(const typeinfo& ti, Stream& s, void* v) {
    void* e = const_cast<void*>(ti.type->ptrGet(v));
    if (e == nullptr) e = ti.type->ptrEmplace(v);
    if (ti.type->elem()->sp == special::bigInt) {
      return wrapStreamError(s.DecodeBigInt(*static_cast<big::Int*>(e)), ti.type);
    }
    return wrapStreamError(s.ReadUint256(*static_cast<big::Uint256*>(e)), ti.type);
  }
  // An existing target is decoded in place. A target created here is removed on any error,
  // including EOL, so a missing element does not leave an object behind.
  static Error decodePtr(const typeinfo& ti, Stream& s, void* v) {
    void* e = const_cast<void*>(ti.type->ptrGet(v));
    if (e != nullptr) return ti.elem->decoder(*ti.elem, s, e);
    e = ti.type->ptrEmplace(v);
    Error err = ti.elem->decoder(*ti.elem, s, e);
    if (err) ti.type->ptrReset(v);
    return err;
  }
  static Error decodeNilPtr(const typeinfo& ti, Stream& s, void* v) {
    auto [kind, size, err] = s.Kind();
    if (err) {
      ti.type->ptrReset(v);
      return wrapStreamError(err, ti.type);
    }
    // A single byte also reports size 0, because its value sits in the header, so it must be
    // excluded before an empty value is recognised.
    if (kind != Kind::Byte && size == 0) {
      // This decoder is chosen only with nilOK set, so the kind comes from the tag and the
      // descriptions guarded by the cache lock are not touched.
      Kind want = typeNilKind(ti.type->elem(), ti.tags);
      if (kind != want) {
        return newDecodeError(fmt::format("wrong kind of empty value (got {}, want {})", kind, want), ti.type);
      }
      // Kind has consumed the header and an empty value has no payload, so clearing the pending
      // kind finishes it.
      s.kind_ = -1;
      ti.type->ptrReset(v);
      return {};
    }
    return decodePtr(ti, s, v);
  }
  static Error decodeHook(const typeinfo& ti, Stream& s, void* v) { return ti.type->decodeHook(v, s); }
  static Error decodeBool(const typeinfo& ti, Stream& s, void* v) {
    auto b = s.Bool();
    if (!b) return wrapStreamError(b.error(), ti.type);
    *static_cast<bool*>(v) = *b;
    return {};
  }
  static int bitsOf(rlpstruct::Kind k) {
    switch (k) {
      case rlpstruct::Kind::Uint8:
        return 8;
      case rlpstruct::Kind::Uint16:
        return 16;
      case rlpstruct::Kind::Uint32:
        return 32;
      default:
        return 64;
    }
  }
  static Error decodeUint(const typeinfo& ti, Stream& s, void* v) {
    auto x = s.Uint(bitsOf(ti.type->kind));
    if (!x) return wrapStreamError(x.error(), ti.type);
    ti.type->storeUint(v, *x);
    return {};
  }
  // The same for the common widths, with the short forms read here.
  template <class T>
  static Error decodeUintN(const typeinfo& ti, Stream& s, void* v) {
    if (s.peek() == nullptr) {
      // Zero is left to decodeUint, because as a plain byte it is not canonical.
      if (s.kind_ == 0 && s.byteval_ != 0) {
        *static_cast<T*>(v) = s.byteval_;
        s.kind_ = -1;
        return {};
      }
      // Sizes 0 and 1 and those wider than T also go to decodeUint: 80 is zero, 81 05 must be
      // refused and an oversized string is an overflow.
      if (s.kind_ == 1 && s.size_ >= 2 && s.size_ <= sizeof(T)) {
        Error err;
        // takeMem clears kind_ but leaves size_, which the loop below relies on. For 82 04 00 the
        // loop gives 0x04, then 0x0400 = 1024.
        if (const std::uint8_t* p = s.takeMem(s.size_, err)) {
          if (p[0] == 0) return wrapStreamErrorSlow(ErrCanonInt, ti.type);
          std::uint64_t x = 0;
          for (std::size_t i = 0; i < s.size_; ++i) x = x << 8 | p[i];
          *static_cast<T*>(v) = static_cast<T>(x);
          return {};
        }
        // No pointer and no error means the bytes are not available in memory. Nothing was
        // consumed and the header is still pending, so decodeUint can start over.
        if (err) return wrapStreamError(err, ti.type);
      }
    }
    return decodeUint(ti, s, v);
  }
  // Reads into a temporary, so the target string keeps its old content when reading fails.
  static Error decodeString(const typeinfo& ti, Stream& s, void* v) {
    Bytes b;
    if (Error err = s.ReadBytesInto(b)) return wrapStreamErrorSlow(err, ti.type);
    static_cast<std::string*>(v)->assign(b.begin(), b.end());
    return {};
  }
  static Error decodeByteSlice(const typeinfo& ti, Stream& s, void* v) {
    return wrapStreamError(s.ReadBytesInto(*static_cast<Bytes*>(v)), ti.type);
  }
  static Error decodeByteArray(const typeinfo& ti, Stream& s, void* v) {
    const Error* e = s.peek();
    if (e) return *e;
    auto kind = static_cast<rlp::Kind>(s.kind_);
    std::uint64_t size = s.size_;
    std::size_t n = ti.type->arrayLen;
    auto* p = static_cast<std::uint8_t*>(ti.type->data(v));
    switch (kind) {
      case Kind::Byte:
        // A single byte is a string of length one, so it fits only an array of exactly that
        // length.
        if (n == 0) return newDecodeError("input string too long", ti.type);
        if (n > 1) return newDecodeError("input string too short", ti.type);
        p[0] = s.byteval_;
        s.kind_ = -1;
        return {};
      case Kind::String:
        if (n < size) return newDecodeError("input string too long", ti.type);
        if (n > size) return newDecodeError("input string too short", ti.type);
        if (Error e = s.readFull(p, n)) return e;
        // Can be checked only after the read: a one-byte string below 128 should have been its own
        // header, so 81 05 is refused.
        if (size == 1 && p[0] < 128) return wrapStreamError(ErrCanonSize, ti.type);
        return {};
      default:
        return wrapStreamError(ErrExpectedString, ti.type);
    }
  }
  // Decodes over the elements already present, so their storage can be reused, and runs until the
  // stream reports EOL. The slot for an element must exist before its decoder runs, so the last
  // attempt may add one that is not needed.
  static Error decodeSliceElems(const typeinfo& ti, Stream& s, void* v) {
    const rtype* t = ti.type;
    std::size_t len = t->len(v), cap = t->cap(v);
    char* data = static_cast<char*>(t->data(v));
    std::size_t i = 0;
    for (;; ++i) {
      if (i >= cap) {
        // Grows by half with a minimum of four: requests starting from an empty sequence are 4, 6,
        // 9, 13 when reserve gives exactly what is asked. The data pointer is fetched again
        // because the elements may move.
        t->reserve(v, std::max<std::size_t>(4, cap + cap / 2));
        cap = t->cap(v);
        data = static_cast<char*>(t->data(v));
      }
      if (i >= len) {
        t->resize(v, i + 1);
        len = i + 1;
      }
      Error err = ti.elem->decoder(*ti.elem, s, data + i * t->elemSize);
      if (err == EOL) break;
      if (err) return addErrorContext(err, fmt::format("[{}]", i));
    }
    // Removes the slot added for the attempt that met EOL, and old elements beyond the new length.
    if (i < len) t->resize(v, i);
    return {};
  }
  // A tail has no header of its own: it takes what remains of the enclosing list, possibly
  // nothing, and leaves closing that list to the record's decoder.
  static Error decodeTail(const typeinfo& ti, Stream& s, void* v) { return decodeSliceElems(ti, s, v); }
  static Error decodeSlice(const typeinfo& ti, Stream& s, void* v) {
    auto size = enterList(s);
    if (!size) return wrapStreamError(size.error(), ti.type);
    if (*size == 0) {
      ti.type->resize(v, 0);
      return s.ListEnd();
    }
    if (Error err = decodeSliceElems(ti, s, v)) return err;
    return s.ListEnd();
  }
  static Error decodeArray(const typeinfo& ti, Stream& s, void* v) {
    auto size = enterList(s);
    if (!size) return wrapStreamError(size.error(), ti.type);
    std::size_t n = ti.type->arrayLen;
    auto* p = static_cast<char*>(ti.type->data(v));
    std::size_t i = 0;
    for (; i < n; ++i) {
      Error err = ti.elem->decoder(*ti.elem, s, p + i * ti.type->elemSize);
      if (err == EOL) break;
      if (err) return addErrorContext(err, fmt::format("[{}]", i));
    }
    // Too few elements show up as an early EOL. Too many are left unread and make ListEnd fail
    // below.
    if (i < n) return newDecodeError("input list has too few elements", ti.type);
    return wrapStreamError(s.ListEnd(), ti.type);
  }
  static Error decodeStruct(const typeinfo& ti, Stream& s, void* v) {
    auto size = enterList(s);
    if (!size) return wrapStreamError(size.error(), ti.type);
    for (std::size_t i = 0; i < ti.fields.size(); ++i) {
      const field& f = ti.fields[i];
      Error err = f.info->decoder(*f.info, s, at(f, v));
      if (err == EOL) {
        if (f.optional) {
          // Fields absent from the input are set to zero, so a record that is being reused does
          // not keep values from an earlier decode.
          for (std::size_t j = i; j < ti.fields.size(); ++j) {
            const field& z = ti.fields[j];
            z.info->type->setZero(at(z, v));
          }
          break;
        }
        return newDecodeError("too few elements", ti.type);
      }
      if (err) return addErrorContext(err, "." + f.name);
    }
    return wrapStreamError(s.ListEnd(), ti.type);
  }
  // Picks the stored type from the input: a list becomes a vector of Any, decoded recursively, and
  // anything else becomes Bytes. peek leaves the header pending for either branch.
  static Error decodeInterface(const typeinfo& ti, Stream& s, void* v) {
    const Error* e = s.peek();
    if (e) return *e;
    if (static_cast<rlp::Kind>(s.kind_) == Kind::List) {
      std::vector<Any> items;
      if (Error e = decodeSlice(*cachedInfo(typeOf<std::vector<Any>>()), s, &items)) return e;
      *static_cast<Any*>(v) = Any(std::move(items));
    } else {
      auto b = s.Bytes();
      if (!b) return b.error();
      *static_cast<Any*>(v) = Any(std::move(*b));
    }
    (void)ti;
    return {};
  }

  // Marks the entries the compiled decoders read whole (compiled.h) and gives a
  // record, sequence or array of such parts its compiled decoder.
  static void compile(typeinfo& ti) {
    decoderFn d = ti.decoder;
    if (d == decodeRawValue || d == decodeBigInt || d == decodeUint256 || d == decodeBigPtr || d == decodeBool ||
        d == decodeUintN<std::uint8_t> || d == decodeUintN<std::uint16_t> || d == decodeUintN<std::uint32_t> ||
        d == decodeUintN<std::uint64_t> || d == decodeByteSlice || d == decodeByteArray || d == decodeString) {
      ti.fast = true;
    } else if (d == decodePtr || d == decodeNilPtr || d == decodeTail) {
      // These add no header of their own, so they are readable by a compiled decoder exactly when
      // their element is.
      ti.fast = ti.elem->fast;
    } else if (d == decodeSlice || d == decodeArray || d == decodeStruct) {
      bool parts = true;
      if (d == decodeStruct) {
        // Every declared field takes part, in order: field i is member i.
        parts = ti.fields.size() == ti.type->fields().size();
        for (const field& f : ti.fields) parts = parts && f.info->fast;
      } else {
        parts = ti.elem->fast;
      }
      if (parts && ti.type->compiled != nullptr) {
        ti.fast = true;
        // Saved before decoder is replaced, because measure identifies the entry by its general
        // decoder.
        ti.fallback = d;
        ti.decoder = ti.type->compiled;
      }
    }
  }

  // ti.minSize from its decoder and its parts' entries (an entry still being
  // built keeps 1, which stays a lower bound). Sums saturate.
  static void measure(typeinfo& ti) {
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
    // Tests against most - b before adding, so the test itself cannot wrap around.
    auto add = [](std::size_t a, std::size_t b) { return a > most - b ? most : a + b; };
    decoderFn d = ti.fallback != nullptr ? ti.fallback : ti.decoder;
    if (d == decodeByteArray) {
      std::size_t n = ti.type->arrayLen;
      // Twenty bytes need a one-byte header and give 21. An array of one may be a single byte
      // without a header, and an empty one is the lone byte 0x80.
      ti.minSize = n <= 1 ? 1 : headsize(n) + n;
    } else if (d == decodeTail) {
      // A tail may be empty and writes no header, so it can take up no input at all.
      ti.minSize = 0;
    } else if (d == decodePtr) {
      ti.minSize = std::max<std::size_t>(1, ti.elem->minSize);
    } else if (d == decodeArray) {
      std::size_t n = ti.type->arrayLen, e = ti.elem->minSize;
      // One byte for the list header plus the elements. The division detects overflow before
      // multiplying, and the test for zero protects the division.
      ti.minSize = add(1, e != 0 && n > most / e ? most : n * e);
    } else if (d == decodeStruct) {
      // Starts with one header byte. A record of an integer, a 20-byte array and an optional field
      // needs at least 1 + 1 + 21 = 23 bytes.
      std::size_t sum = 1;
      for (const field& f : ti.fields) {
        if (f.optional) break;  // it and every later field may be left out
        sum = add(sum, f.info->minSize);
      }
      ti.minSize = sum;
    }
  }

  // Leaves either decoder or decoderErr set. As in makeWriter the order matters: special types and
  // pointers are tested before hooks, and hooks before plain kinds.
  static void makeDecoder(typeinfo& ti) {
    const rtype* t = ti.type;
    using K = rlpstruct::Kind;
    auto elemIs = [&](special sp) { return t->kind == K::Ptr && t->elem()->sp == sp; };
    if (t->sp == special::rawValue) {
      ti.decoder = decodeRawValue;
    } else if (elemIs(special::bigInt) || elemIs(special::uint256)) {
      if (t->ptrEmplace == nullptr) {
        ti.decoderErr = notSerializable(t);
        return;
      }
      ti.decoder = decodeBigPtr;
    } else if (t->sp == special::bigInt) {
      ti.decoder = decodeBigInt;
    } else if (t->sp == special::uint256) {
      ti.decoder = decodeUint256;
    } else if (t->kind == K::Ptr) {
      if (!resolveElem(ti, &typeinfo::decoderErr)) return;
      // Decoding must be able to create the target of a null pointer, so a pointer type without
      // that operation can be written but not read.
      if (t->ptrEmplace == nullptr) {
        ti.decoderErr = notSerializable(t);
        return;
      }
      ti.nilByte = typeNilKind(t->elem(), ti.tags) == Kind::String ? 0x80 : 0xc0;
      ti.decoder = ti.tags.nilOK ? decodeNilPtr : decodePtr;
    } else if (t->decoder) {
      ti.decoder = decodeHook;
    } else if (t->kind == K::Bool) {
      ti.decoder = decodeBool;
    } else if (t->storeUint != nullptr) {
      switch (t->kind) {
        case K::Uint8:
          ti.decoder = decodeUintN<std::uint8_t>;
          break;
        case K::Uint16:
          ti.decoder = decodeUintN<std::uint16_t>;
          break;
        case K::Uint32:
          ti.decoder = decodeUintN<std::uint32_t>;
          break;
        default:
          ti.decoder = decodeUintN<std::uint64_t>;
      }
    } else if ((t->kind == K::Slice || t->kind == K::Array) && isByte(t->elem()) && !t->elem()->decoder) {
      ti.decoder = t->kind == K::Array ? decodeByteArray : decodeByteSlice;
    } else if (t->kind == K::Slice || t->kind == K::Array) {
      if (!resolveElem(ti, &typeinfo::decoderErr)) return;
      // The number of elements is unknown before decoding, so a sequence that cannot be resized is
      // refused when the entry is built.
      if (t->kind == K::Slice && t->resize == nullptr) {
        ti.decoderErr = notSerializable(t);
        return;
      }
      ti.decoder = t->kind == K::Array ? decodeArray : ti.tags.tail ? decodeTail : decodeSlice;
    } else if (t->kind == K::Interface) {
      ti.decoder = decodeInterface;
    } else if (t->kind == K::String) {
      ti.decoder = decodeString;
    } else if (t->kind == K::Struct && t->fields != nullptr) {
      if (!resolveFields(ti, &typeinfo::decoderErr)) return;
      // Checked for required fields as well as optional ones, so decodeStruct can clear fields
      // without a null test.
      for (const field& f : ti.fields) {
        if (f.info->type->setZero == nullptr) {
          ti.decoderErr = structFieldError(t, f, notSerializable(f.info->type));
          return;
        }
      }
      ti.decoder = decodeStruct;
    } else {
      ti.decoderErr = notSerializable(t);
    }
  }
};

namespace {

const typeinfo* infoWhileGenerating(const rtype* t, rlpstruct::Tags tags) {
  // Valid only under generate, which holds the lock and has set next.
  typeMap& next = *theTC().next;
  if (auto it = next.find({t, tags}); it != next.end()) return it->second.get();
  auto ti = std::make_shared<typeinfo>();
  ti->type = t;
  ti->tags = tags;
  // Inserted before the decoder and writer are made, so a type that refers to itself finds this
  // entry instead of recursing without end. The entry is held by pointer and keeps its address as
  // the map grows.
  next.emplace(typekey{t, tags}, ti);
  // A type and its options: the writer keeps the fields it resolved, the decoder
  // resolves them again (the entries are the same cached ones).
  codec::makeDecoder(*ti);
  if (ti->decoder != nullptr) {
    codec::compile(*ti);
    codec::measure(*ti);
  }
  // The writer is made in a scratch entry, so a type that can be coded in one direction only keeps
  // that half, and the writer cannot overwrite what the decoder resolved.
  typeinfo w;
  w.type = t;
  w.tags = tags;
  codec::makeWriter(w);
  ti->writer = w.writer;
  ti->writerErr = w.writerErr;
  // The decoder may have resolved nothing, for instance when a hook decodes the type, and the
  // writer then still needs its own element or fields.
  if (!ti->elem) ti->elem = w.elem;
  if (ti->fields.empty()) ti->fields = std::move(w.fields);
  // Taken from the writer's side in either case. It also fits the decoder's fields, since both
  // lists come from structFields in the same order.
  ti->firstOptional = w.firstOptional;
  if (w.writer != nullptr) ti->nilByte = w.nilByte;
  return ti.get();
}

}  // namespace

}  // namespace zelo::rlp
