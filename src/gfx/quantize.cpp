/*
 * Refuses each quantising job with an error and touches nothing.
 */
#include "gfx/quantize.h"

#include "quorvanta/error_codes.h"

int gfx_quantize_to_palette(const qvQuantizeJob &) { return ERR_WRONGUSAGE; }
