// The layout engine: reads a text with its formatting tags, cuts it into
// fragments of one style each, measures them and places them on lines
// (tab stops, word wrapping with a wrap table for later passes, soft
// hyphens, justified spacing and lists). The render core aligns the lines
// and draws each fragment with text_draw_run.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/layers/layer.h"  // qvLayerExtra
#include "text/layout/text_measure.h"
#include "text/layout/text_state.h"

struct qvVmState;

enum : int32_t {
  TEXT_ALIGN_LEFT = -90000,
  TEXT_ALIGN_RIGHT = -80000,
  TEXT_ALIGN_CENTER = -100000,
  TEXT_ALIGN_JUSTIFIED = -110001,
};

enum : int32_t {
  TEXT_MAX_TABS = 32,
  TEXT_LIST_LEVELS = 32,
  FRAMEMODE_FULL = 0,
  FRAMEMODE_SINGLE = 1,
};

enum : int32_t {
  BULLET_NONE = 0,
  BULLET_DASH = 1,
  BULLET_NUMERIC = 8,
  BULLET_UROMANDOUBLE = 22,
  BULLET_FIRST_CODEPOINT = 24,
};

// The head that a text layer's record shares with the options: the layers
// library caches the rendered images of a text layer in the placement
// record, then come the position and the rendered size.
struct qvTextOptionsHead {
  qvLayerExtra layercache;
  int32_t x, y;
  int32_t width, height;
  int32_t unused[10];
};

// The per-call layout options, zero-filled and set up by text_init_options
// and the caller.
struct qvTextOptions {
  qvTextOptionsHead head;
  qvTextStyle style;
  const char *text;
  int32_t align;
  int32_t boxx, boxy;
  int32_t taborigin;
  int32_t wordwrap;
  int32_t tabs[TEXT_MAX_TABS];
  int32_t tabcount;
  int32_t *wraptable;  // word indices at which lines break
  size_t wrapcount;
  int32_t *tabtrace;  // the stop index each tab used, -1 for a line break
  size_t tabtracecount;
  int32_t encoding;
  int32_t listmode;
  int32_t listindent[TEXT_LIST_LEVELS];
  int32_t listbullet[TEXT_LIST_LEVELS];
  int32_t listoffset[TEXT_LIST_LEVELS];
  int32_t listspacing[TEXT_LIST_LEVELS];
  int32_t frame;
  int32_t framecount;
  int32_t framemode;
  int32_t linespacing;
  int32_t hastags;
  int32_t simplelist;
};

// Zero-fills the record: encoding from the text state, align LEFT, frame
// count 1, frame mode FULL, list indents 4 and dashes as bullets.
void text_init_options(qvTextOptions *options);

// One laid-out piece of text, in reading order.
struct qvTextFragment {
  qvTextFragment *next;
  const char *text;  // in the layout's stripped text, a bullet label, or hyphenated
  size_t length;
  int32_t x, y;
  int32_t newword;
  int32_t bulletkind;
  int32_t item;
  int32_t endsline;
  int32_t hyphen;
  qvTextMetrics metrics;
  qvTextStyle style;
  char *hyphenated;  // owned copy of the text with '-' appended, or null
};

// A label made once per (kind, number) during one layout.
struct qvBulletCacheNode {
  qvBulletCacheNode *next;
  int32_t kind;
  int64_t number;
  char text[64];
};

// One layout call: the inputs besides the text and the options, the
// buffers the layout owns and its outputs. text_free_layout frees them.
struct qvTextLayout {
  qvVmState *vm;  // looks up "#NAME" tag values; none: every name is unknown
  int32_t startx;
  int32_t wrapwidth;  // 0: no wrapping
  int32_t replay_wraps;
  int32_t replay_tabs;
  int32_t tabs_as_spaces;
  int32_t align;
  int32_t palette_target;
  // While recording (not replaying), the entries allocated at the options'
  // wraptable and tabtrace; their counts say how many were written.
  size_t wrapcapacity;
  size_t tabtracecapacity;

  qvTextFragment *fragments;
  qvTextFragment *last;
  qvBulletCacheNode *bullets;
  char *stripped;
  int32_t lastx;
  int32_t lasty;
  int32_t spacewidth;
};

// Lays out options->text; 0 or an error code. On error the fragments made
// so far stay in the layout for text_free_layout.
int32_t text_layout(qvTextOptions *options, qvTextLayout *layout);
void text_free_layout(qvTextLayout *layout);

// A value of a formatting tag: "#NAME" or a number literal. 0 with the
// value and the bytes used, or 1024, 1018 or 1042.
int32_t text_parse_tag_value(qvVmState *vm, const char *text, int64_t *out_value, size_t *out_consumed);

// Appends a zero-filled fragment to the layout's list (NULL: no memory).
qvTextFragment *text_append_fragment(qvTextLayout *layout);
// Fills text, kind, position and style and measures the fragment (not when
// it has no bytes); 0 or the measuring error.
int32_t text_fragment_set(qvTextFragment *fragment, const char *text, size_t length, int32_t bulletkind, int64_t x,
                          int64_t y, const qvTextStyle &style, int32_t encoding);
// The encoding a fragment is measured and drawn in: bullets given as code
// points are UTF-8 in every text.
int32_t text_fragment_encoding(const qvTextFragment *fragment, int32_t encoding);
// Positions are kept within 32 bits.
int32_t text_saturate32(int64_t value);
