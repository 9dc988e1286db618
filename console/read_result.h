// What one read of an integer gives: a number, bad input, the end of input,
// a line the source cut (console/input.h), or input that is UTF-16 or
// UTF-32 text. Bad input is reported as soon as it is
// known to be bad; the rest of its line is discarded before the next read,
// which so starts afresh.
#pragma once

#include "console/integer.h"

namespace console {

struct ReadResult {
  enum class Kind { number, bad_input, end_of_input, line_cut, utf16_text, utf32_text };
  Kind kind;
  integer value;  // meaningful only when kind is number

  static ReadResult number(integer v) { return {Kind::number, v}; }
  static ReadResult bad() { return {Kind::bad_input, 0}; }
  static ReadResult end() { return {Kind::end_of_input, 0}; }
  static ReadResult cut() { return {Kind::line_cut, 0}; }
  static ReadResult utf16() { return {Kind::utf16_text, 0}; }
  static ReadResult utf32() { return {Kind::utf32_text, 0}; }
  bool is_number() const { return kind == Kind::number; }
  bool is_end() const { return kind == Kind::end_of_input; }
  bool operator==(const ReadResult&) const = default;
};

}  // namespace console
