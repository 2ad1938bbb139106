// Formatting tags and their values.
#include "text/layout/text_tags.h"

#include <strings.h>
#include <cmath>
#include <cstring>

#include "quorvanta/error_codes.h"
#include "runtime/options/options_read.h"
#include "runtime/registry/readers.h"

namespace {

enum TagKind {
  TAG_BOLD,
  TAG_ITALIC,
  TAG_UNDERLINE,
  TAG_COLOR,
  TAG_PEN,
  TAG_BULLETCOLOR,
  TAG_BULLETPEN,
  TAG_SHADOW,
  TAG_BORDER
};

struct TagName {
  const char *name;
  TagKind kind;
  int max_values;
};

// Long names match as prefixes of their own length, so "colorful" is a
// colour tag; the longer of two names sharing a start comes first.
const TagName kLongNames[] = {
    {"bulletcolor", TAG_BULLETCOLOR, 1},
    {"bulletpen", TAG_BULLETPEN, 1},
    {"border", TAG_BORDER, 2},
    {"color", TAG_COLOR, 1},
    {"pen", TAG_PEN, 1},
    {"shadow", TAG_SHADOW, 3},
    {"edge", TAG_BORDER, 2},
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A double as the 64-bit integer a tag stores (NaN 0, saturated).
int64_t to_int64(double v) {
  // The tests come first because casting NaN or a value out of range is undefined; 9.2e18 lies
  // just below the 64-bit limit.
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}

}  // namespace

// Takes no length, so the text must go on to a byte that ends the value. On an error both outputs
// stay 0.
int32_t text_parse_tag_value(qvVmState *vm, const char *text, int64_t *out_value, size_t *out_consumed) {
  *out_value = 0;
  *out_consumed = 0;
  if (text[0] == '"') return ERR_VALUEEXPECTED;
  if (text[0] == '#') {
    // Without a VM no constant can be looked up: a '#' before a letter or underscore gives
    // ERR_FINDCST, anything else ERR_SYNTAXERROR.
    if (vm == nullptr) {
      const char c = text[1];
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ? ERR_FINDCST : ERR_SYNTAXERROR;
    }
    int consumed = 0;
    const char *str = nullptr;
    double num = 0;
    int32_t code = rt_parse_constant_name(vm, text, &consumed, &str, &num);
    if (code != 0) return code;
    if (str != nullptr) return ERR_VALUEEXPECTED;
    *out_value = to_int64(num);
    *out_consumed = static_cast<size_t>(consumed);
    return 0;
  }
  size_t consumed = 0;
  int32_t error = 0;
  const double v = rt_parse_number_literal(text, &consumed, &error);
  if (error != 0) return error;
  if (consumed == 0) return ERR_VALUEEXPECTED;
  *out_value = to_int64(v);
  *out_consumed = consumed;
  return 0;
}

// Works in two steps: the tag is read up to its ']' first, and only then is *style changed, so a
// tag with bad syntax leaves the style as it was. *hastags may already be set by then.
int32_t text_apply_tag(const char *text, size_t length, size_t pos, qvTagContext &context, qvTextStyle *style,
                       size_t *consumed) {
  size_t p = pos + 1;
  auto skip_blanks = [&] {
    while (p < length && is_blank(text[p])) p++;
  };
  skip_blanks();
  bool closing = false;
  if (p < length && text[p] == '/') {
    closing = true;
    p++;
    skip_blanks();
  }
  if (p >= length) return ERR_SQBRACKETCLOSE;
  // The one-letter tags must be followed by ']' or a blank.
  TagKind kind = TAG_BOLD;
  int max_values = 0;
  bool found = false;
  // Setting bit 0x20 folds upper case into lower case, 'B' (0x42) to 'b' (0x62).
  const char first = static_cast<char>(text[p] | 0x20);
  // The test of the next byte keeps "border" and "bulletpen" from being read as bold.
  if ((first == 'b' || first == 'i' || first == 'u') &&
      (p + 1 >= length || text[p + 1] == ']' || is_blank(text[p + 1]))) {
    kind = first == 'b' ? TAG_BOLD : (first == 'i' ? TAG_ITALIC : TAG_UNDERLINE);
    found = true;
    p++;
  } else {
    for (const TagName &t : kLongNames) {
      const size_t n = std::strlen(t.name);
      if (length - p >= n && strncasecmp(text + p, t.name, n) == 0) {
        kind = t.kind;
        max_values = t.max_values;
        found = true;
        p += n;
        while (p < length && is_name_char(text[p])) p++;
        break;
      }
    }
  }
  if (!found) return ERR_UNKTEXTFMT;
  const bool style_only = kind == TAG_BOLD || kind == TAG_ITALIC || kind == TAG_UNDERLINE;
  if (!style_only) *context.hastags = 1;
  const bool palette = context.palette_target;
  // Palette targets take the pen tags and other targets the colour tags, closing ones included.
  if (kind == TAG_COLOR || kind == TAG_BULLETCOLOR) {
    if (palette) return ERR_NOPALETTEMODE;
  } else if (kind == TAG_PEN || kind == TAG_BULLETPEN) {
    if (!palette) return ERR_PALETTEMODE;
  }
  // Bullet colours and pens are not pushed on the stack, so a closing tag would have nothing to
  // bring back.
  if (closing && (kind == TAG_BULLETCOLOR || kind == TAG_BULLETPEN)) return ERR_TEXTSYNTAX;
  skip_blanks();
  int64_t values[3] = {0, 0, 0};
  int count = 0;
  // Bold, italic and underline have max_values 0, so "[b=1]" skips this and fails at the ']' test.
  // "[shadow]" and "[border]" pass without values and keep the settings the style has.
  if (!closing && max_values > 0 && p < length && text[p] == '=') {
    p++;
    for (;;) {
      skip_blanks();
      if (p >= length) return ERR_SQBRACKETCLOSE;
      size_t used = 0;
      int32_t code = text_parse_tag_value(context.vm, text + p, &values[count], &used);
      if (code != 0) return code;
      p += used;
      count++;
      skip_blanks();
      // The limit also keeps `count` inside values[]. A surplus value stops at its comma:
      // "[color=1,2]" ends with ERR_SQBRACKETCLOSE.
      if (p < length && text[p] == ',' && count < max_values) {
        p++;
        continue;
      }
      break;
    }
  } else if (!closing && (kind == TAG_COLOR || kind == TAG_PEN || kind == TAG_BULLETCOLOR || kind == TAG_BULLETPEN)) {
    return ERR_TEXTARG;
  }
  if (p >= length || text[p] != ']') return ERR_SQBRACKETCLOSE;
  *consumed = p + 1 - pos;

  // Keeps the low 32 bits, so -1 becomes 0xFFFFFFFF.
  const auto as32 = [](int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)); };
  switch (kind) {
    case TAG_BOLD:
    case TAG_ITALIC:
    case TAG_UNDERLINE: {
      const uint32_t bit =
          kind == TAG_BOLD ? TEXT_STYLE_BOLD : (kind == TAG_ITALIC ? TEXT_STYLE_ITALIC : TEXT_STYLE_UNDERLINED);
      style->style = closing ? style->style & ~bit : style->style | bit;
      break;
    }
    case TAG_COLOR:
    case TAG_PEN:
      if (closing) {
        // With nothing pushed, a closing tag changes nothing.
        if (!context.stack->empty()) {
          const uint32_t top = context.stack->back();
          context.stack->pop_back();
          if (palette)
            style->pen = static_cast<int32_t>(top);
          else
            style->color = top;
        }
      } else {
        // Saves the value in force, so tags nest: after "[color=1][color=2]", "[/color]" returns
        // to 1. Colours and pens can share the stack type because a target takes only one of them.
        context.stack->push_back(palette ? static_cast<uint32_t>(style->pen) : style->color);
        if (palette)
          style->pen = static_cast<int32_t>(as32(values[0]));
        else
          style->color = as32(values[0]);
      }
      break;
    case TAG_BULLETCOLOR:
    case TAG_BULLETPEN:
      if (palette)
        style->bulletpen = static_cast<int32_t>(as32(values[0]));
      else
        style->bulletcolor = as32(values[0]);
      // A bullet that is already placed is recoloured here. text_list_bullet copied bulletcolor
      // and bulletpen into the fragment's own colour and pen, hence both fields change.
      if (context.last_bullet != nullptr) {
        if (palette)
          context.last_bullet->style.pen = context.last_bullet->style.bulletpen = style->bulletpen;
        else
          context.last_bullet->style.color = context.last_bullet->style.bulletcolor = style->bulletcolor;
      }
      break;
    case TAG_SHADOW:
      if (closing) {
        style->style &= ~TEXT_STYLE_SHADOW;
        break;
      }
      // Tested before any field is set, so a size outside 1..64 leaves the style unchanged.
      if (count >= 2 && (values[1] < 1 || values[1] > 64)) return ERR_WRONGUSAGE;
      style->style |= TEXT_STYLE_SHADOW;
      if (count >= 1) {
        if (palette)
          style->shadowpen = static_cast<int32_t>(as32(values[0]));
        else
          style->shadowcolor = as32(values[0]);
      }
      if (count >= 2) style->shadowsize = static_cast<int32_t>(values[1]);
      // Stored without a range test; text_measure_run takes a value it has no case for as down and
      // right.
      if (count >= 3) style->shadowdir = static_cast<int32_t>(as32(values[2]));
      break;
    case TAG_BORDER:
      if (closing) {
        style->style &= ~TEXT_STYLE_BORDER;
        break;
      }
      // The tag stops at 8, while text_clamp_style lets border sizes up to 64 through.
      if (count >= 2 && (values[1] < 1 || values[1] > 8)) return ERR_WRONGUSAGE;
      style->style |= TEXT_STYLE_BORDER;
      if (count >= 1) {
        if (palette)
          style->borderpen = static_cast<int32_t>(as32(values[0]));
        else
          style->bordercolor = as32(values[0]);
      }
      if (count >= 2) style->bordersize = static_cast<int32_t>(values[1]);
      break;
  }
  return 0;
}

bool text_has_tags_beyond_style(const char *text) {
  for (const char *p = text != nullptr ? text : ""; *p != 0; p++) {
    if (*p != '[') continue;
    // A doubled bracket is no tag; both bytes are skipped so that the second does not start one.
    if (p[1] == '[') {
      p++;
      continue;
    }
    const char *q = p + 1;
    while (is_blank(*q)) q++;
    if (*q == '/') {
      q++;
      while (is_blank(*q)) q++;
    }
    const char c = static_cast<char>(*q | 0x20);
    const bool style = (c == 'b' || c == 'i' || c == 'u') && (q[1] == ']' || is_blank(q[1]));
    // Anything else counts, known or not: "[b]x[/b]" gives false, "[b][pen=3]" true, and so does a
    // lone '[' at the end.
    if (!style) return true;
    p = q;
  }
  return false;
}
