/*
 * Pins down three behaviours of the field option code: the default absent form per type, which
 * fields ProcessFields keeps and with which options, and the wording of TagError. Types are
 * described by hand, and their elem pointers refer to locals of the same test, which therefore
 * have to outlive the cases.
 */
#include "chainapi/rlp/internal/rlpstruct/rlpstruct.h"

#include <gtest/gtest.h>

namespace zelo::rlpstruct {
namespace {

TEST(RlpStruct, DefaultNilValue) {
  Type u8{"uint8", Kind::Uint8};
  // The third initialiser is isEncoder: a Uint8 with its own hook must not make a slice count as
  // bytes.
  Type hooked{"T", Kind::Uint8, true};
  Type rec{"R", Kind::Struct};
  struct Case {
    Type t;
    NilKind want;
  };
  for (const Case& c : std::vector<Case>{{{"bool", Kind::Bool}, NilKind::String},
                                         {{"uint64", Kind::Uint64}, NilKind::String},
                                         {{"string", Kind::String}, NilKind::String},
                                         {{"[]uint8", Kind::Slice, false, false, &u8}, NilKind::String},
                                         {{"[20]uint8", Kind::Array, false, false, &u8}, NilKind::String},
                                         {{"[]T", Kind::Slice, false, false, &hooked}, NilKind::List},
                                         {{"[]R", Kind::Slice, false, false, &rec}, NilKind::List},
                                         {rec, NilKind::List},
                                         {{"interface {}", Kind::Interface}, NilKind::List}}) {
    EXPECT_EQ(c.t.DefaultNilValue(), c.want) << c.t.name;
  }
}

TEST(RlpStruct, ProcessFields) {
  Type u64{"uint64", Kind::Uint64};
  Type rec{"R", Kind::Struct};
  Type ptr{"*R", Kind::Ptr, false, false, &rec};
  std::vector<Field> fields = {
      {"A", 0, true, u64, " , "},
      {"hidden", 1, false, u64, "bogus"},  // not public: never parsed
      {"P", 2, true, ptr, "nilString, optional"},
      {"Q", 3, true, ptr, "nil,optional"},
      {"S", 4, true, u64, "-"},
  };
  auto r = ProcessFields(fields);
  ASSERT_TRUE(r);
  auto& [kept, tags] = *r;
  // A, P and Q stay; hidden is not exported and S is ignored. This has to be an ASSERT because the
  // lines below index into both vectors.
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[1].name, "P");
  EXPECT_TRUE(tags[1].nilOK && tags[1].optional);
  EXPECT_EQ(tags[1].nilKind, NilKind::String);
  // Plain "nil" takes its kind from the pointed-to struct, hence List.
  EXPECT_EQ(tags[2].nilKind, NilKind::List);

  TagError e{"", "F", "x", "unknown tag"};
  EXPECT_EQ(e.Error(), "rlp: invalid struct tag \"x\" for field F (unknown tag)");
  e.structType = "pkg.T";
  EXPECT_EQ(e.Error(), "rlp: invalid struct tag \"x\" for pkg.T.F (unknown tag)");
}

}  // namespace
}  // namespace zelo::rlpstruct
