/*
 * Answers what the drawing code asks about an effect id: which renderer draws it, what state it
 * frees, which id is its twin and which facts hold for it. The facts are typed in as ranges of
 * ids, and the compiler expands them into one row per id, so that a lookup is a bounds check and
 * an array index. Two arrays of test overrides lie over the renderers and layer notices and are
 * consulted only by the two getters for those; the rows themselves never change. An id outside the
 * table gets null, a row without facts or itself back, depending on the function asked.
 */
#include "fx/effect_table.h"

#include <array>
#include <cstdlib>
#include <iterator>

#include "fx/effects/effects.h"

namespace {

using W = qvFxWhen;

// The facts of a row that are plain yes or no, as the table's lines give
// them (qvFxEffect says what each means).
enum : uint32_t {
  // One bit per fact, so that families can be OR-ed together. row_of unpacks them one by one: a
  // new bit has no effect until it is copied into a field there.
  kJump = 1u << 0,
  kOldPicture = 1u << 1,
  kFading = 1u << 2,
  kScroll = 1u << 3,
  kReverseInLayerMode = 1u << 4,
  kKeepsTransparency = 1u << 5,
  kKeepsLayer = 1u << 6,        // keeps_layer always
  kKeepsLayerDirect = 1u << 7,  // keeps_layer outside layer mode only
  kMixesPens = 1u << 8,
  kPensWithAlpha = 1u << 9,
  kRecordingBackBuffer = 1u << 10,
  kPaletteBackBuffer = 1u << 11,
};

// Facts that whole families of effects share.
// Moves or scales whole pictures, the old one among them.
constexpr uint32_t kMover = kJump | kOldPicture;
// Composes each frame over the old picture itself, from the image with its
// own transparency.
constexpr uint32_t kComposer = kJump | kReverseInLayerMode | kKeepsTransparency;
// Mixes the image into the old picture pixel by pixel; a hidden layer
// stays in the old picture.
constexpr uint32_t kMixer = kJump | kKeepsLayer | kMixesPens;

// One line of the table as it is typed in: a range of ids sharing a row.
struct Span {
  // Both ends are included; a single effect has first equal to last.
  int16_t first, last;
  qvFxRenderer renderer;
  qvFxFreePrivate free_private;
  int16_t twin;  // the twin of `first`; the others follow it one by one
  uint32_t facts;
  W captured;
  // Defaults to none, so only a line whose effects want to hear of layer changes has to name one.
  qvFxLayerNotice layer_notice = nullptr;
};

// Lines must stay in id order without gaps, since the count and the expansion rest on it. Ids may
// share a line only when all their facts agree: 116 and 117 use the same renderer but differ in
// their pen facts, so each has its own. A twin is entered on both lines, each naming the first id
// of the other.
constexpr Span kSpans[] = {
    {0, 6, fx_render_hstripes, nullptr, -1, 0, W::never},
    {7, 13, fx_render_vstripes, nullptr, -1, 0, W::never},
    {14, 18, fx_render_hblinds, nullptr, -1, 0, W::never},
    {19, 23, fx_render_vblinds, nullptr, -1, 0, W::never},
    {24, 24, fx_render_vopencurtain, nullptr, 25, 0, W::never},
    {25, 25, fx_render_vclosecurtain, nullptr, 24, 0, W::never},
    {26, 26, fx_render_hopencurtain, nullptr, 27, 0, W::never},
    {27, 27, fx_render_hclosecurtain, nullptr, 26, 0, W::never},
    {28, 28, fx_render_bars, nullptr, -1, 0, W::never},
    {29, 29, fx_render_quarters, nullptr, -1, 0, W::never},
    {30, 30, fx_render_revealleft, nullptr, 31, 0, W::never},
    {31, 31, fx_render_revealright, nullptr, 30, 0, W::never},
    {32, 32, fx_render_revealtop, nullptr, 33, 0, W::never},
    {33, 33, fx_render_revealbottom, nullptr, 32, 0, W::never},
    {34, 34, fx_render_vlines2, nullptr, -1, 0, W::never},
    {35, 35, fx_render_hlines2, nullptr, -1, 0, W::never},
    {36, 36, fx_render_hlines, nullptr, -1, 0, W::never},
    {37, 37, fx_render_vlines, nullptr, -1, 0, W::never},
    {38, 46, fx_render_rect, nullptr, 88, 0, W::never},  // RECT...
    {47, 54, fx_render_scroll, fx_free_scroll, -1, kScroll | kKeepsTransparency, W::never,
     fx_scroll_layer_notice},  // SCROLL...
    {55, 69, fx_render_stretch, fx_free_stretch, -1, kComposer, W::direct_only},
    {70, 70, fx_render_hflowtop, fx_free_flow, -1, kComposer, W::direct_only},
    {71, 71, fx_render_hflowbottom, fx_free_flow, -1, kComposer, W::direct_only},
    {72, 72, fx_render_vflowleft, fx_free_flow, -1, kComposer, W::direct_only},
    {73, 73, fx_render_vflowright, fx_free_flow, -1, kComposer, W::direct_only},
    {74, 74, fx_render_hopengate, nullptr, -1, kMover, W::always},
    {75, 75, fx_render_hclosegate, nullptr, -1, kMover, W::layer_mode_only},
    {76, 76, fx_render_vopengate, nullptr, -1, kMover, W::always},
    {77, 77, fx_render_vclosegate, nullptr, -1, kMover, W::layer_mode_only},
    {78, 81, fx_render_push, nullptr, -1, kMover, W::always},
    {82, 82, fx_render_puzzle, fx_free_puzzle, -1, 0, W::never},
    {83, 83, fx_render_diagonal, nullptr, -1, 0, W::never},
    {84, 87, fx_render_roll, fx_free_roll, -1, kComposer, W::direct_only},
    {88, 96, fx_render_rectback, nullptr, 38, 0, W::never},  // RECTBACK...
    {97, 97, fx_render_clockwipe, fx_free_clockwipe, -1, kMixer | kPaletteBackBuffer, W::direct_only},
    {98, 98, fx_render_star, fx_free_star, -1, kMixer | kPaletteBackBuffer, W::direct_only},
    {99, 100, fx_render_strangepush, fx_free_strangepush, -1, kComposer, W::direct_only},
    {101, 104, fx_render_slide, nullptr, -1, kMover | kRecordingBackBuffer, W::always},
    {105, 105, fx_render_spiral, nullptr, -1, 0, W::never},
    {106, 106, fx_render_swiss, nullptr, -1, 0, W::never},
    {107, 107, fx_render_quadrect, nullptr, -1, 0, W::never},
    {108, 109, fx_render_split, nullptr, -1, 0, W::never},  // HSPLIT, VSPLIT
    {110, 110, fx_render_upndown, nullptr, -1, 0, W::never},
    {111, 112, fx_render_card, nullptr, -1, kMover, W::always},
    {113, 113, nullptr, nullptr, -1, 0, W::never},  // no effect
    {114, 114, fx_render_sun, fx_free_sun, -1, kMixer | kPaletteBackBuffer, W::direct_only},
    {115, 115, fx_render_crossfade, fx_free_crossfade, -1, kJump | kFading | kKeepsLayerDirect | kMixesPens, W::always},
    {116, 116, fx_render_fade, fx_free_fade, -1, kComposer | kFading | kKeepsLayer | kMixesPens | kPensWithAlpha,
     W::direct_only},                                                                                 // FADE
    {117, 117, fx_render_fade, fx_free_fade, -1, kComposer | kFading | kKeepsLayer, W::direct_only},  // BLEND
    {118, 118, fx_render_zoominout, nullptr, -1, kMover | kRecordingBackBuffer, W::always},           // ZOOMIN
    {119, 119, fx_render_zoominout, nullptr, -1, kMover, W::always},                                  // ZOOMOUT
    {120, 123, fx_render_crush, nullptr, -1, kMover, W::always},
    {124, 127, fx_render_flipcoin, nullptr, -1, kMover | kRecordingBackBuffer, W::always},
    {128, 131, fx_render_turndown, nullptr, -1, kMover, W::always},
    {132, 132, fx_render_pixelzoom, fx_free_pixelzoom, -1, kComposer, W::direct_only},
    {133, 133, fx_render_pixelzoom, fx_free_pixelzoom, -1, kComposer | kOldPicture, W::always},
    {134, 137, fx_render_water, fx_free_water, -1, kMixer | kFading, W::direct_only},  // WATER1..WATER4
    {138, 138, fx_render_strudel, fx_free_strudel, -1, kMixer | kFading, W::direct_only},
    {139, 139, fx_render_dissolve, fx_free_dissolve, -1, kMixer, W::direct_only},
    {140, 140, nullptr, nullptr, -1, 0, W::never},  // RANDOMEFFECT
};

// Ids 0 up to the last line's last id each have a row.
constexpr int32_t kCount = kSpans[std::size(kSpans) - 1].last + 1;

// Walks the lines with the id expected next: after {0, 6} it is 7, so a line starting at 8 (a gap)
// or at 6 (an overlap) fails, as does a range that ends before it begins.
constexpr bool spans_cover_every_id_once() {
  int32_t next = 0;
  for (const Span &s : kSpans) {
    if (s.first != next || s.last < s.first) return false;
    next = s.last + 1;
  }
  return true;
}
// Without this a skipped id would silently keep a zeroed row, whose twin would be effect 0 instead
// of -1.
static_assert(spans_cover_every_id_once(), "the table's lines must follow each other without gaps");

// Expands one line into the row of one of its ids. Only the twin depends on the id; everything
// else is the same across the range.
constexpr qvFxEffect row_of(const Span &s, int32_t id) {
  const auto has = [&s](uint32_t fact) { return (s.facts & fact) != 0; };
  qvFxEffect row{};
  row.renderer = s.renderer;
  row.free_private = s.free_private;
  row.layer_notice = s.layer_notice;
  row.twin = static_cast<int16_t>(s.twin < 0 ? -1 : s.twin + (id - s.first));
  row.jump = has(kJump);
  row.old_picture = has(kOldPicture);
  row.captured = s.captured;
  row.fading = has(kFading);
  row.scroll = has(kScroll);
  row.reverse_layer_mode = has(kReverseInLayerMode);
  row.keeps_transparency = has(kKeepsTransparency);
  // Two bits fold into one three-way value; if a line set both, the unconditional one would win.
  row.keeps_layer = has(kKeepsLayer) ? W::always : has(kKeepsLayerDirect) ? W::direct_only : W::never;
  row.mixes_pens = has(kMixesPens);
  row.pens_with_alpha = has(kPensWithAlpha);
  row.recording_back_buffer = has(kRecordingBackBuffer);
  row.palette_back_buffer = has(kPaletteBackBuffer);
  return row;
}

// Every slot is overwritten, because the lines cover each id from 0 to kCount - 1.
constexpr std::array<qvFxEffect, kCount> build_table() {
  std::array<qvFxEffect, kCount> rows{};
  for (const Span &s : kSpans)
    for (int32_t id = s.first; id <= s.last; ++id) rows[id] = row_of(s, id);
  return rows;
}

// Constant data, so the row pointers handed out stay valid for the life of the program.
constexpr std::array<qvFxEffect, kCount> kEffects = build_table();

// These two ids are real rows without a renderer, so a caller can get null even for an id inside
// the table.
static_assert(kEffects[FX_RANDOMEFFECT].renderer == nullptr && kEffects[FX_UNUSED_ID].renderer == nullptr);
// Checks the twin arithmetic at the far end of a range, 88 + (46 - 38) = 96 and back 38 + (96 -
// 88) = 46, and on a single-id line.
static_assert(kEffects[46].twin == 96 && kEffects[96].twin == 46 && kEffects[25].twin == 24);

// The row of the ids without one: no renderer, every fact false.
constexpr qvFxEffect kNone = row_of(Span{0, 0, nullptr, nullptr, -1, 0, W::never}, 0);

// Guards every index into the table and the override arrays, against negative ids as well as those
// past the end.
constexpr bool has_row(int32_t id) { return id >= 0 && id < kCount; }

// Static storage starts out null, and null means no override. Plain globals without a lock.
qvFxRenderer test_renderers[kCount];
qvFxLayerNotice test_notices[kCount];

}  // namespace

// Null for an unknown id, so the caller must check; fx_effect_or_none spares it that. The row's
// renderer is the table's own, whatever override is set.
const qvFxEffect *fx_effect(int32_t id) { return has_row(id) ? &kEffects[id] : nullptr; }

const qvFxEffect *fx_effect_or_none(int32_t id) { return has_row(id) ? &kEffects[id] : &kNone; }

// The way to get a renderer that honours an override. Replacing it leaves the row's other facts
// and its free_private as they were.
qvFxRenderer fx_effect_renderer(int32_t id) {
  if (!has_row(id)) return nullptr;
  return test_renderers[id] != nullptr ? test_renderers[id] : kEffects[id].renderer;
}

qvFxLayerNotice fx_effect_layer_notice(int32_t id) {
  if (!has_row(id)) return nullptr;
  return test_notices[id] != nullptr ? test_notices[id] : kEffects[id].layer_notice;
}

// An effect without a twin, or an unknown id, comes back unchanged: 24 gives 25, 139 gives 139.
int32_t fx_twin_effect(int32_t id) {
  const qvFxEffect *row = fx_effect(id);
  return row != nullptr && row->twin >= 0 ? row->twin : id;
}

bool fx_is_old_picture_effect(int32_t id) { return fx_effect_or_none(id)->old_picture; }

// Not the same question as fx_is_old_picture_effect: effect 115 captures in both modes, yet its
// old_picture fact is false.
bool fx_captures_old_picture(int32_t id, bool layer_mode) {
  return fx_holds(fx_effect_or_none(id)->captured, layer_mode);
}

// Draws again until an id is accepted, which leaves every accepted id equally likely. The loop
// ends because plenty of ids pass both tests. The exclusion goes by the old_picture fact alone, so
// 115 can still come up.
int32_t fx_random_effect(int32_t exclude_old_picture) {
  for (;;) {
    // drand48 stays below 1, so the product stays below 141 and the cast gives 0 to 140; 0.5 gives
    // 70.
    const int32_t id = static_cast<int32_t>(drand48() * static_cast<double>(FX_RANDOMEFFECT + 1));
    if (exclude_old_picture != 0 && fx_is_old_picture_effect(id)) continue;
    // Neither has a renderer, and returning the random id itself would leave the choice unmade.
    if (id == FX_UNUSED_ID || id == FX_RANDOMEFFECT) continue;
    return id;
  }
}

// Passing null takes the override away again and brings the table's renderer back; an unknown id
// is ignored.
void fx_set_test_renderer(int32_t id, qvFxRenderer renderer) {
  if (has_row(id)) test_renderers[id] = renderer;
}

void fx_set_test_layer_notice(int32_t id, qvFxLayerNotice notice) {
  if (has_row(id)) test_notices[id] = notice;
}

// Clears the layer notices too, not just the renderers, so one call undoes both setters for every
// id.
void fx_reset_test_renderers(void) {
  for (qvFxRenderer &r : test_renderers) r = nullptr;
  for (qvFxLayerNotice &n : test_notices) n = nullptr;
}
