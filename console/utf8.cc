#include "console/utf8.h"

#include <algorithm>
#include <iterator>

namespace console {
namespace {

constexpr char32_t zero_width_joiner = 0x200d;

struct Range {
  char32_t first;
  char32_t last;
};

// Marks that join the character before them, in code point order: the
// combining marks of Latin, Greek, Cyrillic, Hebrew, Arabic, Devanagari,
// Thai and Japanese kana, the general combining blocks, Hangul's vowels and
// final consonants, the joiners, variation selectors, emoji skin tones and
// tags.
constexpr Range joining_marks[] = {
    {0x0300, 0x036f},   {0x0483, 0x0489},   {0x0591, 0x05bd},   {0x05bf, 0x05bf}, {0x05c1, 0x05c2},
    {0x05c4, 0x05c5},   {0x05c7, 0x05c7},   {0x0610, 0x061a},   {0x064b, 0x065f}, {0x0670, 0x0670},
    {0x06d6, 0x06dc},   {0x06df, 0x06e4},   {0x06e7, 0x06e8},   {0x06ea, 0x06ed}, {0x0900, 0x0903},
    {0x093a, 0x094f},   {0x0951, 0x0957},   {0x0962, 0x0963},   {0x0e31, 0x0e31}, {0x0e34, 0x0e3a},
    {0x0e47, 0x0e4e},   {0x1160, 0x11ff},   {0x1ab0, 0x1aff},   {0x1dc0, 0x1dff}, {0x200c, 0x200d},
    {0x20d0, 0x20ff},   {0x3099, 0x309a},   {0xd7b0, 0xd7ff},   {0xfe00, 0xfe0f}, {0xfe20, 0xfe2f},
    {0x1f3fb, 0x1f3ff}, {0xe0020, 0xe007f}, {0xe0100, 0xe01ef},
};

bool joins_as_mark(char32_t c) {
  const auto* after =
      std::upper_bound(std::begin(joining_marks), std::end(joining_marks), c,
                       [](char32_t code, const Range& r) { return code < r.first; });
  return after != std::begin(joining_marks) && c <= std::prev(after)->last;
}

bool is_regional_indicator(char32_t c) { return c >= 0x1f1e6 && c <= 0x1f1ff; }

}  // namespace

Utf8Character decode_utf8(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {Utf8Character::Kind::character, 1, lead};
  std::size_t length = 0;
  char32_t code = 0;
  // The range of the second byte: narrower after E0, ED, F0 and F4, which
  // would otherwise start overlong forms, surrogates or what lies past
  // U+10FFFF.
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code = lead & 0x0f;
    if (lead == 0xe0) second_low = 0xa0;
    if (lead == 0xed) second_high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xf0) second_low = 0x90;
    if (lead == 0xf4) second_high = 0x8f;
  } else {
    return {Utf8Character::Kind::invalid, 1, 0};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return {Utf8Character::Kind::incomplete, i, 0};
    const auto c = static_cast<unsigned char>(bytes[i]);
    const bool fits = i == 1 ? c >= second_low && c <= second_high : is_utf8_continuation(bytes[i]);
    if (!fits) return {Utf8Character::Kind::invalid, 1, 0};
    code = code << 6 | (c & 0x3f);
  }
  return {Utf8Character::Kind::character, length, code};
}

GraphemeCluster::GraphemeCluster(char32_t first)
    : last_(first), open_flag_(is_regional_indicator(first)) {}

bool GraphemeCluster::take(char32_t next) {
  const bool joins = joins_as_mark(next) || last_ == zero_width_joiner ||
                     (open_flag_ && is_regional_indicator(next));
  if (!joins) return false;
  open_flag_ = is_regional_indicator(next) && !open_flag_;
  last_ = next;
  return true;
}

std::size_t grapheme_length(std::string_view bytes) {
  const Utf8Character first = decode_utf8(bytes);
  if (first.kind == Utf8Character::Kind::incomplete) return 0;
  if (first.kind == Utf8Character::Kind::invalid) return 1;
  GraphemeCluster cluster(first.code);
  std::size_t length = first.length;
  while (length < bytes.size()) {
    const Utf8Character next = decode_utf8(bytes.substr(length));
    if (next.kind == Utf8Character::Kind::incomplete) return 0;
    if (next.kind == Utf8Character::Kind::invalid || !cluster.take(next.code)) break;
    length += next.length;
  }
  return length;
}

}  // namespace console
