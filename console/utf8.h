// UTF-8 and the grapheme cluster, as the console reads them: one decoder for
// the key reader, the screen's copy and the window's layout.
//
// A character is well-formed UTF-8 (RFC 3629): an ASCII byte, or a lead byte
// C2 to F4 and its continuation bytes, neither overlong nor a surrogate nor
// past U+10FFFF. Any other byte is no character and stands alone.
//
// A grapheme cluster is what a person sees as one character and types with
// one key press: a character and those that join it. A combining mark, a
// variation selector, an emoji skin tone or tag, a Hangul vowel or final
// consonant, and the zero-width joiners join the character before them;
// whatever follows a zero-width joiner joins it (a family emoji); a regional
// indicator joins the one before it when that one starts a pair (a flag).
// That is the part of Unicode's rules (UAX #29) that one key press sends;
// the marks are those of the scripts listed in joins_as_mark().
#pragma once

#include <cstddef>
#include <string_view>

namespace console {

struct Utf8Character {
  enum class Kind {
    character,   // `length` bytes, the character `code`
    incomplete,  // the bytes end inside a character that may still be whole
    invalid,     // the first byte starts no character: it stands alone
  };
  Kind kind;
  std::size_t length;  // 1 for an invalid byte; the bytes there when incomplete
  char32_t code;       // 0 unless a character
};

// Whether `byte` continues a character (10xxxxxx) rather than starting one.
inline bool is_utf8_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xc0) == 0x80;
}

// The character that `bytes` (not empty) start with.
Utf8Character decode_utf8(std::string_view bytes);

// A grapheme cluster being taken one character at a time.
class GraphemeCluster {
 public:
  explicit GraphemeCluster(char32_t first);
  // Whether `next` joins the cluster; if it does, it is taken.
  bool take(char32_t next);

 private:
  char32_t last_;
  bool open_flag_;  // the last character is a regional indicator without its pair
};

// The bytes of the grapheme cluster that `bytes` (not empty) start with,
// when they are all that has arrived: 0 where they end inside a character
// that may still join it. An invalid byte is a cluster of its own.
std::size_t grapheme_length(std::string_view bytes);

}  // namespace console
