#include "console/input.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console/platform_io.h"

namespace console {
namespace {

bool is_blank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// One past the largest magnitude, -32768: enough to tell "too big" however
// many digits follow.
constexpr int magnitude_limit = -integer_min;

}  // namespace

int Input::peek_fetching() {
  if (!start_checked_) skip_byte_order_mark();
  if (begin_ == end_ && !fetch_more()) return -1;
  return static_cast<unsigned char>(buffer_[begin_]);
}

bool Input::fetch_more() {
  if (at_end_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == capacity) return true;
  if (hooks_.before_fetch != nullptr) hooks_.before_fetch();
  const ReadOutcome got = read_some(fd_, buffer_ + end_, capacity - end_);
  switch (got.kind) {
    case ReadOutcome::Kind::data:
      if (hooks_.after_fetch != nullptr) {
        hooks_.after_fetch(std::string_view(buffer_ + end_, got.size));
      }
      end_ += got.size;
      return true;
    case ReadOutcome::Kind::end_of_input:
      if (hooks_.after_fetch != nullptr) hooks_.after_fetch({});
      at_end_ = true;
      return false;
    case ReadOutcome::Kind::failed:
      break;
  }
  if (on_failure_ != nullptr) on_failure_(got.failure);
  std::abort();  // never go on as if the input had ended
}

// The mark may arrive split over several reads: it is looked for once at
// least three bytes are there, or the bytes there already differ from it.
void Input::skip_byte_order_mark() {
  constexpr std::string_view mark = "\xEF\xBB\xBF";
  for (;;) {
    const std::string_view held(buffer_ + begin_, end_ - begin_);
    const std::size_t compared = std::min(held.size(), mark.size());
    if (held.substr(0, compared) != mark.substr(0, compared)) break;
    if (compared == mark.size()) {
      begin_ += mark.size();
      break;
    }
    if (!fetch_more()) break;
  }
  start_checked_ = true;
}

ReadResult Input::read_integer() {
  const ReadResult result = parse_integer();
  // An end that closed this answer is used up, unless lines typed ahead
  // still stand in front of it.
  if (end_kind_ == EndOfInput::ends_one_answer && at_end_ && begin_ == end_) {
    at_end_ = false;
  }
  return result;
}

// A token of up to this many digits cannot be out of range but by its value.
constexpr std::ptrdiff_t longest_quick_digits = 5;

bool Input::parse_buffered_integer(ReadResult& result) {
  const char* p = buffer_ + begin_;
  const char* const end = buffer_ + end_;
  while (p < end && is_blank(*p)) ++p;
  begin_ = static_cast<std::size_t>(p - buffer_);  // blanks are blanks either way
  const bool negative = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  const char* const digits = p;
  int magnitude = 0;
  while (p < end && is_digit(*p) && p - digits < longest_quick_digits) {
    magnitude = magnitude * 10 + (*p - '0');
    ++p;
  }
  // Only a clean token whose end is in the buffer is taken here; anything
  // else (a long or bad token, one cut by the buffer's end) is left to the
  // byte-by-byte reader, which starts on it afresh.
  if (p == digits || p == end || !is_blank(*p)) return false;
  if (magnitude > (negative ? magnitude_limit : integer_max)) return false;
  begin_ = static_cast<std::size_t>(p - buffer_);
  result = ReadResult::number(static_cast<integer>(negative ? -magnitude : magnitude));
  return true;
}

ReadResult Input::parse_integer() {
  if (start_checked_) {
    ReadResult result;
    if (parse_buffered_integer(result)) return result;
  }
  int c = peek();
  while (is_blank(c)) {
    ++begin_;
    c = peek();
  }
  if (c < 0) return ReadResult::end();

  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    ++begin_;
    c = peek();
  }
  int magnitude = 0;
  bool has_digits = false;
  while (is_digit(c)) {
    has_digits = true;
    if (magnitude <= magnitude_limit) magnitude = magnitude * 10 + (c - '0');
    ++begin_;
    c = peek();
  }
  const bool ends_cleanly = c < 0 || is_blank(c);
  const int limit = negative ? magnitude_limit : integer_max;
  if (!has_digits || !ends_cleanly || magnitude > limit) {
    discard_line();
    return ReadResult::bad();
  }
  return ReadResult::number(static_cast<integer>(negative ? -magnitude : magnitude));
}

void Input::discard_line() {
  while (peek() >= 0) {
    const char* start = buffer_ + begin_;
    const void* line_end = std::memchr(start, '\n', end_ - begin_);
    if (line_end != nullptr) {
      begin_ += static_cast<const char*>(line_end) - start + 1;
      return;
    }
    begin_ = end_;
  }
}

}  // namespace console
