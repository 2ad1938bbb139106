// Engine selection, the calls into engines and the font handle keys.
#include "vector/vector_engine.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "vector/vector_builtin.h"

namespace {

// Static storage, so its address stays the same when vec_init_engines refills it;
// vec_is_builtin_engine and the key table's owner check compare engines by address.
qvPluginBase builtin{};
// Borrowed, never freed here. It points at the built-in record from the start, but that record's
// entry words are zero until vec_init_engines has run.
qvPluginBase *current = &builtin;

// In the order {sx, rx, ry, sy}: scale 1 on both axes and no turning.
const double kIdentity[4] = {1, 0, 0, 1};

// A foreign-interface engine is reached through the host's bridge, which
// does nothing: such an engine yields no outline, handle or point.
bool callable(const qvPluginBase *engine) { return engine != nullptr && !plugin_is_foreign(engine); }

// Turns a record word into a function pointer with no check of its own: Fn must match the entry's
// real signature, and callers test callable() first.
template <class Fn>
Fn slot(const qvPluginBase *engine, int word) {
  return reinterpret_cast<Fn>(engine->w[word]);
}

// The length test comes first so that name + n - 4 can't point before the start of a short name.
bool ends_with_qvp(const char *name, size_t n) { return n >= 4 && strcasecmp(name + n - 4, ".qvp") == 0; }

// The owner is kept beside the handle so that a key resolves only for the engine that made it.
struct KeyEntry {
  const void *engine;
  void *handle;
};
std::unordered_map<uint32_t, KeyEntry> font_keys;
uint32_t next_key = 1;

}  // namespace

qvPluginBase *vec_builtin_engine() { return &builtin; }

bool vec_is_builtin_engine(const qvPluginBase *engine) { return engine == &builtin; }

qvPluginBase *vec_find_engine(const char *name) {
  if (strcasecmp(name, "default") == 0) return &builtin;
  // A name that does not fit the buffer with its ending matches nothing.
  char buffer[256];
  const size_t n = strlen(name);
  const bool has_ending = ends_with_qvp(name, n);
  // Room for the terminator is included: a name with its ending may have 255 characters, one
  // without it 251 (251 + 4 = 255, below 256).
  if (n + (has_ending ? 0 : 4) >= sizeof buffer) return nullptr;
  std::memcpy(buffer, name, n);
  // The copied sizes include the terminator: "abc" gets 5 bytes at offset 3 and becomes "abc.qvp".
  std::memcpy(buffer + n, has_ending ? "" : ".qvp", has_ending ? 1 : 5);
  if (has_ending) buffer[n] = '\0';
  for (qvPluginNode *node = plugin_first_node(); node != nullptr; node = node->next) {
    if (node->plugin == nullptr) continue;
    qvPluginBase *record = plugin_get_info(node->plugin);
    if (record == nullptr || strcasecmp(node->name, buffer) != 0) continue;
    // A plugin of the right name but without the vector capability does not end the search; a
    // later node may still match.
    if ((record->w[QVPW_CAPABILITIES] & PLUGINCAPS_VECTOR) != 0) return record;
  }
  return nullptr;
}

qvPluginBase *vec_current_engine() { return current; }

// NULL is stored as it is; the calls below then do nothing and a draw reports failure.
void vec_set_current_engine(qvPluginBase *engine) { current = engine; }

// Must run before the built-in engine is first called, since its entry words are filled only here.
// It also drops an earlier engine selection.
void vec_init_engines() {
  builtin = {};
  builtin.w[QVPW_ABI] = 0;
  builtin.w[QVPW_CAPABILITIES] = PLUGINCAPS_VECTOR;
  builtin.w[QVPW_GetPathExtents] = reinterpret_cast<uintptr_t>(&vec_bi_get_extents);
  builtin.w[QVPW_DrawPath] = reinterpret_cast<uintptr_t>(&vec_bi_draw);
  builtin.w[QVPW_TranslatePath] = reinterpret_cast<uintptr_t>(&vec_bi_translate);
  builtin.w[QVPW_GetCurrentPoint] = reinterpret_cast<uintptr_t>(&vec_bi_current_point);
  builtin.w[QVPW_CreateVectorFont] = reinterpret_cast<uintptr_t>(&vec_bi_create_font);
  builtin.w[QVPW_FreeVectorFont] = reinterpret_cast<uintptr_t>(&vec_bi_free_font);
  builtin.w[QVPW_OpenFont] = reinterpret_cast<uintptr_t>(&vec_bi_open_font);
  builtin.w[QVPW_CloseFont] = reinterpret_cast<uintptr_t>(&vec_bi_close_font);
  current = &builtin;
  builtin.w[QVPW_EXTENSIONS + 5] = QV_VECTOR_OFFSET_IN_B;
}

// Passes vec_font_key_handle along, which lets an engine turn the keys stored in text items back
// into its own handles.
qvVectorState vec_make_state(const qvPathStyle &style, int antialias) {
  return {style.join,   style.cap,       style.fillrule,   antialias,          style.dashoffset,
          style.dashes, style.dashcount, style.miterlimit, vec_font_key_handle};
}

void vec_engine_extents(qvPluginBase *engine, const uint8_t *stream, const qvPathStyle &style, int antialias, double dx,
                        double dy, int fill_only, int32_t line_width, const double *transform, double *x1, double *y1,
                        double *x2, double *y2) {
  const qvVectorState state = vec_make_state(style, antialias);
  // The request starts with the caller's four values and is copied back afterwards, so an engine
  // that isn't callable or writes nothing leaves them unchanged.
  qvVectorExtents request{
      stream, &state, fill_only, line_width, dx, dy, *x1, *y1, *x2, *y2, transform != nullptr ? transform : kIdentity};
  if (callable(engine)) slot<qvGetPathExtentsFn>(engine, QVPW_GetPathExtents)(&request);
  *x1 = request.x1;
  *y1 = request.y1;
  *x2 = request.x2;
  *y2 = request.y2;
}

void vec_engine_translate(qvPluginBase *engine, uint8_t *stream, double dx, double dy) {
  qvVectorTranslate request{stream, 0, dx, dy};
  if (callable(engine)) slot<qvTranslatePathFn>(engine, QVPW_TranslatePath)(&request);
}

void vec_engine_current_point(qvPluginBase *engine, const uint8_t *stream, const qvPathStyle &style, double *x,
                              double *y) {
  const qvVectorState state = vec_make_state(style, 0);
  if (callable(engine)) slot<qvGetCurrentPointFn>(engine, QVPW_GetCurrentPoint)(stream, &state, x, y);
}

int32_t vec_engine_draw(qvPluginBase *engine, qvVectorDrawRequest *request) {
  // 0 is the failure result, so a foreign or NULL engine counts as a failed draw.
  if (!callable(engine)) return 0;
  return slot<qvDrawPathFn>(engine, QVPW_DrawPath)(request);
}

// ---------------------------------------------------------------- font handles

int32_t vec_font_handle(qvVectorFontNode **list, FT_Face face, qvPluginBase *engine, qvVectorFontNode **out) {
  *out = nullptr;
  // Ends up at the link that holds the list's final NULL, where a new node is attached without a
  // special case for an empty list.
  qvVectorFontNode **tail = list;
  for (qvVectorFontNode *node = *list; node != nullptr; node = node->next) {
    if (node->engine == engine) {
      *out = node;
      return 0;
    }
    tail = &node->next;
  }
  // Zeroed memory matters: handle stays NULL for an engine that isn't callable, which leads to
  // ERR_VFONT below, and next already ends the list.
  auto *node = static_cast<qvVectorFontNode *>(std::calloc(1, sizeof(qvVectorFontNode)));
  if (node == nullptr) return ERR_MEM;
  node->engine = engine;
  if (callable(engine)) node->handle = slot<qvCreateVectorFontFn>(engine, QVPW_CreateVectorFont)(face);
  if (node->handle != nullptr) node->key = vec_font_key_add(engine, node->handle);
  // The node is linked only after this test, so a failure leaves the list as it was. A handle made
  // without getting a key goes back to the engine before the node is freed.
  if (node->handle == nullptr || node->key == 0) {
    if (node->handle != nullptr) slot<qvFreeVectorFontFn>(engine, QVPW_FreeVectorFont)(node->handle);
    std::free(node);
    return ERR_VFONT;
  }
  *tail = node;
  *out = node;
  return 0;
}

// The node is neither unlinked nor freed, which stays with the list's owner. Clearing both fields
// makes a second call harmless: no handle is left to free, and key 0 is never in the table.
void vec_free_font_handle(qvVectorFontNode *node) {
  const auto *engine = static_cast<const qvPluginBase *>(node->engine);
  if (node->handle != nullptr && callable(engine)) slot<qvFreeVectorFontFn>(engine, QVPW_FreeVectorFont)(node->handle);
  vec_font_key_remove(node->key);
  node->handle = nullptr;
  node->key = 0;
}

uint32_t vec_font_key_add(const void *engine, void *handle) {
  // Keys are never 0 and are not reused while in use.
  for (uint32_t tries = 0; tries < 1000; tries++) {
    const uint32_t key = next_key++;
    // Skips 0 on wrap-around: after 0xFFFFFFFF is taken the counter continues at 1. If 1 is still
    // in use, emplace refuses it and the next try takes 2; after 1000 refusals the result is 0.
    if (next_key == 0) next_key = 1;
    if (key != 0 && font_keys.emplace(key, KeyEntry{engine, handle}).second) return key;
  }
  return 0;
}

void *vec_font_key_handle(const void *engine, uint32_t key) {
  auto it = font_keys.find(key);
  // A key of another engine gives NULL like an unknown one, as a handle means something only to
  // the engine that created it.
  if (it == font_keys.end() || it->second.engine != engine) return nullptr;
  return it->second.handle;
}

void vec_font_key_remove(uint32_t key) { font_keys.erase(key); }
