#include "console/input.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console/platform_io.h"

namespace console {
namespace {

// ' ', and '\t', '\n', '\v', '\f', '\r', which are 9 to 13.
bool is_blank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The largest magnitude of each sign: 32767, and 32768 for a negative
// number. A number whose digits so far pass it is out of range, whatever
// digits follow.
constexpr int largest_positive = integer_max;
constexpr int largest_negative_magnitude = -integer_min;

// What peek() gives past the bytes: no byte can be negative.
constexpr int at_end_of_input = -1;
constexpr int at_cut = -2;

}  // namespace

int Input::peek_fetching() {
  while (begin_ == end_) {
    if (line_cut_) {
      line_cut_ = false;
      return at_cut;
    }
    if (!fetch_more()) return at_end_of_input;
  }
  return static_cast<unsigned char>(buffer_[begin_]);
}

bool Input::fetch_more() {
  if (at_end_ || line_cut_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == capacity) return true;
  for (;;) {
    if (hooks_.before_fetch != nullptr) hooks_.before_fetch();
    const ReadOutcome got = read_some(fd_, buffer_ + end_, capacity - end_);
    switch (got.kind) {
      case ReadOutcome::Kind::data:
        if (hooks_.after_fetch != nullptr) {
          hooks_.after_fetch(std::string_view(buffer_ + end_, got.size));
        }
        fetched_whole_lines_ = source_.reads_whole_lines != nullptr && source_.reads_whole_lines();
        end_ += fetched_whole_lines_ && got.size == source_.longest_line ? keep_before_cut(got.size)
                                                                         : got.size;
        return true;
      case ReadOutcome::Kind::end_of_input:
        if (hooks_.after_fetch != nullptr) hooks_.after_fetch({});
        at_end_ = true;
        return false;
      case ReadOutcome::Kind::interrupted:
        continue;
      case ReadOutcome::Kind::failed:
        fail(got.failure);
    }
  }
}

std::size_t lines_in(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) +
         (!text.empty() && text.back() != '\n' ? 1 : 0);
}

std::size_t Input::keep(std::string_view typed) {
  std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
  const std::size_t room = capacity - end_;
  std::string_view kept = typed;
  if (kept.size() > room) {
    const std::size_t last_line_end =
        room == 0 ? std::string_view::npos : kept.rfind('\n', room - 1);
    kept = last_line_end == std::string_view::npos ? std::string_view()
                                                   : kept.substr(0, last_line_end + 1);
  }
  const std::string_view dropped = typed.substr(kept.size());
  std::memcpy(buffer_ + end_, kept.data(), kept.size());
  end_ += kept.size();
  if (hooks_.after_fetch != nullptr && !kept.empty()) hooks_.after_fetch(kept);
  return lines_in(dropped);
}

std::size_t Input::keep_before_cut(std::size_t size) {
  line_cut_ = true;
  const char* const line = buffer_ + end_;
  std::size_t kept = size - (line[size - 1] == '\n' ? 1 : 0);
  while (kept > 0 && !is_blank(line[kept - 1])) --kept;
  return kept;
}

void Input::fail(const IoFailure& failure) {
  if (on_failure_ != nullptr) on_failure_(failure);
  std::abort();  // never go on as if the input had ended
}

// A mark may arrive split over several reads: more is fetched while the
// bytes there may still become a longer one (FF FE may be the start of
// UTF-32's FF FE 00 00).
Input::Encoding Input::check_start() {
  struct Mark {
    std::string_view bytes;
    Encoding encoding;
  };
  // The longer of two marks that share a start comes first.
  static constexpr Mark marks[] = {{"\xEF\xBB\xBF", Encoding::ascii_or_utf8},
                                   {std::string_view("\xFF\xFE\0\0", 4), Encoding::utf32},
                                   {std::string_view("\0\0\xFE\xFF", 4), Encoding::utf32},
                                   {"\xFF\xFE", Encoding::utf16},
                                   {"\xFE\xFF", Encoding::utf16}};
  for (;;) {
    const std::string_view held(buffer_ + begin_, end_ - begin_);
    const bool may_become_a_mark =
        std::any_of(std::begin(marks), std::end(marks), [held](const Mark& mark) {
          return held.size() < mark.bytes.size() && mark.bytes.starts_with(held);
        });
    if (may_become_a_mark && fetch_more()) continue;
    for (const Mark& mark : marks) {
      if (held.starts_with(mark.bytes)) {
        if (mark.encoding == Encoding::ascii_or_utf8) begin_ += mark.bytes.size();
        return mark.encoding;
      }
    }
    return Encoding::ascii_or_utf8;
  }
}

ReadResult Input::read_integer() {
  if (encoding_ == Encoding::not_yet_known) encoding_ = check_start();
  if (encoding_ == Encoding::utf16) return ReadResult::utf16();
  if (encoding_ == Encoding::utf32) return ReadResult::utf32();
  if (in_bad_line_) discard_line();
  const ReadResult result = parse_integer();
  in_bad_line_ = result.kind == ReadResult::Kind::bad_input;
  // An end that closed this answer is used up, unless lines typed ahead
  // still stand in front of it.
  if (!source_.end_is_final && at_end_ && begin_ == end_) {
    at_end_ = false;
  }
  return result;
}

int Input::byte_at_fetching(std::size_t& at) {
  begin_ = at;
  const int c = peek_fetching();
  at = begin_;
  return c;
}

// The byte that shows a number bad is left in place: it belongs to the rest
// of the line, which the next read discards.
ReadResult Input::parse_integer() {
  std::size_t at = begin_;
  int c = byte_at(at);
  while (is_blank(c)) c = byte_at(++at);
  begin_ = at;
  if (c == at_cut) return ReadResult::cut();
  if (c < 0) return ReadResult::end();

  // The sign is stepped over without a branch: random roll numbers would
  // defeat any prediction of whether there is one.
  const bool negative = c == '-';
  const bool has_sign = negative | (c == '+');
  at += has_sign;
  c = byte_at(at);
  if (!is_digit(c)) {
    begin_ = at;
    return ReadResult::bad();
  }
  const int largest = negative ? largest_negative_magnitude : largest_positive;
  int magnitude = 0;
  do {
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > largest) {
      begin_ = at;
      return ReadResult::bad();
    }
    c = byte_at(++at);
  } while (is_digit(c));
  begin_ = at;
  if (c >= 0 && !is_blank(c)) return ReadResult::bad();
  return ReadResult::number(static_cast<integer>(negative ? -magnitude : magnitude));
}

void Input::discard_line() {
  if (begin_ == end_ && line_cut_) return;  // the cut ends the line
  while (peek() >= 0) {
    const char* start = buffer_ + begin_;
    const void* line_end = std::memchr(start, '\n', end_ - begin_);
    if (line_end != nullptr) {
      begin_ += static_cast<const char*>(line_end) - start + 1;
      return;
    }
    begin_ = end_;
    // Text of whole lines without its line end came with a Ctrl-D typed
    // behind it, or was cut: that was all of the line.
    if (fetched_whole_lines_ || line_cut_) return;
  }
}

}  // namespace console
