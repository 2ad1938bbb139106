// BltBitMap, RectFill, WritePixel and Line into display windows.
#include "platform/x11/x11_draw.h"

#include "platform/x11/x11_library.h"
#include "platform/x11/x11_services.h"
#include "platform/x11/x11_shm.h"
#include "platform/x11/x11_trace.h"
#include "platform/x11/x11_window.h"

#include <algorithm>
#include <cstring>

namespace {

// The window of a display that may be drawn into now.
qvX11Window *drawable_window(qvDisplay *display, qvX11DisplayFields **out_fields) {
  qvX11Window *window = x11_open_window_of(display);
  if (window == nullptr) return nullptr;
  qvX11DisplayFields *fields = x11_display_layer().fields(display);
  if (fields->window_state != X11_WINDOW_SHOWN) return nullptr;
  *out_fields = fields;
  return window;
}

// The pixel format the window takes its images in.
int window_format(const qvX11Window *window) {
  return window->depth == 32 && window->alpha != nullptr ? X11_FORMAT_ARGB32 : window->connection->pixel_format;
}

void set_foreground(qvX11Window *window, uint32_t colour) {
  int format = window->connection->pixel_format;
  unsigned long pixel =
      format == X11_FORMAT_ARGB32 ? (colour & 0xFFFFFF) : x11_graphics_core().argb_to_pixel(colour, format);
  xlib.XSetForeground(window->display, window->gc, pixel);
}

struct ClipBuild {
  Region region;
  int offset_x;
  int offset_y;
  int count;
};

void cut_video(void *context, int x, int y, int width, int height) {
  auto *build = static_cast<ClipBuild *>(context);
  if (width <= 0 || height <= 0) return;
  Region video = xlib.XCreateRegion();
  XRectangle rect{static_cast<short>(x + build->offset_x), static_cast<short>(y + build->offset_y),
                  static_cast<unsigned short>(width), static_cast<unsigned short>(height)};
  xlib.XUnionRectWithRegion(&rect, video, video);
  xlib.XXorRegion(build->region, video, build->region);
  xlib.XDestroyRegion(video);
  build->count++;
}

uint32_t read_pixel(const uint8_t *at, int bytes) {
  if (bytes == 2) {
    uint16_t value;
    std::memcpy(&value, at, 2);
    return value;
  }
  uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

void write_pixel(uint8_t *at, int bytes, uint32_t value) {
  if (bytes == 2) {
    auto half = static_cast<uint16_t>(value);
    std::memcpy(at, &half, 2);
  } else {
    std::memcpy(at, &value, 4);
  }
}

// A source rectangle as pixels in memory, with the format they are in.
struct Source {
  const uint8_t *pixels;
  int row_length;  // pixels
  int rows;
  int bytes;
  int format;
  int x;
  int y;
};

// Rows of temporary images are padded like those of bitmaps, so that every
// row starts on the 32-bit boundary the images are made with.
int padded_row(int width) { return (width + 3) & ~3; }

// The palette plane's rectangle as pixels in the window's own format: on a
// 16-bit server the image must be 16-bit too.
uint8_t *palette_image(const qvX11Plane &plane, const uint32_t *table, int source_x, int source_y, int width,
                       int height, int format) {
  int bytes = x11_format_bytes(format);
  int row_length = padded_row(width);
  auto *pixels = static_cast<uint8_t *>(os_alloc(static_cast<size_t>(row_length) * height * bytes, 0));
  if (pixels == nullptr) return nullptr;
  uint32_t converted[256];
  for (int i = 0; i < 256; ++i) {
    converted[i] =
        format == X11_FORMAT_ARGB32 ? (table[i] & 0xFFFFFF) : x11_graphics_core().argb_to_pixel(table[i], format);
  }
  for (int row = 0; row < height; ++row) {
    const uint8_t *in = plane.data + static_cast<size_t>(source_y + row) * plane.row_bytes + source_x;
    uint8_t *out = pixels + static_cast<size_t>(row) * row_length * bytes;
    for (int column = 0; column < width; ++column) write_pixel(out + column * bytes, bytes, converted[in[column]]);
  }
  return pixels;
}

// A rectangle of another format converted into the window's format.
uint8_t *converted_image(const Source &source, int width, int height, int format) {
  int bytes = x11_format_bytes(format);
  int row_length = padded_row(width);
  auto *pixels = static_cast<uint8_t *>(os_alloc(static_cast<size_t>(row_length) * height * bytes, 0));
  if (pixels == nullptr) return nullptr;
  for (int row = 0; row < height; ++row) {
    const uint8_t *in =
        source.pixels + (static_cast<size_t>(source.y + row) * source.row_length + source.x) * source.bytes;
    uint8_t *out = pixels + static_cast<size_t>(row) * row_length * bytes;
    for (int column = 0; column < width; ++column) {
      uint32_t argb = x11_pixel_to_argb(read_pixel(in + column * source.bytes, source.bytes), source.format);
      write_pixel(out + column * bytes, bytes, x11_graphics_core().argb_to_pixel(argb, format));
    }
  }
  return pixels;
}

// A transparent window shows its RGB bitmap: the source is composed into it
// with every colour channel multiplied by the window's alpha.
void compose_transparent(qvX11Window *window, const Source &source, int x, int y, int width, int height) {
  auto *target = static_cast<qvX11Buffer *>(window->rgb_bitmap);
  for (int row = 0; row < height; ++row) {
    uint8_t *out = target->pixels + static_cast<size_t>(y + row) * target->bytes_per_row + static_cast<size_t>(x) * 4;
    const uint8_t *alpha = window->alpha + static_cast<size_t>(y + row) * target->width + x;
    const uint8_t *in =
        source.pixels + (static_cast<size_t>(source.y + row) * source.row_length + source.x) * source.bytes;
    for (int column = 0; column < width; ++column) {
      uint32_t argb = x11_pixel_to_argb(read_pixel(in + column * source.bytes, source.bytes), source.format);
      uint32_t a = alpha[column];
      uint32_t r = ((argb >> 16) & 0xFF) * a / 255, g = ((argb >> 8) & 0xFF) * a / 255, b = (argb & 0xFF) * a / 255;
      uint8_t *pixel = out + column * 4;
      if (target->pixel_format == X11_FORMAT_ARGB32) {
        pixel[0] = static_cast<uint8_t>(b);
        pixel[1] = static_cast<uint8_t>(g);
        pixel[2] = static_cast<uint8_t>(r);
        pixel[3] = static_cast<uint8_t>(a);
      } else {
        pixel[0] = static_cast<uint8_t>(a);
        pixel[1] = static_cast<uint8_t>(r);
        pixel[2] = static_cast<uint8_t>(g);
        pixel[3] = static_cast<uint8_t>(b);
      }
    }
  }
}

int put_count = 0;  // for the start-up trace

// The one pixel value of a rectangle all of one colour, as the window's
// visual takes it; false when it has two colours or the visual is not a
// true-colour one of 16 or 24 bits.
bool uniform_pixel(const qvX11Window *window, const Source &source, int width, int height, unsigned long *pixel) {
  const Visual *visual = window->visual;
  if (visual == nullptr || visual->c_class != TrueColor || (window->depth != 24 && window->depth != 16)) return false;
  const size_t stride = static_cast<size_t>(source.row_length) * source.bytes;
  const uint8_t *first =
      source.pixels + static_cast<size_t>(source.y) * stride + static_cast<size_t>(source.x) * source.bytes;
  const uint32_t value = read_pixel(first, source.bytes);
  for (int column = 1; column < width; ++column)
    if (read_pixel(first + column * source.bytes, source.bytes) != value) return false;
  const size_t row_bytes = static_cast<size_t>(width) * source.bytes;
  for (int row = 1; row < height; ++row)
    if (std::memcmp(first + row * stride, first, row_bytes) != 0) return false;
  *pixel = value & (visual->red_mask | visual->green_mask | visual->blue_mask);
  return true;
}

// A window's first picture over all of it, in one colour (a display's
// background before anything is drawn): the server fills it as the
// window's background instead of taking a megabyte of equal pixels. The
// background goes back to none at once, so that later exposures are not
// filled before they are drawn.
bool put_uniform(qvX11Window *window, const Source &source, int width, int height) {
  unsigned long pixel = 0;
  if (window->whole_put_serial != 0 || window->alpha != nullptr ||
      !uniform_pixel(window, source, width, height, &pixel))
    return false;
  xlib.XSetWindowBackground(window->display, window->window, pixel);
  window->whole_put_serial = NextRequest(window->display);
  xlib.XClearWindow(window->display, window->window);
  xlib.XSetWindowBackgroundPixmap(window->display, window->window, None);
  return true;
}

// One XPutImage straight from the pixels' memory; the image never owns them.
// XPutImage copies the pixels into Xlib's buffer (or writes them out at
// once when they do not fit), so the memory may change as soon as it
// returns; the request itself waits for the pass's flush (x11_flush_queued).
void put_image(qvDisplay *display, qvX11Window *window, const Source &source, int x, int y, int width, int height,
               int flags) {
  XImage *image = xlib.XCreateImage(window->display, window->visual, static_cast<unsigned>(window->depth), ZPixmap, 0,
                                    reinterpret_cast<char *>(const_cast<uint8_t *>(source.pixels)),
                                    static_cast<unsigned>(source.row_length), static_cast<unsigned>(source.rows), 32,
                                    source.row_length * source.bytes);
  if (image == nullptr) return;
  // The pixels are in this machine's byte order; Xlib swaps for the server.
  image->byte_order = (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) ? LSBFirst : MSBFirst;
  if (image->bits_per_pixel == source.bytes * 8) {
    Region clip = x11_set_clip(display, flags);
    const qvX11DisplayFields *fields = x11_display_layer().fields(display);
    // The whole window's picture, uncut: exposures the server reported
    // before this request are painted over by it.
    const bool whole = clip == nullptr && x == 0 && y == 0 && fields->offset_x == 0 && fields->offset_y == 0 &&
                       width == fields->width && height == fields->height;
    if (!whole || !put_uniform(window, source, width, height)) {
      unsigned long serial = 0;
      if (!x11_shm_put(window, fields, source.pixels, source.row_length, source.bytes, source.x, source.y, x, y, width,
                       height, &serial)) {
        serial = NextRequest(window->display);
        xlib.XPutImage(window->display, window->window, window->gc, image, source.x, source.y, x, y,
                       static_cast<unsigned>(width), static_cast<unsigned>(height));
      }
      if (whole) window->whole_put_serial = serial;
    }
    // The first is the window's own picture, the second usually the
    // script's first drawing.
    x11_trace_startup(x11_tracing_startup() && put_count++ > 0 ? "second refresh put" : "first refresh put");
    x11_release_clip(window, clip);
  }
  image->data = nullptr;
  XDestroyImage(image);
}

}  // namespace

Region x11_set_clip(qvDisplay *display, int flags) {
  if (flags & X11_BLIT_NO_VIDEO_CLIP) return nullptr;
  qvX11Window *window = x11_open_window_of(display);
  if (window == nullptr) return nullptr;
  const qvX11DisplayFields *fields = x11_display_layer().fields(display);
  ClipBuild build{xlib.XCreateRegion(), fields->offset_x, fields->offset_y, 0};
  XRectangle whole{0, 0, static_cast<unsigned short>(fields->width), static_cast<unsigned short>(fields->height)};
  xlib.XUnionRectWithRegion(&whole, build.region, build.region);
  x11_neighbours().each_video_rect(display, cut_video, &build);
  if (build.count == 0) {
    xlib.XDestroyRegion(build.region);
    return nullptr;
  }
  xlib.XSetRegion(window->display, window->gc, build.region);
  return build.region;
}

void x11_release_clip(qvX11Window *window, Region region) {
  if (region == nullptr) return;
  xlib.XSetClipMask(window->display, window->gc, None);
  xlib.XDestroyRegion(region);
}

void x11_blt_bitmap(void *bitmap, int source_x, int source_y, qvDisplay *display, int x, int y, int width, int height,
                    intptr_t, intptr_t, const qvX11Plane *palette_pixels, const uint32_t *colour_table, int flags) {
  qvX11DisplayFields *fields = nullptr;
  qvX11Window *window = drawable_window(display, &fields);
  if (window == nullptr || window->moving || window->sizing || source_x < 0 || source_y < 0) return;
  int format = window_format(window);
  int bytes = x11_format_bytes(format);
  if (bytes != 2 && bytes != 4) return;

  Source source{};
  uint8_t *temporary = nullptr;
  bool locked = false;
  if (palette_pixels != nullptr) {
    if (colour_table == nullptr) return;
    // Never read outside the plane.
    width = std::min(width, palette_pixels->width - source_x);
    height = std::min(height, palette_pixels->height - source_y);
    if (width <= 0 || height <= 0) return;
    temporary = palette_image(*palette_pixels, colour_table, source_x, source_y, width, height, format);
    if (temporary == nullptr) return;
    source = Source{temporary, padded_row(width), height, bytes, format, 0, 0};
  } else {
    qvX11PixelLock lock{};
    if (!x11_graphics_core().lock_bitmap(bitmap, &lock)) return;
    locked = true;
    width = std::min(width, lock.width - source_x);
    height = std::min(height, lock.height - source_y);
    source =
        Source{lock.pixels, lock.row_length, lock.height, lock.bytes_per_pixel, lock.pixel_format, source_x, source_y};
    if (width > 0 && height > 0 && (lock.pixel_format != format || lock.bytes_per_pixel != bytes)) {
      temporary = converted_image(source, width, height, format);
      if (temporary == nullptr) {
        x11_graphics_core().unlock_bitmap(bitmap);
        return;
      }
      source = Source{temporary, padded_row(width), height, bytes, format, 0, 0};
    }
  }

  int target_x = x + fields->offset_x;
  int target_y = y + fields->offset_y;
  if (width > 0 && height > 0) {
    if (window->alpha != nullptr && window->rgb_bitmap != nullptr) {
      auto *target = static_cast<qvX11Buffer *>(window->rgb_bitmap);
      // Only the part inside the window bitmap can be composed.
      int left = std::max(0, -target_x), top = std::max(0, -target_y);
      int right = std::min(width, target->width - target_x), bottom = std::min(height, target->height - target_y);
      if (right > left && bottom > top) {
        Source part = source;
        part.x += left;
        part.y += top;
        compose_transparent(window, part, target_x + left, target_y + top, right - left, bottom - top);
        Source shown{target->pixels,       target->bytes_per_row / 4, target->height, 4,
                     target->pixel_format, target_x + left,           target_y + top};
        put_image(display, window, shown, target_x + left, target_y + top, right - left, bottom - top, flags);
      }
    } else {
      put_image(display, window, source, target_x, target_y, width, height, flags);
    }
  }
  if (locked) x11_graphics_core().unlock_bitmap(bitmap);
  os_free(temporary);
}

void x11_rect_fill(qvDisplay *display, int x, int y, int width, int height, uint32_t colour) {
  qvX11DisplayFields *fields = nullptr;
  qvX11Window *window = drawable_window(display, &fields);
  if (window == nullptr || width <= 0 || height <= 0) return;
  Region clip = x11_set_clip(display, 0);
  set_foreground(window, colour);
  xlib.XFillRectangle(window->display, window->window, window->gc, x + fields->offset_x, y + fields->offset_y,
                      static_cast<unsigned>(width), static_cast<unsigned>(height));
  x11_release_clip(window, clip);
}

void x11_write_pixel(qvDisplay *display, int x, int y, uint32_t colour) {
  qvX11DisplayFields *fields = nullptr;
  qvX11Window *window = drawable_window(display, &fields);
  if (window == nullptr) return;
  Region clip = x11_set_clip(display, 0);
  set_foreground(window, colour);
  xlib.XDrawPoint(window->display, window->window, window->gc, x + fields->offset_x, y + fields->offset_y);
  x11_release_clip(window, clip);
}

void x11_draw_line(qvDisplay *display, int x1, int y1, int x2, int y2, uint32_t colour) {
  qvX11DisplayFields *fields = nullptr;
  qvX11Window *window = drawable_window(display, &fields);
  if (window == nullptr) return;
  Region clip = x11_set_clip(display, 0);
  set_foreground(window, colour);
  xlib.XDrawLine(window->display, window->window, window->gc, x1 + fields->offset_x, y1 + fields->offset_y,
                 x2 + fields->offset_x, y2 + fields->offset_y);
  x11_release_clip(window, clip);
}

void x11_get_visible_area(qvDisplay *, int *width, int *height) {
  *width = 0;
  *height = 0;
}
