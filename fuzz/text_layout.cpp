// libFuzzer target for the text layout and the run drawing: the first
// bytes choose the wrap width, tab stops, list options, alignment,
// encoding and target kind, the rest is the text. It is laid out in topaz
// (recording and then replaying its wrap table and tab trace) and every
// fragment is drawn into planes of the measured size. The same text with
// the same options is then rendered whole by the render core into the
// image a text object receives (mode 8).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/store/bitmap.h"
#include "text/fonts/font.h"
#include "text/layout/text_layout.h"
#include "text/layout/text_state.h"
#include "text/render/text_draw.h"
#include "text/render/text_render.h"

namespace {

struct Reader {
  const uint8_t *data;
  size_t size;
  size_t pos = 0;
  uint32_t next(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++) v = v << 8 | (pos < size ? data[pos++] : 0);
    return v;
  }
};

void draw_all(const qvTextLayout &layout, int32_t encoding, int32_t align, bool palette, bool antialias) {
  int64_t width = 1, height = 1, glyph = 1;
  int32_t margin = 0;
  for (const qvTextFragment *f = layout.fragments; f != nullptr; f = f->next) {
    const qvTextMetrics &m = f->metrics;
    width = std::max<int64_t>(width, int64_t{f->x} + std::max(m.extentwidth, m.advance) + m.marginright);
    height = std::max<int64_t>(height, int64_t{f->y} + m.height + 1 + m.marginbottom);
    glyph = std::max<int64_t>(glyph, std::max(m.extentwidth, m.advance) - std::min(m.inkminx, 0));
    margin = std::max({margin, -m.margintop, -m.marginleft, m.marginbottom, m.marginright});
  }
  width = std::min<int64_t>(width, 512);
  height = std::min<int64_t>(height, 512);
  qvTextDrawTarget t{};
  t.clipwidth = static_cast<int32_t>(width);
  t.clipheight = static_cast<int32_t>(height);
  t.antialias = antialias;
  if (text_alloc_draw_work(&t.work, static_cast<int32_t>(std::min<int64_t>(glyph, 512)), 16, margin) == 0) {
    if (palette) {
      t.image.pixels = bmp_alloc_palette(t.clipwidth, t.clipheight, 1);
    } else {
      t.image.rgb = bmp_alloc_rgb(t.clipwidth, t.clipheight, 0, nullptr);
      t.image.alpha = bmp_alloc_alpha(t.clipwidth, t.clipheight, 1, nullptr, 0);
      t.image.mask = bmp_alloc_mask(nullptr, t.clipwidth, t.clipheight, 1, nullptr, 0);
    }
    for (const qvTextFragment *f = layout.fragments; f != nullptr; f = f->next)
      text_draw_run(&t, f, f->x, f->y, std::min(f->metrics.inkminx, 0), f->text, f->length,
                    text_fragment_encoding(f, encoding), align);
    if (t.image.pixels != nullptr) bmp_free_palette(t.image.pixels);
    if (t.image.rgb != nullptr) bmp_free_rgb(t.image.rgb);
    if (t.image.alpha != nullptr) bmp_free_alpha(t.image.alpha);
    if (t.image.mask != nullptr) bmp_free_mask(t.image.mask);
  }
  text_free_draw_work(&t.work);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool started = [] {
    text_reset_state();
    return font_init_default() == 0;
  }();
  if (!started || size < 16) return 0;
  Reader r{data, size};
  qvTextOptions o;
  text_init_options(&o);
  o.style = text_state()->s;
  o.style.font = font_default();
  const uint32_t flags = r.next(2);
  o.encoding = flags & 1;
  o.listmode = (flags >> 1) & 1;
  o.simplelist = (flags >> 2) & 1;
  o.framemode = (flags >> 3) & 1;
  static const int32_t kAligns[4] = {TEXT_ALIGN_LEFT, TEXT_ALIGN_RIGHT, TEXT_ALIGN_CENTER, TEXT_ALIGN_JUSTIFIED};
  const int32_t align = kAligns[(flags >> 4) & 3];
  const bool palette = (flags >> 6) & 1;
  o.style.style = static_cast<uint32_t>(TEXT_STYLE_NORMAL | ((flags >> 7) & 0x7E));
  const bool antialias = (flags >> 14) & 1;
  const bool large = (flags >> 15) & 1;
  const int32_t wrap = large ? static_cast<int32_t>(r.next(4) & 0x7FFFFFFF) : static_cast<int32_t>(r.next(1));
  o.linespacing = static_cast<int8_t>(r.next(1));
  o.taborigin = large ? static_cast<int32_t>(r.next(4) & 0x7FFFFFFF) : static_cast<int32_t>(r.next(1));
  o.tabcount = static_cast<int32_t>(r.next(1) % 5);
  int32_t stop = 0;
  for (int32_t i = 0; i < o.tabcount; i++) {
    stop = large ? static_cast<int32_t>(r.next(4) & 0x7FFFFFFF) : stop + static_cast<int32_t>(r.next(1));
    o.tabs[i] = stop;
  }
  std::sort(o.tabs, o.tabs + o.tabcount);
  const uint32_t list = r.next(2);
  for (int32_t i = 0; i < TEXT_LIST_LEVELS; i++) {
    o.listbullet[i] = static_cast<int32_t>((list + static_cast<uint32_t>(i)) % 30);
    if (i == 0 && (list & 0x8000) != 0) o.listbullet[i] = 8226;
    o.listoffset[i] = (list & 0x4000) != 0 ? INT32_MAX - 3 : i;
    o.listspacing[i] = static_cast<int32_t>(list >> 8 & 7) - 3;
  }
  o.frame = static_cast<int32_t>(r.next(1) % 8);
  std::string text(reinterpret_cast<const char *>(data + r.pos), size - r.pos);
  text = text.c_str();  // the layout reads a terminated text
  o.text = text.c_str();
  std::vector<int32_t> wraps(text.size() + 1), trace(text.size() + 1);
  o.wraptable = wraps.data();
  o.tabtrace = trace.data();

  qvTextLayout layout{};
  layout.align = align;
  layout.palette_target = palette;
  layout.wrapwidth = wrap;
  layout.tabs_as_spaces = o.tabcount == 0 && o.listmode == 0;
  layout.wrapcapacity = (flags >> 13) & 1 ? 1 : wraps.size();
  layout.tabtracecapacity = trace.size();
  if (text_layout(&o, &layout) == 0) {
    draw_all(layout, o.encoding, align, palette, antialias);
    // A second pass replays what the first recorded.
    text_free_layout(&layout);
    layout.replay_wraps = layout.replay_tabs = 1;
    layout.wrapwidth = 0;
    text_layout(&o, &layout);
  }
  text_free_layout(&layout);

  // The render core: its own wrap table and tab trace, its image freed.
  o.wraptable = nullptr;
  o.tabtrace = nullptr;
  o.wrapcount = o.tabtracecount = 0;
  o.wordwrap = wrap;
  o.style.style &= ~uint32_t{TEXT_STYLE_ANTIALIAS};  // topaz has no anti-aliasing
  qvTextImage image{};
  if (text_render(nullptr, nullptr, &o, TEXT_MODE_OBJECT, -1, nullptr, nullptr, 0, &image) == 0) {
    img_free(&image.image);
  }
  std::free(o.wraptable);
  std::free(o.tabtrace);
  return 0;
}
