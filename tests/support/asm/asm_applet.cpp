// The applet packer: big-endian bytes, the data pool, the section writers,
// the plain and compressed files, and whole applets from a record.
#include "asm/qvapplet.h"

#include <cstring>
#include <stdexcept>

#include <zlib.h>

namespace {

// The pool is one section 0 right after the magic: tag byte, BE32 length.
constexpr int32_t kPoolStart = 4 + 1 + 4;

std::vector<uint8_t> section_bytes(const qvAsmBytes& b) { return b.data; }

// The zlib stream of the compressed container, made by zlib itself.
std::vector<uint8_t> zlib_compress(const std::vector<uint8_t>& data) {
  // compressBound gives the worst-case size, so the buffer is large enough before compress2 runs.
  // compress2 then overwrites size with the number of bytes it produced, and the resize below cuts
  // off the unused rest.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("qvasm: zlib could not compress the applet");
  out.resize(size);
  return out;
}

}  // namespace

// ---- bytes ---------------------------------------------------------------

void qvAsmBytes::u8(int64_t v) { data.push_back(static_cast<uint8_t>(v)); }

// Shifting before the u8 call puts the high byte first, and u8 keeps just the low eight bits of
// what it gets. 0x1234 becomes 12 34 and -1 becomes FF FF, so signed and unsigned values take the
// same path.
void qvAsmBytes::be16(int64_t v) {
  u8(v >> 8);
  u8(v);
}

void qvAsmBytes::be32(int64_t v) {
  u8(v >> 24);
  u8(v >> 16);
  u8(v >> 8);
  u8(v);
}

// The bits are copied into an integer and taken from the top down, so the output is big-endian
// whatever the host order: 1.0 starts with 3F F0 and six zero bytes follow.
void qvAsmBytes::f64(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  for (int shift = 56; shift >= 0; shift -= 8) u8(static_cast<int64_t>(bits >> shift));
}

void qvAsmBytes::cstr(std::string_view s) {
  raw(s);
  u8(0);
}

// The length field has 16 bits while raw appends the whole text, so length and text agree up to
// 65535 bytes.
void qvAsmBytes::pstr(std::string_view s) {
  be16(static_cast<int64_t>(s.size()));
  raw(s);
}

void qvAsmBytes::raw(std::string_view s) { data.insert(data.end(), s.begin(), s.end()); }

void qvAsmBytes::raw(const std::vector<uint8_t>& b) { data.insert(data.end(), b.begin(), b.end()); }

// ---- sections --------------------------------------------------------------

int32_t qvasm_pool_add(qvAppletPacker& p, std::string_view bytes) {
  // Taken before the append, because the offset must point at the first byte of the new entry. It
  // counts from the start of the plain image: the first entry gets 9, and after five bytes of data
  // the next one gets 14. This relies on a magic of four bytes.
  const int32_t offset = kPoolStart + static_cast<int32_t>(p.pool.data.size());
  p.pool.raw(bytes);
  return offset;
}

// No length is written between tag and data. A body that needs one has to bring it along, as
// qvasm_put_chunk does with its leading count.
void qvasm_put_section(qvAppletPacker& p, int tag, const std::vector<uint8_t>& data) {
  p.stream.u8(tag);
  p.stream.raw(data);
}

void qvasm_put_version(qvAppletPacker& p, int major, int minor) {
  // The declaration, display and backfill writers choose their layout from these two fields, so
  // the version has to be put before any of them runs.
  p.major = major;
  p.minor = minor;
  qvasm_put_section(p, 10, {static_cast<uint8_t>(major), static_cast<uint8_t>(minor)});
}

void qvasm_put_string(qvAppletPacker& p, int tag, std::string_view text) {
  qvAsmBytes b;
  b.cstr(text);
  qvasm_put_section(p, tag, section_bytes(b));
}

void qvasm_put_decls(qvAppletPacker& p, const std::vector<qvAsmDecl>& decls) {
  qvAsmBytes b;
  b.be32(static_cast<int64_t>(decls.size()));
  // Each declaration goes into the local buffer, while its name and data are appended to p.pool.
  // That is possible because the pool stays apart from the stream until qvasm_applet_image joins
  // them.
  for (const qvAsmDecl& d : decls) qvasm_write_decl(p, b, d);
  qvasm_put_section(p, 2, section_bytes(b));
}

void qvasm_put_include_lines(qvAppletPacker& p, int tag, const std::vector<qvAsmIncludeLine>& lines) {
  qvAsmBytes b;
  b.be32(static_cast<int64_t>(lines.size()));
  for (const qvAsmIncludeLine& l : lines) {
    b.be32(l.first);
    b.be32(l.last);
    b.be32(l.first_included);
    // Tag 33 stores both names with every bit inverted, terminator included: 'A' (41) is written
    // as BE and the closing zero as FF.
    if (tag == 33) {
      for (const std::string* name : {&l.included, &l.holding}) {
        for (char c : *name) b.u8(static_cast<uint8_t>(~static_cast<uint8_t>(c)));
        b.u8(0xFF);
      }
    } else {
      b.cstr(l.included);
      // Of the tags that reach this branch, 27 alone carries the second name.
      if (tag == 27) b.cstr(l.holding);
    }
  }
  qvasm_put_section(p, tag, section_bytes(b));
}

void qvasm_put_linked_files(qvAppletPacker& p, const std::vector<qvAsmLinkedFile>& files) {
  qvAsmBytes b;
  b.be32(static_cast<int64_t>(files.size()));
  b.be32(0);
  for (const qvAsmLinkedFile& f : files) {
    b.cstr(f.name);
    // The first number of an entry tells the three forms apart: -1 is followed by the real size
    // and a pool offset, -2 by nothing, and a plain size by the data itself. A set size_field
    // replaces that number but leaves the data as it is.
    if (f.mode == -1) {
      const int32_t offset = qvasm_pool_add(p, f.data);
      b.be32(f.size_field.value_or(-1));
      b.be32(static_cast<int64_t>(f.data.size()));
      b.be32(offset);
    } else if (f.mode == -2) {
      b.be32(f.size_field.value_or(-2));
    } else {
      b.be32(f.size_field.value_or(static_cast<int32_t>(f.data.size())));
      b.raw(f.data);
    }
  }
  qvasm_put_section(p, 26, section_bytes(b));
}

void qvasm_put_constants(qvAppletPacker& p, const std::vector<qvAsmConstant>& constants) {
  qvAsmBytes b;
  for (const qvAsmConstant& c : constants) {
    b.cstr(c.name);
    b.u8(c.string ? 1 : 0);
    if (c.string)
      b.cstr(*c.string);
    else
      b.f64(c.number);
  }
  // The list has no count. This zero stands where the next name would begin, so a constant with an
  // empty name would read as the end.
  b.u8(0);
  qvasm_put_section(p, 31, section_bytes(b));
}

void qvasm_put_labels(qvAppletPacker& p, const std::vector<qvAsmLabel>& labels) {
  qvAsmBytes b;
  b.be32(static_cast<int64_t>(labels.size()));
  for (const qvAsmLabel& l : labels) {
    b.be32(l.value);
    b.cstr(l.name);
  }
  qvasm_put_section(p, 9, section_bytes(b));
}

void qvasm_put_backfill(qvAppletPacker& p, const qvAsmBackfill& backfill) {
  qvAsmBytes b;
  qvasm_write_backfill(p, b, backfill);
  qvasm_put_section(p, 17, section_bytes(b));
}

void qvasm_put_chunk(qvAppletPacker& p, const std::vector<uint8_t>& chunk) {
  qvAsmBytes b;
  b.be32(static_cast<int64_t>(chunk.size()));
  b.raw(chunk);
  qvasm_put_section(p, 1, section_bytes(b));
}

// Icons go to the tail and not to the stream, which keeps them at the end of the file and outside
// the compressed part.
void qvasm_put_icons(qvAppletPacker& p, const std::vector<qvAsmIcon>& icons, int padding) {
  for (int i = 0; i < padding; i++) p.tail.u8(0);
  p.tail.raw("ICO");
  for (const qvAsmIcon& icon : icons) {
    p.tail.be16(icon.width);
    p.tail.be16(icon.height);
    p.tail.u8(icon.flags);
    p.tail.be32(static_cast<int64_t>(icon.data.size()));
    p.tail.raw(icon.data);
  }
  // A zero where the next width would stand closes the list, so real icons need a width other than
  // 0.
  p.tail.be16(0);
}

// ---- files -----------------------------------------------------------------

std::vector<uint8_t> qvasm_applet_image(const qvAppletPacker& p) {
  qvAsmBytes out;
  out.raw(p.magic);
  // An empty pool gets no section at all, and the stream then follows the magic directly. When
  // present, the pool must come first, since the offsets handed out by qvasm_pool_add assume that
  // place.
  if (!p.pool.data.empty()) {
    out.u8(0);
    out.be32(static_cast<int64_t>(p.pool.data.size()));
    out.raw(p.pool.data);
  }
  out.raw(p.stream.data);
  out.raw(p.tail.data);
  return out.data;
}

std::vector<uint8_t> qvasm_applet_qvz(const qvAppletPacker& p) {
  // The copy loses its tail so that the icons are not compressed; they are added unchanged behind
  // the zlib stream. Pool offsets still count from the start of the inner plain image.
  qvAppletPacker inner = p;
  inner.tail.data.clear();
  const std::vector<uint8_t> plain = qvasm_applet_image(inner);
  qvAsmBytes out;
  // The explicit length keeps the zero byte, at which a string_view built from the bare literal
  // would stop.
  out.raw(std::string_view("QVZ\0", 4));
  out.be32(static_cast<int64_t>(plain.size()));
  out.raw(zlib_compress(plain));
  out.raw(p.tail.data);
  return out.data;
}

std::vector<uint8_t> qvasm_pack_applet(const qvAsmApplet& a) {
  qvAppletPacker p;
  qvasm_put_version(p, a.major, a.minor);
  for (const auto& [tag, text] : a.strings) qvasm_put_string(p, tag, text);
  if (a.flags) {
    qvAsmBytes b;
    b.be32(*a.flags);
    qvasm_put_section(p, 36, b.data);
  }
  if (!a.constants.empty()) qvasm_put_constants(p, a.constants);
  if (!a.labels.empty()) qvasm_put_labels(p, a.labels);
  if (!a.linked_files.empty()) qvasm_put_linked_files(p, a.linked_files);
  if (!a.decls.empty()) qvasm_put_decls(p, a.decls);
  for (const auto& [tag, bytes] : a.sections) qvasm_put_section(p, tag, bytes);
  // Unlike the optional parts above, the chunk is written even when empty, as a tag and a zero
  // length.
  qvasm_put_chunk(p, a.chunk);
  if (!a.icons.empty()) qvasm_put_icons(p, a.icons);
  return a.compressed ? qvasm_applet_qvz(p) : qvasm_applet_image(p);
}
