// Statement layer of the assembler: splits the text into lines, defines
// labels, and runs directives from one table. Instructions are handed to
// asm_instr.cpp. A later packer for other containers adds its own directive
// table on top of the same lexer and parser record.
#include "asm/asm_model.h"
#include "asm/qvasm.h"

#include <cstring>

namespace {

using qvAsmArgs = std::vector<std::string>;

// Returns 1 so that a check can fail in one statement. The line number is not added here:
// asm_parse_text puts p.line in front of the message when the error reaches it.
int asm_fail(qvAsmParser& p, std::string msg) {
  p.msg = std::move(msg);
  return 1;
}

// ---- argument readers ----------------------------------------------------

int asm_arg_count(qvAsmParser& p, const qvAsmArgs& a, size_t lo, size_t hi, const char* what) {
  if (a.size() < lo || a.size() > hi) {
    if (lo == hi) return asm_fail(p, std::string(what) + " takes " + std::to_string(lo) + " operand(s)");
    return asm_fail(p, std::string(what) + " takes " + std::to_string(lo) + " to " + std::to_string(hi) + " operands");
  }
  return 0;
}

// Both bounds are inclusive. v is written before the range test, so after a failure it can hold
// the rejected value; that includes function fields passed in directly, as .line does.
int asm_int_in(qvAsmParser& p, std::string_view tok, int64_t lo, int64_t hi, int64_t& v) {
  if (!asm_parse_int(tok, v)) return asm_fail(p, "integer expected, got '" + std::string(tok) + "'");
  if (v < lo || v > hi)
    return asm_fail(p, "value " + std::string(tok) + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
  return 0;
}

// A 32-bit field given as a signed or an unsigned value.
int asm_int32(qvAsmParser& p, std::string_view tok, int64_t& v) { return asm_int_in(p, tok, INT32_MIN, UINT32_MAX, v); }

// Writes out only on success. Since the range starts at 0, the text cannot produce the -1 that
// marks an unset upvalues or maxstack.
int asm_byte_arg(qvAsmParser& p, const qvAsmArgs& a, const char* what, int& out) {
  int64_t v;
  if (asm_arg_count(p, a, 1, 1, what) || asm_int_in(p, a[0], 0, 255, v)) return 1;
  out = static_cast<int>(v);
  return 0;
}

// Turns the lexer's true-on-success into the 0-on-success used by the directives; the lexer fills
// p.msg itself.
int asm_string_arg(qvAsmParser& p, std::string_view tok, qvAsmString& s) {
  return asm_parse_string_value(tok, s, p.msg) ? 0 : 1;
}

// Bytes for .patch/.append: integers 0-255 and quoted strings.
int asm_byte_list(qvAsmParser& p, const qvAsmArgs& a, size_t from, std::vector<uint8_t>& out) {
  for (size_t i = from; i < a.size(); i++) {
    if (a[i][0] == '"') {
      std::string s;
      if (!asm_parse_quoted(a[i], s, p.msg)) return 1;
      // Only the string's own bytes go in, with no length or NUL, so 1 "ab" gives the three bytes
      // 01 61 62.
      out.insert(out.end(), s.begin(), s.end());
      continue;
    }
    int64_t v;
    if (asm_int_in(p, a[i], 0, 255, v)) return 1;
    out.push_back(static_cast<uint8_t>(v));
  }
  return 0;
}

// ---- function directives -------------------------------------------------

int asm_dir_function(qvAsmParser& p, const qvAsmArgs& a) {
  if (asm_arg_count(p, a, 1, 1, ".function")) return 1;
  if (!asm_is_identifier(a[0])) return asm_fail(p, "bad function name '" + a[0] + "'");
  // The stack also holds main, so the limit of 200 allows 199 blocks nested inside it.
  if (static_cast<int>(p.stack.size()) >= ASM_MAX_DEPTH) return asm_fail(p, "functions nested too deeply");
  // Names are compared only with siblings, so functions in different parents may share a name.
  for (const auto& c : p.fn().children)
    if (c->name == a[0])
      return asm_fail(p, "function '" + a[0] + "' already defined on line " + std::to_string(c->line));
  auto child = std::make_unique<qvAsmFunction>();
  child->name = a[0];
  child->line = p.line;
  p.fn().children.push_back(std::move(child));
  // The stack keeps a plain pointer while children owns the function. It stays valid when children
  // grows, because the vector moves the unique_ptr and not the function itself.
  p.stack.push_back(p.fn().children.back().get());
  return 0;
}

int asm_dir_end(qvAsmParser& p, const qvAsmArgs& a) {
  if (asm_arg_count(p, a, 0, 0, ".end")) return 1;
  // The bottom entry is main, which has no .end of its own; asm_parse_text resolves it after the
  // last line.
  if (p.stack.size() < 2) return asm_fail(p, ".end without .function");
  // Resolving may move p.line to the line of a label use it is checking. On failure it is left
  // there for the message; on success the line of .end is put back.
  const int line = p.line;
  if (asm_resolve_function(p, p.fn())) return 1;
  p.line = line;
  p.stack.pop_back();
  return 0;
}

int asm_dir_source(qvAsmParser& p, const qvAsmArgs& a) {
  if (asm_arg_count(p, a, 1, 1, ".source")) return 1;
  if (a[0] == "inherit") {
    // A default string is not present, so this also undoes an earlier .source in the same
    // function.
    p.fn().source = qvAsmString{};
    return 0;
  }
  return asm_string_arg(p, a[0], p.fn().source);
}

// The count test must come first, since || then keeps a[0] from being read when there is no
// operand. The bool result becomes the usual 0 or 1.
int asm_dir_linedefined(qvAsmParser& p, const qvAsmArgs& a) {
  return asm_arg_count(p, a, 1, 1, ".linedefined") || asm_int32(p, a[0], p.fn().line_defined);
}

// These four overwrite a single field, so the last one given in a function wins.
int asm_dir_params(qvAsmParser& p, const qvAsmArgs& a) { return asm_byte_arg(p, a, ".params", p.fn().params); }
int asm_dir_vararg(qvAsmParser& p, const qvAsmArgs& a) { return asm_byte_arg(p, a, ".vararg", p.fn().vararg); }
int asm_dir_maxstack(qvAsmParser& p, const qvAsmArgs& a) { return asm_byte_arg(p, a, ".maxstack", p.fn().maxstack); }
int asm_dir_upvalues(qvAsmParser& p, const qvAsmArgs& a) { return asm_byte_arg(p, a, ".upvalues", p.fn().upvalues); }

int asm_dir_upvalnames(qvAsmParser& p, const qvAsmArgs& a) {
  auto& names = p.fn().upvalnames;
  // Each .upvalnames replaces the whole list, unlike .const and .local, which add to theirs.
  names.clear();
  // Only a lone none means an empty list. In a longer list it is read as one absent name and still
  // takes up an entry.
  if (a.size() == 1 && a[0] == "none") return 0;
  for (const auto& t : a) {
    names.emplace_back();
    if (asm_string_arg(p, t, names.back())) return 1;
  }
  return 0;
}

// A label is stored by name and not looked up here, because it may be defined further down in the
// function.
int asm_pc_arg(qvAsmParser& p, std::string_view tok, qvAsmPc& pc) {
  if (asm_is_identifier(tok)) {
    pc.label = std::string(tok);
    return 0;
  }
  return asm_int32(p, tok, pc.value);
}

int asm_dir_local(qvAsmParser& p, const qvAsmArgs& a) {
  if (asm_arg_count(p, a, 3, 3, ".local")) return 1;
  qvAsmLocal loc;
  // Kept because labels in start and end are resolved only when the function ends, and by then
  // p.line has moved on.
  loc.line = p.line;
  if (asm_string_arg(p, a[0], loc.name) || asm_pc_arg(p, a[1], loc.start) || asm_pc_arg(p, a[2], loc.end)) return 1;
  p.fn().locals.push_back(std::move(loc));
  return 0;
}

int asm_dir_line(qvAsmParser& p, const qvAsmArgs& a) {
  if (asm_arg_count(p, a, 1, 1, ".line") || asm_int32(p, a[0], p.fn().cur_line)) return 1;
  p.fn().line_used = true;
  return 0;
}

int asm_dir_lineinfo(qvAsmParser& p, const qvAsmArgs& a) {
  auto& f = p.fn();
  // The two words count only as the sole operand. Anything else selects the explicit mode, so
  // .lineinfo with no operands means an explicit empty list.
  if (a.size() == 1 && (a[0] == "none" || a[0] == "auto")) {
    f.lineinfo_mode = a[0] == "none" ? ASM_LINEINFO_NONE : ASM_LINEINFO_AUTO;
    return 0;
  }
  f.lineinfo_mode = ASM_LINEINFO_EXPLICIT;
  f.lineinfo.clear();
  for (const auto& t : a) {
    int64_t v;
    if (asm_int32(p, t, v)) return 1;
    f.lineinfo.push_back(v);
  }
  return 0;
}

int asm_dir_const(qvAsmParser& p, const qvAsmArgs& a) {
  qvAsmConst c;
  // Sets just the type byte and leaves the number and string at their defaults, so badtype 9
  // stores a constant of type 9 with no value read.
  if (a.size() == 2 && a[0] == "badtype") {
    int64_t v;
    if (asm_int_in(p, a[1], 0, 255, v)) return 1;
    c.type = static_cast<uint8_t>(v);
  } else if (asm_arg_count(p, a, 1, 1, ".const") || asm_parse_const_value(p, a[0], c)) {
    return 1;
  }
  // Added without looking for an equal constant, so repeating a .const line gives two entries.
  p.fn().consts.push_back(std::move(c));
  return 0;
}

int asm_dir_count(qvAsmParser& p, const qvAsmArgs& a) {
  if (a.empty()) return asm_fail(p, ".count needs key=value operands");
  for (const auto& t : a) {
    std::string_view key, value;
    if (!asm_split_keyword(t, key, value)) return asm_fail(p, "key=value expected, got '" + t + "'");
    int k = 0;
    while (k < ASM_COUNT_N && key != asm_count_names[k]) k++;
    if (k == ASM_COUNT_N) return asm_fail(p, "unknown count '" + std::string(key) + "'");
    int64_t v;
    if (asm_int32(p, value, v)) return 1;
    // The position in asm_count_names is the slot to set. A slot that was not given stays empty,
    // which is different from a count of 0; a repeated key keeps its last value.
    p.fn().counts[k] = v;
  }
  return 0;
}

// code and lines grow together so that lines[i] belongs to code[i]. Adding to code alone would
// shift the line of each later instruction.
void asm_push_word(qvAsmFunction& f, uint32_t w) {
  f.code.push_back(w);
  f.lines.push_back(f.cur_line);
}

int asm_dir_word(qvAsmParser& p, const qvAsmArgs& a) {
  int64_t v;
  if (asm_arg_count(p, a, 1, 1, ".word") || asm_int32(p, a[0], v)) return 1;
  // Negative input wraps to the same 32 bits, so -1 and 4294967295 both give 0xFFFFFFFF.
  asm_push_word(p.fn(), static_cast<uint32_t>(v));
  return 0;
}

// Operands come as opcode, A, B, C. The ranges are checked here because asm_set_field would cut a
// larger value without a word. They match widths of 6, 8, 9 and 9 bits, 32 in all, and the opcode
// need not be a known one.
int asm_dir_raw(qvAsmParser& p, const qvAsmArgs& a) {
  int64_t op, va, vb, vc;
  if (asm_arg_count(p, a, 4, 4, ".raw") || asm_int_in(p, a[0], 0, 63, op) || asm_int_in(p, a[1], 0, 255, va) ||
      asm_int_in(p, a[2], 0, 511, vb) || asm_int_in(p, a[3], 0, 511, vc))
    return 1;
  uint32_t w = asm_set_field(0, 'O', static_cast<uint32_t>(op));
  w = asm_set_field(w, 'A', static_cast<uint32_t>(va));
  w = asm_set_field(w, 'B', static_cast<uint32_t>(vb));
  asm_push_word(p.fn(), asm_set_field(w, 'C', static_cast<uint32_t>(vc)));
  return 0;
}

// ---- chunk directives (top level) ----------------------------------------

int asm_dir_signature(qvAsmParser& p, const qvAsmArgs& a) {
  // Any length is accepted, so a signature shorter or longer than the default four bytes can be
  // written.
  if (asm_arg_count(p, a, 1, 1, ".signature")) return 1;
  return asm_parse_quoted(a[0], p.chunk->header.signature, p.msg) ? 0 : 1;
}

int asm_dir_header(qvAsmParser& p, const qvAsmArgs& a) {
  auto& h = p.chunk->header;
  if (a.empty()) return asm_fail(p, ".header needs key=value operands");
  for (const auto& t : a) {
    std::string_view key, value;
    if (!asm_split_keyword(t, key, value)) return asm_fail(p, "key=value expected, got '" + t + "'");
    // test and order are handled before the key search because asm_header_keys does not contain
    // them.
    if (key == "test") {
      if (!asm_parse_number(value, h.test, p.msg)) return 1;
      continue;
    }
    int64_t v;
    if (key == "order") {
      // The words are shorthand for the bytes 1 and 0; a number lets any other order byte be
      // stored.
      if (value == "little" || value == "big") {
        h.order = value == "little" ? 1 : 0;
        continue;
      }
      if (asm_int_in(p, value, 0, 255, v)) return 1;
      h.order = static_cast<uint8_t>(v);
      continue;
    }
    int k = 0;
    while (k < 8 && key != asm_header_keys[k]) k++;
    if (k == 8) return asm_fail(p, "unknown header field '" + std::string(key) + "'");
    if (asm_int_in(p, value, 0, 255, v)) return 1;
    h.bytes[k] = static_cast<uint8_t>(v);
    // The header byte takes any value, but the separate len_width follows only 4 and 8. After
    // len=5 the byte says 5 while len_width keeps its earlier value.
    if (key == "len" && (v == 4 || v == 8)) h.len_width = static_cast<int>(v);
  }
  return 0;
}

// The change is only queued, since no bytes exist while the text is being read. For the same
// reason the offset cannot be checked against the chunk's size here, and the line is stored along
// with it.
int asm_dir_patch(qvAsmParser& p, const qvAsmArgs& a) {
  qvAsmPost post{ASM_POST_PATCH, 0, {}, p.line};
  if (a.size() < 2) return asm_fail(p, ".patch takes an offset and bytes");
  if (!asm_parse_int(a[0], post.offset)) return asm_fail(p, "offset expected, got '" + a[0] + "'");
  if (asm_byte_list(p, a, 1, post.bytes)) return 1;
  p.chunk->post.push_back(std::move(post));
  return 0;
}

int asm_dir_append(qvAsmParser& p, const qvAsmArgs& a) {
  // The offset stays 0, as appended bytes carry no position of their own.
  qvAsmPost post{ASM_POST_APPEND, 0, {}, p.line};
  if (a.empty()) return asm_fail(p, ".append takes bytes");
  if (asm_byte_list(p, a, 0, post.bytes)) return 1;
  p.chunk->post.push_back(std::move(post));
  return 0;
}

int asm_dir_truncate(qvAsmParser& p, const qvAsmArgs& a) {
  qvAsmPost post{ASM_POST_TRUNCATE, 0, {}, p.line};
  if (asm_arg_count(p, a, 1, 1, ".truncate")) return 1;
  // For this kind the offset field carries the byte count.
  if (!asm_parse_int(a[0], post.offset)) return asm_fail(p, "byte count expected, got '" + a[0] + "'");
  p.chunk->post.push_back(std::move(post));
  return 0;
}

// asm_statement tests top_level_only before calling run, so the chunk directives need no check of
// their own.
struct qvAsmDirective {
  const char* name;
  bool top_level_only;
  int (*run)(qvAsmParser&, const qvAsmArgs&);
};

// Names include the dot and are compared whole and case-sensitively. This table is searched before
// the applet one, so a name in both would be taken from here.
const qvAsmDirective asm_directives[] = {
    {".function", false, asm_dir_function},
    {".end", false, asm_dir_end},
    {".source", false, asm_dir_source},
    {".linedefined", false, asm_dir_linedefined},
    {".params", false, asm_dir_params},
    {".vararg", false, asm_dir_vararg},
    {".maxstack", false, asm_dir_maxstack},
    {".upvalues", false, asm_dir_upvalues},
    {".upvalnames", false, asm_dir_upvalnames},
    {".local", false, asm_dir_local},
    {".line", false, asm_dir_line},
    {".lineinfo", false, asm_dir_lineinfo},
    {".const", false, asm_dir_const},
    {".count", false, asm_dir_count},
    {".word", false, asm_dir_word},
    {".raw", false, asm_dir_raw},
    {".signature", true, asm_dir_signature},
    {".header", true, asm_dir_header},
    {".patch", true, asm_dir_patch},
    {".append", true, asm_dir_append},
    {".truncate", true, asm_dir_truncate},
};

// Applet header directives: top level only, and only when an applet is
// being assembled; .applet comes first.
const qvAsmDirective asm_applet_directives[] = {
    {".applet", true, asm_dir_applet},
    {".title", true, asm_dir_title},
    {".appversion", true, asm_dir_appversion},
    {".copyright", true, asm_dir_copyright},
    {".author", true, asm_dir_author},
    {".description", true, asm_dir_description},
    {".identifier", true, asm_dir_identifier},
    {".display", true, asm_dir_display},
    {".decl", true, asm_dir_decl},
    {".constant", true, asm_dir_constant},
    {".label", true, asm_dir_label},
    {".linkfile", true, asm_dir_linkfile},
    {".section", true, asm_dir_section},
};

// The tests run from the general to the particular: outside functions, an applet wanted at all,
// then .applet first and only once. The flag that shows .applet was read lives in the sink, so it
// lasts across statements.
int asm_applet_statement(qvAsmParser& p, const qvAsmDirective& d, const std::vector<std::string>& toks) {
  if (p.stack.size() > 1) return asm_fail(p, toks[0] + " is only allowed outside .function blocks");
  if (!p.applet) return asm_fail(p, toks[0] + " makes an applet: write it with qvasm -o FILE.qva");
  if (!p.applet->started && std::strcmp(d.name, ".applet") != 0)
    return asm_fail(p, toks[0] + " needs .applet before it");
  if (p.applet->started && std::strcmp(d.name, ".applet") == 0) return asm_fail(p, ".applet given twice");
  // The directive's own name is dropped, so a[0] in a handler is the first operand.
  return d.run(p, qvAsmArgs(toks.begin() + 1, toks.end()));
}

// Needs at least one token; asm_parse_text skips lines that have none.
int asm_statement(qvAsmParser& p, std::vector<std::string>& toks) {
  const std::string& first = toks[0];
  // A lone colon is not a label and goes on to the instruction parser.
  if (first.size() > 1 && first.back() == ':') {
    const std::string name = first.substr(0, first.size() - 1);
    if (!asm_is_identifier(name)) return asm_fail(p, "bad label name '" + name + "'");
    auto& f = p.fn();
    // Labels belong to the innermost open function, so a nested function may reuse a name from its
    // parent.
    if (f.labels.count(name))
      return asm_fail(p, "label '" + name + "' already defined on line " + std::to_string(f.label_lines[name]));
    // A label's value is the index of the next instruction word: after three words it is 3. At the
    // end of a function it points just past the last word.
    f.labels[name] = static_cast<uint32_t>(f.code.size());
    f.label_lines[name] = p.line;
    // first refers to toks[0], so it must not be used after this erase.
    toks.erase(toks.begin());
    // Running the rest of the line as a statement of its own allows several labels in front of one
    // instruction or directive.
    return toks.empty() ? 0 : asm_statement(p, toks);
  }
  if (first[0] != '.') return asm_parse_instruction(p, toks);
  for (const auto& d : asm_directives) {
    if (first != d.name) continue;
    if (d.top_level_only && p.stack.size() > 1) return asm_fail(p, first + " is only allowed outside .function blocks");
    return d.run(p, qvAsmArgs(toks.begin() + 1, toks.end()));
  }
  for (const auto& d : asm_applet_directives)
    if (first == d.name) return asm_applet_statement(p, d, toks);
  return asm_fail(p, "unknown directive '" + first + "'");
}

}  // namespace

int asm_parse_const_value(qvAsmParser& p, std::string_view tok, qvAsmConst& c) {
  // Clears the record first, so a reused one keeps no old string or number, and nil needs nothing
  // more.
  c = qvAsmConst{};
  if (tok == "nil") return 0;
  // A bare none is not taken as a string here and ends up in the number parser; an absent string
  // constant is written str(0, "").
  if (tok[0] == '"' || tok.substr(0, 4) == "str(") {
    c.type = ASM_CONST_STRING;
    return asm_string_arg(p, tok, c.str);
  }
  c.type = ASM_CONST_NUMBER;
  return asm_parse_number(tok, c.number, p.msg) ? 0 : 1;
}

// Fills chunk in place, so after an error it holds whatever was read up to that point. msg is
// written only on failure.
int asm_parse_text(std::string_view text, qvAsmChunk& chunk, std::string& msg, qvAsmAppletSink* applet) {
  qvAsmParser p;
  p.chunk = &chunk;
  p.applet = applet;
  chunk.main.name = "main";
  chunk.main.line = 1;
  // main is open from the start and .end refuses to close it, so the stack is never empty and
  // p.fn() can be used for any statement.
  p.stack.push_back(&chunk.main);
  std::vector<std::string> toks;
  size_t pos = 0;
  for (int lineno = 1;; lineno++) {
    size_t nl = text.find('\n', pos);
    // Treats the end of the text as a line end, so a last line without a newline is still read.
    // When the text does end in a newline, one more empty line is read before the loop stops.
    if (nl == std::string_view::npos) nl = text.size();
    p.line = lineno;
    toks.clear();
    if (asm_tokenize(text.substr(pos, nl - pos), toks, p.msg) != 0) goto fail;
    if (!toks.empty() && asm_statement(p, toks) != 0) goto fail;
    if (nl == text.size()) break;
    pos = nl + 1;
  }
  if (p.stack.size() > 1) {
    // Points the message at the start of the innermost open block, since the last line would not
    // show which .function was left open.
    p.line = p.fn().line;
    p.msg = ".function " + p.fn().name + " has no .end";
    goto fail;
  }
  // Comes after the last line because main may use labels defined anywhere in its text.
  if (asm_resolve_function(p, chunk.main) != 0) goto fail;
  return 0;
fail:
  // p.line is the line being read, unless a resolve step or the missing .end check moved it to the
  // one at fault.
  msg = "line " + std::to_string(p.line) + ": " + p.msg;
  return QVASM_ERR_SYNTAX;
}
