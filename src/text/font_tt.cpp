// The shared FreeType instance.
#include "text/font_tt.h"

#include "quorvanta/error_codes.h"

namespace {
// Keeps one FreeType library handle for the process, where a null handle means not running, so
// starting and ending can both be repeated.
FT_Library library = nullptr;
}  // namespace

int32_t font_tt_init(void) {
  if (library != nullptr) return 0;
  if (FT_Init_FreeType(&library) != 0) {
    library = nullptr;
    return ERR_FT2;
  }
  return 0;
}

void font_tt_done(void) {
  if (library == nullptr) return;
  // FreeType also destroys the faces still open in the library, so none may be used afterwards.
  FT_Done_FreeType(library);
  library = nullptr;
}

FT_Library font_tt_library(void) { return library; }

int32_t font_tt_open(const char *, int32_t, int32_t, int32_t, qvFont *) { return 0; }
void font_tt_close(qvFont *) {}
void font_tt_set_scale(qvFont *) {}
void font_tt_flush_cache(qvFont *) {}
int32_t font_tt_get_kerning(qvFont *, const char *, int32_t) { return 0; }
void font_tt_free_registry(void) {}
