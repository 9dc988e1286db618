/*
 * Checks which end of a text fit_to_window() keeps, with one table of texts, window sizes and
 * expected results that a single loop runs through.
 */
#include "console/window_fit.h"

#include <gtest/gtest.h>

namespace console {
namespace {

// At three columns abcdefgh wraps to abc, def and gh, so two rows keep defgh. In the 34-column tab
// case the tabs jump from column 17 to 24 and from 25 to 32, and the line ends at 33; a flat eight
// columns per tab would make 35 and wrap.
TEST(WindowFit, ShowsWhatFitsTheWindowFromALineStart) {
  struct Case {
    const char* name;
    std::string_view shown;
    std::size_t rows, columns;
    std::string_view fits;
  };
  // clang-format off
  const Case cases[] = {
      {"all fits", "\nEnter Position= ", 24, 80, "\nEnter Position= "},
      {"the oldest lines go", "a\nb\nc\nd\n= ", 3, 80, "c\nd\n= "},
      {"a line end leaves the cursor a row of its own", "a\nb\nc\n", 2, 80, "c\n"},
      {"a long line fills the rows it wraps to", "a\nbbbbbb\n= ", 3, 3, "bbbbbb\n= "},
      {"a line wider than the window keeps its last rows", "abcdefgh", 2, 3, "defgh"},
      {"an accented letter is one column", "x\n\xc3\xa9\xc3\xa9\n=", 2, 2, "\xc3\xa9\xc3\xa9\n="},
      {"a CJK character is two columns", "x\n\xe6\xbc\xa2\xe5\xad\x97\n=", 2, 2, "\xe5\xad\x97\n="},
      {"an emoji is two columns", "x\n\xf0\x9f\x98\x80\xf0\x9f\x98\x80" "a\n=", 3, 4,
       "\xf0\x9f\x98\x80\xf0\x9f\x98\x80" "a\n="},
      {"a wide character that does not fit wraps whole", "abc\xe6\xbc\xa2" "d", 1, 4,
       "\xe6\xbc\xa2" "d"},
      {"a tab reaches the next stop", "x\n\tabc\n=", 3, 10, "\tabc\n="},
      {"a tab after column 0 reaches the next stop too", "Enter Position= x\tx\tx\n=", 2, 34,
       "Enter Position= x\tx\tx\n="},
      {"a line cut by the window's top keeps the rows that showed", "abcdefgh\nxy\n=", 4, 3,
       "defgh\nxy\n="},
      {"no room at all", "abc", 0, 80, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Views compare by content, and the name tells which case failed, since the loop goes on after
    // a failure.
    EXPECT_EQ(fit_to_window(c.shown, c.rows, c.columns), c.fits) << c.name;
  }
}

}  // namespace
}  // namespace console
