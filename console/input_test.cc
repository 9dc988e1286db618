/*
 * Drives Input through real descriptors and compares the list of results each input gives with the
 * list expected. Three kinds of source feed it: a temporary file for whole inputs, a
 * pseudo-terminal for ends and cut lines as typed, and a pipe refilled from the reader's own
 * before_fetch hook, so that a test decides where each read stops. Most cases are rows of tables
 * run by one parameterized test per source; the single tests cover repeated reads, fetch counts
 * and fetch_more(). The hooks are plain function pointers without a context argument, so what they
 * touch is static: the fetch counter and the current Pieces.
 */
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

// Shows results as 42, bad, end or utf16 in failure messages.
void PrintTo(const ReadResult& r, std::ostream* os) {
  // GoogleTest finds PrintTo by argument-dependent lookup, so this overload has to stand in
  // console itself, beside ReadResult, and not in the unnamed namespace below. There is no default
  // label: a Kind without a case here would print nothing.
  switch (r.kind) {
    case ReadResult::Kind::number:
      *os << r.value;
      break;
    case ReadResult::Kind::bad_input:
      *os << "bad";
      break;
    case ReadResult::Kind::end_of_input:
      *os << "end";
      break;
    case ReadResult::Kind::line_cut:
      *os << "cut";
      break;
    case ReadResult::Kind::utf16_text:
      *os << "utf16";
      break;
    case ReadResult::Kind::utf32_text:
      *os << "utf32";
      break;
  }
}

namespace {

// A descriptor that reads back `bytes` and then ends.
class Source {
 public:
  // The reader takes bytes from the descriptor and goes round stdio, so they must first leave the
  // FILE's buffer (fflush), and the file offset, which the descriptor shares, must go back to the
  // start (rewind). Without the rewind the first read would already be at the end.
  explicit Source(const std::string& bytes) : file_(std::tmpfile()) {
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    std::fflush(file_);
    std::rewind(file_);
  }
  // fclose also closes the descriptor that fd() handed out, so a Source has to outlive the reads
  // of the Input built on it.
  ~Source() { std::fclose(file_); }
  int fd() const { return fileno(file_); }

 private:
  std::FILE* file_;
};

// Lets the tables write plain int literals; the cast does not report a literal out of range, so
// keep them within -32768..32767.
ReadResult num(int v) { return ReadResult::number(static_cast<integer>(v)); }
// Equality compares kind and value both; these constants match what the reader returns because
// each factory sets the value to 0.
const ReadResult bad = ReadResult::bad();
const ReadResult end = ReadResult::end();
const ReadResult utf16 = ReadResult::utf16();
const ReadResult utf32 = ReadResult::utf32();

// Reads until the end of input or UTF-16 text, which every later read would
// give again.
void read_to_the_end(Input& input, std::vector<ReadResult>& results) {
  for (;;) {
    results.push_back(input.read_integer());
    // The cap turns a reader that never ends into a failed comparison instead of a hang: it stops
    // at 21 results, while the longest list in the tables has 11. The list is filled through a
    // reference, so the results gathered before a failure hook throws are still there for the
    // caller.
    if (results.back().is_end() || results.back() == utf16 || results.back() == utf32 ||
        results.size() > 20) {
      return;
    }
  }
}

// Runs with the defaults of Input: the end is final, there are no fetch hooks, and a read error
// would abort the whole test program, as no failure hook is given.
std::vector<ReadResult> read_all(const std::string& bytes) {
  Source source(bytes);
  Input input(source.fd());
  std::vector<ReadResult> results;
  read_to_the_end(input, results);
  return results;
}

// The expected list includes the closing end, or the one utf16 or utf32 result at which reading
// stops.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<ReadResult> expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ReadIntegerTest : public testing::TestWithParam<Case> {};

TEST_P(ReadIntegerTest, Reads) { EXPECT_EQ(read_all(GetParam().bytes), GetParam().expected); }

// Longer than the 64 KiB buffer, so its token cannot be held at once. It is known bad at the fifth
// digit (7777 is in range, 77777 is not), and the next read has to drop the rest over more than
// one fetch.
const std::string many_digits(100000, '7');

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Tokens, ReadIntegerTest,
    testing::Values(
        Case{"Plain", "42\n", {num(42), end}},
        Case{"Signs", "+5 -5 -0 +0\n", {num(5), num(-5), num(0), num(0), end}},
        Case{"BlanksAndLineEndsAreSkipped", " \t\r\n\v\f 7 \n\n 8", {num(7), num(8), end}},
        Case{"TwoOnOneLineServeTwoReads", "2 3\n", {num(2), num(3), end}},
        Case{"LeadingZeros", "007 -0032767", {num(7), num(-32767), end}},
        Case{"RangeBounds", "32767 -32768", {num(32767), num(-32768), end}},
        Case{"PastTheBoundsSkipsItsLine",
             "32768 1\n-32769 2\n3", {bad, bad, num(3), end}},
        // The first read of an input checks its start; later ones must
        // apply the same rules.
        Case{"LaterNumbersKeepTheRange",
             "1 32768\n2 +32768\n3 -32769\n4 -32768 32767 +00000\n",
             {num(1), bad, num(2), bad, num(3), bad, num(4), num(-32768),
              num(32767), num(0), end}},
        // 4294967297 is 2^32 + 1: an accumulator of 32 bits wraps to 1.
        Case{"NumberWrapping32BitsIsBad",
             "4294967297\n1 4294967297\n2 -4294967297\n3",
             {bad, num(1), bad, num(2), bad, num(3), end}},
        Case{"HugeNumberDoesNotWrap", "65537\n99999999999999999999\n4",
             {bad, bad, num(4), end}},
        Case{"LongTokenAcrossRefills",
             many_digits + " 1\n5\n", {bad, num(5), end}},
        Case{"LongZeroRunStillANumber",
             std::string(70000, '0') + "12\n", {num(12), end}},
        Case{"LongJunkLineIsOneBadRead",
             std::string(200000, 'x') + "\n6", {bad, num(6), end}},
        Case{"NotANumberDiscardsItsLine", "abc 5\n6\n", {bad, num(6), end}},
        Case{"DigitsRunIntoLettersAreBad", "12x 5\n6", {bad, num(6), end}},
        Case{"LoneSignsAreBad", "-\n+ 3\n--4\n5", {bad, bad, bad, num(5), end}},
        Case{"NulByteInANumberIsBad", std::string("1\0" "2\n3", 5), {bad, num(3), end}},
        Case{"NulByteAloneIsBad", std::string("\0\n4", 3), {bad, num(4), end}},
        Case{"BadTokenWithoutLineEnd", "7 q", {num(7), bad, end}},
        Case{"NumberWithoutLineEnd", "-9", {num(-9), end}},
        Case{"EmptyInput", "", {end}},
        Case{"OnlyBlanks", "  \n\t\n", {end}},
        Case{"Utf8MarkAtStartIsSkipped", "\xEF\xBB\xBF" "12\n", {num(12), end}},
        Case{"Utf8MarkAloneIsEmptyInput", "\xEF\xBB\xBF", {end}},
        Case{"Utf8MarkLaterIsBadInput", "1\n\xEF\xBB\xBF" "2\n3", {num(1), bad, num(3), end}},
        Case{"PartOfAUtf8MarkIsBadInput", "\xEF\xBB" "5\n6", {bad, num(6), end}},
        Case{"Utf16LittleEndianIsRefused", std::string("\xFF\xFE" "1\0\n\0", 6), {utf16}},
        Case{"Utf16BigEndianIsRefused", std::string("\xFE\xFF\0" "1\0\n", 6), {utf16}},
        Case{"Utf16MarkAloneIsRefused", "\xFF\xFE", {utf16}},
        Case{"Utf16MarkLaterIsBadInput", "1\n\xFF\xFE" "2\n3", {num(1), bad, num(3), end}},
        Case{"Utf16AfterUtf8MarkIsBad", "\xEF\xBB\xBF\xFF\xFE" "1\n2",
             {bad, num(2), end}},
        Case{"Utf32LittleEndianIsRefused", std::string("\xFF\xFE\0\0" "1\0\0\0", 8), {utf32}},
        Case{"Utf32BigEndianIsRefused", std::string("\0\0\xFE\xFF\0\0\0" "1", 8), {utf32}},
        Case{"NulsThatStartNoMarkAreBad", std::string("\0\0\0\0\n7", 6),
             {bad, num(7), end}},
        Case{"HalfAUtf16MarkIsBadInput", "\xFF" "1\n\xFE" "2\n3", {bad, bad, num(3), end}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });
// clang-format on

TEST(ReadIntegerUtf16, EveryLaterReadRefusesItToo) {
  // Written out as a loop because read_to_the_end() stops at the first utf16. The reader remembers
  // the encoding it found, so the later reads answer without fetching.
  Source source("\xFE\xFF");
  Input input(source.fd());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(input.read_integer(), utf16);
}

// The first read already meets the end, since it must look one byte past the 1 to know that the
// number is over. That end is final, so it is not used up with the answer.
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
  // The master side plays the keyboard and the slave side is what the reader reads. grantpt and
  // unlockpt must come before the slave is opened, and O_NOCTTY keeps it from becoming the test's
  // controlling terminal. Everything is typed before the first read; the terminal's line mode then
  // splits it into reads. A failed step or a short write leaves ready() false, and the test is
  // skipped.
  explicit TypedAtATerminal(const std::string& typed) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave_ >= 0) {
      written_ = write(master_, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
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

// The terminal acts on this byte and does not pass it on: behind text it hands that text over
// without a line end, and on an empty line it makes a read return no bytes.
constexpr char ctrl_d = 0x04;

// Answers reads_whole_lines for the terminals here, which stay in line mode throughout.
bool always() { return true; }

constexpr SourceKind final_end{.end_is_final = true};
constexpr SourceKind one_answer_end{.end_is_final = false};
// With whole-line reads, a bad answer is dropped only as far as it has arrived: for "abc", Ctrl-D,
// "5\n", the second read drops "abc" and stops there, so 5 is read. Without reads_whole_lines the
// search for a line end would go on and swallow the 5.
constexpr SourceKind posix_terminal{.end_is_final = false, .reads_whole_lines = always};
constexpr SourceKind terminal_lines_final_end{.end_is_final = true, .reads_whole_lines = always};
// Linux's line buffer: 4,095 characters of a line, and its line end.
constexpr SourceKind cutting_terminal{
    .end_is_final = false, .reads_whole_lines = always, .longest_line = 4096};
const ReadResult cut = ReadResult::cut();

// Here the expected list also sets how many reads are made, so it may stop before an end or go on
// after one.
struct EndCase {
  const char* name;
  SourceKind source;
  std::string typed;
  std::vector<ReadResult> expected;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class EndAtATerminalTest : public testing::TestWithParam<EndCase> {};

TEST_P(EndAtATerminalTest, Ends) {
  TypedAtATerminal terminal(GetParam().typed);
  if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal to type into";
  Input input(terminal.fd(), {}, nullptr, GetParam().source);
  std::vector<ReadResult> results;
  // Exactly as many reads as expected results: the master stays open, so one read too many would
  // wait for typing that never comes. An end can take part in an answer without a result of its
  // own: in "12", Ctrl-D, Ctrl-D, "3\n" the first Ctrl-D delivers 12, the second shows that the
  // number is over and is used up with it, and the next read gives 3.
  for (std::size_t i = 0; i < GetParam().expected.size(); ++i) {
    results.push_back(input.read_integer());
  }
  EXPECT_EQ(results, GetParam().expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Kinds, EndAtATerminalTest,
    testing::Values(
        EndCase{"FinalEndStaysEnded", final_end,
                std::string("1\n") + ctrl_d + "2\n", {num(1), end, end}},
        EndCase{"OneAnswerEndIsUsedUp", one_answer_end,
                std::string("1\n") + ctrl_d + "2\n", {num(1), end, num(2)}},
        EndCase{"EndClosingANumberIsUsedUp", one_answer_end,
                std::string("12") + ctrl_d + ctrl_d + "3\n", {num(12), num(3)}},
        EndCase{"EndAfterLinesWaitsItsTurn", one_answer_end,
                std::string("4\n5\n") + ctrl_d + "6\n",
                {num(4), num(5), end, num(6)}},
        EndCase{"CtrlDBadAnswerTakesNoLine", posix_terminal,
                std::string("abc") + ctrl_d + "5\n" + ctrl_d, {bad, num(5)}},
        // A terminal as standard input of a script's run (`rollnodes >out`).
        EndCase{"CtrlDBadAnswerThenFinalEnd", terminal_lines_final_end,
                std::string("abc") + ctrl_d + "5\n" + ctrl_d, {bad, num(5), end}},
        // The terminal keeps "12 34" of "12 345678": 34 was cut from 345678.
        // (The Ctrl-D at the end keeps a faulty reader from waiting.)
        EndCase{"CutNumberIsNotRead", cutting_terminal,
                std::string(4090, ' ') + "12 345678\n9\n" + ctrl_d, {num(12), cut, num(9)}},
        EndCase{"BadAnswerBeforeTheCut", cutting_terminal,
                std::string(4088, ' ') + "x 12 3456\n9\n" + ctrl_d, {bad, cut, num(9)}},
        EndCase{"CutWithoutABlank", cutting_terminal, std::string(5000, '1') + "\n9\n" + ctrl_d,
                {cut, num(9)}},
        EndCase{"CutBlanksLoseTheChoice", cutting_terminal,
                std::string(4100, ' ') + "4\n9\n" + ctrl_d, {cut, num(9)}},
        EndCase{"LineThatFitsIsWhole", cutting_terminal, std::string(4091, ' ') + "12\n9\n" + ctrl_d,
                {num(12), num(9)}}),
    [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });
// clang-format on
#else
// Listed here too, so that a Windows run shows what it leaves out.
TEST(EndAtATerminalTest, Ends) {
  GTEST_SKIP() << "ends typed at a POSIX terminal: Windows has no pseudo-terminal to type into";
}
#endif

int make_pipe(int ends[2]) {
#ifdef _WIN32
  // Binary mode keeps the C runtime from translating line ends or taking Ctrl-Z for an end of
  // input. Both branches return 0 on success.
  return _pipe(ends, 4096, _O_BINARY);
#else
  return pipe(ends);
#endif
}

// Shared by the whole program, so a test that counts must set it to 0 first.
int fetches = 0;
void count_fetch() { ++fetches; }

TEST(ReadIntegerFetch, RunsTheHookBeforeEveryRead) {
  Source source("1 2 3\n");
  fetches = 0;
  Input input(source.fd(), {count_fetch, nullptr});
  EXPECT_EQ(input.read_integer(), num(1));
  // The check for a byte-order mark makes this fetch; it brings in all six bytes, and as they
  // start no mark, no second one is needed.
  EXPECT_EQ(fetches, 1);
  input.read_integer();
  input.read_integer();
  EXPECT_EQ(fetches, 1) << "numbers already buffered need no fetch";
  EXPECT_EQ(input.read_integer(), end);
  // The fourth read skips the line end left in the buffer, runs empty and fetches once more, which
  // finds the end.
  EXPECT_EQ(fetches, 2);
}

TEST(InputFetchMore, KeepsUnreadBytesAndAppends) {
  int ends[2];
  ASSERT_EQ(make_pipe(ends), 0);
  Input input(ends[0]);
  ASSERT_EQ(write(ends[1], "1 2\n", 4), 4);
  EXPECT_EQ(input.read_integer(), num(1));
  // Written only after the first read, so that it is still in the pipe while " 2\n" waits unread
  // in the buffer. fetch_more() moves those three bytes to the front and appends "3\n" behind
  // them. The write has to come before that call, which would otherwise block.
  ASSERT_EQ(write(ends[1], "3\n", 2), 2);
  EXPECT_TRUE(input.fetch_more());
  // With the write end open, the read after 3 would wait for more bytes instead of reporting the
  // end.
  close(ends[1]);
  EXPECT_EQ(input.read_integer(), num(2));
  EXPECT_EQ(input.read_integer(), num(3));
  EXPECT_EQ(input.read_integer(), end);
  close(ends[0]);
}

struct ReadFailed {};
// Throwing is how this hook leaves the reader: if it returned, Input::fail() would abort.
void throw_read_failure(const IoFailure&) { throw ReadFailed{}; }

enum class LastRead { ends, fails };

// Input that arrives in pieces chosen by the test: the reader's fetch hook
// writes the next piece into a pipe, so each read the reader makes takes
// exactly one piece. After the last piece the pipe ends or, for a failing
// end, a descriptor open for writing only takes the place of its read side,
// so that every further read fails.
class Pieces {
 public:
  Pieces(const std::vector<std::string>& pieces, LastRead last) : pieces_(pieces), last_(last) {
    ready_ = make_pipe(ends_) == 0;
    // feed() reaches the object through this pointer, so only one Pieces may be alive at a time.
    current_ = this;
  }
  ~Pieces() {
    current_ = nullptr;
    close(ends_[0]);
    if (ends_[1] >= 0) close(ends_[1]);
  }
  bool ready() const { return ready_; }
  int fd() const { return ends_[0]; }

  static void feed() { current_->feed_next(); }

 private:
  void feed_next() {
    // Runs just before each read, on the same thread. A piece must therefore not be empty, or the
    // read would block on an empty pipe, and must fit in the pipe's buffer, or this write would
    // block with nobody reading.
    if (next_ < pieces_.size()) {
      const std::string& piece = pieces_[next_++];
      // GoogleTest's ASSERT macros need a function returning void, and a failing one leaves only
      // feed_next(): the reader still goes on to its read.
      ASSERT_EQ(write(ends_[1], piece.data(), static_cast<unsigned>(piece.size())),
                static_cast<int>(piece.size()));
      return;
    }
    if (ends_[1] < 0) return;
    // Once no write end is open, a read of the empty pipe gives no bytes, which is the normal end.
    // The -1 keeps later calls and the destructor from closing the number again.
    close(ends_[1]);
    ends_[1] = -1;
    if (last_ == LastRead::fails) {
#ifdef _WIN32
      const int write_only = _open("NUL", _O_WRONLY);
#else
      const int write_only = open("/dev/null", O_WRONLY);
#endif
      ASSERT_GE(write_only, 0);
      // The reader holds only the descriptor's number, so the failure is put under that same
      // number: dup2 closes the pipe's read side and makes the number name a descriptor that
      // cannot be read. The check is for 0 or more because success is 0 on Windows and the new
      // descriptor on POSIX.
      ASSERT_GE(dup2(write_only, ends_[0]), 0);
      close(write_only);
    }
  }

  static Pieces* current_;
  std::vector<std::string> pieces_;
  LastRead last_;
  std::size_t next_ = 0;
  // The read side, then the write side; -1 stands for one that is not open.
  int ends_[2] = {-1, -1};
  bool ready_ = false;
};

Pieces* Pieces::current_ = nullptr;

// Each piece becomes one read, so the breaks between pieces are the places where the reader has to
// fetch in the middle of a token, a mark or a line.
struct PiecesCase {
  const char* name;
  std::vector<std::string> pieces;
  LastRead last;
  // Up to the end of input, or up to the read error for a failing end.
  std::vector<ReadResult> expected;
};

void PrintTo(const PiecesCase& c, std::ostream* os) { *os << c.name; }

class ReadIntegerInPiecesTest : public testing::TestWithParam<PiecesCase> {};

TEST_P(ReadIntegerInPiecesTest, AsWhole) {
  const PiecesCase& c = GetParam();
  Pieces pieces(c.pieces, c.last);
  ASSERT_TRUE(pieces.ready());
  // The feeding hook fills the pipe before every read the reader makes, so nothing needs writing
  // beforehand.
  Input input(pieces.fd(), {Pieces::feed, nullptr}, throw_read_failure);
  std::vector<ReadResult> results;
  bool failed = false;
  try {
    read_to_the_end(input, results);
  } catch (const ReadFailed&) {
    failed = true;
  }
  EXPECT_EQ(results, c.expected);
  // Checks the failure in both directions. With "1 ab" and a failing end, the results are 1 and
  // bad, since the a is enough to tell; the third read, which must drop the rest of the line, is
  // the one that throws. With "1 12" only 1 is given, because 12 needs a byte after it.
  EXPECT_EQ(failed, c.last == LastRead::fails);
}

std::vector<std::string> one_byte_a_read(const std::string& bytes) {
  std::vector<std::string> pieces;
  // Builds each piece from a count and a character, so a NUL byte also becomes a piece of length
  // one.
  for (char c : bytes) pieces.emplace_back(1, c);
  return pieces;
}

// The fuzzer's ground, for the test command: reads of any size, the edge
// tokens of its dictionary, and an input whose last read fails.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cut, ReadIntegerInPiecesTest,
    testing::Values(
        PiecesCase{"DigitsOverTwoReads", {"12", "34\n"}, LastRead::ends,
                   {num(1234), end}},
        PiecesCase{"SignThenDigits", {"1 -", "5\n"}, LastRead::ends,
                   {num(1), num(-5), end}},
        PiecesCase{"Utf8MarkOverTwoReads", {"\xEF", "\xBB\xBF" "1 2\n"},
                   LastRead::ends, {num(1), num(2), end}},
        PiecesCase{"Utf8MarkAByteARead", {"\xEF", "\xBB", "\xBF", "7\n"},
                   LastRead::ends, {num(7), end}},
        PiecesCase{"Utf16OverTwoReads", {"\xFF", "\xFE" "1"},
                   LastRead::ends, {utf16}},
        PiecesCase{"Utf32OverThreeReads",
                   {"\xFF", "\xFE", std::string("\0\0", 2)}, LastRead::ends, {utf32}},
        PiecesCase{"TooBigAcrossReads", {"3276", "8 1\n5\n"},
                   LastRead::ends, {bad, num(5), end}},
        PiecesCase{"OneBadLineOverReads", {"ab", "c d", "e\n4\n"},
                   LastRead::ends, {bad, num(4), end}},
        PiecesCase{"EdgeTokensAByteARead",
                   one_byte_a_read("\xEF\xBB\xBF" "32767 -32768\r\n+0 00000\n"
                                   "-32769 9\n32768\n" + std::string(1, '\0') + "\n-0"),
                   LastRead::ends,
                   {num(32767), num(-32768), num(0), num(0), bad, bad, bad, num(0), end}},
        PiecesCase{"EmptyInputThatFails", {}, LastRead::fails, {}},
        PiecesCase{"MarkPartThenFailure", {"\xEF\xBB"}, LastRead::fails, {}},
        PiecesCase{"NumberNeedsByteAfter", {"1 12"}, LastRead::fails, {num(1)}},
        PiecesCase{"NumberThenFailure", {"12 "}, LastRead::fails, {num(12)}},
        // Known bad at its first byte: told before the rest of the line
        // is read, which then fails.
        PiecesCase{"BadToldBeforeLineEnd", {"1 ab"}, LastRead::fails,
                   {num(1), bad}},
        PiecesCase{"LongNumberToldEarly", {"999999"}, LastRead::fails,
                   {bad}}),
    [](const testing::TestParamInfo<PiecesCase>& info) { return info.param.name; });
// clang-format on

}  // namespace
}  // namespace console
