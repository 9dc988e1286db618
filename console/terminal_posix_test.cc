/*
 * Checks that lines already waiting on standard input are kept up to what an Input holds, and the
 * rest counted. Each case swaps in a filled pipe, makes the call, then reads the kept numbers back
 * until the end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "console/input.h"
#include "console/terminal.h"

namespace console {
namespace {

// Standard input replaced, for one case, by a pipe that holds `waiting`.
class WaitingOnStandardInput {
 public:
  explicit WaitingOnStandardInput(const std::string& waiting) {
    int ends[2];
    if (pipe(ends) != 0) return;
    // Nothing reads the pipe yet, so a write larger than its capacity would block forever.
    fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    ready_ = write(ends[1], waiting.data(), waiting.size()) == static_cast<ssize_t>(waiting.size());
    // With no writer left, a read past the text finds end of input instead of waiting, which the
    // final is_end check needs.
    close(ends[1]);
    saved_ = dup(STDIN_FILENO);
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
  }
  ~WaitingOnStandardInput() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }
  WaitingOnStandardInput(const WaitingOnStandardInput&) = delete;
  WaitingOnStandardInput& operator=(const WaitingOnStandardInput&) = delete;
  bool ready() const { return ready_; }

 private:
  int saved_ = -1;
  bool ready_ = false;
};

std::string lines(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "9\n";
  return text;
}

TEST(TypedAhead, KeepsWhatFitsAndCountsTheLinesDropped) {
  struct Case {
    const char* name;
    std::size_t lines;
    std::size_t kept;
  };
  constexpr std::size_t lines_held = Input::capacity / 2;  // of "9\n"
  // Were capacity 4096, lines_held would be 2048: the second case writes 3072 lines and expects
  // 1024 dropped.
  const Case cases[] = {{"a few lines", 100, 100},
                        {"more than the reader holds", lines_held + lines_held / 2, lines_held}};
  for (const Case& c : cases) {
    const WaitingOnStandardInput waiting(lines(c.lines));
    ASSERT_TRUE(waiting.ready()) << c.name;
    Input keyboard(STDIN_FILENO);
    EXPECT_EQ(keep_typed_ahead_lines(keyboard), c.lines - c.kept) << c.name;
    for (std::size_t i = 0; i < c.kept; ++i) {
      ASSERT_EQ(keyboard.read_integer(), ReadResult::number(9)) << c.name << ", line " << i;
    }
    EXPECT_TRUE(keyboard.read_integer().is_end()) << c.name;
  }
}

}  // namespace
}  // namespace console
