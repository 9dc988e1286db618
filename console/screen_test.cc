#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace console {
namespace {

// The screen is one for the whole program: each case starts from a clear.
void start_screen() {
  keep_screen_copy();
  note_cleared();
  note_flushed(0);
}

TEST(ScreenCopy, AClearEmptiesTheCopyAndHomesTheCursor) {
  start_screen();
  note_shown("List Is Empty");
  EXPECT_EQ(screen_copy(), "List Is Empty");
  EXPECT_FALSE(cursor_at_line_start());
  note_cleared();
  EXPECT_EQ(screen_copy(), "");
  EXPECT_TRUE(cursor_at_line_start());
}

TEST(ScreenCopy, StaysBoundedAndEndsWithTheLatestText) {
  start_screen();
  for (int i = 0; i < 10000; ++i) note_shown("\n12345\n");
  note_shown("Enter Rollno= ");
  EXPECT_LE(screen_copy().size(), screen_copy_capacity);
  EXPECT_GE(screen_copy().size(), screen_copy_capacity / 2);
  EXPECT_TRUE(screen_copy().ends_with("\n12345\nEnter Rollno= "));
}

TEST(ScreenCopy, LosesItsOldestTextByWholeCharacters) {
  start_screen();
  std::string line;
  for (int i = 0; i < 100; ++i) line += "\xe2\x82\xac";  // the euro sign
  line += '\n';
  for (int i = 0; i < 100; ++i) note_echo(line, true);
  ASSERT_LE(screen_copy().size(), screen_copy_capacity);
  EXPECT_NE(static_cast<unsigned char>(screen_copy().front()) & 0xc0, 0x80)
      << "a character's last bytes alone are C1 controls to an 8-bit terminal";
}

// The terminal echoes a line when it is typed: a line typed while the
// program waits shows after the prompt, one typed ahead before it.
TEST(ScreenEcho, GoesWhereTheTerminalShowedIt) {
  start_screen();
  note_shown("\nEnter No= ");
  note_flushed(0);
  note_echo("1\n", true);
  EXPECT_EQ(screen_copy(), "\nEnter No= 1\n");
  EXPECT_TRUE(cursor_at_line_start());

  // "x" and "2" were pasted with the "1": waiting when the next prompt
  // was flushed, so echoed before it.
  note_shown("\nEnter No= ");
  note_flushed(4);
  note_echo("x\n", true);
  EXPECT_EQ(screen_copy(), "\nEnter No= 1\nx\n\nEnter No= ");
  EXPECT_FALSE(cursor_at_line_start()) << "the prompt, not the echo, is last";
  note_shown("\nseekten: please type\n\nEnter No= ");
  note_flushed(2);
  note_echo("2\n", true);
  EXPECT_EQ(screen_copy(), "\nEnter No= 1\nx\n2\n\nEnter No= \nseekten: please type\n\nEnter No= ");
  EXPECT_FALSE(cursor_at_line_start());

  note_flushed(0);
  note_echo("3\n", true);
  EXPECT_TRUE(screen_copy().ends_with("Enter No= 3\n"));
  EXPECT_TRUE(cursor_at_line_start());
}

// The clear erases what the terminal echoed before it reached the screen:
// the lines that were waiting when it was flushed.
TEST(ScreenEcho, LinesTypedAheadOfAClearAreErasedByIt) {
  start_screen();
  note_shown("= ");
  note_flushed(0);
  note_echo("1\n", true);
  // "10" and "20" were typed with the "1".
  note_cleared();
  note_shown("Enter Rollno= ");
  note_flushed(6);
  note_echo("10\n", true);
  // "30" was typed once the clear and the first prompt were on the screen.
  note_shown("Enter Rollno= ");
  note_flushed(6);
  note_echo("20\n", true);
  note_shown("Enter Rollno= ");
  note_flushed(3);
  note_echo("30\n", true);
  EXPECT_EQ(screen_copy(), "Enter Rollno= 30\nEnter Rollno= Enter Rollno= ");
  EXPECT_FALSE(cursor_at_line_start());
}

TEST(ScreenEcho, HoldsNoByteTheTerminalWouldActOn) {
  struct Case {
    const char* name;
    std::string_view typed;
    bool control_as_caret;
    std::string_view copied;
  };
  // clang-format off
  const Case cases[] = {
      {"an arrow as the terminal echoed it", "1\x1b[A2\n", true, "1^[[A2\n"},
      {"Alt-c", "\x1b" "c5\n", true, "^[c5\n"},
      {"delete", "4\x7f\n", true, "4^?\n"},
      {"without ECHOCTL, nothing", "1\x1b[A2\n", false, "1[A2\n"},
      {"a tab stays a tab", "\t7\n", true, "\t7\n"},
      {"a C1 control, the 8-bit CSI", "1\xc2\x9b" "2J\n", true, "12J\n"},
      {"a C1 byte outside UTF-8", "1\x9b" "2\x85\n", true, "12\n"},
      {"UTF-8 that holds bytes of C1 values", "\xe2\x82\xac\xc3\x85\n", true,
       "\xe2\x82\xac\xc3\x85\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    start_screen();
    note_echo(c.typed, c.control_as_caret);
    EXPECT_EQ(screen_copy(), c.copied) << c.name;
  }
}

}  // namespace
}  // namespace console
