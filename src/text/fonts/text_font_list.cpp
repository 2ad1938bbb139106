// The share list of open fonts and the font objects.
#include "text/fonts/text_font_list.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "quorvanta/error_codes.h"
#include "runtime/vfs/vfs_names.h"
#include "text/fonts/font_tt.h"
#include "text/layout/text_state.h"

namespace {

// One shared font; the key is {name, size, engine, cache, usepoints}.
struct SharedFont {
  SharedFont *next;
  std::string name;
  // charmap and linked are left out of the key, so a request that differs only in those gets the
  // font already open.
  int32_t size, engine, cache, usepoints;
  qvFont *font;
};

// Frees the object record only; its font belongs to the shared list and may serve other objects.
int32_t free_font_object(qvVmState *, qvFontObject *object) {
  std::free(object);
  return 0;
}

struct FontLists {
  SharedFont *shared = nullptr;
  qvObjectListOf<qvFontObject, free_font_object> objects;
};
FontLists lists;

qvFont *find_shared(const std::string &name, int32_t size, int32_t engine, int32_t cache, int32_t usepoints) {
  for (SharedFont *e = lists.shared; e != nullptr; e = e->next)
    if (e->size == size && e->engine == engine && e->cache == cache && e->usepoints == usepoints &&
        rt_stricmp(e->name.c_str(), name.c_str()) == 0)
      return e->font;
  return nullptr;
}

// The ":::default_*" names and the ".font" ending; 0 or an error code.
int32_t map_name(const char *name, int32_t &engine, int32_t usepoints, std::string &out) {
  if (std::strcmp(name, ":::default_bitmap") == 0) {
    if (usepoints != 0) return ERR_WRONGUSAGE;
    out = "topaz";
    return 0;
  }
  static const struct {
    const char *alias, *face;
  } vera[] = {{":::default_truetype", "Bitstream Vera Sans"},
              {":::default_sans", "Bitstream Vera Sans"},
              {":::default_serif", "Bitstream Vera Serif"},
              {":::default_mono", "Bitstream Vera Sans Mono"}};
  for (const auto &v : vera)
    if (std::strcmp(name, v.alias) == 0) {
      out = v.face;
      // engine is the caller's variable, so text_open_font searches and opens under the built-in
      // engine whatever was asked for.
      engine = FONTENGINE_INBUILT;
      return 0;
    }
  out = name;
  if (out.starts_with(":::chunk")) return 0;
  // Only names that vfs_display_name leaves unchanged are accepted here; the built-in engine skips
  // this test.
  if (engine != FONTENGINE_INBUILT && std::strcmp(vfs_display_name(name), name) != 0) return ERR_FONTPATH2;
  // The whole name is kept: cutting it to a fixed buffer could open another font.
  if (out.size() >= 5 && strncasecmp(out.c_str() + out.size() - 5, ".font", 5) == 0) out.resize(out.size() - 5);
  return 0;
}

}  // namespace

int32_t text_open_font(const char *name, int32_t size, int32_t engine, int32_t cache, int32_t usepoints,
                       int32_t charmap, int32_t linked, qvFont **out) {
  *out = nullptr;
  std::string mapped;
  int32_t code = map_name(name, engine, usepoints, mapped);
  if (code != 0) return code;
  qvFont *font = nullptr;
  // The second pass exists for the built-in engine: when it cannot open the face, engine becomes
  // native and the share list is searched again, since the font may be open under that key
  // already. Other engines fail after one pass.
  for (int attempt = 0; attempt < 2; attempt++) {
    font = find_shared(mapped, size, engine, cache, usepoints);
    if (font != nullptr) {
      // An earlier user may have left a scale on the shared font; the reset reaches everyone who
      // holds the same font.
      font_set_scale(font, 1.0, 1.0);
      *out = font;
      return 0;
    }
    code = font_open(mapped.c_str(), size, engine, cache, usepoints, charmap, linked, &font);
    if (code == 0 || engine != FONTENGINE_INBUILT) break;
    engine = FONTENGINE_NATIVE;
  }
  if (code != 0) return code;
  std::snprintf(font->open_name, sizeof font->open_name, "%s", mapped.c_str());
  // engine is the one that succeeded. After a fallback, a repeated request misses on the built-in
  // key and, if that engine fails again, finds this entry in the second pass.
  auto *entry = new (std::nothrow) SharedFont{nullptr, mapped, size, engine, cache, usepoints, font};
  if (entry == nullptr) {
    font_close(font);
    return ERR_MEM;
  }
  SharedFont **tail = &lists.shared;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = entry;
  *out = font;
  return 0;
}

// Font objects keep plain, uncounted pointers to these fonts, so none of them may be used for text
// once this has run.
void text_close_shared_fonts(void) {
  while (lists.shared != nullptr) {
    SharedFont *e = lists.shared;
    lists.shared = e->next;
    font_close(e->font);
    delete e;
  }
}

int32_t text_shared_font_count(void) {
  int32_t n = 0;
  for (SharedFont *e = lists.shared; e != nullptr; e = e->next) n++;
  return n;
}

qvFontObject **text_font_objects_head(void) { return lists.objects.head(); }

int32_t text_add_font_object(qvVmState *L, int32_t id, bool automatic, qvFont *font, qvFontObject **out) {
  if (!automatic) lists.objects.replace_id(L, id);
  auto *object = static_cast<qvFontObject *>(std::calloc(1, sizeof(qvFontObject)));
  if (object == nullptr) return ERR_MEM;
  rt_list_init(&object->header, TEXT_OBJ_FONT, id, automatic);
  object->font = font;
  lists.objects.append(object);
  if (out != nullptr) *out = object;
  return 0;
}

int32_t text_get_font(qvObjectRef ref, qvFontObject **out) {
  *out = nullptr;
  return lists.objects.get(ref, ERR_FINDFONT2, out);
}

int32_t text_close_font_by_ref(qvVmState *L, qvObjectRef ref) {
  qvFontObject *object;
  int32_t code = text_get_font(ref, &object);
  if (code != 0) return code;
  // The shared font stays open for the next text_open_font with the same key.
  return lists.objects.free(L, object);
}

void text_free_font_objects(qvVmState *L) { lists.objects.free_all(L); }

void text_flush_all_glyph_caches(void) {
  for (SharedFont *e = lists.shared; e != nullptr; e = e->next) font_flush_glyph_cache(e->font);
}

namespace {

void describe_vector_font(qvFont *font, qvVectorFontSource *out) {
  out->kind = font->kind;
  out->face = font_tt_face(font);
  out->size = font->size;
  // The address of the font's own list head, so handles added through it stay with the font.
  out->handles = &font->vector_fonts;
}

int32_t current_vector_font(qvVectorFontSource *out) {
  *out = {};
  qvFont *font = text_current_font();
  if (font == nullptr || font->kind != FONT_KIND_TRUETYPE) return ERR_VFONTTYPE;
  describe_vector_font(font, out);
  return 0;
}

// The address returned is that of the whole list's head, not of the matching node; NULL when no
// open font has the key.
qvVectorFontNode **font_by_key(uint32_t key) {
  for (SharedFont *e = lists.shared; e != nullptr; e = e->next)
    for (qvVectorFontNode *n = e->font->vector_fonts; n != nullptr; n = n->next)
      if (n->key == key) return &e->font->vector_fonts;
  return nullptr;
}

// Key 0 never matches, and unlike in font_by_key a hit also has to be on a TrueType font.
int32_t vector_font_by_key(uint32_t key, qvVectorFontSource *out) {
  *out = {};
  for (SharedFont *e = lists.shared; e != nullptr; e = e->next)
    for (qvVectorFontNode *n = e->font->vector_fonts; n != nullptr; n = n->next)
      if (key != 0 && n->key == key && e->font->kind == FONT_KIND_TRUETYPE) {
        describe_vector_font(e->font, out);
        return 0;
      }
  return ERR_VFONT;
}

// Reaches the handles through the shared fonts, so it must run before text_close_shared_fonts
// empties that list.
void free_vector_fonts(void (*free_handle)(qvVectorFontNode *node)) {
  for (SharedFont *e = lists.shared; e != nullptr; e = e->next) {
    while (e->font->vector_fonts != nullptr) {
      qvVectorFontNode *n = e->font->vector_fonts;
      // Unlinked before the callback, so the list never holds a node being freed. free_handle must
      // leave the node itself alone, as it is freed right after.
      e->font->vector_fonts = n->next;
      free_handle(n);
      std::free(n);
    }
  }
}

// Filled by position: the order has to match the members of qvTextFontList.
const qvTextFontList vector_font_list = {current_vector_font, font_by_key, free_vector_fonts, vector_font_by_key};

}  // namespace

const qvTextFontList *text_vector_font_list(void) { return &vector_font_list; }
