// The sections of an applet's "QVA" stream, one reader per tag.
#include <cstdio>
#include <cstring>

#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet_load_internal.h"
#include "runtime/applet/decl_records.h"
#include "runtime/errors/error_messages.h"
#include "runtime/text/charset.h"
#include "runtime/text/text_util.h"

namespace {

// Decodes the applet stream one section at a time: rt_read_applet_section picks a reader by tag,
// and that reader takes its bytes from load->reader and stores them in the applet record, the
// process-wide settings or the load's config. Failures travel through the reader's error, so
// several values can be read in a row and checked once. The default display sections share
// load->default_display, which the first of them creates. Include lines, linked files and
// constants are appended to what earlier sections left, while labels and the chunk replace it.
// Section 10 sets the layout version that version-dependent readers test, so it has to come before
// them.
constexpr int32_t kLastTag = 36;
// read_version compares the major alone: a 6.x applet is switched to Latin-1, a 7.0 applet is not.
constexpr int32_t kOldestUtf8Major = 7;

// Smallest sizes of table entries: a count that cannot fit in the bytes left
// is refused before anything is allocated for it.
constexpr int64_t kMinIncludeEntry = 12 + 1;
// A BE32 value and the NUL of an empty name.
constexpr int64_t kMinLabel = 4 + 1;
// The NUL of an empty name and the BE32 size field; inline data comes on top of this.
constexpr int64_t kMinLinkedFile = 1 + 4;

template <typename T>
T *new_record() {
  // The lists built here do not set the last record's next themselves, so the memory has to come
  // back cleared.
  return static_cast<T *>(os_alloc(sizeof(T), 1));
}

// Returns the address of the null link at the end, which is the head itself for an empty list, so
// appending needs no special case.
template <typename T>
T **list_tail(T **head) {
  while (*head != nullptr) head = &(*head)->next;
  return head;
}

// Divides the bytes left instead of multiplying the count, so a huge count cannot overflow. With
// 130 bytes left and entries of at least 13 bytes, 10 passes and 11 fails with ERR_READ.
bool count_fits(qvAppletReader *r, int32_t count, int64_t min_entry) {
  if (r->error != 0) return false;
  if (count > rt_reader_left(r) / min_entry) {
    rt_reader_fail(r, ERR_READ);
    return false;
  }
  return true;
}

// Does nothing when the text mode is Latin-1 already, so sections 10 and 35 can both ask for it.
void switch_to_latin1(qvAppletLoad *load) {
  if (rt_text_mode() == RT_ENCODING_LATIN1) return;
  const qvAppletHooks *hooks = rt_applet_hooks();
  hooks->switch_to_latin1(load->state, load->config, load->applet);
}

// The display definition that the default display sections change: the
// last declaration's when that is a display, else the default display that
// the first of these sections added.
qvDisplayDecl *default_display(qvAppletLoad *load) {
  if (load->default_display == nullptr) {
    // A title section that came before this point left its text in pending_title; it is handed
    // over here, when the display is created.
    const char *title = load->has_pending_title ? load->pending_title : nullptr;
    if (rt_add_default_display(load->applet, title, &load->default_display) != 0) {
      rt_reader_fail(&load->reader, ERR_MEM);
      return nullptr;
    }
  }
  qvResourceDecl *last = nullptr;
  // The last declaration is looked up on every call because the list may have grown since the
  // previous section.
  for (qvResourceDecl *d = load->applet->decls; d != nullptr; d = d->next) last = d;
  if (last != nullptr && last->kind == RT_DECL_DISPLAY && last->payload != nullptr)
    return static_cast<qvDisplayDecl *>(last->payload);
  return static_cast<qvDisplayDecl *>(load->default_display->payload);
}

// The byte only turns the flag on: a zero leaves the flag as it was and does not clear it. The
// default display is created even when the byte is zero.
void set_display_flag(qvAppletLoad *load, uint32_t flag) {
  int32_t on = rt_read_byte(&load->reader);
  qvDisplayDecl *def = default_display(load);
  if (def != nullptr && on != 0 && load->reader.error == 0) def->flags |= flag;
}

// Does not create the default display. Before one exists the title waits in pending_title, and a
// later title section overwrites it. An empty title changes nothing, since rt_read_pstring returns
// 0 for it.
int32_t read_title(qvAppletLoad *load) {
  char title[RT_HEADER_FIELD];
  title[0] = '\0';
  if (rt_read_pstring(&load->reader, title, sizeof title) == 0 || load->reader.error != 0) return load->reader.error;
  if (load->default_display != nullptr) {
    qvDisplayDecl *def = default_display(load);
    if (def != nullptr) rt_copy_string(def->title, sizeof def->title, title);
  } else {
    rt_copy_string(load->pending_title, sizeof load->pending_title, title);
    load->has_pending_title = 1;
  }
  return load->reader.error;
}

int32_t read_scaling(qvAppletLoad *load) {
  qvAppletReader *r = &load->reader;
  int32_t engine = rt_read_byte(r);
  int32_t width = rt_read_be32(r);
  int32_t height = rt_read_be32(r);
  int32_t smooth = rt_read_byte(r);
  qvDisplayDecl *def = default_display(load);
  if (r->error != 0 || def == nullptr) return r->error;
  // Engine 0 sets 0x40 and other values set 0x100, which the display table later sends as
  // scalemode 1 and 2. The bits are only added, so an earlier scaling section's bit stays set.
  def->flags |= engine == 0 ? 0x40u : 0x100u;
  if (smooth != 0) def->flags |= 0x80u;
  def->scale_width = width;
  def->scale_height = height;
  return 0;
}

// Sections 8, 27 and 33: `names` 1 or 2; `complemented` for section 33.
int32_t read_include_lines(qvAppletLoad *load, int names, bool complemented) {
  qvAppletReader *r = &load->reader;
  int32_t count = rt_read_length(r);
  // Three BE32 line numbers and one terminator make 13 bytes; a second name raises the minimum to
  // 14.
  if (!count_fits(r, count, kMinIncludeEntry + (names - 1))) return r->error;
  qvIncludeLine **tail = list_tail(&load->applet->include_lines);
  for (int32_t i = 0; i < count && r->error == 0; i++) {
    auto *line = new_record<qvIncludeLine>();
    if (line == nullptr) return rt_reader_fail(r, ERR_MEM);
    *tail = line;
    // The record is on the applet's list before its fields are read, so if a read fails halfway
    // rt_free_applet still finds and frees it.
    tail = &line->next;
    line->first_line = rt_read_be32(r);
    line->last_line = rt_read_be32(r);
    line->first_included_line = rt_read_be32(r);
    if (complemented) {
      rt_read_complemented(r, line->included_file, sizeof line->included_file);
      rt_read_complemented(r, line->holding_file, sizeof line->holding_file);
    } else if (names == 2) {
      rt_read_cstring(r, line->included_file, sizeof line->included_file);
      rt_read_cstring(r, line->holding_file, sizeof line->holding_file);
    } else {
      rt_read_cstring(r, line->included_file, sizeof line->included_file);
      // With one name stored, the line belongs to the applet file itself, so its path fills the
      // second field.
      rt_copy_string(line->holding_file, sizeof line->holding_file, load->config->applet_path);
    }
  }
  return r->error;
}

int32_t read_labels(qvAppletLoad *load) {
  qvAppletReader *r = &load->reader;
  int32_t count = rt_read_length(r);
  if (!count_fits(r, count, kMinLabel)) return r->error;
  // A later label section replaces the earlier labels. The head is cleared right after the free so
  // that a failure further down does not leave it pointing at freed records.
  rt_free_applet_labels(load->applet->labels);
  load->applet->labels = nullptr;
  qvAppletLabel **tail = &load->applet->labels;
  for (int32_t i = 0; i < count && r->error == 0; i++) {
    auto *label = new_record<qvAppletLabel>();
    if (label == nullptr) return rt_reader_fail(r, ERR_MEM);
    *tail = label;
    tail = &label->next;
    label->value = rt_read_be32(r);
    label->name = rt_read_cstring_alloc(r);
  }
  const qvAppletHooks *hooks = rt_applet_hooks();
  // The hook gets the list only when it was read whole; the list stays owned by the applet, and
  // the hook's result goes into the reader's error.
  if (r->error == 0) rt_reader_fail(r, hooks->set_labels(load->state, load->applet->labels));
  return r->error;
}

int32_t read_version(qvAppletLoad *load) {
  int32_t major = rt_read_byte(&load->reader);
  int32_t minor = rt_read_byte(&load->reader);
  if (load->reader.error != 0) return load->reader.error;
  // 9.1 is the newest version accepted: 9.2 and 10.0 are refused, and their number is passed on as
  // the name for the error message.
  if (major > 9 || (major == 9 && minor > 1)) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d", major, minor);
    rt_set_error_name(text);
    return rt_reader_fail(&load->reader, ERR_APPLETVERSION);
  }
  // The layout pair is what the record readers test to decide which fields are stored, so it must
  // be set before they run.
  load->applet->version_major = load->applet->layout_major = major;
  load->applet->version_minor = load->applet->layout_minor = minor;
  if (major < kOldestUtf8Major) switch_to_latin1(load);
  return 0;
}

// The field must have room for RT_HEADER_FIELD bytes, because that size is passed on whatever the
// caller gives.
int32_t read_header_string(qvAppletLoad *load, char *field) {
  rt_read_cstring(&load->reader, field, RT_HEADER_FIELD);
  return load->reader.error;
}

int32_t read_linked_files(qvAppletLoad *load) {
  qvAppletReader *r = &load->reader;
  int32_t count = rt_read_length(r);
  // The value is not used, but its four bytes have to be consumed before the count is checked
  // against the bytes left for entries.
  rt_read_be32(r);
  if (!count_fits(r, count, kMinLinkedFile)) return r->error;
  qvLinkedFile **tail = list_tail(&load->applet->linked_files);
  for (int32_t i = 0; i < count && r->error == 0; i++) {
    auto *file = new_record<qvLinkedFile>();
    if (file == nullptr) return rt_reader_fail(r, ERR_MEM);
    rt_read_cstring(r, file->name, sizeof file->name);
    int32_t size_field = rt_read_be32(r);
    // Such an entry is dropped without linking it. After a read error the same path frees the
    // record, and the loop condition then ends the loop.
    if (size_field == -2 || r->error != 0) {  // an entry without data
      os_free(file);
      continue;
    }
    // Here the size and offset are stored explicitly and no data follows the entry, so nothing is
    // skipped.
    if (size_field == -1) {
      file->size = rt_read_length(r);
      file->offset = rt_read_length(r);
    } else if (size_field < 0) {
      rt_reader_fail(r, ERR_READ);
    } else {
      file->size = size_field;
      // Inline data starts at the current position, and the offset is kept relative to the
      // applet's start: with base 1000 and position 1450 it is 450.
      file->offset = r->pos - r->base;
      rt_reader_skip(r, size_field);
    }
    // Unlike include lines, a linked file joins the list only once it is complete, so it must be
    // freed here on failure.
    if (r->error != 0) {
      os_free(file);
      break;
    }
    rt_copy_string(file->container, sizeof file->container, load->config->applet_path);
    *tail = file;
    tail = &file->next;
  }
  return r->error;
}

void free_constant(qvAppletConstant *c) {
  os_free(c->name);
  os_free(c->string);
  os_free(c);
}

// The list has no count; an empty name ends it. A name that cannot be read ends it too, with the
// reader's error.
int32_t read_constants(qvAppletLoad *load) {
  qvAppletReader *r = &load->reader;
  qvAppletConstant **tail = list_tail(&load->applet->constants);
  const qvAppletHooks *hooks = rt_applet_hooks();
  for (;;) {
    char *name = rt_read_cstring_alloc(r);
    if (name == nullptr) return r->error;
    if (name[0] == '\0') {
      os_free(name);
      return 0;
    }
    auto *c = new_record<qvAppletConstant>();
    if (c == nullptr) {
      os_free(name);
      return rt_reader_fail(r, ERR_MEM);
    }
    c->name = name;
    // A nonzero type byte means a string follows, zero means a double.
    if (rt_read_byte(r) != 0) {
      c->string = rt_read_cstring_alloc(r);
      if (c->string != nullptr && std::strlen(c->string) > RT_CONSTANT_STRING_MAX)
        c->string[RT_CONSTANT_STRING_MAX] = '\0';
    } else {
      c->number = rt_read_double(r);
    }
    if (r->error != 0) {
      free_constant(c);
      return r->error;
    }
    *tail = c;
    tail = &c->next;
    // The constant is already on the applet's list when the hook runs, so if the hook refuses it,
    // it is freed with the applet and must not be freed here.
    if (int32_t rc = hooks->define_constant(load->state, c)) return rt_reader_fail(r, rc);
  }
}

int32_t read_flags(qvAppletLoad *load, bool with_extra) {
  qvAppletReader *r = &load->reader;
  uint32_t flags = static_cast<uint32_t>(rt_read_be32(r));
  // Section 32 carries nine more bytes from 6.0 on; they are read only to reach the next section.
  // Section 36 has the flags alone.
  if (with_extra && rt_decl_version_at_least(load->applet, 6, 0)) {
    rt_read_be32(r);
    rt_read_be32(r);
    rt_read_byte(r);
  }
  if (r->error == 0) rt_applet_settings()->flags = flags;
  return r->error;
}

int32_t read_chunk(qvAppletLoad *load) {
  qvAppletReader *r = &load->reader;
  int32_t size = rt_read_length(r);
  if (r->error != 0) return r->error;
  if (size > rt_reader_left(r)) return rt_reader_fail(r, ERR_READ);
  // An empty chunk still gets one byte, so a null pointer here means only that memory ran out.
  auto *chunk = static_cast<uint8_t *>(os_alloc(size > 0 ? static_cast<size_t>(size) : 1, 0));
  if (chunk == nullptr) return rt_reader_fail(r, ERR_MEM);
  if (!rt_read_bytes(r, chunk, static_cast<size_t>(size))) {
    os_free(chunk);
    return r->error;
  }
  // The old chunk is released only after the new one has been read whole, so a failed read leaves
  // the applet's chunk and its size matching.
  os_free(load->applet->chunk);
  load->applet->chunk = chunk;
  load->applet->chunk_size = size;
  load->chunk_read = 1;
  return 0;
}

}  // namespace

// Returns 0 or the error that stopped the section. An unknown tag fails, since its length cannot
// be told and the stream could not be followed past it.
int32_t rt_read_applet_section(qvAppletLoad *load, int32_t tag) {
  qvAppletReader *r = &load->reader;
  qvApplet *applet = load->applet;
  qvAppletSettings *settings = rt_applet_settings();
  switch (tag) {
    case 0:
      rt_reader_skip(r, rt_read_length(r));
      return r->error;
    case 1:
      return read_chunk(load);
    case 2:
      return rt_read_decls(r, applet, load->config->applet_path);
    case 3: {
      int32_t width = rt_read_be16(r);
      int32_t height = rt_read_be16(r);
      qvDisplayDecl *def = default_display(load);
      if (r->error == 0 && def != nullptr) {
        def->width = width;
        def->height = height;
      }
      return r->error;
    }
    case 4:
      return read_title(load);
    case 5: {
      int32_t color = rt_read_be32(r);
      qvDisplayDecl *def = default_display(load);
      if (r->error == 0 && def != nullptr) {
        def->color = color;
        def->gradient.startcolor = static_cast<uint32_t>(color);
      }
      return r->error;
    }
    case 6: {
      int32_t x = rt_read_be32(r);
      int32_t y = rt_read_be32(r);
      qvDisplayDecl *def = default_display(load);
      if (r->error == 0 && def != nullptr) {
        def->x = x;
        def->y = y;
      }
      return r->error;
    }
    case 7:
      // The section has no data: its presence alone changes the setting from its -1 preset.
      settings->mode.desktop = 1;
      return 0;
    case 8:
      return read_include_lines(load, 1, false);
    case 9:
      return read_labels(load);
    case 10:
      return read_version(load);
    case 11:
      return read_header_string(load, applet->title);
    case 12:
      read_header_string(load, applet->version);
      if (static_cast<uint8_t>(applet->version[0]) == 0xFF) applet->version[0] = '$';
      return r->error;
    case 13:
      return read_header_string(load, applet->copyright);
    case 14:
      return read_header_string(load, applet->author);
    case 15:
      return read_header_string(load, applet->description);
    case 16:
      settings->mode.mode = rt_read_byte(r);
      return r->error;
    case 17:
      // The backfill's last fields depend on the layout version, so section 10 has to be read
      // before this one.
      return rt_read_backfill(r, applet, &settings->mode.backfill);
    case 18:
      set_display_flag(load, 0x1);
      return r->error;
    case 19:
      set_display_flag(load, 0x4);
      return r->error;
    case 20:
      set_display_flag(load, 0x2);
      return r->error;
    case 21:
      settings->hide_title_bar = rt_read_byte(r);
      return r->error;
    case 22:
      settings->mode.screen_width = rt_read_be16(r);
      settings->mode.screen_height = rt_read_be16(r);
      return r->error;
    case 23:
      settings->mode.screen_depth = rt_read_byte(r);
      return r->error;
    case 24:
      set_display_flag(load, 0x10);
      return r->error;
    case 25:
      set_display_flag(load, 0x8);
      return r->error;
    case 26:
      return read_linked_files(load);
    case 27:
      return read_include_lines(load, 2, false);
    case 28:
      return read_scaling(load);
    case 29:
      load->config->display_locked = 1;
      return 0;
    case 30:
      set_display_flag(load, 0x20);
      return r->error;
    case 31:
      return read_constants(load);
    case 32:
      return read_flags(load, true);
    case 33:
      return read_include_lines(load, 2, true);
    case 34:
      return read_header_string(load, applet->identifier);
    case 35:
      // A failed read also gives 0, so the error is checked before the zero is taken as a request
      // for Latin-1.
      if (rt_read_byte(r) == 0 && r->error == 0) switch_to_latin1(load);
      return r->error;
    case 36:
      return read_flags(load, false);
    default:
      static_assert(kLastTag == 36);
      return rt_reader_fail(r, ERR_UNKNOWNSEC);
  }
}
