#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace console {
namespace {

// The copy is one for the whole program: each case starts from a clear.
std::string_view tail_after(std::string_view shown, std::size_t rows,
                            std::size_t columns) {
  keep_screen_copy();
  note_cleared();
  note_shown(shown);
  return screen_tail(rows, columns);
}

TEST(ScreenTail, ShowsWhatFitsTheWindowFromALineStart) {
  struct Case {
    const char* name;
    std::string_view shown;
    std::size_t rows, columns;
    std::string_view tail;
  };
  const Case cases[] = {
      {"all fits", "\nEnter Position= ", 24, 80, "\nEnter Position= "},
      {"the oldest lines go", "a\nb\nc\nd\n= ", 3, 80, "c\nd\n= "},
      {"a line end leaves the cursor a row of its own", "a\nb\nc\n", 2, 80,
       "c\n"},
      {"a long line fills the rows it wraps to", "a\nbbbbbb\n= ", 3, 3,
       "bbbbbb\n= "},
      {"a line wider than the window keeps its last rows", "abcdefgh", 2, 3,
       "defgh"},
      {"a character counts one column whatever its bytes", "x\n\xc3\xa9\xc3\xa9\n=", 2,
       2, "\xc3\xa9\xc3\xa9\n="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tail_after(c.shown, c.rows, c.columns), c.tail) << c.name;
  }
}

TEST(ScreenTail, StaysBoundedAndEndsWithTheLatestText) {
  keep_screen_copy();
  note_cleared();
  for (int i = 0; i < 10000; ++i) note_shown("\n12345\n");
  note_shown("Enter Rollno= ");
  const std::string_view tail = screen_tail(100000, 80);
  EXPECT_LE(tail.size(), screen_copy_capacity);
  EXPECT_GE(tail.size(), screen_copy_capacity / 2);
  EXPECT_TRUE(tail.ends_with("\n12345\nEnter Rollno= "));
}

TEST(ScreenTail, AClearEmptiesTheCopyAndHomesTheCursor) {
  EXPECT_EQ(tail_after("List Is Empty", 24, 80), "List Is Empty");
  EXPECT_FALSE(cursor_at_line_start());
  note_cleared();
  EXPECT_EQ(screen_tail(24, 80), "");
  EXPECT_TRUE(cursor_at_line_start());
}

int drawings = 0;

TEST(ScreenDrawing, WaitsUntilTheScreenIsSettled) {
  set_screen_drawing([] { ++drawings; });
  note_shown("x");
  draw_screen_when_settled();
  EXPECT_EQ(drawings, 0) << "drawn while the program prints";
  mark_screen_settled();
  EXPECT_EQ(drawings, 1) << "drawn once it waits";
  mark_screen_settled();
  EXPECT_EQ(drawings, 1) << "drawn once only";
  draw_screen_when_settled();
  EXPECT_EQ(drawings, 2) << "drawn at once while it waits";
  set_screen_drawing(nullptr);
}

}  // namespace
}  // namespace console
