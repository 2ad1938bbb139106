// Palette records, their list and lookup, and the palette services.
#include "palette/palette.h"

#include <cstdlib>
#include <cstring>

#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "gfx/store/bitmap.h"
#include "platform/os/os_thread.h"
#include "plugins/image_source.h"
#include "quorvanta/error_codes.h"

namespace {

// Keeps palette records in one shared list and answers colour questions about them. pal_create
// completes a record before appending it; pal_get finds it by reference, and the freeing calls go
// through the list, which uses free_palette to drop the contents and then the record. pal_fetch
// copies colours out of a record or a standard palette but hands back the record's own cycle
// pointer, so that result must not outlive the palette.
int32_t free_palette(qvVmState *, qvPalette *palette) {
  pal_free_contents(palette);
  os_free(palette);
  return 0;
}

qvObjectListOf<qvPalette, free_palette> g_palettes;

}  // namespace

qvPalette **pal_list(void) { return g_palettes.head(); }

int32_t pal_get(qvObjectRef ref, qvPalette **out) { return g_palettes.get(ref, ERR_FINDPALETTE, out); }

int32_t pal_create(qvObjectRef *ref, bool automatic, const qvPaletteInit &init, qvPalette **out) {
  if (out != nullptr) *out = nullptr;
  auto *palette = static_cast<qvPalette *>(os_alloc(sizeof(qvPalette), 1));
  if (palette == nullptr) return ERR_MEM;
  // Drops the top byte, so 0xFF102030 is stored as 0x102030.
  for (int32_t i = 0; i < PALETTE_COLOURS; ++i) palette->colors[i] = init.colors[i] & 0xFFFFFF;
  if (init.cycles != nullptr && init.cyclecount > 0) {
    const size_t bytes = sizeof(qvPaletteCycle) * static_cast<size_t>(init.cyclecount);
    palette->cycles = static_cast<qvPaletteCycle *>(std::malloc(bytes));
    if (palette->cycles == nullptr) {
      os_free(palette);
      return ERR_MEM;
    }
    std::memcpy(palette->cycles, init.cycles, bytes);
    palette->cyclecount = init.cyclecount;
  }
  // The bitmap is built over the record's own colour array, so the record must stay at its address
  // for as long as the bitmap is in use.
  palette->bitmap = bmp_alloc_rgb(PALETTE_COLOURS, 1, BMP_ALLOC_EXTERNAL, palette->colors);
  if (palette->bitmap == nullptr) {
    std::free(palette->cycles);
    os_free(palette);
    return ERR_MEM;
  }
  palette->depth = init.depth;
  palette->transparentpen = init.transparentpen;
  palette->source = init.source;
  // Retained only after the last step that can fail, so the error returns above have no reference
  // to give back.
  if (palette->source != nullptr) plugin_image_retain(palette->source);
  palette->header.type = PALETTE_TYPE;
  palette->header.id = automatic ? 0 : ref->id;
  if (automatic) {
    // An automatic palette is known by its address with id 0, and the caller's ref is rewritten to
    // match; otherwise the caller's id is the key.
    palette->header.handle = palette;
    ref->id = 0;
    ref->handle = palette;
  }
  g_palettes.append(palette);
  if (out != nullptr) *out = palette;
  return 0;
}

// Releases what the record owns but not the record itself, which free_palette frees afterwards.
// Pointers and count are cleared so the emptied record refers to nothing already released.
void pal_free_contents(qvPalette *palette) {
  bmp_free_rgb(palette->bitmap);
  palette->bitmap = nullptr;
  std::free(palette->cycles);
  palette->cycles = nullptr;
  palette->cyclecount = 0;
  if (palette->source != nullptr) plugin_image_release(palette->source);
  palette->source = nullptr;
}

int32_t pal_free_by_ref(qvVmState *L, qvObjectRef ref) {
  qvPalette *palette;
  if (int32_t error = pal_get(ref, &palette)) return error;
  return g_palettes.free(L, palette);
}

void pal_free_id(qvVmState *L, int32_t id) { g_palettes.replace_id(L, id); }

void palette_free_all(qvVmState *L) { g_palettes.free_all(L); }

int32_t pal_fetch(qvObjectRef ref, uint32_t *colors, int32_t check_pen, bool keep_own_pen, qvPaletteFetch *out) {
  std::memset(colors, 0, sizeof(uint32_t) * PALETTE_COLOURS);
  if (ref.handle != nullptr || ref.id > 0) {
    qvPalette *palette;
    if (int32_t error = pal_get(ref, &palette)) return error;
    // Copies 4 << depth bytes: depth 4 gives 64 bytes, or 16 colours, and the rest stay zero.
    // Depth must not exceed 8, since the record's array ends at 256 entries.
    std::memcpy(colors, palette->colors, sizeof(uint32_t) << palette->depth);
    out->depth = palette->depth;
    // With keep_own_pen the caller must have set out->transparentpen beforehand, since the range
    // check below reads it either way.
    if (!keep_own_pen) out->transparentpen = palette->transparentpen;
    out->cycles = palette->cycles;
    out->cyclecount = palette->cyclecount;
  } else {
    if (int32_t error = pal_standard_colors(ref.id, colors, &out->depth)) return error;
    if (!keep_own_pen) out->transparentpen = -1;
    out->cycles = nullptr;
    out->cyclecount = 0;
  }
  const int64_t n = int64_t{1} << out->depth;
  if (check_pen >= n) return ERR_PENRANGE;
  if (out->transparentpen != -1 && (out->transparentpen < 0 || out->transparentpen >= n)) return ERR_PENRANGE;
  return 0;
}

int32_t pal_read_cycle_table(qvVmState *L, int idx, int32_t limit, qvPaletteCycle **out, int32_t *out_count) {
  *out = nullptr;
  *out_count = 0;
  // A relative index would point elsewhere once values are pushed, so it is made absolute: with 5
  // values on the stack, -1 becomes 5.
  if (idx < 0) idx = vm_get_top(L) + idx + 1;
  int32_t count = 0;
  while (true) {
    vm_raw_get_index(L, idx, count);
    const bool end = vm_type_of(L, -1) == VM_TNIL;
    vm_pop(L, 1);
    if (end) break;
    ++count;
  }
  if (count == 0) return 0;
  auto *table = static_cast<qvPaletteCycle *>(std::calloc(static_cast<size_t>(count), sizeof(qvPaletteCycle)));
  if (table == nullptr) return ERR_MEM;
  for (int32_t i = 0; i < count; ++i) {
    vm_raw_get_index(L, idx, i);
    if (vm_type_of(L, -1) != VM_TTABLE) {
      vm_pop(L, 1);
      std::free(table);
      return ERR_TABLEORNIL;
    }
    const int entry = vm_get_top(L);
    int32_t active = 1, reverse = 0, rate = 0, low = 0, high = 0;
    rt_get_option_int(L, entry, "active", &active);
    rt_get_option_int(L, entry, "reverse", &reverse);
    rt_get_option_int(L, entry, "rate", &rate);
    rt_get_option_int(L, entry, "low", &low);
    rt_get_option_int(L, entry, "high", &high);
    vm_pop(L, 1);
    if (low < 0 || low >= limit || high < 0 || high >= limit) {
      std::free(table);
      return ERR_PENRANGE;
    }
    table[i].rate = static_cast<uint16_t>(rate);
    table[i].flags = static_cast<uint16_t>((active != 0 ? 1 : 0) | (reverse != 0 ? 2 : 0));
    table[i].low = static_cast<uint8_t>(low);
    table[i].high = static_cast<uint8_t>(high);
  }
  *out = table;
  *out_count = count;
  return 0;
}

// Counts up from 1 and stops at 9: 2 colours give 1, 17 give 5, and more than 256 give 9, one past
// the deepest palette.
int32_t pal_depth_for_colors(int64_t n) {
  int32_t depth = 1;
  while (depth < 9 && (int64_t{1} << depth) < n) ++depth;
  return depth;
}

const uint32_t *pal_target_palette(int32_t use_given, const uint32_t *colors) {
  if (use_given != 0) return colors;
  const qvDisplay *display = disp_globals().current;
  if (display == nullptr || display->bgpic == nullptr) return nullptr;
  return display->bgpic->palette;
}

// Pen mode allows it when no pen is transparent; remap mode needs two non-null tables whose 256
// entries all match, even those beyond the depth. Other modes allow it.
bool pal_pixels_copy_direct(int32_t mode, const uint32_t *a, const uint32_t *b, int32_t transparent_pen) {
  if (mode == PALETTEMODE_PEN_VALUE) return transparent_pen == -1;
  if (mode == PALETTEMODE_REMAP_VALUE)
    return a != nullptr && b != nullptr && std::memcmp(a, b, sizeof(uint32_t) * PALETTE_COLOURS) == 0;
  return true;
}

int32_t pal_nearest_pen(uint32_t colour, const uint32_t *colors, int32_t depth) {
  const int32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  const int32_t n = depth >= 1 && depth <= 8 ? 1 << depth : 0;
  // Starts above the largest possible distance, 3 * 255 * 255 = 195075, so the first entry
  // examined always replaces -1.
  int32_t best = -1, best_distance = 196000;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t dr = static_cast<int32_t>((colors[i] >> 16) & 0xFF) - r;
    const int32_t dg = static_cast<int32_t>((colors[i] >> 8) & 0xFF) - g;
    const int32_t db = static_cast<int32_t>(colors[i] & 0xFF) - b;
    const int32_t distance = dr * dr + dg * dg + db * db;
    if (distance == 0) return i;
    // The strict comparison keeps the lowest pen on a tie.
    if (distance < best_distance) best = i, best_distance = distance;
  }
  return best;
}

int32_t pal_owner_not_found(qvObjectRef ref, int32_t code) {
  if (ref.handle != nullptr) return ERR_FINDARRAY;
  rt_set_error_arg(ref.id);
  return code;
}
