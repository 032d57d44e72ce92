// Builds small ZIP/DOCX files and pictures inside tests, from XML strings and
// pixel fills, so each case shows exactly the structure it is about.
#pragma once
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::testing {

struct ZipEntry {
  std::string name;
  std::string data;
  bool stored = false;             // no compression
  const char* password = nullptr;  // AES-256 when set
};

inline void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("zip_open failed");
  for (const auto& e : entries) {
    // libzip frees the copy when the archive is written (an empty entry needs none).
    void* copy = nullptr;
    if (!e.data.empty()) {
      copy = std::malloc(e.data.size());
      std::memcpy(copy, e.data.data(), e.data.size());
    }
    zip_source_t* src = zip_source_buffer(z, copy, e.data.size(), copy ? 1 : 0);
    zip_int64_t idx = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) throw std::runtime_error("zip_file_add failed");
    if (e.stored) zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
    if (e.password)
      zip_file_set_encryption(z, static_cast<zip_uint64_t>(idx), ZIP_EM_AES_256, e.password);
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close failed");
}

// A WordprocessingML body from raw paragraph/drawing XML.
inline std::string document_xml(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
         "<w:body>" +
         body + "</w:body></w:document>";
}

inline std::string paragraph(const std::string& text) {
  return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

// A picture of one colour (or left half red, right half blue when `split`).
inline std::string make_picture(int width, int height, const char* type, bool split = false) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  int stride = gdk_pixbuf_get_rowstride(pb);
  guchar* px = gdk_pixbuf_get_pixels(pb);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      guchar* p = px + y * stride + x * 3;
      bool left = !split || x < width / 2;
      p[0] = left ? 200 : 10;
      p[1] = 40;
      p[2] = left ? 10 : 220;
    }
  gchar* buf = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(pb, &buf, &size, type, &error, nullptr)) {
    std::string msg = error ? error->message : "save failed";
    if (error) g_error_free(error);
    g_object_unref(pb);
    throw std::runtime_error(msg);
  }
  std::string out(buf, size);
  g_free(buf);
  g_object_unref(pb);
  return out;
}

// A 1-bit BMP of any declared size (5 MB for 40 megapixels): a valid picture
// whose size alone decides whether it is decoded.
inline std::string make_mono_bmp(std::uint32_t width, std::uint32_t height) {
  std::uint32_t row = ((width + 31) / 32) * 4;
  std::uint32_t pixels = row * height;
  std::uint32_t offset = 14 + 40 + 8;
  std::string b;
  auto u16 = [&](std::uint16_t v) {
    b.push_back(char(v & 0xFF));
    b.push_back(char(v >> 8));
  };
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(char((v >> (8 * i)) & 0xFF));
  };
  b += "BM";
  u32(offset + pixels);
  u32(0);
  u32(offset);
  u32(40);
  u32(width);
  u32(height);
  u16(1);
  u16(1);
  u32(0);
  u32(pixels);
  u32(2835);
  u32(2835);
  u32(2);
  u32(0);
  u32(0x00000000);  // palette: black
  u32(0x00FFFFFF);  // white
  b.append(pixels, '\x55');
  return b;
}

}  // namespace corvane::testing
