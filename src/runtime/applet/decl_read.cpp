// Reading the resource declarations of section 2: the common head, the
// payload of each kind, and the resource's name.
//
// Optional fields came with later compilers, each version reading a prefix of
// a kind's field list: a layout stops where the applet's compiler version had
// no more fields.
#include <cstring>

#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet_reader.h"
#include "runtime/applet/decl_records.h"
#include "runtime/text/text_util.h"

namespace {

// Turns the bytes of a declaration section into qvResourceDecl records appended to applet->decls.
// For each declaration the common head is read first, then the payload that its kind and the
// applet's layout version call for, and last the file name, which lies elsewhere in the applet and
// is fetched by a seek there and back. Errors collect in the reader's error field, which the loops
// test before going on. Payloads are attached to their record even when reading them fails, so
// that rt_free_decl can release a half-read declaration.
constexpr int64_t kDeclHeadSize = 1 + 8 * 4;

// Both minor bounds are inclusive and the major must match: (5, 0, 2) holds for 5.2 but not for
// 5.3 or 6.1.
bool version_is(const qvApplet *applet, int32_t major, int32_t minor_low, int32_t minor_high) {
  return applet->layout_major == major && applet->layout_minor >= minor_low && applet->layout_minor <= minor_high;
}

// The readers count on a zeroed record: the last next link, absent names and the fields that a
// layout skips are not set afterwards.
template <typename T>
T *new_record() {
  return static_cast<T *>(os_alloc(sizeof(T), 1));
}

// The version cut-offs of the brush, anim and background-picture layouts
// name whole releases: "5.0-5.2" takes in every minor from 0 to 2 of major
// 5, "major 5" every 5.x, and a minor past the last one named (5.3 and up)
// already has the later layout. A layout reads no field its version does
// not list, so an applet of any version ends each declaration exactly where
// its compiler stopped writing.
void read_load_options_brush(qvAppletReader *r, const qvApplet *applet, qvLoadOptionsDecl *o) {
  o->width = rt_read_be16(r);
  o->height = rt_read_be16(r);
  o->x = rt_read_be16(r);
  o->y = rt_read_be16(r);
  o->global_alpha = rt_read_be16(r);
  if (!rt_decl_version_at_least(applet, 5, 0)) return;
  o->hardware = rt_read_byte(r);
  // A 5.1 layout ends after the hardware byte, a 5.3 one after the three scaling fields, and 6.0
  // goes on to the display id.
  if (version_is(applet, 5, 0, 2)) return;
  o->scale_width = rt_read_be32(r);
  o->scale_height = rt_read_be32(r);
  o->smooth_scale = rt_read_be32(r);
  if (applet->layout_major == 5) return;
  o->display_id = rt_read_be32(r);
}

// Below 3.0 nothing is read. 3.x and 4.0 have just the from-disk byte, 4.1 to 5.2 add the sizes,
// frame counts and position, and 5.3 and later the last two bytes.
void read_load_options_anim(qvAppletReader *r, const qvApplet *applet, qvLoadOptionsDecl *o) {
  if (!rt_decl_version_at_least(applet, 3, 0)) return;
  o->from_disk = rt_read_byte(r);
  if (applet->layout_major == 3 || version_is(applet, 4, 0, 0)) return;
  o->width = rt_read_be16(r);
  o->height = rt_read_be16(r);
  o->frames = rt_read_be16(r);
  o->frames_per_row = rt_read_be16(r);
  o->x = rt_read_be16(r);
  o->y = rt_read_be16(r);
  if (applet->layout_major == 4 || version_is(applet, 5, 0, 2)) return;
  o->skip_loop_frames = rt_read_byte(r);
  o->deinterlace = rt_read_byte(r);
}

void read_load_options_sprite(qvAppletReader *r, qvLoadOptionsDecl *o) {
  o->width = rt_read_be16(r);
  o->height = rt_read_be16(r);
  o->frames = rt_read_be16(r);
  o->frames_per_row = rt_read_be16(r);
  o->x = rt_read_be16(r);
  o->y = rt_read_be16(r);
}

// Its fields start with 4.7: "from major 4 except 4.0-4.6".
int32_t read_bgpic(qvAppletReader *r, const qvApplet *applet, qvBGPicDecl *d) {
  // Done before the version test, so that a declaration older than 4.7 still ends up with a valid
  // default gradient.
  bgpic_init_gradient(&d->gradient, 0);
  if (!rt_decl_version_at_least(applet, 4, 7)) return r->error;
  d->fill_style = rt_read_byte(r);
  d->fill_color = rt_read_be32(r);
  // The gradient has no start colour of its own in the data: the fill colour serves as both.
  d->gradient.startcolor = static_cast<uint32_t>(d->fill_color);
  d->gradient.endcolor = static_cast<uint32_t>(rt_read_be32(r));
  d->gradient.angle = rt_read_be16(r);
  d->texture_brush = rt_read_be32(r);
  d->texture_x = rt_read_be32(r);
  d->texture_y = rt_read_be32(r);
  // Here major 4 means 4.7 or later, whose layout ends before the gradient record; 5.0 to 5.2 end
  // after it, and 5.3 up to the last 8.x before the fill pen.
  if (applet->layout_major == 4) return r->error;
  if (int32_t rc = rt_read_gradient_decl(r, &d->gradient)) return rc;
  if (version_is(applet, 5, 0, 2)) return r->error;
  d->scale_width = rt_read_be32(r);
  d->scale_height = rt_read_be32(r);
  d->smooth_scale = rt_read_be32(r);
  if (!rt_decl_version_at_least(applet, 9, 0)) return r->error;
  d->fill_pen = rt_read_be32(r);
  return r->error;
}

int32_t read_require_tags(qvAppletReader *r, qvRequireTag **out) {
  int32_t count = rt_read_length(r);
  // tail is the address of the link to fill next. This keeps the order of the data, and since a
  // tag is linked before its strings are read, a failure leaves a chain that the caller can free
  // whole.
  qvRequireTag **tail = out;
  for (int32_t i = 0; i < count && r->error == 0; i++) {
    rt_read_be32(r);  // the size of the strings: an allocation hint of the writer
    auto *tag = new_record<qvRequireTag>();
    if (tag == nullptr) return rt_reader_fail(r, ERR_MEM);
    *tail = tag;
    tail = &tag->next;
    tag->key = rt_read_cstring_alloc(r);
    // This byte selects the type of the value: nonzero means a string follows, zero a double. A
    // number leaves string NULL, which is how users of the tag tell the two apart.
    if (rt_read_byte(r) != 0)
      tag->string = rt_read_cstring_alloc(r);
    else
      tag->number = rt_read_double(r);
  }
  return r->error;
}

// An image reference of an icon entry: its name is read like a
// declaration's.
int32_t read_image_ref(qvAppletReader *r, qvImageRef *image) {
  image->name_offset = rt_read_length(r);
  image->name_size = rt_read_length(r);
  image->data_offset = rt_read_length(r);
  image->data_size = rt_read_length(r);
  image->linked = image->data_size != 0;
  rt_read_pstring(r, image->loader, sizeof image->loader);
  rt_read_pstring(r, image->adapter, sizeof image->adapter);
  if (r->error != 0 || image->name_size == 0) return r->error;
  // The name is stored away from the entry, at an offset from the applet's start. The position is
  // saved and restored because the next field of the entry follows directly here.
  int64_t back = r->pos;
  if (rt_reader_seek(r, r->base + image->name_offset)) image->name = rt_read_text_alloc(r, image->name_size);
  rt_reader_seek(r, back);
  return r->error;
}

int32_t read_icon_entries(qvAppletReader *r, qvIconDeclEntry **out) {
  qvIconDeclEntry **tail = out;
  for (;;) {
    // A type byte of 0 ends the list, so an empty list is that single byte and leaves *out
    // untouched.
    int32_t type = rt_read_byte(r);
    if (r->error != 0 || type == 0) return r->error;
    auto *entry = new_record<qvIconDeclEntry>();
    if (entry == nullptr) return rt_reader_fail(r, ERR_MEM);
    *tail = entry;
    tail = &entry->next;
    entry->type = type;
    entry->flags = rt_read_be32(r);
    // Bit 0 of the flags decides whether a second image is in the data at all; reading it without
    // the bit would swallow the next entry's bytes.
    bool selected = (entry->flags & 0x1) != 0;
    if (type == RT_ICON_ENTRY_BRUSH) {
      entry->image_brush = rt_read_be32(r);
      if (selected) entry->selected_brush = rt_read_be32(r);
    } else if (type == RT_ICON_ENTRY_FILE) {
      // The results are not tested here: an error stays in r->error and ends the loop after the
      // next type byte.
      read_image_ref(r, &entry->image);
      if (selected) read_image_ref(r, &entry->selected);
    }
  }
}

int32_t read_palette(qvAppletReader *r, qvPaletteDecl *p) {
  p->source = rt_read_be32(r);
  p->transparent_pen = rt_read_be32(r);
  p->depth = rt_read_byte(r);
  // A predefined palette has no colours in the data, so its declaration ends with the depth byte.
  if (r->error != 0 || p->source != RT_PALETTE_SOURCE_COLORS) return r->error;
  // The colours fill a 256-entry palette: depths above 8 cannot be held.
  if (p->depth > 8) return rt_reader_fail(r, ERR_DEPTHRANGE);
  // Depth 4 gives 16 colours; the largest depth let through, 8, gives 256 and just fills the
  // array.
  p->color_count = 1 << p->depth;
  for (int32_t i = 0; i < p->color_count; i++) p->colors[i] = static_cast<uint32_t>(rt_read_be32(r));
  return r->error;
}

// Allocates and reads the payload of the declaration's kind.
int32_t read_payload(qvAppletReader *r, const qvApplet *applet, qvResourceDecl *decl) {
  switch (decl->kind) {
    case RT_DECL_BRUSH:
    case RT_DECL_ANIM:
    case RT_DECL_SPRITE: {
      auto *o = new_record<qvLoadOptionsDecl>();
      if (o == nullptr) return rt_reader_fail(r, ERR_MEM);
      // Attached before the fields are read, so that a failed read still leaves the block to
      // rt_free_decl.
      decl->payload = o;
      // Only the brush layout reads an alpha, so anims and sprites keep -1 for none.
      o->global_alpha = -1;
      if (decl->kind == RT_DECL_BRUSH)
        read_load_options_brush(r, applet, o);
      else if (decl->kind == RT_DECL_ANIM)
        read_load_options_anim(r, applet, o);
      else
        read_load_options_sprite(r, o);
      return r->error;
    }
    case RT_DECL_BGPIC: {
      auto *d = new_record<qvBGPicDecl>();
      if (d == nullptr) return rt_reader_fail(r, ERR_MEM);
      decl->payload = d;
      return read_bgpic(r, applet, d);
    }
    case RT_DECL_BUTTON: {
      auto *b = new_record<qvButtonDecl>();
      if (b == nullptr) return rt_reader_fail(r, ERR_MEM);
      decl->payload = b;
      b->x = rt_read_be16(r);
      b->y = rt_read_be16(r);
      b->width = rt_read_be16(r);
      b->height = rt_read_be16(r);
      return r->error;
    }
    case RT_DECL_DISPLAY: {
      auto *def = new_record<qvDisplayDecl>();
      if (def == nullptr) return rt_reader_fail(r, ERR_MEM);
      decl->payload = def;
      return rt_read_display_decl(r, applet, def);
    }
    case RT_DECL_PLUGIN: {
      // Layouts before 6.0 have no tag list; the payload stays NULL and no bytes are consumed.
      if (!rt_decl_version_at_least(applet, 6, 0)) return 0;
      qvRequireTag *tags = nullptr;
      int32_t rc = read_require_tags(r, &tags);
      // Set even when rc is an error: the tags read so far then belong to the declaration and are
      // freed with it.
      decl->payload = tags;
      return rc;
    }
    case RT_DECL_MENU: {
      qvMenuItem *items = nullptr;
      int32_t rc = rt_read_menu_tree(r, &items);
      decl->payload = items;
      return rc;
    }
    case RT_DECL_ICON: {
      qvIconDeclEntry *entries = nullptr;
      int32_t rc = read_icon_entries(r, &entries);
      decl->payload = entries;
      return rc;
    }
    case RT_DECL_DIRECTORY:
    case RT_DECL_CATALOG: {
      // Only a linked directory carries its tree. decl->linked must therefore be settled before
      // the payload is read.
      if (!decl->linked) return 0;
      qvDirEntry *tree = nullptr;
      int32_t rc = rt_read_linked_dir_tree(r, &tree);
      decl->payload = tree;
      return rc;
    }
    case RT_DECL_PALETTE: {
      auto *p = new_record<qvPaletteDecl>();
      if (p == nullptr) return rt_reader_fail(r, ERR_MEM);
      decl->payload = p;
      return read_palette(r, p);
    }
    default:
      return 0;
  }
}

int32_t read_decl(qvAppletReader *r, const qvApplet *applet, const char *container, qvResourceDecl *decl) {
  decl->kind = rt_read_byte(r);
  decl->id = rt_read_be32(r);
  decl->name_offset = rt_read_length(r);
  decl->name_size = rt_read_length(r);
  decl->data_offset = rt_read_length(r);
  decl->data_size = rt_read_length(r);
  decl->value = rt_read_be32(r);
  decl->flags = rt_read_be32(r);
  decl->source_line = rt_read_be32(r);
  if (r->error != 0) return r->error;
  // Directories and catalogs count as linked when they have no name, the other kinds when they
  // have data. A directory with name size 0 thus gets its tree read, while one with a name is
  // reached by that name.
  bool by_name = decl->kind == RT_DECL_DIRECTORY || decl->kind == RT_DECL_CATALOG;
  decl->linked = by_name ? decl->name_size == 0 : decl->data_size != 0;
  if (rt_decl_version_at_least(applet, 6, 0)) {
    rt_read_pstring(r, decl->loader, sizeof decl->loader);
    rt_read_pstring(r, decl->adapter, sizeof decl->adapter);
  }
  if (r->error != 0) return r->error;
  if (int32_t rc = read_payload(r, applet, decl)) return rc;

  rt_copy_string(decl->container, sizeof decl->container, container);
  if (decl->name_size == 0) return 0;
  // The name lies at an offset from the applet's start, outside the declaration. Without the way
  // back the next declaration would be read from behind the name.
  int64_t back = r->pos;
  if (rt_reader_seek(r, r->base + decl->name_offset)) decl->file_name = rt_read_text_alloc(r, decl->name_size);
  rt_reader_seek(r, back);
  return r->error;
}

}  // namespace

// A higher major is enough whatever its minor: 6.0 passes a test for 5.3, while 5.2 does not.
bool rt_decl_version_at_least(const qvApplet *applet, int32_t major, int32_t minor) {
  return applet->layout_major > major || (applet->layout_major == major && applet->layout_minor >= minor);
}

int32_t rt_read_decls(qvAppletReader *reader, qvApplet *applet, const char *container) {
  // The head is a kind byte and eight 32-bit fields, 33 bytes. With 100 bytes left at most 3
  // declarations can follow, so a count of 4 is refused.
  int32_t count = rt_read_length(reader);
  // Every declaration takes at least its head: a count that cannot fit is
  // refused before anything is allocated for it.
  if (reader->error == 0 && count > rt_reader_left(reader) / kDeclHeadSize) return rt_reader_fail(reader, ERR_READ);
  // Starts at the end of the existing list, so declarations read earlier stay in front.
  qvResourceDecl **tail = &applet->decls;
  while (*tail != nullptr) tail = &(*tail)->next;
  for (int32_t i = 0; i < count && reader->error == 0; i++) {
    auto *decl = new_record<qvResourceDecl>();
    if (decl == nullptr) return rt_reader_fail(reader, ERR_MEM);
    // A declaration joins the list only once it is complete. A failed one is freed here, while
    // those before it stay in applet->decls and the error is returned.
    if (read_decl(reader, applet, container, decl) != 0) {
      rt_free_decl(decl);
      break;
    }
    *tail = decl;
    tail = &decl->next;
  }
  return reader->error;
}
