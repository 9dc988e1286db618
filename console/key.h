// Where one key press ends in the bytes a terminal sends for it.
//
// A plain key is one byte; a UTF-8 character is its lead byte and its
// continuation bytes; Escape followed by '[' (CSI) runs to a final byte
// from '@' to '~' ("\x1b[A" for the Up arrow, "\x1b[15~" for F5, the Linux
// console's "\x1b[[A" for F1); Escape followed by 'O' (SS3) takes one more
// byte ("\x1bOP" for F1); Escape followed by any other key, whole, is Alt
// with that key ("\x1bx", Alt+e acute "\x1b\xc3\xa9", "\x1b\x1b[A"). Escape
// alone is the Escape key: the caller decides that when nothing follows it
// within a short time.
#pragma once

#include <string_view>

namespace console {

enum class KeyScan {
  complete,    // the bytes are exactly one key
  incomplete,  // one key so far, and more bytes belong to it
  overran,     // the last byte does not belong: the key is the bytes before it
};

KeyScan scan_key(std::string_view bytes);

}  // namespace console
