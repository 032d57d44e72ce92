/*
 * Decodes Base64 in two passes: the first checks symbols and length, the second packs six bits per
 * symbol into bytes, using a table built at compile time. Any fault returns a message instead of
 * the bytes decoded so far.
 */
#include "text/base64.hpp"

#include <fmt/core.h>

#include <array>
#include <cstdint>

namespace corvane::text {
namespace {

// GLib's own decoder skips what is not in the alphabet; the contract of the
// recorded audio needs every fault reported.
constexpr std::array<signed char, 256> make_decode_table() {
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::array<signed char, 256> table{};
  // "=" keeps -1 as well, so padding in the wrong place, as in "A=BC", is reported as an invalid
  // symbol.
  for (auto& v : table) v = -1;
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  return table;
}
constexpr auto kDecode = make_decode_table();

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t pad = 0;
  if (n >= 1 && text[n - 1] == '=') ++pad;
  if (n >= 2 && text[n - 2] == '=') ++pad;
  const std::size_t data = n - pad;
  for (std::size_t i = 0; i < data; ++i)
    if (kDecode[static_cast<unsigned char>(text[i])] < 0)
      return std::unexpected(
          fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(text[i]), i));
  if (n % 4 == 1) return std::unexpected("Invalid input length.");
  if (n % 4 != 0) return std::unexpected("Invalid padding.");

  std::string out;
  out.reserve(n / 4 * 3);
  // Only the low `bits` bits still matter; older ones may shift out of the top. For "QQ==" two
  // symbols give 12 bits: one byte, 0x41, and four left over, which must be zero.
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data; ++i) {
    acc = (acc << 6) | static_cast<std::uint32_t>(kDecode[static_cast<unsigned char>(text[i])]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Canonical encoding leaves the unused low bits of the last symbol zero.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
    return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.",
                                       static_cast<unsigned char>(text[data - 1]), data - 1));
  return out;
}

}  // namespace corvane::text
