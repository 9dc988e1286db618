#include "console/input.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <string>
#include <vector>

namespace console {

// Shows results as 42, bad or end in failure messages.
void PrintTo(const ReadResult& r, std::ostream* os) {
  if (r.is_number()) *os << r.value;
  else *os << (r.is_end() ? "end" : "bad");
}

namespace {

// A descriptor that reads back `bytes` and then ends.
class Source {
 public:
  explicit Source(const std::string& bytes) : file_(std::tmpfile()) {
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    std::fflush(file_);
    std::rewind(file_);
  }
  ~Source() { std::fclose(file_); }
  int fd() const { return fileno(file_); }

 private:
  std::FILE* file_;
};

ReadResult num(int v) { return ReadResult::number(static_cast<integer>(v)); }
const ReadResult bad = ReadResult::bad();
const ReadResult end = ReadResult::end();

std::vector<ReadResult> read_all(const std::string& bytes) {
  Source source(bytes);
  Input input(source.fd());
  std::vector<ReadResult> results;
  for (;;) {
    results.push_back(input.read_integer());
    if (results.back().is_end() || results.size() > 20) return results;
  }
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<ReadResult> expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ReadIntegerTest : public testing::TestWithParam<Case> {};

TEST_P(ReadIntegerTest, GivesNumbersBadInputAndEndInOrder) {
  EXPECT_EQ(read_all(GetParam().bytes), GetParam().expected);
}

const std::string many_digits(100000, '7');

INSTANTIATE_TEST_SUITE_P(
    Tokens, ReadIntegerTest,
    testing::Values(
        Case{"Plain", "42\n", {num(42), end}},
        Case{"Signs", "+5 -5 -0 +0\n", {num(5), num(-5), num(0), num(0), end}},
        Case{"BlanksAndLineEndsAreSkipped", " \t\r\n\v\f 7 \n\n 8", {num(7), num(8), end}},
        Case{"TwoOnOneLineServeTwoReads", "2 3\n", {num(2), num(3), end}},
        Case{"LeadingZeros", "007 -0032767", {num(7), num(-32767), end}},
        Case{"RangeBounds", "32767 -32768", {num(32767), num(-32768), end}},
        Case{"JustPastTheBoundsIsBadAndSkipsItsLine",
             "32768 1\n-32769 2\n3", {bad, bad, num(3), end}},
        Case{"HugeNumberDoesNotWrap", "65537\n99999999999999999999\n4",
             {bad, bad, num(4), end}},
        Case{"VeryLongTokenAcrossBufferRefills",
             many_digits + " 1\n5\n", {bad, num(5), end}},
        Case{"LongZeroRunStillANumber",
             std::string(70000, '0') + "12\n", {num(12), end}},
        Case{"VeryLongJunkLineCostsOneBadRead",
             std::string(200000, 'x') + "\n6", {bad, num(6), end}},
        Case{"NotANumberDiscardsTheRestOfTheLine", "abc 5\n6\n", {bad, num(6), end}},
        Case{"DigitsRunIntoLettersAreBad", "12x 5\n6", {bad, num(6), end}},
        Case{"LoneSignsAreBad", "-\n+ 3\n--4\n5", {bad, bad, bad, num(5), end}},
        Case{"NulByteInANumberIsBad", std::string("1\0" "2\n3", 5), {bad, num(3), end}},
        Case{"NulByteAloneIsBad", std::string("\0\n4", 3), {bad, num(4), end}},
        Case{"BadTokenOnTheLastLineWithoutLineEnd", "7 q", {num(7), bad, end}},
        Case{"NumberAtEndOfInputWithoutLineEnd", "-9", {num(-9), end}},
        Case{"EmptyInput", "", {end}},
        Case{"OnlyBlanks", "  \n\t\n", {end}},
        Case{"ByteOrderMarkAtTheStartIsSkipped", "\xEF\xBB\xBF" "12\n", {num(12), end}},
        Case{"ByteOrderMarkAloneIsAnEmptyInput", "\xEF\xBB\xBF", {end}},
        Case{"ByteOrderMarkLaterIsBadInput", "1\n\xEF\xBB\xBF" "2\n3", {num(1), bad, num(3), end}},
        Case{"PartOfAByteOrderMarkIsBadInput", "\xEF\xBB" "5\n6", {bad, num(6), end}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(ReadIntegerEnd, StaysEndedOnEveryLaterRead) {
  Source source("1");
  Input input(source.fd());
  EXPECT_EQ(input.read_integer(), num(1));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(input.read_integer(), end);
  EXPECT_TRUE(input.at_end());
}

#ifndef _WIN32
// A pseudo-terminal in line mode, as a person at a terminal would type:
// Ctrl-D on a line of its own makes a read give nothing, and reads go on.
class TypedAtATerminal {
 public:
  explicit TypedAtATerminal(const std::string& typed) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave_ >= 0) {
      written_ = write(master_, typed.data(), typed.size()) ==
                 static_cast<ssize_t>(typed.size());
    }
  }
  ~TypedAtATerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool ready() const { return slave_ >= 0 && written_; }
  int fd() const { return slave_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  bool written_ = false;
};

constexpr char ctrl_d = 0x04;

struct EndCase {
  const char* name;
  EndOfInput kind;
  std::string typed;
  std::vector<ReadResult> expected;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class EndAtATerminalTest : public testing::TestWithParam<EndCase> {};

TEST_P(EndAtATerminalTest, EndsAsMuchAsItShould) {
  TypedAtATerminal terminal(GetParam().typed);
  if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal to type into";
  Input input(terminal.fd(), {}, nullptr, GetParam().kind);
  std::vector<ReadResult> results;
  for (std::size_t i = 0; i < GetParam().expected.size(); ++i) {
    results.push_back(input.read_integer());
  }
  EXPECT_EQ(results, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EndAtATerminalTest,
    testing::Values(
        EndCase{"FinalEndStaysEnded", EndOfInput::final,
                std::string("1\n") + ctrl_d + "2\n", {num(1), end, end}},
        EndCase{"OneAnswerEndIsUsedUp", EndOfInput::ends_one_answer,
                std::string("1\n") + ctrl_d + "2\n", {num(1), end, num(2)}},
        EndCase{"EndThatClosedANumberIsUsedUpWithIt",
                EndOfInput::ends_one_answer,
                std::string("12") + ctrl_d + ctrl_d + "3\n", {num(12), num(3)}},
        EndCase{"EndTypedAfterLinesWaitsItsTurn", EndOfInput::ends_one_answer,
                std::string("4\n5\n") + ctrl_d + "6\n",
                {num(4), num(5), end, num(6)}}),
    [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });
#endif

int make_pipe(int ends[2]) {
#ifdef _WIN32
  return _pipe(ends, 4096, _O_BINARY);
#else
  return pipe(ends);
#endif
}

int fetches = 0;
void count_fetch() { ++fetches; }

TEST(ReadIntegerFetch, RunsTheHookBeforeEveryRead) {
  Source source("1 2 3\n");
  fetches = 0;
  Input input(source.fd(), {count_fetch, nullptr});
  EXPECT_EQ(input.read_integer(), num(1));
  EXPECT_EQ(fetches, 1);
  input.read_integer();
  input.read_integer();
  EXPECT_EQ(fetches, 1) << "numbers already buffered need no fetch";
  EXPECT_EQ(input.read_integer(), end);
  EXPECT_EQ(fetches, 2);
}

TEST(InputFetchMore, KeepsUnreadBytesAndAppends) {
  int ends[2];
  ASSERT_EQ(make_pipe(ends), 0);
  Input input(ends[0]);
  ASSERT_EQ(write(ends[1], "1 2\n", 4), 4);
  EXPECT_EQ(input.read_integer(), num(1));
  ASSERT_EQ(write(ends[1], "3\n", 2), 2);
  EXPECT_TRUE(input.fetch_more());
  close(ends[1]);
  EXPECT_EQ(input.read_integer(), num(2));
  EXPECT_EQ(input.read_integer(), num(3));
  EXPECT_EQ(input.read_integer(), end);
  close(ends[0]);
}

}  // namespace
}  // namespace console
