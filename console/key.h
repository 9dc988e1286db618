// Where one key press ends in the bytes a terminal sends for it.
//
// A terminal sends the bytes of one key press in one write, and they arrive
// together; what has arrived is all there is of a key unless it stops inside
// one of the sequences below, whose rest is still on its way.
//
// A plain key is one byte; a character of any script is its grapheme
// cluster, an emoji with its variation selector, skin tone or joined
// emoji, and a flag, included (console/utf8.h); Escape followed by '['
// (CSI) runs to a final byte from '@' to '~' ("\x1b[A" for the Up arrow,
// "\x1b[15~" for F5, the Linux console's "\x1b[[A" for F1); Escape followed
// by 'O' (SS3) takes one more byte ("\x1bOP" for F1); Escape followed by any
// other key, whole, is Alt with that key ("\x1bx", Alt+e acute
// "\x1b\xc3\xa9", "\x1b\x1b[A"). Escape with nothing behind it is the
// Escape key: a key typed after it, however soon, is a key of its own.
#pragma once

#include <cstddef>
#include <string_view>

namespace console {

// The bytes of the key press that `bytes` (not empty) start with, when they
// are all that has arrived so far: 0 where they stop inside a key whose rest
// is still to come.
std::size_t key_length(std::string_view bytes);

}  // namespace console
