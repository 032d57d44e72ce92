#include "documents/photo.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>

#include "text/base64.hpp"

namespace corvane::documents {

namespace {

constexpr int kThumbnailBox = 150;

const char* sniff_format(std::string_view b) {
  auto starts = [&](std::string_view magic) { return b.substr(0, magic.size()) == magic; };
  if (starts("\x89PNG\r\n\x1a\n")) return "png";
  if (starts("\xFF\xD8\xFF")) return "jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "gif";
  if (starts("BM")) return "bmp";
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return "tiff";
  if (b.size() >= 12 && starts("RIFF") && b.substr(8, 4) == "WEBP") return "webp";
  return nullptr;
}

std::uint32_t le32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

// The BMP decoder sizes its header buffer from the info-header length and the
// pixel-data offset before it knows the picture's size, so a forged value
// would make it allocate gigabytes. We hold the whole file: both must lie
// inside it.
bool bmp_header_fits(std::string_view b) {
  if (b.size() < 18) return false;
  return le32(b, 14) <= b.size() - 14 && le32(b, 10) <= b.size();
}

struct SizeGuard {
  bool refused = false;
};

// Runs before any decoder allocates its pixel buffer; a size of 0 x 0 makes
// the decoder stop there.
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* guard = static_cast<SizeGuard*>(data);
  if (width <= 0 || height <= 0 ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxImagePixels) {
    guard->refused = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

double lanczos3_exact(double x) {
  x = std::fabs(x);
  if (x < 1e-12) return 1.0;
  if (x >= 3.0) return 0.0;
  double px = M_PI * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// The kernel from a table with linear interpolation (error below 1e-7): very
// wide or tall pictures need hundreds of millions of weights.
constexpr int kSamplesPerUnit = 4096;

const std::vector<double>& lanczos3_table() {
  static const std::vector<double> table = [] {
    std::vector<double> t(3 * kSamplesPerUnit + 2, 0.0);
    for (int i = 0; i <= 3 * kSamplesPerUnit; ++i)
      t[static_cast<std::size_t>(i)] = lanczos3_exact(static_cast<double>(i) / kSamplesPerUnit);
    return t;
  }();
  return table;
}

struct Taps {
  int first = 0;
  std::vector<float> weights;
};

// The normalised taps of output pixel `i` along an axis of `src` -> `dst`
// pixels, written into `t` (its storage is reused).
void taps_for(int i, int src, int dst, Taps& t) {
  const std::vector<double>& table = lanczos3_table();
  double scale = static_cast<double>(src) / dst;
  double widen = std::max(scale, 1.0);
  double step = kSamplesPerUnit / widen;
  double support = 3.0 * widen;
  double center = (i + 0.5) * scale;
  int left = std::max(0, static_cast<int>(std::floor(center - support)));
  int right = std::min(src - 1, static_cast<int>(std::ceil(center + support)));
  t.first = left;
  t.weights.resize(static_cast<std::size_t>(right - left + 1));
  double sum = 0;
  for (int j = left; j <= right; ++j) {
    double pos = std::fabs(j + 0.5 - center) * step;
    double v = 0;
    if (pos < 3.0 * kSamplesPerUnit) {
      auto k = static_cast<std::size_t>(pos);
      double f = pos - static_cast<double>(k);
      v = table[k] * (1.0 - f) + table[k + 1] * f;
    }
    t.weights[static_cast<std::size_t>(j - left)] = static_cast<float>(v);
    sum += v;
  }
  if (std::fabs(sum) < 1e-12) {  // not reachable with radius 3; never divide by 0
    t.first = std::clamp(static_cast<int>(center), 0, src - 1);
    t.weights.assign(1, 1.0f);
    return;
  }
  auto inv = static_cast<float>(1.0 / sum);
  for (float& w : t.weights) w *= inv;
}

// Premultiplied float pixels, `width` per row.
struct FloatImage {
  int width = 0;
  int height = 0;
  std::vector<float> px;
  FloatImage() = default;
  FloatImage(int w, int h) : width(w), height(h), px(static_cast<std::size_t>(w) * h * 4, 0.0f) {}
  const float* at(int x, int y) const { return &px[(static_cast<std::size_t>(y) * width + x) * 4]; }
  float* at(int x, int y) { return &px[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

// Reads a source pixel as premultiplied floats.
struct ViewSampler {
  const PixelView& v;
  void operator()(int x, int y, float out[4]) const {
    const std::uint8_t* p =
        v.data + static_cast<std::size_t>(y) * v.stride + static_cast<std::size_t>(x) * v.channels;
    float a = v.channels == 4 ? p[3] / 255.0f : 1.0f;
    out[0] = p[0] * a;
    out[1] = p[1] * a;
    out[2] = p[2] * a;
    out[3] = a;
  }
};

struct FloatSampler {
  const FloatImage& img;
  void operator()(int x, int y, float out[4]) const {
    const float* p = img.at(x, y);
    for (int c = 0; c < 4; ++c) out[c] = p[c];
  }
};

// Output columns are taken in blocks whose taps fit a fixed budget; each block
// then walks the rows in memory order. Ordinary pictures need one block; a
// very wide one needs several but has few rows.
template <class Sampler>
FloatImage resample_x(const Sampler& get, int src_w, int rows, int dst_w) {
  constexpr std::size_t kTapBudget = std::size_t{1} << 22;
  FloatImage out(dst_w, rows);
  float s[4];
  std::vector<Taps> block;
  for (int x0 = 0; x0 < dst_w;) {
    std::size_t taps = 0;
    int x1 = x0;
    while (x1 < dst_w && (x1 == x0 || taps < kTapBudget)) {
      auto slot = static_cast<std::size_t>(x1 - x0);
      if (slot == block.size()) block.emplace_back();
      taps_for(x1, src_w, dst_w, block[slot]);
      taps += block[slot].weights.size();
      ++x1;
    }
    for (int y = 0; y < rows; ++y) {
      for (int x = x0; x < x1; ++x) {
        const Taps& t = block[static_cast<std::size_t>(x - x0)];
        float acc[4] = {0, 0, 0, 0};
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
          get(t.first + static_cast<int>(k), y, s);
          for (int c = 0; c < 4; ++c) acc[c] += s[c] * t.weights[k];
        }
        float* o = out.at(x, y);
        for (int c = 0; c < 4; ++c) o[c] = acc[c];
      }
    }
    x0 = x1;
  }
  return out;
}

// One output row at a time: its taps, then whole source rows added in.
template <class Sampler>
FloatImage resample_y(const Sampler& get, int cols, int src_h, int dst_h) {
  FloatImage out(cols, dst_h);
  float s[4];
  Taps t;
  for (int y = 0; y < dst_h; ++y) {
    taps_for(y, src_h, dst_h, t);
    for (std::size_t k = 0; k < t.weights.size(); ++k) {
      int sy = t.first + static_cast<int>(k);
      float w = t.weights[k];
      for (int x = 0; x < cols; ++x) {
        get(x, sy, s);
        float* o = out.at(x, y);
        for (int c = 0; c < 4; ++c) o[c] += s[c] * w;
      }
    }
  }
  return out;
}

}  // namespace

void Picture::Unref::operator()(GdkPixbuf* p) const { g_object_unref(p); }

Picture::Picture(GdkPixbuf* pixbuf) : pixbuf_(pixbuf) {}

PixelView Picture::view() const {
  GdkPixbuf* p = pixbuf_.get();
  return {gdk_pixbuf_read_pixels(p), gdk_pixbuf_get_width(p), gdk_pixbuf_get_height(p),
          gdk_pixbuf_get_rowstride(p), gdk_pixbuf_get_n_channels(p)};
}

bool Picture::has_alpha() const { return gdk_pixbuf_get_has_alpha(pixbuf_.get()); }

std::optional<Picture> decode_image(std::string_view bytes) {
  const char* format = sniff_format(bytes);
  if (!format) return std::nullopt;
  if (std::string_view(format) == "bmp" && !bmp_header_fits(bytes)) return std::nullopt;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(format, nullptr);
  if (!loader) return std::nullopt;  // no decoder installed for this format
  SizeGuard guard;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &guard);
  bool ok = true;
  // Small pieces, so a refused size stops the feeding early.
  constexpr std::size_t kPiece = 64 * 1024;
  for (std::size_t off = 0; ok && !guard.refused && off < bytes.size(); off += kPiece) {
    std::size_t n = std::min(kPiece, bytes.size() - off);
    ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data() + off), n,
                                 nullptr);
  }
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok && !guard.refused;
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  GdkPixbuf* upright = nullptr;
  if (pixbuf && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 &&
      gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB) {
    upright = gdk_pixbuf_apply_embedded_orientation(pixbuf);
  }
  g_object_unref(loader);
  if (!upright) return std::nullopt;
  int channels = gdk_pixbuf_get_n_channels(upright);
  if (channels != 3 && channels != 4) {
    g_object_unref(upright);
    return std::nullopt;
  }
  return Picture(upright);
}

std::pair<int, int> fit_within(int width, int height, int box) {
  auto scaled = [](std::int64_t side, std::int64_t num, std::int64_t den) {
    // side * num / den rounded half up, in integers so 150 stays exactly 150
    std::int64_t v = (2 * side * num + den) / (2 * den);
    return static_cast<int>(std::max<std::int64_t>(1, v));
  };
  if (width >= height) return {box, scaled(height, box, width)};
  return {scaled(width, box, height), box};
}

PixelView view_of(const RgbaImage& image) {
  return {image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height),
          static_cast<int>(image.width) * 4, 4};
}

RgbaImage resize_lanczos3(const PixelView& src, int width, int height) {
  // The pass that shrinks more goes first, which keeps the intermediate image
  // small for very wide or very tall pictures.
  bool across_first = static_cast<std::uint64_t>(src.height) * width <=
                      static_cast<std::uint64_t>(height) * src.width;
  FloatImage done;
  if (across_first) {
    FloatImage mid = resample_x(ViewSampler{src}, src.width, src.height, width);
    done = resample_y(FloatSampler{mid}, width, src.height, height);
  } else {
    FloatImage mid = resample_y(ViewSampler{src}, src.width, src.height, height);
    done = resample_x(FloatSampler{mid}, src.width, height, width);
  }
  RgbaImage out =
      RgbaImage::zeroed(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float* p = done.at(x, y);
      std::uint8_t* o = &out.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      float a = std::clamp(p[3], 0.0f, 1.0f);
      for (int c = 0; c < 3; ++c) {
        float v = a > 0 ? p[c] / a : 0.0f;
        o[c] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f)));
      }
      o[3] = static_cast<std::uint8_t>(std::lround(a * 255.0f));
    }
  }
  return out;
}

std::optional<std::string> photo_data_uri(std::string_view bytes) {
  auto picture = decode_image(bytes);
  if (!picture) return std::nullopt;
  PixelView view = picture->view();
  auto [w, h] = fit_within(view.width, view.height, kThumbnailBox);
  RgbaImage thumb;
  if (w == view.width && h == view.height) {
    // Already the target size: copied, not resampled.
    thumb = RgbaImage::zeroed(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* p = view.data + static_cast<std::size_t>(y) * view.stride +
                                static_cast<std::size_t>(x) * view.channels;
        std::uint8_t* o = &thumb.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
        o[0] = p[0];
        o[1] = p[1];
        o[2] = p[2];
        o[3] = view.channels == 4 ? p[3] : 255;
      }
  } else {
    thumb = resize_lanczos3(view, w, h);
  }
  PngOptions options = kCompactPng;
  options.keep_alpha = picture->has_alpha();
  auto png = encode_png(thumb, options);
  if (!png) return std::nullopt;
  return "data:image/png;base64," + text::encode_base64(*png);
}

}  // namespace corvane::documents
