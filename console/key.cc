#include "console/key.h"

#include "console/utf8.h"

namespace console {
namespace {

constexpr unsigned char escape = 0x1b;
constexpr unsigned char csi_introducer = '[';
constexpr unsigned char ss3_introducer = 'O';

bool is_csi_final(unsigned char c) { return c >= 0x40 && c <= 0x7e; }
bool is_csi_inner(unsigned char c) { return c >= 0x20 && c <= 0x3f; }

// bytes[0] is Escape and bytes[1] is '['. A byte that cannot belong to the
// sequence ends it before that byte.
std::size_t csi_length(std::string_view bytes) {
  if (bytes.size() > 2 && bytes[2] == csi_introducer) {  // Linux console F1..F5: ESC [ [ letter
    return bytes.size() > 3 ? 4 : 0;
  }
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (is_csi_final(c)) return i + 1;
    if (!is_csi_inner(c)) return i;
  }
  return 0;
}

}  // namespace

std::size_t key_length(std::string_view bytes) {
  if (static_cast<unsigned char>(bytes[0]) != escape) return grapheme_length(bytes);
  if (bytes.size() == 1) return 1;
  if (bytes[1] == csi_introducer) return csi_length(bytes);
  if (bytes[1] == ss3_introducer) return bytes.size() > 2 ? 3 : 0;
  const std::size_t alt_key = key_length(bytes.substr(1));  // Alt with the key that follows
  return alt_key == 0 ? 0 : 1 + alt_key;
}

}  // namespace console
