// List numbering and bullets.
#include "text/layout/text_list.h"

#include <cstdlib>
#include <cstring>

#include "quorvanta/error_codes.h"
#include "text/fonts/font.h"

namespace {

// Symbol bullets 1..7 and 23: ISO-8859-1 text, UTF-8 text in a bitmap
// font, UTF-8 text in a TrueType font.
struct BulletSymbol {
  const char *latin1, *utf8_bitmap, *utf8_truetype;
};
// Kinds 1 to 7 sit at index kind - 1 and kind 23 at index 7, as bullet_text expects. Each text
// ends in a space, so its advance already holds the gap before the item's text.
const BulletSymbol kSymbols[] = {
    {"- ", "- ", "- "},                       // 1 dash
    {"\xD7 ", "\xC3\x97 ", "\xC3\x97 "},      // 2 cross
    {"* ", "* ", "\xE2\x80\xA2 "},            // 3 circle
    {"\xB7 ", "\xC2\xB7 ", "\xE2\x96\xAA "},  // 4 box
    {"- ", "- ", "\xE2\x9C\x93 "},            // 5 checkmark
    {"\xBB ", "\xC2\xBB ", "\xE2\x80\xA3 "},  // 6 arrow
    {"- ", "- ", "\xE2\x97\x86 "},            // 7 diamond
    {"- ", "- ", "\xE2\x97\xA6 "},            // 23 hollow circle
};

// Kinds 8 to 10 are decimal, 11 to 13 and 14 to 16 lower and upper case letters, 17 to 19 and 20
// to 22 lower and upper case Roman numerals.
bool is_numbered(int32_t kind) { return kind >= 8 && kind <= 22; }

// Appends to a label, never beyond 63 bytes.
struct LabelWriter {
  char *out;
  size_t n = 0;
  bool full() const { return n >= TEXT_LABEL_SIZE - 1; }
  void put(char c) {
    if (!full()) out[n++] = c;
  }
  void put(const char *s) {
    while (*s != '\0' && !full()) put(*s++);
  }
};

// Writes code point `code` in UTF-8 (above U+10FFFF: U+FFFD).
size_t put_utf8(uint32_t code, char *out) {
  if (code > 0x10FFFF) code = 0xFFFD;
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | code >> 6);
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  // For example 0x2022 splits into 2, 0 and 0x22 and gives E2 80 A2.
  if (code < 0x10000) {
    out[0] = static_cast<char>(0xE0 | code >> 12);
    out[1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | code >> 18);
  out[1] = static_cast<char>(0x80 | (code >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

// The bullet's text: a symbol from the table, or a label made once per
// (kind, number) and kept in the cache. NULL when memory runs out.
const char *bullet_text(int32_t kind, int64_t number, int32_t encoding, int32_t font_kind, qvBulletCacheNode **cache) {
  if ((kind >= 1 && kind <= 7) || kind == 23) {
    const BulletSymbol &s = kSymbols[kind == 23 ? 7 : kind - 1];
    if (encoding == 0) return s.latin1;
    return font_kind == FONT_KIND_BITMAP || font_kind == FONT_KIND_COLOR ? s.utf8_bitmap : s.utf8_truetype;
  }
  // Without a number, items of the same code point share one cache entry.
  if (!is_numbered(kind)) number = 0;
  for (qvBulletCacheNode *n = *cache; n != nullptr; n = n->next)
    if (n->kind == kind && n->number == number) return n->text;
  // The zeroed memory also terminates the text, as the code point branch below writes only the
  // character and a space.
  auto *node = static_cast<qvBulletCacheNode *>(std::calloc(1, sizeof(qvBulletCacheNode)));
  if (node == nullptr) return nullptr;
  node->kind = kind;
  node->number = number;
  if (is_numbered(kind)) {
    text_format_list_number(kind, number, node->text);
  } else {
    size_t n = put_utf8(static_cast<uint32_t>(kind), node->text);
    node->text[n] = ' ';
  }
  // The list keeps the node and the returned text points into it, so the text lives as long as its
  // node.
  node->next = *cache;
  *cache = node;
  return node->text;
}

// The number of leading tabs of the line starting at `p` (carriage
// returns between them allowed), and where the line ends.
int32_t leading_tabs(const char *p, const char *end) {
  int32_t tabs = 0;
  for (; p < end && (*p == '\t' || *p == '\r'); p++)
    if (*p == '\t') tabs++;
  return tabs;
}

// Returns the byte after the newline, or `end`. A text that ends in a newline gives `end` too, so
// the loops here see no empty line after it.
const char *next_line(const char *p, const char *end) {
  const void *nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
  return nl == nullptr ? end : static_cast<const char *>(nl) + 1;
}

}  // namespace

void text_format_list_number(int32_t kind, int64_t number, char out[TEXT_LABEL_SIZE]) {
  if (!is_numbered(kind)) return;
  static const int32_t kRomanValues[] = {1000, 900, 500, 400, 100, 90, 50, 40, 10, 9, 5, 4, 1};
  static const char *const kRomanLower[] = {"m", "cm", "d", "cd", "c", "xc", "l", "xl", "x", "ix", "v", "iv", "i"};
  static const char *const kRomanUpper[] = {"M", "CM", "D", "CD", "C", "XC", "L", "XL", "X", "IX", "V", "IV", "I"};
  LabelWriter w{out};
  // Kind 12 gives (12 - 8) % 3 = 1, so its second item reads "b) ".
  const int32_t form = (kind - 8) % 3;  // 0 ". ", 1 ") ", 2 "(" and ") "
  if (form == 2) w.put('(');
  if (number < 0) number = 0;
  // Added as unsigned, since INT64_MAX + 1 does not fit the signed type.
  const uint64_t value = static_cast<uint64_t>(number) + 1;
  if (kind <= 10) {
    char digits[24];
    int n = 0;
    for (uint64_t v = value; v != 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
    while (n > 0) w.put(digits[--n]);
  } else if (kind <= 16) {
    // After z the letter repeats instead of carrying: number 27 has letter 27 % 26 = 1 and count
    // 27 / 26 + 1 = 2, which gives "bb". For huge numbers full() ends the loop early.
    const char letter = static_cast<char>((kind <= 13 ? 'a' : 'A') + number % 26);
    for (int64_t i = number / 26 + 1; i > 0 && !w.full(); i--) w.put(letter);
  } else {
    const char *const *names = kind <= 19 ? kRomanLower : kRomanUpper;
    uint64_t v = value;
    // Takes the largest value that still fits, again and again. Pairs such as 900 and 4 are in the
    // table, so no other rule is needed: 1994 goes 1000, 900, 90, 4 and gives "mcmxciv".
    for (int i = 0; i < 13 && !w.full(); i++)
      while (v >= static_cast<uint64_t>(kRomanValues[i]) && !w.full()) {
        w.put(names[i]);
        v -= static_cast<uint64_t>(kRomanValues[i]);
      }
  }
  w.put(form == 0 ? ". " : ") ");
  out[w.n] = '\0';
}

int32_t text_list_check(qvTextOptions *options, const char *text, size_t length, qvTextListState *state) {
  *state = {};
  state->prevlevel = -1;
  // Each newline adds a frame below, a trailing one included: two lines with one newline between
  // them give 2 frames, or 3 in single mode.
  int64_t frames = options->framemode == FRAMEMODE_SINGLE ? 2 : 1;
  const char *end = text + length;
  int32_t previous = 0;
  for (const char *line = text;;) {
    const char *stop = next_line(line, end);
    const int32_t level = leading_tabs(line, stop);
    if (level > 31) return ERR_INTERNAL;
    // A line may go only one level deeper than the line before. As `previous` starts at 0, the
    // first line may have one tab at most.
    if (level > previous + 1) return ERR_WRONGUSAGE;
    const char *p = line;
    while (p < stop && (*p == '\t' || *p == '\r')) p++;
    if (p < stop && std::memchr(p, '\t', static_cast<size_t>(stop - p)) != nullptr) return ERR_WRONGUSAGE;
    previous = level;
    if (stop > line && stop[-1] == '\n') frames++;
    if (stop >= end) break;
    line = stop;
  }
  options->framecount = static_cast<int32_t>(frames > INT32_MAX ? INT32_MAX : frames);
  if (options->frame >= options->framecount) return ERR_ANIMFRAME;
  // No tab opens level 0, so its counter starts here; text_list_tab seeds the deeper ones.
  state->counter[0] = options->listoffset[0];
  return 0;
}

int32_t text_list_tab(const qvTextOptions *options, qvTextListState *state, int32_t spacewidth, int64_t *x) {
  const int32_t level = state->level + 1;
  if (level > 31) return ERR_INTERNAL;
  state->level = level;
  // Deeper than the previous line means a new sub-list. Levels 0, 1, 0, 1 give the two inner lists
  // slots 1 and 2, or slot 1 both times with simplelist. A level the previous line had reached
  // keeps its slot, counter and column width.
  if (level > state->prevlevel) {
    state->slot[level] = options->simplelist != 0 ? level : ++state->slots;
    state->counter[level] = options->listoffset[level];
    state->colwidth[level] = 0;
    state->colknown[level] = 0;
  }
  *x += int64_t{options->listindent[text_list_slot_index(state->slot[level])]} * spacewidth;
  return 0;
}

int32_t text_list_bullet(int64_t x, int64_t *y, const qvTextOptions *options, qvTextListState *state,
                         const qvTextStyle &style, qvTextLayout *layout, const char *rest, size_t rest_length,
                         int32_t encoding, int32_t font_kind, int64_t *text_x, qvTextFragment **out_bullet) {
  const int32_t level = state->level;
  state->started = 1;
  // An item ends the sub-lists below it, so their widths must be measured afresh when they open
  // again.
  for (int32_t deeper = level + 1; deeper < TEXT_LIST_LEVELS; deeper++) {
    state->counter[deeper] = 0;
    state->colwidth[deeper] = 0;
    state->colknown[deeper] = 0;
  }
  // The first item gets no spacing. Later ones use the slot of the shallower of the two levels, so
  // a step from level 2 back to 0 takes the spacing of level 0.
  if (state->item > 0) {
    const int32_t shallower = state->prevlevel < level ? state->prevlevel : level;
    *y += options->listspacing[text_list_slot_index(state->slot[shallower < 0 ? 0 : shallower])];
  }
  const int32_t kind = options->listbullet[text_list_slot_index(state->slot[level])];
  *text_x = x;
  // Without a bullet the counter stays put, *out_bullet is left alone and the text starts at x.
  if (kind == BULLET_NONE) return 0;
  qvTextStyle bullet_style = style;
  // Set before the column scan, so that labels are measured in the style they are placed with.
  bullet_style.style &= ~(TEXT_STYLE_BOLD | TEXT_STYLE_ITALIC | TEXT_STYLE_UNDERLINED);
  bullet_style.color = style.bulletcolor;
  bullet_style.pen = style.bulletpen;
  // bullet_text writes these kinds in UTF-8 whatever the encoding of the text is.
  const int32_t bullet_encoding = kind >= BULLET_FIRST_CODEPOINT ? 1 : encoding;
  if (is_numbered(kind) && state->colknown[level] == 0) {
    // The widest label this sub-list shows: this line and the following
    // lines at the same level, skipping deeper ones, up to a shallower one.
    int32_t widest = 0;
    int64_t number = state->counter[level];
    const char *end = rest + rest_length;
    for (const char *line = rest;;) {
      char label[TEXT_LABEL_SIZE];
      text_format_list_number(kind, number++, label);
      qvTextMetrics m;
      int32_t code = text_measure_run(label, std::strlen(label), bullet_encoding, &m, bullet_style);
      if (code != 0) return code;
      if (m.advance > widest) widest = m.advance;
      int32_t other = level;
      do {
        line = next_line(line, end);
        if (line >= end) break;
        other = leading_tabs(line, next_line(line, end));
      } while (other > level);
      if (line >= end || other < level) break;
    }
    // Kept for the rest of the sub-list, so the texts after "1. " and "10. " begin at the same x
    // and the scan runs once.
    state->colwidth[level] = widest;
    state->colknown[level] = 1;
  }
  const char *label = bullet_text(kind, state->counter[level], encoding, font_kind, &layout->bullets);
  if (label == nullptr) return ERR_MEM;
  if (is_numbered(kind)) state->counter[level]++;
  qvTextFragment *bullet = text_append_fragment(layout);
  if (bullet == nullptr) return ERR_MEM;
  bullet->item = state->item;
  bullet->newword = 1;
  *out_bullet = bullet;
  int32_t code = text_fragment_set(bullet, label, std::strlen(label), kind, x, *y, bullet_style, bullet_encoding);
  if (code != 0) return code;
  *text_x = x + (is_numbered(kind) ? state->colwidth[level] : bullet->metrics.advance);
  return 0;
}

void text_list_end_line(qvTextListState *state) {
  state->item++;
  // Must be copied before `level` is cleared: text_list_tab compares the next line's tabs with it.
  state->prevlevel = state->level;
  state->level = 0;
  state->started = 0;
}
