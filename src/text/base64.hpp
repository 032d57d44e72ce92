// Base64 with the standard alphabet and "=" padding: the one encoder and the one
// decoder of the core (screenshots, photo data URIs, recorded audio, files the
// page writes).
#pragma once
#include <glib.h>

#include <expected>
#include <string>
#include <string_view>

namespace corvane::text {

// Here rather than in base64.cpp so the fuzz build (whose clang 14 cannot compile
// a std::expected) takes it without the decoder.
inline std::string encode_base64(std::string_view bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

// Strict: only the standard alphabet, canonical padding and zero unused bits are
// accepted. The error describes the fault ("Invalid symbol 45, offset 3.",
// "Invalid input length.", "Invalid padding.", "Invalid last symbol 66, offset 2.").
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace corvane::text
