/*
 * Forwards a palette request to the display services' fetch and returns its result unchanged.
 */
#include "display/pictures/palette_fetch.h"

#include "display/display_services.h"

int32_t disp_palette_fetch(qvObjectRef ref, uint32_t *colors, int32_t check_pen, bool keep_own_pen,
                           qvPaletteFetch *out) {
  return disp_services()->fetch_palette(ref, colors, check_pen, keep_own_pen, out);
}
