#include "console/key.h"

#include <gtest/gtest.h>

#include <string>

namespace console {
namespace {

struct KeyCase {
  const char* name;
  std::string bytes;
  KeyScan expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class ScanKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(ScanKeyTest, FindsTheEnd) { EXPECT_EQ(scan_key(GetParam().bytes), GetParam().expected); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Keys, ScanKeyTest,
    testing::Values(
        KeyCase{"PlainLetter", "a", KeyScan::complete},
        KeyCase{"Enter", "\n", KeyScan::complete},
        KeyCase{"LoneEscapeWaitsForMore", "\x1b", KeyScan::incomplete},
        KeyCase{"CsiIntroducerWaits", "\x1b[", KeyScan::incomplete},
        KeyCase{"UpArrow", "\x1b[A", KeyScan::complete},
        KeyCase{"ArrowThenTypedAhead", "\x1b[A5", KeyScan::overran},
        KeyCase{"ParametersWait", "\x1b[15", KeyScan::incomplete},
        KeyCase{"F5", "\x1b[15~", KeyScan::complete},
        KeyCase{"ModifiedArrow", "\x1b[1;5C", KeyScan::complete},
        KeyCase{"LinuxConsoleF1", "\x1b[[A", KeyScan::complete},
        KeyCase{"LinuxConsoleF1Waits", "\x1b[[", KeyScan::incomplete},
        KeyCase{"ControlByteEndsCsi", "\x1b[1\n", KeyScan::overran},
        KeyCase{"Ss3Waits", "\x1bO", KeyScan::incomplete},
        KeyCase{"Ss3F1", "\x1bOP", KeyScan::complete},
        KeyCase{"AltX", "\x1bx", KeyScan::complete},
        KeyCase{"AltXThenMore", "\x1bxy", KeyScan::overran},
        KeyCase{"AltUpArrowWaits", "\x1b\x1b[", KeyScan::incomplete},
        KeyCase{"AltUpArrow", "\x1b\x1b[A", KeyScan::complete},
        KeyCase{"EscapeTwice", "\x1b\x1b", KeyScan::incomplete},
        KeyCase{"AltEAcuteWaits", "\x1b\xc3", KeyScan::incomplete},
        KeyCase{"AltEAcute", "\x1b\xc3\xa9", KeyScan::complete},
        KeyCase{"AltEAcuteThenMore", "\x1b\xc3\xa9" "1", KeyScan::overran},
        KeyCase{"AltSs3F1", "\x1b\x1bOP", KeyScan::complete},
        KeyCase{"TwoByteUtf8Waits", "\xc3", KeyScan::incomplete},
        KeyCase{"TwoByteUtf8", "\xc3\xa9", KeyScan::complete},
        KeyCase{"ThreeByteUtf8", "\xe2\x82\xac", KeyScan::complete},
        KeyCase{"FourByteUtf8Waits", "\xf0\x9f\x98", KeyScan::incomplete},
        KeyCase{"FourByteUtf8", "\xf0\x9f\x98\x80", KeyScan::complete},
        KeyCase{"Utf8CutShortByAscii", "\xe2" "5", KeyScan::overran},
        KeyCase{"Utf8ThenTypedAhead", "\xc3\xa9" "1", KeyScan::overran},
        KeyCase{"StrayContinuationIsOneKey", "\x80", KeyScan::complete}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });
// clang-format on

}  // namespace
}  // namespace console
