#include "console/output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/integer.h"

namespace console {
namespace {

// Writes to a temporary file do not fail; if one did, the test must not go
// on as if it had been written.
[[noreturn]] void abort_on_failure(const IoFailure&) { std::abort(); }

// A descriptor to write to, and everything written to it read back.
class Sink {
 public:
  Sink() : file_(std::tmpfile()) {}
  ~Sink() { std::fclose(file_); }
  int fd() const { return fileno(file_); }
  std::string text() {
    std::rewind(file_);
    std::string bytes;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file_)) > 0;)
      bytes.append(chunk, got);
    return bytes;
  }

 private:
  std::FILE* file_;
};

struct FormatCase {
  const char* name;
  void (*print)(Output&, integer);
  std::string (*expected)(int);
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class FormatTest : public testing::TestWithParam<FormatCase> {};

// Digits are built in a register and stored 8 bytes at a time: every value's
// length and sign, at every place in the buffer and across its refills,
// must still give exactly the text "%d" gives.
TEST_P(FormatTest, LikePercentD) {
  Sink sink;
  std::string expected;
  {
    Output out(sink.fd(), abort_on_failure);
    for (int v = integer_min; v <= integer_max; ++v) {
      GetParam().print(out, static_cast<integer>(v));
      expected += GetParam().expected(v);
    }
  }
  EXPECT_EQ(sink.text(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FormatTest,
    testing::Values(FormatCase{"Integer",
                               [](Output& out, integer v) {
                                 out.print_integer(v);
                                 out.print(",");
                               },
                               [](int v) { return std::to_string(v) + ","; }},
                    FormatCase{"IntegerLine",
                               [](Output& out, integer v) { out.print_integer_line(v); },
                               [](int v) {
                                 std::string line(1, '\n');
                                 line += std::to_string(v);
                                 line += '\n';
                                 return line;
                               }}),
    [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

// A traverse line's 8-byte copy writes past its text: the text after it
// must come out whole at every length, wherever in the buffer it lands.
TEST(OutputTest, TextOfEveryShortLengthComesOutWhole) {
  Sink sink;
  std::string expected;
  {
    Output out(sink.fd(), abort_on_failure);
    for (std::size_t length = 0; length <= 40; ++length) {
      std::string text;
      for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + (length + i) % 26);
      for (int copies = 0; copies < 3; ++copies) {
        out.print(text);
        expected += text;
      }
      out.print_integer_line(static_cast<integer>(length));
      expected += "\n" + std::to_string(length) + "\n";
    }
  }
  EXPECT_EQ(sink.text(), expected);
}

// Text longer than the buffer goes out whole, after what was pending.
TEST(OutputTest, LongTextFollowsWhatWasPending) {
  Sink sink;
  const std::string long_text(200 * 1024, 'x');
  {
    Output out(sink.fd(), abort_on_failure);
    out.print_integer_line(-7);
    out.print(long_text);
    out.print_integer(12);
  }
  EXPECT_EQ(sink.text(), std::string("\n-7\n").append(long_text).append("12"));
}

}  // namespace
}  // namespace console
