// Applet packer for tests, fuzz seeds and the qvasm tool.
//
// An applet is "QVA" and a NUL, then sections (a tag byte and the tag's
// data) ending with section 1, the compiled main chunk, and after it an
// optional icon block; or the "QVZ" container: "QVZ" and a NUL, four unread
// bytes, a zlib stream of the plain applet, then the icon block uncompressed.
// Integers are big-endian.
//
// Like the assembler, the packer writes bytes and never judges them: tests
// build broken applets on purpose (sections in any order or missing, lengths
// that lie, truncated files). Two levels:
//
//   qvAppletPacker   sections appended one by one in the order written;
//                    qvasm_applet_image() / qvasm_applet_qvz() give the file.
//   qvAsmApplet      a whole applet as a record (header strings,
//                    declarations, constants, labels, linked files, icons,
//                    chunk); qvasm_pack_applet() writes it in a fixed order.
//
// Resource names and linked data go into a data pool, written as one
// section 0 (skipped by the loader) right after the magic, so their offsets
// are known when a declaration is written: pool bytes start at offset 9.
//
// Optional fields of declarations and backfills are written for the layout
// version set by the last qvasm_put_version() (0.0 before any): each
// compiler version reads a prefix of a kind's fields.
//
// TEXT FORM (qvasm): top-level directives before or among the chunk's
// statements make the output an applet; `.applet` must come first.
//   .applet [version=M.m] [compressed] [flags=N]
//   .title "t"  .appversion "v"  .copyright "c"  .author "a"
//   .description "d"  .identifier "i"          header strings (11-15, 34)
//   .display ID [width=N] [height=N] [x=N] [y=N] [flags=N] [color=N]
//               [title="t"]                    a display declaration
//   .decl KIND ID [file="name"] [data="bytes"] [value=N] [flags=N]
//               [line=N] [loader="l"] [adapter="a"] [width=N] [height=N]
//               [x=N] [y=N]                    any declaration; KIND is a
//                                              number or a name: bgpic
//                                              brush anim music sample button
//                                              keydown sprite file font
//                                              display video plugin menu
//                                              warning iconfile icon kind17
//                                              directory palettefile catalog
//                                              palette
//   .constant NAME NUMBER | .constant NAME "string"
//   .label NAME N
//   .linkfile "name" "bytes"                   a linked file (section 26)
//   .section TAG B ...                         a raw section (bytes as for
//                                              .append)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------- bytes

struct qvAsmBytes {
  std::vector<uint8_t> data;
  void u8(int64_t v);
  void be16(int64_t v);
  void be32(int64_t v);
  void f64(double d);
  void cstr(std::string_view s);  // the bytes and a NUL
  void pstr(std::string_view s);  // BE16 length and the bytes
  void raw(std::string_view s);
  void raw(const std::vector<uint8_t>& b);
};

// ---------------------------------------------------------------- records

// Fractions are written in millionths.
struct qvAsmGradient {
  int style = 2;
  int32_t centerx = 500000, centery = 500000, balance = 500000, border = 0;
  std::vector<std::pair<uint32_t, int32_t>> stops;  // colour, position
};

struct qvAsmBackfill {
  int type = 0;
  int32_t start_color = 0, end_color = 0, brush = 0, x = 0, y = 0;
  int scale_picture = 0, smooth = 0;
};

struct qvAsmRegion {
  int32_t type = 0, x = 0, y = 0, width = 0, height = 0;
};

struct qvAsmDisplay {
  int32_t bgpic = 0, x = 0, y = 0, width = 640, height = 480, color = 0;
  uint32_t flags = 0;
  int32_t unused = 0, scale_width = 0, scale_height = 0;
  std::vector<qvAsmRegion> drag, size;
  std::string title;
  int fill_style = 1;  // a plain colour, as the default display has
  int32_t end_color = 0, angle = 0, texture_brush = 0, texture_x = 0, texture_y = 0;
  qvAsmGradient gradient;
  std::string name_a;
  int orientation = 0, monitor = 0;
  int32_t menu = -1;  // -1: no menu byte set
  int mode = 0, desktop = 0;
  int32_t screen_width = 0, screen_height = 0;
  int screen_depth = 0, hide_title_bar = 0;
  qvAsmBackfill backfill;
  std::string x_server, name_b, name_c, name_d;
  int32_t scale_factor = 65536;  // 16.16
  uint32_t flags2 = 0;
  int immersive = 0;
  int32_t palette = 0, fill_pen = 0;
};

// Kinds 1 (brush), 2 (anim), 7 (sprite).
struct qvAsmLoadOptions {
  int32_t width = 0, height = 0, x = 0, y = 0, alpha = -1, frames = 0, frames_per_row = 0;
  int hardware = 0, from_disk = 0, skip_loop_frames = 0, deinterlace = 0;
  int32_t scale_width = 0, scale_height = 0, smooth = 0, display = 0;
};

struct qvAsmBGPic {
  int fill_style = 0;
  int32_t fill_color = 0, end_color = 0, angle = 0, texture_brush = 0, texture_x = 0, texture_y = 0;
  qvAsmGradient gradient;
  int32_t scale_width = 0, scale_height = 0, smooth = 0, fill_pen = 0;
};

struct qvAsmTag {
  std::string key;
  std::optional<std::string> string;  // none: a number
  double number = 0;
};

struct qvAsmMenuItem {
  std::string name, id, hotkey;
  int32_t flags = 0;
  std::vector<qvAsmMenuItem> children;
};

struct qvAsmDirEntry {
  std::string name;
  bool directory = false;
  int32_t offset = 0, size = 0;
  std::vector<qvAsmDirEntry> children;
};

// A name (in the pool) and optional linked data (in the pool too).
struct qvAsmImageRef {
  std::string name;
  std::optional<std::string> data;
  std::string loader, adapter;
};

struct qvAsmIconEntry {
  int type = 3;  // 3 brushes, 44 files
  int32_t flags = 0;
  int32_t brush = 0, selected_brush = 0;
  qvAsmImageRef image, selected;
};

struct qvAsmPalette {
  int32_t source = -984, pen = -1;
  int depth = 0;
  std::vector<uint32_t> colors;  // written as given (2^depth expected)
};

struct qvAsmDecl {
  int kind = 1;
  int32_t id = 1;
  std::string name;                 // the resource's file name; empty: none
  std::optional<std::string> data;  // linked data
  int32_t value = 0, flags = 0, line = 0;
  std::string loader, adapter;  // written from major 6
  // Lies for the loader's error tests.
  std::optional<int32_t> name_offset, name_size, data_offset, data_size;
  std::optional<std::vector<uint8_t>> raw_payload;  // replaces the payload
  // Payloads by kind.
  qvAsmLoadOptions load;
  qvAsmBGPic bgpic;
  int32_t button[4] = {0, 0, 0, 0};
  qvAsmDisplay display;
  std::vector<qvAsmTag> tags;
  std::vector<qvAsmMenuItem> menu;
  std::vector<qvAsmIconEntry> icons;
  std::vector<qvAsmDirEntry> tree;  // kinds 18 and 20 without a name
  qvAsmPalette palette;
};

struct qvAsmIncludeLine {
  int32_t first = 0, last = 0, first_included = 0;
  std::string included, holding;
};

struct qvAsmLinkedFile {
  std::string name;
  std::string data;
  int mode = 0;                       // 0 data in place, -1 in the pool by offset, -2 no data
  std::optional<int32_t> size_field;  // a lie
};

struct qvAsmConstant {
  std::string name;
  std::optional<std::string> string;
  double number = 0;
};

struct qvAsmLabel {
  std::string name;
  int32_t value = 0;
};

struct qvAsmIcon {
  int32_t width = 32, height = 32;
  int flags = 0;
  std::string data;
};

// ---------------------------------------------------------------- packer

struct qvAppletPacker {
  int major = 0, minor = 0;
  qvAsmBytes pool;
  qvAsmBytes stream;  // the sections after the pool
  qvAsmBytes tail;    // bytes after the stream
  std::string magic = std::string("QVA", 4);
};

// Adds bytes to the pool; their offset from the applet's start.
int32_t qvasm_pool_add(qvAppletPacker& p, std::string_view bytes);

void qvasm_put_section(qvAppletPacker& p, int tag, const std::vector<uint8_t>& data);
void qvasm_put_version(qvAppletPacker& p, int major, int minor);
void qvasm_put_string(qvAppletPacker& p, int tag, std::string_view text);
void qvasm_put_decls(qvAppletPacker& p, const std::vector<qvAsmDecl>& decls);
// Tag 8 (one name), 27 (two names) or 33 (two names, complemented).
void qvasm_put_include_lines(qvAppletPacker& p, int tag, const std::vector<qvAsmIncludeLine>& lines);
void qvasm_put_linked_files(qvAppletPacker& p, const std::vector<qvAsmLinkedFile>& files);
void qvasm_put_constants(qvAppletPacker& p, const std::vector<qvAsmConstant>& constants);
void qvasm_put_labels(qvAppletPacker& p, const std::vector<qvAsmLabel>& labels);
void qvasm_put_backfill(qvAppletPacker& p, const qvAsmBackfill& backfill);
void qvasm_put_chunk(qvAppletPacker& p, const std::vector<uint8_t>& chunk);
// The icon block into the tail: `padding` zero bytes, "I", two bytes, the
// records and a width of 0.
void qvasm_put_icons(qvAppletPacker& p, const std::vector<qvAsmIcon>& icons, int padding = 0);

// A declaration's bytes for the packer's layout version (names and data go
// to its pool).
void qvasm_write_decl(qvAppletPacker& p, qvAsmBytes& out, const qvAsmDecl& decl);
void qvasm_write_display(const qvAppletPacker& p, qvAsmBytes& out, const qvAsmDisplay& d);
void qvasm_write_backfill(const qvAppletPacker& p, qvAsmBytes& out, const qvAsmBackfill& b);
void qvasm_write_gradient(qvAsmBytes& out, const qvAsmGradient& g);

// The plain file: magic, pool section, stream, tail.
std::vector<uint8_t> qvasm_applet_image(const qvAppletPacker& p);
// The compressed container of the same applet (its tail stays behind the
// zlib stream).
std::vector<uint8_t> qvasm_applet_qvz(const qvAppletPacker& p);

// ---------------------------------------------------------------- whole applets

struct qvAsmApplet {
  int major = 9, minor = 1;
  bool compressed = false;
  std::optional<uint32_t> flags;                     // section 36
  std::vector<std::pair<int, std::string>> strings;  // header strings by tag
  std::vector<qvAsmConstant> constants;
  std::vector<qvAsmLabel> labels;
  std::vector<qvAsmLinkedFile> linked_files;
  std::vector<qvAsmDecl> decls;
  std::vector<std::pair<int, std::vector<uint8_t>>> sections;  // raw, before the chunk
  std::vector<qvAsmIcon> icons;
  std::vector<uint8_t> chunk;
};

// Sections in this order: 10, the strings, 36, 31, 9, 26, 2, the raw ones,
// 1; then the icons.
std::vector<uint8_t> qvasm_pack_applet(const qvAsmApplet& applet);

// Assembles text that may carry applet directives. Returns 0 with *is_applet
// telling what `out` holds (the applet, or only the chunk when the text has
// no .applet), or QVASM_ERR_SYNTAX with "line N: ..." in *error.
int qvasm_assemble_applet(std::string_view text, std::vector<uint8_t>& out, bool* is_applet, std::string* error);
