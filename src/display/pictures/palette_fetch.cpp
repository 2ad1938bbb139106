#include "display/pictures/palette_fetch.h"

#include <cstring>

#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"

namespace {

int32_t no_palettes(qvObjectRef ref, uint32_t *colors, int32_t, bool, qvPaletteFetch *) {
  std::memset(colors, 0, 256 * sizeof(uint32_t));
  if (ref.handle != nullptr) return ERR_FINDARRAY;
  rt_set_error_arg(ref.id);
  return ERR_FINDPALETTE;
}

qvPaletteFetchFn fetch_fn = no_palettes;

}  // namespace

void disp_set_palette_fetch(qvPaletteFetchFn fetch) { fetch_fn = fetch != nullptr ? fetch : no_palettes; }

int32_t disp_palette_fetch(qvObjectRef ref, uint32_t *colors, int32_t check_pen, bool keep_own_pen,
                           qvPaletteFetch *out) {
  return fetch_fn(ref, colors, check_pen, keep_own_pen, out);
}
