#include "fx/effect_table.h"

#include <array>
#include <cstdlib>

#include "fx/effects/effects.h"
#include "quorvanta/error_codes.h"

namespace {

using C = qvFxCapture;

// One line of the table as it is typed in: a range of ids sharing a row.
struct Span {
  int16_t first, last;
  qvFxRenderer renderer;
  qvFxFreePrivate free_private;
  int16_t twin;  // the twin of `first`; the others follow it one by one
  bool jump, old_picture;
  C captured;
  qvFxLayerNotice layer_notice = nullptr;
};

constexpr Span kSpans[] = {
    {0, 6, fx_render_hstripes, nullptr, -1, false, false, C::never},
    {7, 13, fx_render_vstripes, nullptr, -1, false, false, C::never},
    {14, 18, fx_render_hblinds, nullptr, -1, false, false, C::never},
    {19, 23, fx_render_vblinds, nullptr, -1, false, false, C::never},
    {24, 24, fx_render_vopencurtain, nullptr, 25, false, false, C::never},
    {25, 25, fx_render_vclosecurtain, nullptr, 24, false, false, C::never},
    {26, 26, fx_render_hopencurtain, nullptr, 27, false, false, C::never},
    {27, 27, fx_render_hclosecurtain, nullptr, 26, false, false, C::never},
    {28, 28, fx_render_bars, nullptr, -1, false, false, C::never},
    {29, 29, fx_render_quarters, nullptr, -1, false, false, C::never},
    {30, 30, fx_render_revealleft, nullptr, 31, false, false, C::never},
    {31, 31, fx_render_revealright, nullptr, 30, false, false, C::never},
    {32, 32, fx_render_revealtop, nullptr, 33, false, false, C::never},
    {33, 33, fx_render_revealbottom, nullptr, 32, false, false, C::never},
    {34, 34, fx_render_vlines2, nullptr, -1, false, false, C::never},
    {35, 35, fx_render_hlines2, nullptr, -1, false, false, C::never},
    {36, 36, fx_render_hlines, nullptr, -1, false, false, C::never},
    {37, 37, fx_render_vlines, nullptr, -1, false, false, C::never},
    {38, 46, fx_render_rect, nullptr, 88, false, false, C::never},                                   // RECT...
    {47, 54, fx_render_scroll, fx_free_scroll, -1, false, false, C::never, fx_scroll_layer_notice},  // SCROLL...
    {55, 69, fx_render_stretch, fx_free_stretch, -1, true, false, C::direct_only},
    {70, 70, fx_render_hflowtop, fx_free_flow, -1, true, false, C::direct_only},
    {71, 71, fx_render_hflowbottom, fx_free_flow, -1, true, false, C::direct_only},
    {72, 72, fx_render_vflowleft, fx_free_flow, -1, true, false, C::direct_only},
    {73, 73, fx_render_vflowright, fx_free_flow, -1, true, false, C::direct_only},
    {74, 74, fx_render_hopengate, nullptr, -1, true, true, C::always},
    {75, 75, fx_render_hclosegate, nullptr, -1, true, true, C::layer_mode_only},
    {76, 76, fx_render_vopengate, nullptr, -1, true, true, C::always},
    {77, 77, fx_render_vclosegate, nullptr, -1, true, true, C::layer_mode_only},
    {78, 81, fx_render_push, nullptr, -1, true, true, C::always},
    {82, 82, fx_render_puzzle, fx_free_puzzle, -1, false, false, C::never},
    {83, 83, fx_render_diagonal, nullptr, -1, false, false, C::never},
    {84, 87, fx_render_roll, fx_free_roll, -1, true, false, C::direct_only},
    {88, 96, fx_render_rectback, nullptr, 38, false, false, C::never},  // RECTBACK...
    {97, 97, fx_render_clockwipe, fx_free_clockwipe, -1, true, false, C::direct_only},
    {98, 98, fx_render_star, fx_free_star, -1, true, false, C::direct_only},
    {99, 100, fx_render_strangepush, fx_free_strangepush, -1, true, false, C::direct_only},
    {101, 104, fx_render_slide, nullptr, -1, true, true, C::always},
    {105, 105, fx_render_spiral, nullptr, -1, false, false, C::never},
    {106, 106, fx_render_swiss, nullptr, -1, false, false, C::never},
    {107, 107, fx_render_quadrect, nullptr, -1, false, false, C::never},
    {108, 109, fx_render_split, nullptr, -1, false, false, C::never},  // HSPLIT, VSPLIT
    {110, 110, fx_render_upndown, nullptr, -1, false, false, C::never},
    {111, 112, fx_render_card, nullptr, -1, true, true, C::always},
    {113, 113, nullptr, nullptr, -1, false, false, C::never},  // no effect
    {114, 114, fx_render_sun, fx_free_sun, -1, true, false, C::direct_only},
    {115, 115, fx_render_crossfade, fx_free_crossfade, -1, true, false, C::always},
    {116, 117, fx_render_fade, fx_free_fade, -1, true, false, C::direct_only},  // FADE, BLEND
    {118, 119, fx_render_zoominout, nullptr, -1, true, true, C::always},
    {120, 123, fx_render_crush, nullptr, -1, true, true, C::always},
    {124, 127, fx_render_flipcoin, nullptr, -1, true, true, C::always},
    {128, 131, fx_render_turndown, nullptr, -1, true, true, C::always},
    {132, 132, fx_render_pixelzoom, fx_free_pixelzoom, -1, true, false, C::direct_only},
    {133, 133, fx_render_pixelzoom, fx_free_pixelzoom, -1, true, true, C::always},
    {134, 137, fx_render_water, fx_free_water, -1, true, false, C::direct_only},  // WATER1..WATER4
    {138, 138, fx_render_strudel, fx_free_strudel, -1, true, false, C::direct_only},
    {139, 139, fx_render_dissolve, fx_free_dissolve, -1, true, false, C::direct_only},
    {140, 140, nullptr, nullptr, -1, false, false, C::never},  // RANDOMEFFECT
};

constexpr std::array<qvFxEffect, FX_EFFECT_COUNT> build_table() {
  std::array<qvFxEffect, FX_EFFECT_COUNT> rows{};
  for (const Span &s : kSpans)
    for (int id = s.first; id <= s.last; ++id)
      rows[id] =
          qvFxEffect{s.renderer,    s.free_private, static_cast<int16_t>(s.twin < 0 ? -1 : s.twin + (id - s.first)),
                     s.jump,        s.old_picture,  s.captured,
                     s.layer_notice};
  return rows;
}

constexpr std::array<qvFxEffect, FX_EFFECT_COUNT> kEffects = build_table();

static_assert(kEffects[140].renderer == nullptr && kEffects[113].renderer == nullptr);
static_assert(kEffects[46].twin == 96 && kEffects[96].twin == 46 && kEffects[25].twin == 24);

constexpr bool in(int32_t id, int32_t first, int32_t last) { return id >= first && id <= last; }

qvFxRenderer test_renderers[FX_EFFECT_COUNT];
qvFxLayerNotice test_notices[FX_EFFECT_COUNT];

}  // namespace

const qvFxEffect *fx_effect(int32_t id) { return in(id, 0, FX_EFFECT_COUNT - 1) ? &kEffects[id] : nullptr; }

qvFxRenderer fx_effect_renderer(int32_t id) {
  const qvFxEffect *row = fx_effect(id);
  if (row == nullptr) return nullptr;
  return test_renderers[id] != nullptr ? test_renderers[id] : row->renderer;
}

qvFxLayerNotice fx_effect_layer_notice(int32_t id) {
  const qvFxEffect *row = fx_effect(id);
  if (row == nullptr) return nullptr;
  return test_notices[id] != nullptr ? test_notices[id] : row->layer_notice;
}

int32_t fx_twin_effect(int32_t id) {
  const qvFxEffect *row = fx_effect(id);
  return row != nullptr && row->twin >= 0 ? row->twin : id;
}

bool fx_is_old_picture_effect(int32_t id) {
  const qvFxEffect *row = fx_effect(id);
  return row != nullptr && row->old_picture;
}

bool fx_draws_any_frame(int32_t id) {
  const qvFxEffect *row = fx_effect(id);
  return row != nullptr && row->jump;
}

bool fx_is_fading_effect(int32_t id) { return in(id, 115, 117) || in(id, 134, 138); }

bool fx_is_scroll_effect(int32_t id) { return in(id, 47, 54); }

bool fx_reverse_forces_layer_mode(int32_t id) {
  return in(id, 55, 73) || in(id, 84, 87) || id == 99 || id == 100 || id == 116 || id == 117 || id == 132 || id == 133;
}

bool fx_keeps_transparency(int32_t id) { return in(id, 47, 54) || fx_reverse_forces_layer_mode(id); }

bool fx_old_picture_keeps_layer(int32_t id, bool layer_mode) {
  return id == 97 || id == 98 || id == 114 || id == 116 || id == 117 || in(id, 134, 139) || (id == 115 && !layer_mode);
}

bool fx_mixes_old_picture_pens(int32_t id) { return id == 97 || id == 98 || in(id, 114, 116) || in(id, 134, 139); }

bool fx_captures_old_picture(int32_t id, bool layer_mode) {
  const qvFxEffect *row = fx_effect(id);
  if (row == nullptr) return false;
  switch (row->captured) {
    case C::always:
      return true;
    case C::layer_mode_only:
      return layer_mode;
    case C::direct_only:
      return !layer_mode;
    case C::never:
      break;
  }
  return false;
}

int32_t fx_random_effect(int32_t exclude_old_picture) {
  for (;;) {
    const int32_t id = static_cast<int32_t>(drand48() * static_cast<double>(FX_EFFECT_COUNT));
    if (exclude_old_picture != 0 && fx_is_old_picture_effect(id)) continue;
    if (id == FX_UNUSED_ID || id == FX_RANDOMEFFECT) continue;
    return id;
  }
}

void fx_set_test_renderer(int32_t id, qvFxRenderer renderer) {
  if (in(id, 0, FX_EFFECT_COUNT - 1)) test_renderers[id] = renderer;
}

void fx_set_test_layer_notice(int32_t id, qvFxLayerNotice notice) {
  if (in(id, 0, FX_EFFECT_COUNT - 1)) test_notices[id] = notice;
}

void fx_reset_test_renderers(void) {
  for (qvFxRenderer &r : test_renderers) r = nullptr;
  for (qvFxLayerNotice &n : test_notices) n = nullptr;
}
