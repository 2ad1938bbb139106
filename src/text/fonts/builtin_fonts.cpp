// The embedded TrueType files. The assembler includes each file's bytes in
// read-only data between a start and an end label, so the program carries one
// copy and the sizes come from the files themselves.
#include "text/fonts/builtin_fonts.h"

#ifndef QV_VERA_DIR
#error "QV_VERA_DIR must name the directory of the Bitstream Vera files"
#endif

// clang-format off
#define QV_EMBED_FONT(sym, file)                                               \
  ".globl " #sym "\n.hidden " #sym "\n"                                       \
  ".globl " #sym "_end\n.hidden " #sym "_end\n"                               \
  ".balign 16\n" #sym ":\n"                                                   \
  ".incbin \"" QV_VERA_DIR "/" file "\"\n" #sym "_end:\n"

asm(".pushsection .rodata.qv_builtin_fonts,\"a\"\n"
    QV_EMBED_FONT(qv_font_vera_sans, "Vera.ttf")
    QV_EMBED_FONT(qv_font_vera_mono, "VeraMono.ttf")
    QV_EMBED_FONT(qv_font_vera_serif, "VeraSe.ttf")
    ".popsection\n");
// clang-format on

extern "C" {
extern const unsigned char qv_font_vera_sans[], qv_font_vera_sans_end[];
extern const unsigned char qv_font_vera_mono[], qv_font_vera_mono_end[];
extern const unsigned char qv_font_vera_serif[], qv_font_vera_serif_end[];
}

namespace {
const qvBuiltinFont kFonts[TEXT_BUILTIN_FONT_COUNT] = {
    {"Bitstream Vera Sans", qv_font_vera_sans, size_t(qv_font_vera_sans_end - qv_font_vera_sans)},
    {"Bitstream Vera Sans Mono", qv_font_vera_mono, size_t(qv_font_vera_mono_end - qv_font_vera_mono)},
    {"Bitstream Vera Serif", qv_font_vera_serif, size_t(qv_font_vera_serif_end - qv_font_vera_serif)},
};
}  // namespace

const qvBuiltinFont *text_builtin_font(int index) {
  if (index < 0 || index >= TEXT_BUILTIN_FONT_COUNT) return nullptr;
  return &kFonts[index];
}
