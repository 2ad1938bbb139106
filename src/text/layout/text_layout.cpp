// The layout engine: one pass over the text that copies its bytes without
// tags into the stripped text, cuts fragments at style changes (and at
// every space of justified text), and breaks lines after words.
#include "text/layout/text_layout.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quorvanta/error_codes.h"
#include "runtime/text/charset.h"
#include "text/fonts/font.h"
#include "text/layout/text_list.h"
#include "text/layout/text_tags.h"

namespace {

bool is_zero_width_space(const char *p, const char *end) {
  return end - p >= 3 && static_cast<uint8_t>(p[0]) == 0xE2 && static_cast<uint8_t>(p[1]) == 0x80 &&
         static_cast<uint8_t>(p[2]) == 0x8B;
}
bool is_soft_hyphen(const char *p, const char *end) {
  return end - p >= 2 && static_cast<uint8_t>(p[0]) == 0xC2 && static_cast<uint8_t>(p[1]) == 0xAD;
}

qvFont *style_font(const qvTextStyle &style) {
  if (style.font != nullptr) return style.font;
  qvFont *font = text_current_font();
  return font != nullptr ? font : font_default();
}

struct Layout {
  qvTextOptions *o;
  qvTextLayout *out;
  const char *text;
  size_t length;
  int32_t enc;
  bool utf8, justified;
  char *buf;
  size_t blen = 0;
  qvTextStyle cur;
  // Pushed colours or pens: grows with every tag, whatever blanks stand
  // after its '['.
  std::vector<uint32_t> stack;
  qvTagContext tags{};
  int64_t x = 0, y = 0;  // x: where the pending text starts
  int64_t linestart = 0;
  int64_t lineadvance = 0;
  size_t pstart = 0;    // pending text in buf[pstart, blen)
  size_t meas_pos = 0;  // buf[pstart, meas_pos) measured: its advance is pend_adv
  int64_t pend_adv = 0;
  bool pend_newword = false;
  bool after_sep = true;
  // The word being read.
  bool inword = false;
  size_t wstart = 0;
  qvTextFragment *wfirst = nullptr;  // its first fragment
  int64_t word_index = 0;
  int32_t line_words = 0;
  // The first line starts right of the line start (printing at the
  // cursor): its first word is not at a line start and wraps like any other.
  bool cursor_line = false;
  size_t wrap_next = 0;
  size_t tab_next = 0;
  bool listmode;
  qvTextListState list{};

  int32_t make_fragment(size_t from, size_t to, int64_t at, int32_t newword, int32_t endsline, int32_t hyphen,
                        qvTextFragment **made) {
    qvTextFragment *f = text_append_fragment(out);
    if (f == nullptr) return ERR_MEM;
    f->newword = newword;
    f->endsline = endsline;
    f->hyphen = hyphen;
    f->item = listmode ? list.item : 0;
    *made = f;
    if (inword && wfirst == nullptr && to > wstart) wfirst = f;
    return text_fragment_set(f, buf + from, to - from, 0, at, y, cur, enc);
  }

  // The pending text becomes a fragment; x moves on by its advance.
  int32_t flush(int32_t endsline, int32_t hyphen) {
    if (blen > pstart) {
      qvTextFragment *f = nullptr;
      int32_t code = make_fragment(pstart, blen, x, pend_newword ? 1 : 0, endsline, hyphen, &f);
      if (code != 0) return code;
      x += f->metrics.advance;
    } else if (endsline && out->last != nullptr && out->last->y == text_saturate32(y)) {
      out->last->endsline = 1;
    }
    pstart = meas_pos = blen;
    pend_adv = 0;
    return 0;
  }

  void new_line() {
    y += lineadvance;
    x = linestart;
    line_words = 0;
    cursor_line = false;
  }

  // Whether a word may break before it: something stands on the line
  // before it, earlier words or the cursor's start.
  bool line_taken() const { return line_words > 0 || cursor_line; }

  // Moves the word being read to the start of the next line.
  int32_t break_before_word() {
    if (wfirst == nullptr) {
      // Nothing of the word made yet: the earlier words on the line become
      // a fragment, and the word starts the pending text of the new line.
      if (wstart > pstart) {
        qvTextFragment *f = nullptr;
        int32_t code = make_fragment(pstart, wstart, x, pend_newword ? 1 : 0, 0, 0, &f);
        if (code != 0) return code;
        wfirst = nullptr;
      }
      new_line();
      pstart = meas_pos = wstart;
      pend_adv = 0;
      pend_newword = true;
      return 0;
    }
    // A fragment holding earlier words and the start of this word is cut
    // at the word's start; every fragment of the word moves down.
    qvTextFragment *first = wfirst;
    const size_t offset = static_cast<size_t>(first->text - buf);
    if (offset < wstart) {
      qvTextFragment *tail = static_cast<qvTextFragment *>(std::calloc(1, sizeof(qvTextFragment)));
      if (tail == nullptr) return ERR_MEM;
      tail->next = first->next;
      first->next = tail;
      if (out->last == first) out->last = tail;
      const size_t end = offset + first->length;
      tail->hyphen = first->hyphen;
      tail->endsline = first->endsline;
      tail->item = first->item;
      tail->newword = 1;
      first->hyphen = first->endsline = 0;
      int32_t code = text_fragment_set(first, buf + offset, wstart - offset, 0, first->x, first->y, first->style, enc);
      if (code != 0) return code;
      code = text_fragment_set(tail, buf + wstart, end - wstart, 0, int64_t{first->x} + first->metrics.advance,
                               first->y, first->style, enc);
      if (code != 0) return code;
      first = wfirst = tail;
    }
    const int64_t shift = int64_t{first->x} - linestart;
    y += lineadvance;
    for (qvTextFragment *f = first; f != nullptr; f = f->next) {
      f->x = text_saturate32(int64_t{f->x} - shift);
      f->y = text_saturate32(y);
    }
    x -= shift;
    line_words = 0;
    cursor_line = false;
    return 0;
  }

  // The word ends: decides whether the line breaks before it. `hyphen`:
  // the word is a piece ended by a soft hyphen, measured with its '-'.
  int32_t end_word(bool hyphen) {
    if (!inword) return 0;
    inword = false;
    const int64_t index = word_index++;
    int64_t right = 0;
    qvTextMetrics m{};
    bool measured = false;
    if (!out->replay_wraps && out->wrapwidth > 0 && line_taken()) {
      // The right edge is read at the fragment that ends the word: the
      // pending text (measured from the end of the earlier words on) or
      // the fragment a tag closed. Adding the pending fragment's whole
      // extent to the word's start x would count earlier words twice.
      if (blen > pstart) {
        int32_t code = 0;
        if (hyphen) {
          std::string segment(buf + meas_pos, blen - meas_pos);
          segment += '-';
          code = text_measure_run(segment.data(), segment.size(), enc, &m, cur);
        } else {
          code = text_measure_run(buf + meas_pos, blen - meas_pos, enc, &m, cur);
        }
        if (code != 0) return code;
        measured = true;
        right = x + pend_adv + m.extentwidth + m.marginright;
      } else if (wfirst != nullptr && out->last != nullptr) {
        const qvTextFragment *f = out->last;
        right = int64_t{f->x} + f->metrics.extentwidth + f->metrics.marginright;
      }
    }
    bool brk = false;
    if (out->replay_wraps) {
      while (wrap_next < o->wrapcount && o->wraptable != nullptr && o->wraptable[wrap_next] < index) wrap_next++;
      if (wrap_next < o->wrapcount && o->wraptable != nullptr && o->wraptable[wrap_next] == index) {
        wrap_next++;
        brk = line_taken();
      }
    } else if (out->wrapwidth > 0 && line_taken() && right > out->wrapwidth) {
      brk = true;
      if (o->wraptable != nullptr && o->wrapcount < out->wrapcapacity)
        o->wraptable[o->wrapcount++] = static_cast<int32_t>(std::min<int64_t>(index, INT32_MAX));
    }
    if (brk) {
      int32_t code = break_before_word();
      if (code != 0) return code;
    } else if (measured && !hyphen) {
      pend_adv += m.advance;
      meas_pos = blen;
    }
    line_words++;
    return 0;
  }

  int32_t start_item_if_needed() {
    if (!listmode || list.started) return 0;
    int64_t text_x = x;
    int64_t ny = y;
    qvTextFragment *bullet = nullptr;
    // The number column scan reads the text from this line on.
    int32_t code = text_list_bullet(x, &ny, o, &list, cur, out, line_at, static_cast<size_t>(text + length - line_at),
                                    enc, style_font(o->style)->kind, &text_x, &bullet);
    y = ny;
    if (bullet != nullptr) {
      tags.last_bullet = bullet;
    }
    if (code != 0) return code;
    x = linestart = text_x;
    return 0;
  }
  const char *line_at = nullptr;

  int32_t tab() {
    int32_t code = end_word(false);
    if (code == 0) code = flush(0, 0);
    if (code != 0) return code;
    after_sep = true;
    if (listmode && !list.started) return text_list_tab(o, &list, out->spacewidth, &x);
    if (out->replay_tabs && tab_next < o->tabtracecount && o->tabtrace != nullptr) {
      const int32_t stop = o->tabtrace[tab_next++];
      if (stop == -1) {
        new_line();
        return flush(0, 0);
      }
      if (stop >= 0 && stop < o->tabcount && stop < TEXT_MAX_TABS) {
        x = int64_t{o->tabs[stop]} - o->taborigin;
        return 0;
      }
    }
    const int32_t count = std::clamp(o->tabcount, 0, int32_t{TEXT_MAX_TABS});
    int32_t chosen = -1;
    for (int32_t k = 0; k < count; k++)
      if (o->tabs[k] > int64_t{o->taborigin} + x) {
        chosen = k;
        break;
      }
    if (chosen >= 0 && out->wrapwidth > 0 && int64_t{o->tabs[chosen]} - o->taborigin >= out->wrapwidth) chosen = -1;
    if (!out->replay_tabs && o->tabtrace != nullptr && o->tabtracecount < out->tabtracecapacity)
      o->tabtrace[o->tabtracecount++] = chosen;
    if (chosen < 0)
      new_line();
    else
      x = int64_t{o->tabs[chosen]} - o->taborigin;
    return 0;
  }

  int32_t newline() {
    int32_t code = end_word(false);
    if (code == 0) code = start_item_if_needed();
    if (code == 0) code = flush(1, 0);
    if (code != 0) return code;
    y += lineadvance;
    x = linestart = 0;
    line_words = 0;
    cursor_line = false;
    after_sep = true;
    if (listmode) text_list_end_line(&list);
    return 0;
  }

  // Copies one byte of a word.
  int32_t word_byte(char c) {
    if (!inword) {
      int32_t code = start_item_if_needed();
      if (code != 0) return code;
      inword = true;
      wstart = blen;
      wfirst = nullptr;
    }
    if (blen == pstart) pend_newword = after_sep;
    buf[blen++] = c;
    after_sep = false;
    return 0;
  }

  int32_t run() {
    const char *end = text + length;
    line_at = text;
    for (const char *p = text; p < end;) {
      const char c = *p;
      int32_t code = 0;
      if (c == '\r') {
        code = end_word(false);
        p++;
      } else if (c == '\t' && !out->tabs_as_spaces) {
        code = tab();
        p++;
      } else if (c == ' ' || c == '\t') {
        code = end_word(false);
        if (code == 0 && justified) {
          code = flush(0, 0);
          x += out->spacewidth;
        } else if (code == 0) {
          if (blen == pstart) pend_newword = after_sep;
          buf[blen++] = ' ';
        }
        after_sep = true;
        p++;
      } else if (c == '\n') {
        code = newline();
        p++;
        line_at = p;
      } else if (utf8 && is_zero_width_space(p, end)) {
        code = end_word(false);
        after_sep = true;
        p += 3;
      } else if (utf8 && is_soft_hyphen(p, end)) {
        // The piece is checked against the wrap width with its '-', but x
        // moves on by its own text: the '-' is only drawn where the piece
        // ends a line, so a word split inside a line shows no gap.
        if (inword && blen > pstart) {
          code = end_word(true);
          if (code == 0) code = flush(0, 1);
          pend_newword = false;
        }
        p += 2;
      } else if (c == '[' && !(p + 1 < end && p[1] == '[')) {
        if (!inword) {
          code = start_item_if_needed();
          if (code == 0) {
            inword = true;
            wstart = blen;
            wfirst = nullptr;
          }
        }
        qvTextStyle next = cur;
        size_t used = 0;
        if (code == 0) code = text_apply_tag(text, length, static_cast<size_t>(p - text), tags, &next, &used);
        if (code == 0 && std::memcmp(&next, &cur, sizeof cur) != 0) {
          code = flush(0, 0);
          pend_newword = false;
          cur = next;
        }
        p += used;
      } else if (c == '[' || c == ']') {
        if (c == ']' && !(p + 1 < end && p[1] == ']')) return ERR_TEXTSYNTAX;
        code = word_byte(c);
        p += 2;
      } else {
        code = word_byte(c);
        p++;
      }
      if (code != 0) return code;
    }
    int32_t code = end_word(false);
    if (code == 0 && listmode && !list.started && length > 0 && text[length - 1] != '\n') code = start_item_if_needed();
    if (code == 0) code = flush(0, 0);
    return code;
  }
};

int32_t remeasure(qvTextFragment *f, int32_t enc) {
  return text_fragment_set(f, f->text, f->length, f->bulletkind, f->x, f->y, f->style, text_fragment_encoding(f, enc));
}

// Step 9: the '-' of hyphen pieces that end lines, and the trailing
// spaces of wrapped lines.
int32_t finish_lines(qvTextLayout *out, int32_t align, int32_t enc) {
  for (qvTextFragment *f = out->fragments; f != nullptr; f = f->next) {
    if (!f->hyphen || f->next == nullptr || f->next->y == f->y) continue;
    char *copy = static_cast<char *>(std::malloc(f->length + 2));
    if (copy == nullptr) return ERR_MEM;
    std::memcpy(copy, f->text, f->length);
    copy[f->length] = '-';
    copy[f->length + 1] = '\0';
    std::free(f->hyphenated);
    f->hyphenated = copy;
    f->text = copy;
    f->length++;
    int32_t code = remeasure(f, enc);
    if (code != 0) return code;
  }
  qvTextFragment **link = &out->fragments;
  qvTextFragment *previous = nullptr;
  while (*link != nullptr) {
    qvTextFragment *f = *link;
    const bool trims = align != TEXT_ALIGN_LEFT || (f->style.style & TEXT_STYLE_UNDERLINED) != 0;
    if (trims && f->bulletkind == 0 && !f->endsline && f->next != nullptr && f->next->y != f->y) {
      size_t n = f->length;
      while (n > 0 && f->text[n - 1] == ' ') n--;
      if (n == 0) {
        *link = f->next;
        if (out->last == f) out->last = previous;
        std::free(f->hyphenated);
        std::free(f);
        continue;
      }
      if (n != f->length) {
        f->length = n;
        int32_t code = remeasure(f, enc);
        if (code != 0) return code;
      }
    }
    previous = f;
    link = &f->next;
  }
  return 0;
}

}  // namespace

int32_t text_saturate32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

void text_init_options(qvTextOptions *options) {
  *options = {};
  options->encoding = rt_text_encoding();
  options->align = TEXT_ALIGN_LEFT;
  options->framecount = 1;
  options->framemode = FRAMEMODE_FULL;
  for (int32_t i = 0; i < TEXT_LIST_LEVELS; i++) {
    options->listindent[i] = 4;
    options->listbullet[i] = BULLET_DASH;
  }
}

qvTextFragment *text_append_fragment(qvTextLayout *layout) {
  auto *f = static_cast<qvTextFragment *>(std::calloc(1, sizeof(qvTextFragment)));
  if (f == nullptr) return nullptr;
  if (layout->last != nullptr)
    layout->last->next = f;
  else
    layout->fragments = f;
  layout->last = f;
  return f;
}

int32_t text_fragment_encoding(const qvTextFragment *fragment, int32_t encoding) {
  return fragment->bulletkind >= BULLET_FIRST_CODEPOINT ? 1 : encoding;
}

int32_t text_fragment_set(qvTextFragment *fragment, const char *text, size_t length, int32_t bulletkind, int64_t x,
                          int64_t y, const qvTextStyle &style, int32_t encoding) {
  fragment->text = text;
  fragment->length = length;
  fragment->bulletkind = bulletkind;
  fragment->x = text_saturate32(x);
  fragment->y = text_saturate32(y);
  fragment->style = style;
  fragment->metrics = {};
  if (length == 0) return 0;
  return text_measure_run(text, length, encoding, &fragment->metrics, style);
}

int32_t text_layout(qvTextOptions *options, qvTextLayout *layout) {
  layout->fragments = layout->last = nullptr;
  layout->bullets = nullptr;
  layout->lastx = layout->lasty = layout->spacewidth = 0;
  const char *text = options->text != nullptr ? options->text : "";
  const size_t length = std::strlen(text);
  layout->stripped = static_cast<char *>(std::malloc(length + 1));
  if (layout->stripped == nullptr) return ERR_MEM;
  Layout l;
  l.o = options;
  l.out = layout;
  l.text = text;
  l.length = length;
  l.enc = options->encoding;
  l.utf8 = options->encoding == 1;
  l.justified = layout->align == TEXT_ALIGN_JUSTIFIED;
  l.buf = layout->stripped;
  l.cur = options->style;
  l.listmode = options->listmode != 0;
  l.tags.vm = layout->vm;
  l.tags.palette_target = layout->palette_target != 0;
  l.tags.stack = &l.stack;
  l.tags.hastags = &options->hastags;
  options->hastags = 0;
  l.x = layout->startx;
  l.cursor_line = layout->startx > 0;
  l.lineadvance = int64_t{options->linespacing} + style_font(options->style)->height;
  if (l.justified || l.listmode) {
    qvTextMetrics m;
    int32_t code = text_measure_run(" ", 1, l.enc, &m, l.cur);
    if (code != 0) return code;
    layout->spacewidth = m.advance;
  }
  if (l.listmode) {
    int32_t code = text_list_check(options, text, length, &l.list);
    if (code != 0) return code;
  }
  if (options->wraptable != nullptr && !layout->replay_wraps) options->wrapcount = 0;
  if (options->tabtrace != nullptr && !layout->replay_tabs) options->tabtracecount = 0;
  int32_t code = l.run();
  if (code == 0) code = finish_lines(layout, layout->align, l.enc);
  layout->lastx = text_saturate32(l.x);
  layout->lasty = text_saturate32(l.y);
  return code;
}

void text_free_layout(qvTextLayout *layout) {
  for (qvTextFragment *f = layout->fragments; f != nullptr;) {
    qvTextFragment *next = f->next;
    std::free(f->hyphenated);
    std::free(f);
    f = next;
  }
  for (qvBulletCacheNode *n = layout->bullets; n != nullptr;) {
    qvBulletCacheNode *next = n->next;
    std::free(n);
    n = next;
  }
  std::free(layout->stripped);
  layout->fragments = layout->last = nullptr;
  layout->bullets = nullptr;
  layout->stripped = nullptr;
}
