// The declaration writer of the applet packer: the common head, each kind's
// payload for the layout version, and the display definition, gradient and
// backfill records inside them.
#include "asm/qvapplet.h"

namespace {

// The minor number counts only when the majors are equal, so 5.0 passes a test for 4.7.
bool at_least(const qvAppletPacker& p, int major, int minor) {
  return p.major > major || (p.major == major && p.minor >= minor);
}

// Both ends of the minor range are included: (5, 0, 2) matches 5.0, 5.1 and 5.2 but not 5.3 or
// 4.1.
bool version_is(const qvAppletPacker& p, int major, int lo, int hi) {
  return p.major == major && p.minor >= lo && p.minor <= hi;
}

// Newer layouts add their fields at the end, so each early return closes the payload for the
// versions that stop there. The order of writes and returns is the format itself.
void write_load_options(const qvAppletPacker& p, qvAsmBytes& out, int kind, const qvAsmLoadOptions& o) {
  if (kind == 1) {
    out.be16(o.width);
    out.be16(o.height);
    out.be16(o.x);
    out.be16(o.y);
    out.be16(o.alpha);
    if (!at_least(p, 5, 0)) return;
    out.u8(o.hardware);
    // 5.0 to 5.2 end after the hardware byte. 5.3 and later 5.x go on with the scale fields, and
    // from major 6 the display number follows too.
    if (version_is(p, 5, 0, 2)) return;
    out.be32(o.scale_width);
    out.be32(o.scale_height);
    out.be32(o.smooth);
    if (p.major == 5) return;
    out.be32(o.display);
    return;
  }
  if (kind == 2) {
    if (!at_least(p, 3, 0)) return;
    out.u8(o.from_disk);
    // Versions 3.x and 4.0 hold nothing but the from_disk byte; the six sizes begin with 4.1.
    if (p.major == 3 || version_is(p, 4, 0, 0)) return;
    for (int32_t v : {o.width, o.height, o.frames, o.frames_per_row, o.x, o.y}) out.be16(v);
    // The last two bytes are left out for 4.x and for 5.0 to 5.2.
    if (p.major == 4 || version_is(p, 5, 0, 2)) return;
    out.u8(o.skip_loop_frames);
    out.u8(o.deinterlace);
    return;
  }
  // Reached by kind 7, whose six fields are the same in every version.
  for (int32_t v : {o.width, o.height, o.frames, o.frames_per_row, o.x, o.y}) out.be16(v);
}

void write_bgpic(const qvAppletPacker& p, qvAsmBytes& out, const qvAsmBGPic& b) {
  // Before 4.7 the payload is empty. 4.7 and later 4.x end after the texture fields, 5.0 to 5.2
  // after the gradient, 5.3 up to major 8 after smooth, and 9.0 adds the pen.
  if (!at_least(p, 4, 7)) return;
  out.u8(b.fill_style);
  out.be32(b.fill_color);
  out.be32(b.end_color);
  out.be16(b.angle);
  out.be32(b.texture_brush);
  out.be32(b.texture_x);
  out.be32(b.texture_y);
  if (p.major == 4) return;
  qvasm_write_gradient(out, b.gradient);
  if (version_is(p, 5, 0, 2)) return;
  out.be32(b.scale_width);
  out.be32(b.scale_height);
  out.be32(b.smooth);
  if (!at_least(p, 9, 0)) return;
  out.be32(b.fill_pen);
}

// An item ends with 1 when a sibling follows and 0 when it is the last. A submenu comes before
// that byte, opened by 2 and closed by its own last item's 0. Item A with child B, followed by C,
// gives A 2 B 0 1 C 0. An empty list writes nothing, not even a terminator.
void write_menu(qvAsmBytes& out, const std::vector<qvAsmMenuItem>& items) {
  for (size_t i = 0; i < items.size(); i++) {
    const qvAsmMenuItem& item = items[i];
    out.be16(static_cast<int64_t>(item.name.size()));
    out.raw(item.name);
    out.pstr(item.id);
    out.pstr(item.hotkey);
    out.be32(item.flags);
    const int next = i + 1 < items.size() ? 1 : 0;
    if (!item.children.empty()) {
      out.u8(2);
      write_menu(out, item.children);
    }
    out.u8(next);
  }
}

// Every level ends with a zero byte, so an empty directory is its type 2, its name and a 0, and an
// empty tree is a single 0. Files carry offset and size where directories carry their nested
// level.
void write_tree(qvAsmBytes& out, const std::vector<qvAsmDirEntry>& entries) {
  for (const qvAsmDirEntry& e : entries) {
    out.u8(e.directory ? 2 : 1);
    out.be16(static_cast<int64_t>(e.name.size()));
    out.raw(e.name);
    if (e.directory) {
      write_tree(out, e.children);
    } else {
      out.be32(e.offset);
      out.be32(e.size);
    }
  }
  out.u8(0);
}

// The pool additions come first because the record holds their offsets. A missing name or image
// gives offset 0 and size 0, while an image that is present but empty still gets a real offset.
void write_image_ref(qvAppletPacker& p, qvAsmBytes& out, const qvAsmImageRef& image) {
  const int32_t name_offset = image.name.empty() ? 0 : qvasm_pool_add(p, image.name);
  const int32_t data_offset = image.data ? qvasm_pool_add(p, *image.data) : 0;
  out.be32(name_offset);
  out.be32(static_cast<int64_t>(image.name.size()));
  out.be32(data_offset);
  out.be32(image.data ? static_cast<int64_t>(image.data->size()) : 0);
  out.pstr(image.loader);
  out.pstr(image.adapter);
}

void write_payload(qvAppletPacker& p, qvAsmBytes& out, const qvAsmDecl& d, bool has_name) {
  switch (d.kind) {
    case 0:
      write_bgpic(p, out, d.bgpic);
      break;
    case 1:
    case 2:
    case 7:
      write_load_options(p, out, d.kind, d.load);
      break;
    case 5:
      for (int32_t v : d.button) out.be16(v);
      break;
    case 10:
      qvasm_write_display(p, out, d.display);
      break;
    case 12:
      if (!at_least(p, 6, 0)) break;
      out.be32(static_cast<int64_t>(d.tags.size()));
      for (const qvAsmTag& t : d.tags) {
        out.be32(static_cast<int64_t>(t.key.size() + (t.string ? t.string->size() : 0) + 2));
        out.cstr(t.key);
        out.u8(t.string ? 1 : 0);
        if (t.string)
          out.cstr(*t.string);
        else
          out.f64(t.number);
      }
      break;
    case 13:
      write_menu(out, d.menu);
      break;
    case 16:
      for (const qvAsmIconEntry& e : d.icons) {
        out.u8(e.type);
        out.be32(e.flags);
        // Types 3 and 44 have fields of their own, and bit 0 of the flags adds the selected
        // variant. Other types consist of type and flags alone.
        if (e.type == 3) {
          out.be32(e.brush);
          if (e.flags & 1) out.be32(e.selected_brush);
        } else if (e.type == 44) {
          write_image_ref(p, out, e.image);
          if (e.flags & 1) write_image_ref(p, out, e.selected);
        }
      }
      // Takes the place of the next entry's type byte, which is why a real entry must not have
      // type 0.
      out.u8(0);
      break;
    case 18:
    case 20:
      // A tree is embedded just when the declaration names no file; has_name comes from the
      // written name size, so an override of that size decides here as well.
      if (!has_name) write_tree(out, d.tree);
      break;
    case 21:
      out.be32(d.palette.source);
      out.be32(d.palette.pen);
      out.u8(d.palette.depth);
      // The colors are written for this one source value and without a count.
      if (d.palette.source == -984)
        for (uint32_t c : d.palette.colors) out.be32(c);
      break;
    default:
      break;
  }
}

}  // namespace

void qvasm_write_gradient(qvAsmBytes& out, const qvAsmGradient& g) {
  out.u8(g.style);
  out.be32(g.centerx);
  out.be32(g.centery);
  out.be32(g.balance);
  out.be32(g.border);
  // The count is one byte, which sets the limit at 255 stops.
  out.u8(static_cast<int64_t>(g.stops.size()));
  for (const auto& [color, position] : g.stops) {
    out.be32(color);
    out.be32(position);
  }
}

void qvasm_write_backfill(const qvAppletPacker& p, qvAsmBytes& out, const qvAsmBackfill& b) {
  out.u8(b.type);
  // A type outside 1 to 4 writes its type byte and nothing more.
  switch (b.type) {
    case 1:
      out.be32(b.start_color);
      break;
    case 2:
      out.be32(b.start_color);
      out.be32(b.end_color);
      break;
    case 3:
      out.be32(b.brush);
      break;
    case 4:
      out.be32(b.brush);
      out.be32(b.x);
      out.be32(b.y);
      out.be32(b.start_color);
      out.be32(b.end_color);
      // The scale byte exists from 3.2 on and the smooth byte below from major 6 on.
      if (p.major > 3 || (p.major == 3 && p.minor > 1)) out.u8(b.scale_picture);
      if (p.major > 5) out.u8(b.smooth);
      break;
    default:
      break;
  }
}

void qvasm_write_display(const qvAppletPacker& p, qvAsmBytes& out, const qvAsmDisplay& d) {
  // The fields mix signed and unsigned types; widening them to int64_t gives the list one element
  // type without changing a value, and be32 then keeps the low 32 bits.
  for (int64_t v : {int64_t{d.bgpic}, int64_t{d.x}, int64_t{d.y}, int64_t{d.width}, int64_t{d.height}, int64_t{d.color},
                    int64_t{d.flags}, int64_t{d.unused}, int64_t{d.scale_width}, int64_t{d.scale_height}})
    out.be32(v);
  for (const auto* regions : {&d.drag, &d.size}) {
    out.be32(static_cast<int64_t>(regions->size()));
    for (const qvAsmRegion& r : *regions)
      for (int32_t v : {r.type, r.x, r.y, r.width, r.height}) out.be32(v);
  }
  out.pstr(d.title);
  if (!at_least(p, 4, 7)) return;
  out.u8(d.fill_style);
  out.be32(d.end_color);
  out.be16(d.angle);
  out.be32(d.texture_brush);
  out.be32(d.texture_x);
  out.be32(d.texture_y);
  if (p.major == 4) return;
  qvasm_write_gradient(out, d.gradient);
  // 5.0 and 5.1 stop after the gradient, 5.2 adds one name, and 5.3 and later 5.x add the
  // orientation byte as well.
  if (version_is(p, 5, 0, 1)) return;
  out.pstr(d.name_a);
  if (version_is(p, 5, 0, 2)) return;
  out.u8(d.orientation);
  if (p.major == 5) return;
  out.u8(d.monitor);
  // A menu of -1 means none: a single 0 is written and no id. Any other value, 0 included, gives a
  // 1 followed by the id.
  out.u8(d.menu != -1 ? 1 : 0);
  if (d.menu != -1) out.be32(d.menu);
  out.u8(d.mode);
  out.u8(d.desktop);
  out.be16(d.screen_width);
  out.be16(d.screen_height);
  out.u8(d.screen_depth);
  out.u8(d.hide_title_bar);
  qvasm_write_backfill(p, out, d.backfill);
  out.pstr(d.x_server);
  out.pstr(d.name_b);
  out.pstr(d.name_c);
  // Majors 6 and 7 end here, major 8 after flags2, and later ones write the last three fields.
  if (!at_least(p, 8, 0)) return;
  out.pstr(d.name_d);
  out.be32(d.scale_factor);
  out.be32(d.flags2);
  if (p.major == 8) return;
  out.u8(d.immersive);
  out.be32(d.palette);
  out.be32(d.fill_pen);
}

void qvasm_write_decl(qvAppletPacker& p, qvAsmBytes& out, const qvAsmDecl& d) {
  // Name and data enter the pool even when an offset or size below is overridden, so an override
  // changes the record and leaves the pool contents alone.
  const int32_t name_offset = d.name.empty() ? 0 : qvasm_pool_add(p, d.name);
  const int32_t data_offset = d.data ? qvasm_pool_add(p, *d.data) : 0;
  // Kept in a variable because it is both written and passed on as has_name: a name_size of 0
  // makes a directory declaration embed its tree even though d.name is set.
  const int32_t name_size = d.name_size.value_or(static_cast<int32_t>(d.name.size()));
  out.u8(d.kind);
  out.be32(d.id);
  out.be32(d.name_offset.value_or(name_offset));
  out.be32(name_size);
  out.be32(d.data_offset.value_or(data_offset));
  out.be32(d.data_size.value_or(d.data ? static_cast<int32_t>(d.data->size()) : 0));
  out.be32(d.value);
  out.be32(d.flags);
  out.be32(d.line);
  if (at_least(p, 6, 0)) {
    out.pstr(d.loader);
    out.pstr(d.adapter);
  }
  // A given raw payload replaces the one built from the record's fields; the common head above is
  // still written.
  if (d.raw_payload)
    out.raw(*d.raw_payload);
  else
    write_payload(p, out, d, name_size != 0);
}
