// The applet header directives of the assembler's text form, and assembling
// a text into an applet (see qvapplet.h for the syntax).
#include "asm/asm_model.h"
#include "asm/qvapplet.h"
#include "asm/qvasm.h"

#include <cstring>
#include <map>

namespace {

// Returns 1 so that a caller can write return fail(...). Throughout the directive code 0 means
// success, which lets steps be chained with || and stop at the first failure.
int fail(qvAsmParser& p, std::string msg) {
  p.msg = std::move(msg);
  return 1;
}

// Needs a parser with a sink attached and the sink's record set, as qvasm_assemble_applet arranges
// before parsing.
qvAsmApplet& applet(qvAsmParser& p) { return *p.applet->applet; }

int int_value(qvAsmParser& p, std::string_view tok, int64_t lo, int64_t hi, int64_t& v) {
  if (!asm_parse_int(tok, v)) return fail(p, "integer expected, got '" + std::string(tok) + "'");
  // Both limits are included in the range.
  if (v < lo || v > hi) return fail(p, "value " + std::string(tok) + " is out of range");
  return 0;
}

int int32_value(qvAsmParser& p, std::string_view tok, int32_t& out) {
  int64_t v;
  // The range spans signed and unsigned 32-bit numbers, so -1 and 4294967295 are both accepted and
  // store the same bits.
  if (int_value(p, tok, INT32_MIN, UINT32_MAX, v)) return 1;
  out = static_cast<int32_t>(static_cast<uint32_t>(v));
  return 0;
}

int quoted(qvAsmParser& p, std::string_view tok, std::string& out) { return asm_parse_quoted(tok, out, p.msg) ? 0 : 1; }

// key=value operands after `from` into a map; every key at most once.
int keywords(qvAsmParser& p, const qvAsmArgList& a, size_t from, std::map<std::string, std::string>& out) {
  for (size_t i = from; i < a.size(); i++) {
    std::string_view key, value;
    if (!asm_split_keyword(a[i], key, value)) return fail(p, "key=value expected, got '" + a[i] + "'");
    // emplace keeps the first value and reports false for a repeated key, which becomes the error.
    if (!out.emplace(std::string(key), std::string(value)).second)
      return fail(p, "'" + std::string(key) + "' given twice");
  }
  return 0;
}

// Takes the listed integer keys and the quoted ones out of the map; what
// remains is unknown.
int take_int(qvAsmParser& p, std::map<std::string, std::string>& kw, const char* key, int32_t& out) {
  auto it = kw.find(key);
  // A missing key is no error and leaves out untouched, so the record's default value stands.
  if (it == kw.end()) return 0;
  int rc = int32_value(p, it->second, out);
  // Erased after parsing, since the token passed above refers to the map's own string. What is
  // still in the map when no_more looks was asked for by nobody.
  kw.erase(it);
  return rc;
}

int take_string(qvAsmParser& p, std::map<std::string, std::string>& kw, const char* key, std::string& out) {
  auto it = kw.find(key);
  if (it == kw.end()) return 0;
  int rc = quoted(p, it->second, out);
  kw.erase(it);
  return rc;
}

int no_more(qvAsmParser& p, const std::map<std::string, std::string>& kw) {
  if (kw.empty()) return 0;
  return fail(p, "unknown key '" + kw.begin()->first + "'");
}

int header_string(qvAsmParser& p, const qvAsmArgList& a, int tag, const char* what) {
  if (a.size() != 1) return fail(p, std::string(what) + " takes one string");
  std::string text;
  if (quoted(p, a[0], text)) return 1;
  // Appended and not replaced: the sections follow the order of the directives, and a repeated
  // directive gives a second section.
  applet(p).strings.emplace_back(tag, text);
  return 0;
}

// The position is the kind number that write_payload switches on: "bgpic" is 0, "button" 5,
// "display" 10 and "palette" 21. A name inserted in the middle would shift all later kinds.
constexpr const char* kKindNames[] = {
    "bgpic", "brush",  "anim",      "music",       "sample",  "button",  "keydown", "sprite",
    "file",  "font",   "display",   "video",       "plugin",  "menu",    "warning", "iconfile",
    "icon",  "kind17", "directory", "palettefile", "catalog", "palette",
};

int decl_kind(qvAsmParser& p, std::string_view tok, int& kind) {
  for (size_t i = 0; i < std::size(kKindNames); i++)
    if (tok == kKindNames[i]) {
      kind = static_cast<int>(i);
      return 0;
    }
  int64_t v;
  // Anything that is not a listed name must be a number from 0 to 255, so kinds without a name can
  // be written too.
  if (int_value(p, tok, 0, 255, v)) return 1;
  kind = static_cast<int>(v);
  return 0;
}

}  // namespace

int asm_dir_applet(qvAsmParser& p, const qvAsmArgList& a) {
  qvAsmApplet& app = applet(p);
  // Set before the operands are looked at, so a bare .applet is enough to have the result packed
  // as an applet.
  p.applet->started = true;
  for (const std::string& t : a) {
    if (t == "compressed") {
      app.compressed = true;
      continue;
    }
    std::string_view key, value;
    if (!asm_split_keyword(t, key, value)) return fail(p, "unknown .applet operand '" + t + "'");
    if (key == "version") {
      const size_t dot = value.find('.');
      int64_t major, minor;
      // Major and minor are separate integers and not a decimal fraction: 3.10 has minor 10. The
      // dot is tested first because the two substr calls depend on its position. The message below
      // replaces the one int_value left.
      if (dot == std::string_view::npos || int_value(p, value.substr(0, dot), 0, 255, major) ||
          int_value(p, value.substr(dot + 1), 0, 255, minor))
        return fail(p, "version=MAJOR.MINOR expected");
      app.major = static_cast<int>(major);
      app.minor = static_cast<int>(minor);
    } else if (key == "flags") {
      int32_t flags;
      if (int32_value(p, value, flags)) return 1;
      // int32_value stores the bit pattern in a signed number, and the cast gives back the
      // unsigned value, so flags with the top bit set survive.
      app.flags = static_cast<uint32_t>(flags);
    } else {
      return fail(p, "unknown .applet key '" + std::string(key) + "'");
    }
  }
  return 0;
}

// These six directives differ in their section tag and in the name used for error messages;
// header_string does the rest.
int asm_dir_title(qvAsmParser& p, const qvAsmArgList& a) { return header_string(p, a, 11, ".title"); }
int asm_dir_appversion(qvAsmParser& p, const qvAsmArgList& a) { return header_string(p, a, 12, ".appversion"); }
int asm_dir_copyright(qvAsmParser& p, const qvAsmArgList& a) { return header_string(p, a, 13, ".copyright"); }
int asm_dir_author(qvAsmParser& p, const qvAsmArgList& a) { return header_string(p, a, 14, ".author"); }
int asm_dir_description(qvAsmParser& p, const qvAsmArgList& a) { return header_string(p, a, 15, ".description"); }
int asm_dir_identifier(qvAsmParser& p, const qvAsmArgList& a) { return header_string(p, a, 34, ".identifier"); }

int asm_dir_display(qvAsmParser& p, const qvAsmArgList& a) {
  if (a.empty()) return fail(p, ".display takes an id and key=value operands");
  qvAsmDecl d;
  d.kind = 10;
  std::map<std::string, std::string> kw;
  int32_t flags = 0;
  // The first failing step ends the chain with its message in p.msg, and d is dropped before it
  // reaches the applet. no_more has to be last, when the known keys have been taken out of the
  // map.
  if (int32_value(p, a[0], d.id) || keywords(p, a, 1, kw) || take_int(p, kw, "width", d.display.width) ||
      take_int(p, kw, "height", d.display.height) || take_int(p, kw, "x", d.display.x) ||
      take_int(p, kw, "y", d.display.y) || take_int(p, kw, "flags", flags) ||
      take_int(p, kw, "color", d.display.color) || take_string(p, kw, "title", d.display.title) || no_more(p, kw))
    return 1;
  d.display.flags = static_cast<uint32_t>(flags);
  applet(p).decls.push_back(std::move(d));
  return 0;
}

int asm_dir_decl(qvAsmParser& p, const qvAsmArgList& a) {
  if (a.size() < 2) return fail(p, ".decl takes a kind, an id and key=value operands");
  qvAsmDecl d;
  std::map<std::string, std::string> kw;
  if (decl_kind(p, a[0], d.kind) || int32_value(p, a[1], d.id) || keywords(p, a, 2, kw) ||
      take_string(p, kw, "file", d.name) || take_int(p, kw, "value", d.value) || take_int(p, kw, "flags", d.flags) ||
      take_int(p, kw, "line", d.line) || take_string(p, kw, "loader", d.loader) ||
      take_string(p, kw, "adapter", d.adapter))
    return 1;
  // Handled apart from the other keys because d.data is optional: without the key it stays unset,
  // whereas data="" sets it to an empty string, and the writer treats the two differently.
  if (kw.count("data")) {
    std::string data;
    if (take_string(p, kw, "data", data)) return 1;
    d.data = data;
  }
  // width, height, x, y: a button's payload holds x, y, width, height.
  int32_t* sizes[4] = {&d.load.width, &d.load.height, &d.load.x, &d.load.y};
  // The writer emits d.button in array order, so x and y go to slots 0 and 1, width and height to
  // 2 and 3. With width=80 it is the third 16-bit number that holds 80.
  if (d.kind == 5) {
    sizes[0] = &d.button[2];
    sizes[1] = &d.button[3];
    sizes[2] = &d.button[0];
    sizes[3] = &d.button[1];
  }
  // The four keys are accepted for every kind, but the payload writer uses them for kinds 1, 2, 5
  // and 7.
  if (take_int(p, kw, "width", *sizes[0]) || take_int(p, kw, "height", *sizes[1]) || take_int(p, kw, "x", *sizes[2]) ||
      take_int(p, kw, "y", *sizes[3]) || no_more(p, kw))
    return 1;
  applet(p).decls.push_back(std::move(d));
  return 0;
}

int asm_dir_constant(qvAsmParser& p, const qvAsmArgList& a) {
  if (a.size() != 2 || !asm_is_identifier(a[0])) return fail(p, ".constant takes a name and a value");
  qvAsmConstant c;
  c.name = a[0];
  // A leading quote selects a string constant; any other token has to parse as a number.
  if (a[1][0] == '"') {
    std::string text;
    if (quoted(p, a[1], text)) return 1;
    c.string = text;
  } else if (!asm_parse_number(a[1], c.number, p.msg)) {
    return 1;
  }
  applet(p).constants.push_back(std::move(c));
  return 0;
}

int asm_dir_label(qvAsmParser& p, const qvAsmArgList& a) {
  if (a.size() != 2 || !asm_is_identifier(a[0])) return fail(p, ".label takes a name and a value");
  qvAsmLabel l;
  l.name = a[0];
  if (int32_value(p, a[1], l.value)) return 1;
  applet(p).labels.push_back(std::move(l));
  return 0;
}

int asm_dir_linkfile(qvAsmParser& p, const qvAsmArgList& a) {
  if (a.size() != 2) return fail(p, ".linkfile takes a name and the data");
  qvAsmLinkedFile f;
  if (quoted(p, a[0], f.name) || quoted(p, a[1], f.data)) return 1;
  applet(p).linked_files.push_back(std::move(f));
  return 0;
}

// The operands become the section body exactly as given, with no length added. Numbers and strings
// may be mixed: 1 "ab" 2 gives the bytes 01 61 62 02, and a tag alone gives an empty body.
int asm_dir_section(qvAsmParser& p, const qvAsmArgList& a) {
  if (a.empty()) return fail(p, ".section takes a tag and bytes");
  int64_t tag;
  if (int_value(p, a[0], 0, 255, tag)) return 1;
  std::vector<uint8_t> bytes;
  for (size_t i = 1; i < a.size(); i++) {
    if (a[i][0] == '"') {
      std::string s;
      if (quoted(p, a[i], s)) return 1;
      bytes.insert(bytes.end(), s.begin(), s.end());
      continue;
    }
    int64_t v;
    if (int_value(p, a[i], 0, 255, v)) return 1;
    bytes.push_back(static_cast<uint8_t>(v));
  }
  applet(p).sections.emplace_back(static_cast<int>(tag), std::move(bytes));
  return 0;
}

int qvasm_assemble_applet(std::string_view text, std::vector<uint8_t>& out, bool* is_applet, std::string* error) {
  qvAsmChunk chunk;
  qvAsmApplet app;
  qvAsmAppletSink sink{&app, false};
  std::string msg;
  // Cleared first, so a syntax error leaves the output empty and not with old contents.
  out.clear();
  std::vector<uint8_t> bytes;
  // Text with and without applet directives takes the same path: one parse fills both chunk and
  // app, and the chunk is emitted before it is known to matter where it goes.
  if (asm_parse_text(text, chunk, msg, &sink) != 0 || asm_emit_chunk(chunk, bytes, msg) != 0) {
    if (error) *error = msg;
    return QVASM_ERR_SYNTAX;
  }
  if (is_applet) *is_applet = sink.started;
  // Without .applet the bare chunk is the result, and whatever was gathered in app is dropped.
  if (!sink.started) {
    out = std::move(bytes);
    return 0;
  }
  app.chunk = std::move(bytes);
  // Packing reports a zlib failure by throwing std::runtime_error and not through the return code.
  out = qvasm_pack_applet(app);
  return 0;
}
