/*
 * Checks key_length() against a table of byte strings, each run as a test of its own. The cases
 * pair a sequence cut short, where 0 is expected, with the same sequence complete, and some add
 * typed-ahead bytes that must not be counted. A new case needs only a row in the table.
 */
#include "console/key.h"

#include <gtest/gtest.h>

#include <string>

namespace console {
namespace {

struct KeyCase {
  // Becomes the end of the test's name, so it must be unique in the table and made of letters and
  // digits.
  const char* name;
  // Never empty, since key_length() reads the first byte unchecked. A literal is split after a hex
  // escape when a hex digit follows: "\xa91" would be read as one escape.
  std::string bytes;
  std::size_t length;  // 0: the rest of the key is still to come
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyLengthTest : public testing::TestWithParam<KeyCase> {};

// For "\x1b\x1b[A" the call recurses past the first Escape, gets 3 and returns 4; for "\x1b\x1b["
// the inner 0 must come back as 0, not 1.
TEST_P(KeyLengthTest, FindsTheEnd) { EXPECT_EQ(key_length(GetParam().bytes), GetParam().length); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyLengthTest,
    testing::Values(
        KeyCase{"PlainLetter", "a", 1},
        KeyCase{"Enter", "\n", 1},
        KeyCase{"LoneEscapeIsTheEscapeKey", "\x1b", 1},
        KeyCase{"CsiIntroducerWaits", "\x1b[", 0},
        KeyCase{"UpArrow", "\x1b[A", 3},
        KeyCase{"ArrowThenTypedAhead", "\x1b[A5", 3},
        KeyCase{"ParametersWait", "\x1b[15", 0},
        KeyCase{"F5", "\x1b[15~", 5},
        KeyCase{"ModifiedArrow", "\x1b[1;5C", 6},
        KeyCase{"LinuxConsoleF1", "\x1b[[A", 4},
        KeyCase{"LinuxConsoleF1Waits", "\x1b[[", 0},
        KeyCase{"ControlByteEndsCsi", "\x1b[1\n", 3},
        KeyCase{"Ss3Waits", "\x1bO", 0},
        KeyCase{"Ss3F1", "\x1bOP", 3},
        KeyCase{"AltX", "\x1bx", 2},
        KeyCase{"AltXThenMore", "\x1bxy", 2},
        KeyCase{"AltUpArrowWaits", "\x1b\x1b[", 0},
        KeyCase{"AltUpArrow", "\x1b\x1b[A", 4},
        KeyCase{"AltEscape", "\x1b\x1b", 2},
        KeyCase{"AltEAcuteWaits", "\x1b\xc3", 0},
        KeyCase{"AltEAcute", "\x1b\xc3\xa9", 3},
        KeyCase{"AltEAcuteThenMore", "\x1b\xc3\xa9" "1", 3},
        KeyCase{"AltSs3F1", "\x1b\x1bOP", 4},
        KeyCase{"TwoByteUtf8Waits", "\xc3", 0},
        KeyCase{"TwoByteUtf8", "\xc3\xa9", 2},
        KeyCase{"ThreeByteUtf8", "\xe2\x82\xac", 3},
        KeyCase{"FourByteUtf8Waits", "\xf0\x9f\x98", 0},
        KeyCase{"FourByteUtf8", "\xf0\x9f\x98\x80", 4},
        KeyCase{"Utf8CutShortByAscii", "\xe2" "5", 1},
        KeyCase{"Utf8ThenTypedAhead", "\xc3\xa9" "1", 2},
        KeyCase{"StrayContinuationIsOneKey", "\x80", 1},
        KeyCase{"HeartWithSelector", "\xe2\x9d\xa4\xef\xb8\x8f", 6},
        KeyCase{"HeartWaitsForItsSelector", "\xe2\x9d\xa4\xef\xb8", 0},
        KeyCase{"ThumbsUpWithSkinTone", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", 8},
        KeyCase{"FlagThenTypedAhead", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa" "4", 8},
        KeyCase{"AltWithAnEmoji", "\x1b\xe2\x9d\xa4\xef\xb8\x8f", 7}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });
// clang-format on

}  // namespace
}  // namespace console
