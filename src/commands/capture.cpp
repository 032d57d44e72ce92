#include "commands/capture.hpp"

#include <fmt/core.h>
#include <glib.h>
#include <png.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

namespace corvane {

using nlohmann::json;

static_assert(PNG_FILTER_NONE == 0x08, "PngOptions::filters defaults to PNG_FILTER_NONE");

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

template <class T>
void* PixelAllocator<T>::allocate_pixels(std::size_t bytes) {
  if (bytes < 2 * kHugePage) {
    if (void* p = std::malloc(bytes ? bytes : 1)) return p;
    throw std::bad_alloc();
  }
  // Over-map by one huge page so the block can start on a huge-page boundary.
  std::size_t mapped = bytes + kHugePage;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  auto start = reinterpret_cast<std::uintptr_t>(raw);
  auto aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(raw, aligned - start);
  std::size_t tail = (start + mapped) - (aligned + bytes);
  std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::size_t kept = (bytes + page - 1) / page * page;
  if (tail > kept - bytes)
    munmap(reinterpret_cast<void*>(aligned + kept), (start + mapped) - (aligned + kept));
  madvise(reinterpret_cast<void*>(aligned), kept, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

template <class T>
void PixelAllocator<T>::free_pixels(void* p, std::size_t bytes) {
  if (bytes < 2 * kHugePage) {
    std::free(p);
    return;
  }
  munmap(p, bytes);
}

template struct PixelAllocator<std::uint8_t>;

RgbaImage RgbaImage::zeroed(std::uint32_t width, std::uint32_t height) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
  return image;
}

std::uint32_t stitch_overlap(std::uint32_t height) {
  double overlap = std::floor(static_cast<double>(height) * 0.2);
  if (!(overlap > 0)) return 0;
  if (overlap >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(overlap);
}

namespace {

bool well_formed(const RgbaImage& image) {
  return image.pixels.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

// Copies rows [from_row, from_row + rows) of `src` into `dst` at (0, at_row).
std::expected<void, std::string> copy_rows(const RgbaImage& src, std::uint32_t from_row,
                                           std::uint32_t rows, RgbaImage& dst,
                                           std::uint64_t at_row) {
  if (src.width > dst.width || at_row + rows > dst.height)
    return std::unexpected(fmt::format("a {} x {} view does not fit at (0, {}) in a {} x {} image",
                                       src.width, rows, at_row, dst.width, dst.height));
  const std::size_t src_stride = static_cast<std::size_t>(src.width) * 4;
  const std::size_t dst_stride = static_cast<std::size_t>(dst.width) * 4;
  for (std::uint32_t r = 0; r < rows; ++r)
    std::memcpy(dst.pixels.data() + (at_row + r) * dst_stride,
                src.pixels.data() + (from_row + r) * src_stride, src_stride);
  return {};
}

}  // namespace

std::expected<RgbaImage, std::string> stitch_vertically(const std::vector<RgbaImage>& frames) {
  if (frames.empty()) return std::unexpected("No images to stitch");
  for (const auto& f : frames)
    if (!well_formed(f))
      return std::unexpected("Stitch failed: a frame's pixels do not match its size");
  if (frames.size() == 1) return frames.front();

  const std::uint32_t width = frames.front().width;
  std::uint64_t height = frames.front().height;
  for (std::size_t i = 1; i < frames.size(); ++i)
    height += frames[i].height - stitch_overlap(frames[i].height);
  if (height > std::numeric_limits<std::uint32_t>::max() ||
      static_cast<std::uint64_t>(width) * height > std::numeric_limits<std::size_t>::max() / 8)
    return std::unexpected(
        fmt::format("Stitch failed: a {} x {} image is too large", width, height));

  RgbaImage out = RgbaImage::zeroed(width, static_cast<std::uint32_t>(height));
  if (auto r = copy_rows(frames.front(), 0, frames.front().height, out, 0); !r)
    return std::unexpected("Stitch failed: " + r.error());
  std::uint64_t y = frames.front().height;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const RgbaImage& f = frames[i];
    std::uint32_t overlap = stitch_overlap(f.height);
    if (auto r = copy_rows(f, overlap, f.height - overlap, out, y); !r)
      return std::unexpected("Stitch failed: " + r.error());
    y += f.height - overlap;
  }
  return out;
}

namespace {

struct PngSink {
  std::string* out;
  char error[256];
};

void png_on_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::snprintf(sink->error, sizeof sink->error, "%s", message ? message : "unknown libpng error");
  png_longjmp(png, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

void png_on_write(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  try {
    sink->out->append(reinterpret_cast<const char*>(data), length);
  } catch (const std::exception&) {
    png_error(png, "out of memory for the encoded image");
  }
}

void png_on_flush(png_structp) {}

// Only plain C objects live in this frame: libpng leaves it by longjmp on error.
bool write_png(png_structp png, png_infop info, const RgbaImage& image, const PngOptions& options) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, options.level);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, options.filters);
  if (options.strategy >= 0) png_set_compression_strategy(png, options.strategy);
  png_write_info(png, info);
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  for (std::uint32_t y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_bytep>(image.pixels.data() + y * stride));
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::expected<std::string, std::string> encode_png(const RgbaImage& image,
                                                   const PngOptions& options) {
  if (!well_formed(image)) return std::unexpected("the pixels do not match the image size");
  if (image.width == 0 || image.height == 0)
    return std::unexpected(
        fmt::format("a {} x {} image cannot be a PNG", image.width, image.height));
  std::string out;
  // A flat screenshot compresses to a small fraction of its raw size.
  out.reserve(image.pixels.size() / 8 + 1024);
  PngSink sink{&out, {}};
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_on_error, png_on_warning);
  if (!png) return std::unexpected("libpng could not start an encoder");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return std::unexpected("libpng could not start an encoder");
  }
  png_set_write_fn(png, &sink, png_on_write, png_on_flush);
  bool ok = write_png(png, info, image, options);
  png_destroy_write_struct(&png, &info);
  if (!ok) return std::unexpected(std::string(sink.error));
  return out;
}

std::string encode_base64(std::string_view bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

std::expected<std::string, std::string> capture_monitor(ScreenSource& source,
                                                        std::uint64_t monitor_index,
                                                        std::chrono::milliseconds between) {
  auto monitors = source.monitors();
  if (!monitors)
    return std::unexpected(fmt::format("Failed to list monitors: {}", monitors.error()));
  if (monitor_index >= monitors->size())
    return std::unexpected(fmt::format("Monitor {} not found. {} monitors available.",
                                       monitor_index, monitors->size()));
  const Monitor& monitor = (*monitors)[monitor_index];

  std::vector<RgbaImage> frames;
  frames.reserve(kCaptureFrames);
  for (int i = 0; i < kCaptureFrames; ++i) {
    if (i > 0) std::this_thread::sleep_for(between);
    auto frame = source.capture(monitor);
    if (!frame) return std::unexpected(fmt::format("Capture failed: {}", frame.error()));
    frames.push_back(std::move(*frame));
  }
  auto stitched = stitch_vertically(frames);
  if (!stitched) return std::unexpected(stitched.error());
  frames.clear();
  frames.shrink_to_fit();
  auto png = encode_png(*stitched);
  if (!png) return std::unexpected(fmt::format("Failed to encode image: {}", png.error()));
  return encode_base64(*png);
}

void hide_app_windows(App& app) {
  app.run_on_main([&app] {
    WindowShell& w = app.windows();
    for (const char* label : {kMainWindow, kOverlayWindow})
      if (w.exists(label)) (void)w.hide(label);
  });
}

void show_app_windows(App& app) {
  app.run_on_main([&app] {
    WindowShell& w = app.windows();
    if (w.exists(kMainWindow)) {
      (void)w.show(kMainWindow);
      (void)w.focus(kMainWindow);
    }
    if (w.exists(kOverlayWindow)) (void)w.show(kOverlayWindow);
  });
}

CommandBody capture_screen_body(ScreenSourceFactory open_source, CaptureTiming timing) {
  return [open_source = std::move(open_source), timing](const Args& args,
                                                        CommandContext& ctx) -> CommandResult {
    const std::uint64_t index = args.u64("monitorIndex");
    hide_app_windows(ctx.app);
    std::this_thread::sleep_for(timing.settle);
    // This task's own thread is the blocking worker; what escapes the pipeline is
    // reported like a worker that died, and the windows come back regardless.
    std::expected<std::string, std::string> outcome;
    try {
      auto source = open_source();
      outcome = capture_monitor(*source, index, timing.between);
    } catch (const std::exception& e) {
      outcome = std::unexpected(fmt::format("Task failed: {}", e.what()));
    } catch (...) {
      outcome = std::unexpected(std::string("Task failed: the capture ended unexpectedly"));
    }
    show_app_windows(ctx.app);
    if (!outcome) return std::unexpected(outcome.error());
    return json(std::move(*outcome));
  };
}

void bind_capture_commands(Switchboard& sb) {
  sb.bind("capture_screen", capture_screen_body(&open_screen_source));
}

}  // namespace corvane
