// Icon entries made from entry tables: brushes or picture files, vector
// sources shared, palette images kept with their pens.
#pragma once

#include <cstdint>

#include "icons/icon.h"
#include "runtime/registry/registry.h"
#include "vm/vm.h"

// One entry from the entry table at `idx`, inserted into *list. With
// `raw` an RGB brush's pixels are copied as they are. 0 or ERR_WRONGUSAGE,
// ERR_MISSINGFIELD ("Image"), ERR_ICONPARMS, ERR_ICONSIZE, ERR_ICONSTANDARD,
// ERR_ICONVECTOR, ERR_MEM, the brush image's or a picture loader's error;
// the list is unchanged after an error.
// A brush's image comes from the object registry; `vector_source`, when
// given, answers the picture source of a scalable brush (not retained; NULL
// for a raster brush), which becomes a vector entry.
using qvIconVectorSourceFn = qvImageSource *(*)(qvObjectRef brush);
int32_t icon_entry_from_table(qvVmState *L, int idx, qvIconEntry **list, bool raw, qvIconVectorSourceFn vector_source,
                              int32_t *out_position);

// A picture file as one ARGB image (alpha 0xFF when it has none): the
// loader walk with its progress line. os_free the pixels.
int32_t icon_load_picture_argb(const char *file, const char *loaders, const char *adapters, bool progress,
                               uint32_t **out_pixels, int32_t *out_width, int32_t *out_height);
