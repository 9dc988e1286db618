/*
 * Picks the form of a key from its leading bytes, finds where that form ends and compares the end
 * with the bytes given. No state is kept between calls, so the bytes must start at the key's first
 * byte each time. The answer overran blames the last byte alone, which holds when the bytes grow
 * one at a time until the answer is no longer incomplete.
 */
#include "console/key.h"

#include <cstddef>

namespace console {
namespace {

constexpr unsigned char escape = 0x1b;
constexpr unsigned char csi_introducer = '[';
constexpr unsigned char ss3_introducer = 'O';

bool is_csi_final(unsigned char c) { return c >= 0x40 && c <= 0x7e; }
bool is_csi_inner(unsigned char c) { return c >= 0x20 && c <= 0x3f; }
bool is_continuation(unsigned char c) { return (c & 0xc0) == 0x80; }

// Continuation bytes that follow a UTF-8 lead byte; 0 for any other byte.
std::size_t continuation_count(unsigned char lead) {
  if ((lead & 0xe0) == 0xc0) return 1;
  if ((lead & 0xf0) == 0xe0) return 2;
  if ((lead & 0xf8) == 0xf0) return 3;
  return 0;
}

KeyScan scan_csi(std::string_view bytes) {
  // bytes[0] is Escape and bytes[1] is '['.
  if (bytes.size() == 2) return KeyScan::incomplete;
  auto third = static_cast<unsigned char>(bytes[2]);
  // '[' is itself in the final-byte range, so this test must come before the loop, which would
  // call "\x1b[[" complete without its letter.
  if (third == csi_introducer) {  // Linux console F1..F5: ESC [ [ letter
    if (bytes.size() == 3) return KeyScan::incomplete;
    return bytes.size() == 4 ? KeyScan::complete : KeyScan::overran;
  }
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    const bool last = i + 1 == bytes.size();
    if (is_csi_final(c)) return last ? KeyScan::complete : KeyScan::overran;
    if (!is_csi_inner(c)) return KeyScan::overran;
  }
  return KeyScan::incomplete;
}

}  // namespace

KeyScan scan_key(std::string_view bytes) {
  if (bytes.empty()) return KeyScan::incomplete;
  auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead == escape) {
    if (bytes.size() == 1) return KeyScan::incomplete;
    auto second = static_cast<unsigned char>(bytes[1]);
    if (second == csi_introducer) return scan_csi(bytes);
    if (second == ss3_introducer) {
      if (bytes.size() < 3) return KeyScan::incomplete;
      return bytes.size() == 3 ? KeyScan::complete : KeyScan::overran;
    }
    // Dropping one Escape leaves a key to scan by the same rules: "\x1b\x1b[A" becomes "\x1b[A",
    // complete, and "\x1b\x1b" becomes a lone Escape, incomplete.
    return scan_key(bytes.substr(1));  // Alt with the key that follows
  }
  const std::size_t length = 1 + continuation_count(lead);
  // Checked before the length, so that 0xe2 followed by '5' overruns at two bytes instead of
  // waiting for a third.
  for (std::size_t i = 1; i < bytes.size() && i < length; ++i) {
    if (!is_continuation(static_cast<unsigned char>(bytes[i]))) {
      return KeyScan::overran;
    }
  }
  if (bytes.size() < length) return KeyScan::incomplete;
  return bytes.size() == length ? KeyScan::complete : KeyScan::overran;
}

}  // namespace console
