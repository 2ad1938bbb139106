/* A vector engine plugin for the engine tests: it answers every extents
 * request with the box (1, 2, 3, 4) and builds nothing else. */
#include <stddef.h>
#include <stdint.h>

#include "quorvanta/plugin.h"

#define EXPORT __attribute__((visibility("default")))

/* Fills the host's table of words. The strings are literals, so the stored pointers stay valid
   after the return. */
EXPORT int InitPlugin(qvPluginBase *r, const qvHostRoot *root, const char *path) {
  (void)root;
  (void)path;
  r->w[QVPW_NAME] = (uintptr_t) "Test vector engine";
  r->w[QVPW_MODULENAME] = (uintptr_t) "tvec";
  r->w[QVPW_VERSION] = 1;
  r->w[QVPW_REVISION] = 0;
  r->w[QVPW_CAPABILITIES] = PLUGINCAPS_VECTOR;
  return 1;
}

EXPORT void ClosePlugin(void) {}

/* Four different values, so a host that mixes up two coordinates gets a visibly wrong box. */
EXPORT void GetPathExtents(qvVectorExtents *request) {
  request->x1 = 1;
  request->y1 = 2;
  request->x2 = 3;
  request->y2 = 4;
}

EXPORT int32_t DrawPath(qvVectorDrawRequest *request) {
  (void)request;
  return 0;
}

EXPORT void TranslatePath(qvVectorTranslate *request) { (void)request; }

/* Answers with a fixed point that shares no value with the extents box, whatever the stream holds. */
EXPORT void GetCurrentPoint(const uint8_t *stream, const qvVectorState *state, double *x, double *y) {
  (void)stream;
  (void)state;
  *x = 7;
  *y = 8;
}

/* The handle is the face pointer itself: nothing is allocated, so FreeVectorFont has nothing to
   release. */
EXPORT void *CreateVectorFont(void *face) { return face; }
EXPORT void FreeVectorFont(void *handle) { (void)handle; }
EXPORT void *OpenFont(const void *data, int32_t size) {
  (void)data;
  (void)size;
  return NULL;
}
EXPORT void CloseFont(void *face) { (void)face; }
