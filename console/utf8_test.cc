/*
 * Checks the UTF-8 decoder and the grouping of characters into grapheme clusters with two tables
 * of byte strings. Each table feeds a parameterized fixture whose one test body calls the function
 * on a row's bytes and compares the result, so a new case is a new row. The cluster table rests on
 * the decoder, because grapheme_length() calls decode_utf8() for each character it looks at; when
 * both tables fail, start with the decoding rows.
 */
#include "console/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace console {
namespace {

using Kind = Utf8Character::Kind;

struct DecodeCase {
  const char* name;
  std::string bytes;
  Kind kind;
  std::size_t length;
  char32_t code;
};

// GoogleTest finds this overload by argument-dependent lookup; without it a failure would print
// the struct as raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeUtf8Test : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeUtf8Test, OneRule) {
  const Utf8Character got = decode_utf8(GetParam().bytes);
  EXPECT_EQ(got.kind, GetParam().kind);
  EXPECT_EQ(got.length, GetParam().length);
  EXPECT_EQ(got.code, GetParam().code);
}

// Euro shows the arithmetic: E2 leaves 2, 82 makes that 0x82 and AC makes it 0x20ac. CutShort runs
// out after three bytes that fit, so its length is 3, not 1. LeadThenAscii splits its literal
// because the hex escape would otherwise take the 5 as another digit.
INSTANTIATE_TEST_SUITE_P(
    Bytes, DecodeUtf8Test,
    testing::Values(DecodeCase{"Ascii", "a", Kind::character, 1, U'a'},
                    DecodeCase{"EAcute", "\xc3\xa9", Kind::character, 2, U'\u00e9'},
                    DecodeCase{"Euro", "\xe2\x82\xac", Kind::character, 3, U'\u20ac'},
                    DecodeCase{"Emoji", "\xf0\x9f\x98\x80", Kind::character, 4, U'\U0001f600'},
                    DecodeCase{"LastCodePoint", "\xf4\x8f\xbf\xbf", Kind::character, 4,
                               U'\U0010ffff'},
                    DecodeCase{"CutShort", "\xf0\x9f\x98", Kind::incomplete, 3, 0},
                    DecodeCase{"OverlongLeadC0", "\xc0\xaf", Kind::invalid, 1, 0},
                    DecodeCase{"OverlongLeadC1", "\xc1\xbf", Kind::invalid, 1, 0},
                    DecodeCase{"OverlongThreeBytes", "\xe0\x80\xaf", Kind::invalid, 1, 0},
                    DecodeCase{"Surrogate", "\xed\xa0\x80", Kind::invalid, 1, 0},
                    DecodeCase{"PastTheLastCodePoint", "\xf4\x90\x80\x80", Kind::invalid, 1, 0},
                    DecodeCase{"LeadF5", "\xf5\x80\x80\x80", Kind::invalid, 1, 0},
                    DecodeCase{"StrayContinuation", "\x80", Kind::invalid, 1, 0},
                    DecodeCase{"LeadThenAscii",
                               "\xe2"
                               "5",
                               Kind::invalid, 1, 0}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

struct ClusterCase {
  const char* name;
  std::string bytes;
  std::size_t length;
};

void PrintTo(const ClusterCase& c, std::ostream* os) { *os << c.name; }

class GraphemeTest : public testing::TestWithParam<ClusterCase> {};

TEST_P(GraphemeTest, IsOneKey) { EXPECT_EQ(grapheme_length(GetParam().bytes), GetParam().length); }

// TwoFlagsAreTwo expects 8, not 16: the second indicator closes the pair, so the third no longer
// joins. WaitsForAMarkStillArriving gives 0 because CC may begin a mark for the e, while
// InvalidByteAlone returns 1 before the mark behind FF is looked at.
INSTANTIATE_TEST_SUITE_P(
    Keys, GraphemeTest,
    testing::Values(
        ClusterCase{"TwoLetters", "ab", 1},
        ClusterCase{"EWithCombiningAcute",
                    "e\xcc\x81"
                    "x",
                    3},
        ClusterCase{"HeartWithVariationSelector", "\xe2\x9d\xa4\xef\xb8\x8f", 6},
        ClusterCase{"ThumbsUpWithSkinTone", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", 8},
        ClusterCase{"KeycapOne", "1\xef\xb8\x8f\xe2\x83\xa3", 7},
        // Man, zero-width joiner, woman, zero-width joiner, girl.
        ClusterCase{"FamilyJoined",
                    "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", 18},
        ClusterCase{"Flag", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", 8},
        ClusterCase{"TwoFlagsAreTwo",
                    "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x87\xab\xf0\x9f\x87\xb7", 8},
        ClusterCase{"HangulJamo",
                    "\xe1\x84\x80\xe1\x85\xa1"
                    "x",
                    6},
        ClusterCase{"WaitsForAMarkStillArriving", "e\xcc", 0},
        ClusterCase{"TwoCjkCharactersAreTwo", "\xe4\xbd\xa0\xe5\xa5\xbd", 3},
        ClusterCase{"InvalidByteAlone", "\xff\xcc\x81", 1}),
    [](const testing::TestParamInfo<ClusterCase>& info) { return info.param.name; });

}  // namespace
}  // namespace console
