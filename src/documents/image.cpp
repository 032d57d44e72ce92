/*
 * Supplies the memory behind RgbaImage and turns such an image into PNG bytes in a string.
 * encode_png checks the image, then hands one PngSink to libpng as both error and output pointer;
 * write_png sends the rows, and the callbacks append to the string or record a message. A libpng
 * error jumps back into write_png, which returns false so that encode_png can release the encoder
 * and report the message.
 */
#include "documents/image.hpp"

#include <fmt/core.h>
#include <png.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace corvane {

static_assert(PNG_FILTER_NONE == 0x08, "PngOptions::filters defaults to PNG_FILTER_NONE");
static_assert(PNG_ALL_FILTERS == 0xF8, "kCompactPng uses PNG_ALL_FILTERS");

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

template <class T>
void* PixelAllocator<T>::allocate_pixels(std::size_t bytes) {
  // free_pixels repeats this 4 MiB test to choose between free and munmap, so both must change
  // together and receive the same byte count.
  if (bytes < 2 * kHugePage) {
    // malloc(0) may return null, which would look like exhausted memory.
    if (void* p = std::malloc(bytes ? bytes : 1)) return p;
    throw std::bad_alloc();
  }
  // Over-map by one huge page so the block can start on a huge-page boundary.
  std::size_t mapped = bytes + kHugePage;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  auto start = reinterpret_cast<std::uintptr_t>(raw);
  // Rounds up to a 2 MiB multiple: a 5 MiB block mapped at address 5 MiB starts at 6 MiB, and the
  // spare 1 MiB on each side is unmapped.
  auto aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(raw, aligned - start);
  std::size_t tail = (start + mapped) - (aligned + bytes);
  std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // free_pixels knows only `bytes`, which munmap rounds up to whole pages, so exactly this much
  // may stay mapped.
  std::size_t kept = (bytes + page - 1) / page * page;
  if (tail > kept - bytes)
    munmap(reinterpret_cast<void*>(aligned + kept), (start + mapped) - (aligned + kept));
  // Only a hint: if the kernel declines, the block still works with ordinary pages, so the result
  // is ignored.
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

// The member bodies are visible only here, so another element type needs its own instantiation to
// link.
template struct PixelAllocator<std::uint8_t>;

RgbaImage RgbaImage::zeroed(std::uint32_t width, std::uint32_t height) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  // Widening the first factor makes the whole product size_t; 40000 x 40000 x 4 would overflow 32
  // bits.
  image.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
  return image;
}

namespace {

struct PngSink {
  std::string* out;
  char error[256];
};

void png_on_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  // Copied before the jump because the message may not outlive it; longer texts are cut to 255
  // characters.
  std::snprintf(sink->error, sizeof sink->error, "%s", message ? message : "unknown libpng error");
  png_longjmp(png, 1);
}

// Without a handler libpng would print warnings to standard error.
void png_on_warning(png_structp, png_const_charp) {}

void png_on_write(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  // A C++ exception must not unwind through libpng's C frames, so it becomes a libpng error.
  try {
    sink->out->append(reinterpret_cast<const char*>(data), length);
  } catch (const std::exception&) {
    png_error(png, "out of memory for the encoded image");
  }
}

// A null flush callback would select libpng's default, which treats the io pointer as a FILE*.
void png_on_flush(png_structp) {}

// Only plain C objects live in this frame: libpng leaves it by longjmp on error.
bool write_png(png_structp png, png_infop info, const RgbaImage& image, const PngOptions& options) {
  // Returns 0 at first; png_on_error's jump arrives here again with 1.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, image.width, image.height, 8,
               options.keep_alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, options.level);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, options.filters);
  if (options.strategy >= 0) png_set_compression_strategy(png, options.strategy);
  png_write_info(png, info);
  // Rows stay RGBA in memory; for an RGB file libpng drops the fourth byte.
  if (!options.keep_alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  for (std::uint32_t y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_bytep>(image.pixels.data() + y * stride));
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::optional<std::string> encode_png(const RgbaImage& image, const PngOptions& options,
                                      std::string* error) {
  auto fail = [&](std::string text) -> std::optional<std::string> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  // This keeps write_png's row pointers inside the buffer. An empty 0 x 0 image passes it, hence
  // the separate size test.
  if (!image.well_formed()) return fail("the pixels do not match the image size");
  if (image.width == 0 || image.height == 0)
    return fail(fmt::format("a {} x {} image cannot be a PNG", image.width, image.height));
  std::string out;
  // A flat screenshot compresses to a small fraction of its raw size.
  out.reserve(image.pixels.size() / 8 + 1024);
  PngSink sink{&out, {}};
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_on_error, png_on_warning);
  if (!png) return fail("libpng could not start an encoder");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return fail("libpng could not start an encoder");
  }
  png_set_write_fn(png, &sink, png_on_write, png_on_flush);
  bool ok = write_png(png, info, image, options);
  // Runs after success and failure alike; the message survives because sink belongs to this frame.
  png_destroy_write_struct(&png, &info);
  if (!ok) return fail(sink.error);
  return out;
}

}  // namespace corvane
