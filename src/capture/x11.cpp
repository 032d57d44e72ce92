// The X11 screen-capture facility: RandR 1.5 monitors in the server's order, root
// window pixels through MIT-SHM (a shared segment the server writes into) or, where
// the server cannot share memory with us, a plain GetImage.
#include <fmt/core.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <bit>
#include <cstdlib>
#include <cstring>

#include "capture/screen.hpp"

namespace corvane {
namespace {

// Owns a reply that xcb allocated with malloc, hence `free` and not `delete`. Copying is disabled
// because two owners would free it twice. A null pointer means the request failed.
template <class T>
struct Reply {
  T* p = nullptr;
  Reply() = default;
  explicit Reply(T* ptr) : p(ptr) {}
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() { std::free(p); }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// Frees `error`, so the caller must not use it again. It is null when the connection broke and
// neither a reply nor an error arrived.
std::string x_error(xcb_generic_error_t* error) {
  if (!error) return "no reply from the X server";
  std::string text = fmt::format("X error {} (request {}.{})", error->error_code, error->major_code,
                                 error->minor_code);
  std::free(error);
  return text;
}

// How one channel sits in a pixel value, from the visual's mask.
struct Channel {
  int shift = 0;
  int bits = 0;
  // The mask's lowest set bit gives the shift and the number of set bits the width: 0xF800 gives
  // shift 11 and 5 bits. A zero mask leaves both at 0, and such a channel reads as 0.
  explicit Channel(std::uint32_t mask) {
    if (mask) {
      shift = std::countr_zero(mask);
      bits = std::popcount(mask);
    }
  }
  std::uint8_t read(std::uint32_t value) const {
    if (bits == 0) return 0;
    std::uint32_t v = (value >> shift) & ((1u << bits) - 1);
    // Wider channels keep their top eight bits: a 10-bit 1023 becomes 1023 >> 2 = 255.
    if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
    // Narrower channels are scaled with rounding so that full intensity reaches 255: with 5 bits,
    // 31 gives (7905 + 15) / 31 = 255 and 16 gives 4095 / 31 = 132.
    return static_cast<std::uint8_t>((v * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1));
  }
};

// One connection to an X server, set up entirely in the constructor. A constructor failure is
// stored in `problem_` instead of thrown, and `monitors` and `capture` return it before they touch
// `screen_`. The instance owns the connection and the shared segment, so it cannot be copied.
class X11Screen final : public ScreenSource {
 public:
  explicit X11Screen(const char* display) {
    int screen_number = 0;
    conn_ = xcb_connect(display, &screen_number);
    // `xcb_connect` returns a connection object even on failure, which is why the error is asked
    // for separately and the destructor can disconnect in every case.
    if (xcb_connection_has_error(conn_)) {
      const char* name = display ? display : std::getenv("DISPLAY");
      problem_ = name && *name ? fmt::format("cannot open the X11 display {}", name)
                               : std::string("cannot open an X11 display (DISPLAY is not set)");
      return;
    }
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    auto it = xcb_setup_roots_iterator(setup);
    // The display name may select a screen, as in ":0.1"; the iterator is stepped to it and runs
    // dry if the server has fewer.
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
      problem_ = "the X server has no such screen";
      return;
    }
    screen_ = it.data;
    // XWayland serves only the X11 windows of a Wayland session: its root window
    // never shows the real screen.
    Reply<xcb_query_extension_reply_t> xwayland(
        xcb_query_extension_reply(conn_, xcb_query_extension(conn_, 8, "XWAYLAND"), nullptr));
    xwayland_ = xwayland && xwayland->present;
    find_pixel_format(setup);
    init_shm();
  }

  ~X11Screen() override {
    // The segment is released while the connection is still open, because the server's side is
    // detached by a request over it.
    if (shm_addr_) {
      xcb_shm_detach(conn_, shm_seg_);
      shmdt(shm_addr_);
    }
    xcb_disconnect(conn_);
  }

  X11Screen(const X11Screen&) = delete;
  X11Screen& operator=(const X11Screen&) = delete;

  const std::string& problem() const { return problem_; }
  bool xwayland() const { return xwayland_; }

  std::expected<std::vector<Monitor>, std::string> monitors() override {
    if (!problem_.empty()) return std::unexpected(problem_);
    std::vector<Monitor> out;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(conn_, &xcb_randr_id);
    if (randr && randr->present) {
      xcb_generic_error_t* error = nullptr;
      // Tells the server which version this client speaks and learns what it supports; the monitor
      // request below exists only from 1.5 on.
      Reply<xcb_randr_query_version_reply_t> version(
          xcb_randr_query_version_reply(conn_, xcb_randr_query_version(conn_, 1, 5), &error));
      if (!version) return std::unexpected(fmt::format("RandR did not answer: {}", x_error(error)));
      if (version->major_version > 1 ||
          (version->major_version == 1 && version->minor_version >= 5)) {
        // The final 1 asks for active monitors only.
        Reply<xcb_randr_get_monitors_reply_t> list(xcb_randr_get_monitors_reply(
            conn_, xcb_randr_get_monitors(conn_, screen_->root, 1), &error));
        if (!list)
          return std::unexpected(
              fmt::format("RandR did not list the monitors: {}", x_error(error)));
        for (auto m = xcb_randr_get_monitors_monitors_iterator(list.p); m.rem;
             xcb_randr_monitor_info_next(&m))
          out.push_back({m.data->x, m.data->y, m.data->width, m.data->height});
      }
    }
    // A server without RandR 1.5, or with every output off, still has its screen.
    if (out.empty()) out.push_back({0, 0, screen_->width_in_pixels, screen_->height_in_pixels});
    return out;
  }

  std::expected<RgbaImage, std::string> capture(const Monitor& monitor) override {
    if (!problem_.empty()) return std::unexpected(problem_);
    if (!format_problem_.empty()) return std::unexpected(format_problem_);
    // A monitor may reach past the root window (a panning mode); read what exists.
    std::int64_t x0 = std::max<std::int64_t>(monitor.x, 0),
                 y0 = std::max<std::int64_t>(monitor.y, 0);
    std::int64_t x1 =
        std::min<std::int64_t>(std::int64_t{monitor.x} + monitor.width, screen_->width_in_pixels);
    std::int64_t y1 =
        std::min<std::int64_t>(std::int64_t{monitor.y} + monitor.height, screen_->height_in_pixels);
    if (x1 <= x0 || y1 <= y0)
      return std::unexpected(
          fmt::format("the monitor at ({}, {}) lies outside the screen", monitor.x, monitor.y));
    auto w = static_cast<std::uint16_t>(x1 - x0), h = static_cast<std::uint16_t>(y1 - y0);
    // Rows are padded to a multiple of `scanline_pad_` bits: 1367 pixels of 16 bits are 21872
    // bits, rounded up to 21888 with a pad of 32, so 2736 bytes instead of 2734. The check of the
    // pixel format has already ruled out a pad of zero.
    const std::size_t stride = (static_cast<std::size_t>(w) * bits_per_pixel_ + scanline_pad_ - 1) /
                               scanline_pad_ * scanline_pad_ / 8;
    const std::size_t bytes = stride * h;

    if (shm_usable(bytes)) {
      xcb_generic_error_t* error = nullptr;
      // Waiting for the reply is what makes the segment readable: the server sends it after
      // writing the pixels. The reply itself carries no image data.
      Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
          conn_,
          xcb_shm_get_image(conn_, screen_->root, static_cast<std::int16_t>(x0),
                            static_cast<std::int16_t>(y0), w, h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                            shm_seg_, 0),
          &error));
      if (!reply)
        return std::unexpected(fmt::format("the X server sent no image: {}", x_error(error)));
      return convert(static_cast<const std::uint8_t*>(shm_addr_), w, h, stride);
    }
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        conn_,
        xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root,
                      static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0), w, h, ~0u),
        &error));
    if (!reply)
      return std::unexpected(fmt::format("the X server sent no image: {}", x_error(error)));
    // `convert` trusts the stride and height it is given, so a short reply has to be stopped here
    // or it would read past the end.
    if (static_cast<std::size_t>(xcb_get_image_data_length(reply.p)) < bytes)
      return std::unexpected("the X server sent a shorter image than asked for");
    return convert(xcb_get_image_data(reply.p), w, h, stride);
  }

 private:
  // Finds how root window pixels are laid out: size and padding from the format for the root's
  // depth, channel masks from the root's visual. If no format matches, `bits_per_pixel_` stays 0
  // and the check below refuses it.
  void find_pixel_format(const xcb_setup_t* setup) {
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
      if (f.data->depth == screen_->root_depth) {
        bits_per_pixel_ = f.data->bits_per_pixel;
        scanline_pad_ = f.data->scanline_pad;
      }
    for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d))
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
        if (v.data->visual_id == screen_->root_visual) {
          red_ = Channel(v.data->red_mask);
          green_ = Channel(v.data->green_mask);
          blue_ = Channel(v.data->blue_mask);
          true_colour_ = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR ||
                         v.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR;
        }
    lsb_first_ = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    // Visuals that go through a palette are refused because their pixel values are indexes, not
    // colours. The text is kept apart from `problem_`, so the monitors can still be listed and
    // only `capture` fails.
    if (!true_colour_ || (bits_per_pixel_ != 32 && bits_per_pixel_ != 16) || scanline_pad_ < 8)
      format_problem_ =
          fmt::format("the screen's pixel format is not supported (depth {}, {} bits per pixel)",
                      screen_->root_depth, bits_per_pixel_);
    // The usual layout: bytes B, G, R, X in memory.
    fast_bgrx_ = bits_per_pixel_ == 32 && lsb_first_ && red_.shift == 16 && red_.bits == 8 &&
                 green_.shift == 8 && green_.bits == 8 && blue_.shift == 0 && blue_.bits == 8;
  }

  void init_shm() {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_shm_id);
    if (!ext || !ext->present) return;
    Reply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(conn_, xcb_shm_query_version(conn_), nullptr));
    // Only says that the extension answers. Whether memory can really be shared shows when
    // `shm_usable` first attaches a segment.
    shm_available_ = static_cast<bool>(version);
  }

  // A segment big enough for `bytes`, attached on both sides; false when the
  // server cannot share memory with us (another machine, a sandbox).
  bool shm_usable(std::size_t bytes) {
    if (!shm_available_) return false;
    // A segment is kept between captures and replaced only when a larger picture is needed, so
    // repeated frames of one monitor share the same memory.
    if (shm_addr_ && shm_size_ >= bytes) return true;
    if (shm_addr_) {
      xcb_shm_detach(conn_, shm_seg_);
      shmdt(shm_addr_);
      // Cleared at once: if a step below fails, the destructor must not detach the old segment a
      // second time.
      shm_addr_ = nullptr;
    }
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    // Every failure from here on also clears `shm_available_`, so later captures go straight to
    // GetImage instead of trying again.
    if (id < 0) return shm_available_ = false;
    void* addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return shm_available_ = false;
    }
    xcb_shm_seg_t seg = xcb_generate_id(conn_);
    xcb_generic_error_t* error =
        xcb_request_check(conn_, xcb_shm_attach_checked(conn_, seg, id, 0));
    // Marked for removal now: it goes away with the last detach, even if we crash.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
      std::free(error);
      shmdt(addr);
      return shm_available_ = false;
    }
    // Recorded only after both sides are attached, so a non-null `shm_addr_` means that there is a
    // segment to detach on each side.
    shm_addr_ = addr;
    shm_seg_ = seg;
    shm_size_ = bytes;
    return true;
  }

  // Turns `h` rows of `stride` bytes into packed RGBA. `dst` runs on across rows because the
  // output has no padding, while each source row is found anew through the stride.
  RgbaImage convert(const std::uint8_t* data, std::uint16_t w, std::uint16_t h,
                    std::size_t stride) const {
    RgbaImage out = RgbaImage::zeroed(w, h);
    std::uint8_t* dst = out.pixels.data();
    for (std::uint32_t y = 0; y < h; ++y) {
      const std::uint8_t* row = data + y * stride;
      if (fast_bgrx_) {
        for (std::uint32_t x = 0; x < w; ++x, dst += 4) {
          // Swaps blue and red and replaces the unused fourth byte: 99 66 33 00 in memory becomes
          // 33 66 99 FF.
          const std::uint8_t* p = row + x * 4;
          dst[0] = p[2];
          dst[1] = p[1];
          dst[2] = p[0];
          dst[3] = 255;
        }
        continue;
      }
      for (std::uint32_t x = 0; x < w; ++x, dst += 4) {
        std::uint32_t v;
        if (bits_per_pixel_ == 32) {
          const std::uint8_t* p = row + x * 4;
          // The value is put together from bytes in the server's order, so the result does not
          // depend on this machine's own byte order.
          v = lsb_first_ ? (p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24)
                         : (std::uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]);
        } else {
          const std::uint8_t* p = row + x * 2;
          v = lsb_first_ ? (p[0] | p[1] << 8) : (p[0] << 8 | p[1]);
        }
        dst[0] = red_.read(v);
        dst[1] = green_.read(v);
        dst[2] = blue_.read(v);
        dst[3] = 255;
      }
    }
    return out;
  }

  xcb_connection_t* conn_ = nullptr;
  // Points into the setup data that belongs to the connection, so it is never freed here; null
  // when `problem_` is set.
  xcb_screen_t* screen_ = nullptr;
  std::string problem_;
  std::string format_problem_;
  bool xwayland_ = false;
  int bits_per_pixel_ = 0;
  int scanline_pad_ = 32;
  bool lsb_first_ = true;
  bool true_colour_ = false;
  bool fast_bgrx_ = false;
  Channel red_{0}, green_{0}, blue_{0};
  bool shm_available_ = false;
  // Null when no segment is attached; the size and the id below count only while it is set.
  void* shm_addr_ = nullptr;
  std::size_t shm_size_ = 0;
  xcb_shm_seg_t shm_seg_ = 0;
};

}  // namespace

std::unique_ptr<ScreenSource> open_x11_screen(const char* display) {
  return std::make_unique<X11Screen>(display);
}

// `problem` is tested first because `xwayland_` is filled in only after a successful connection.
// When the portal is chosen, the reason is copied and the X connection closes on return.
std::unique_ptr<ScreenSource> open_screen_source() {
  auto x11 = std::make_unique<X11Screen>(nullptr);
  if (!x11->problem().empty()) return open_portal_screen(x11->problem());
  if (x11->xwayland())
    return open_portal_screen(
        "the X11 display is XWayland, which cannot see the Wayland session's screen");
  return x11;
}

}  // namespace corvane
