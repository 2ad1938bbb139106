// Vector engines: the eight operations every engine offers (the built-in
// engine, or a plugin with the vector capability), the current engine, the
// engine font handles that vector text needs, and the calls the commands
// make into an engine.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "quorvanta/plugin.h"
#include "text/fonts/text_fonts.h"
#include "vector/vector_path.h"

// The built-in engine's record (its entry-point words filled).
qvPluginBase *vec_builtin_engine();
bool vec_is_builtin_engine(const qvPluginBase *engine);
// "default" (any case) or the name of a loaded vector plugin, with or
// without ".qvp" (any case); NULL when none matches.
qvPluginBase *vec_find_engine(const char *name);

qvPluginBase *vec_current_engine();
void vec_set_current_engine(qvPluginBase *engine);
// Fills the built-in record and makes it current (library start).
void vec_init_engines();

// The engine state of a drawing state; anti-alias as given.
qvVectorState vec_make_state(const qvPathStyle &style, int antialias);

// GetPathExtents through an engine: the outputs keep their values when the
// engine writes nothing. `transform` NULL is the identity.
void vec_engine_extents(qvPluginBase *engine, const uint8_t *stream, const qvPathStyle &style, int antialias, double dx,
                        double dy, int fill_only, int32_t line_width, const double *transform, double *x1, double *y1,
                        double *x2, double *y2);
void vec_engine_translate(qvPluginBase *engine, uint8_t *stream, double dx, double dy);
void vec_engine_current_point(qvPluginBase *engine, const uint8_t *stream, const qvPathStyle &style, double *x,
                              double *y);
// DrawPath: non-zero on success.
int32_t vec_engine_draw(qvPluginBase *engine, qvVectorDrawRequest *request);

// ---------------------------------------------------------------- font handles

// The engine's handle of a font whose handle list is `list`, made with
// CreateVectorFont(face) on first use: 0 and the node, ERR_MEM, or ERR_VFONT.
int32_t vec_font_handle(qvVectorFontNode **list, FT_Face face, qvPluginBase *engine, qvVectorFontNode **out);
// FreeVectorFont of the node's handle (not for a foreign engine); the node
// stays, its key released.
void vec_free_font_handle(qvVectorFontNode *node);

// The process-wide key table behind Text items: a new key for a handle of
// an engine (0 when out of keys), the handle of a key, and its release.
uint32_t vec_font_key_add(const void *engine, void *handle);
void *vec_font_key_handle(const void *engine, uint32_t key);
void vec_font_key_remove(uint32_t key);
