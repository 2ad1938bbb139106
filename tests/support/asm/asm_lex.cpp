// Lexical layer shared by the assembler and the disassembler: tokens, number
// and string literals in both directions. Anything printed here must read
// back to the same bytes.
#include "asm/asm_model.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A comma counts as blank space, so "r1, r2" and "r1 r2" give the same tokens.
bool asm_is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; }

// Comparing bit patterns tells 0 from -0 and lets a NaN equal itself, which == on doubles would
// not do.
uint64_t asm_double_bits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

int asm_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Tokens are appended without clearing out. Quotes and parentheses hold a token together:
// capture(r1, u0) r2 gives two tokens, not three. A ';' outside quotes and parentheses ends the
// scan.
int asm_tokenize(std::string_view s, std::vector<std::string>& out, std::string& msg) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    if (asm_is_separator(s[i])) {
      i++;
      continue;
    }
    if (s[i] == ';') break;
    const size_t start = i;
    int depth = 0;
    while (i < n) {
      const char c = s[i];
      if (c == '"') {
        // Skipping the character after a backslash keeps an escaped quote from ending the string.
        // Escapes stay undecoded in the token; asm_parse_quoted handles them later.
        for (i++; i < n && s[i] != '"'; i++)
          if (s[i] == '\\' && i + 1 < n) i++;
        if (i >= n) {
          msg = "unterminated string";
          return 1;
        }
        i++;
        // The token goes on after the closing quote, and may also have begun before the opening
        // one, so k"a b" stays in one piece.
        continue;
      }
      if (c == '(') {
        depth++;
      } else if (c == ')') {
        if (depth == 0) {
          msg = "unbalanced ')'";
          return 1;
        }
        depth--;
      } else if (c == ';' && depth > 0) {
        msg = "';' inside parentheses";
        return 1;
      } else if (depth == 0 && (asm_is_separator(c) || c == ';')) {
        break;
      }
      i++;
    }
    if (depth != 0) {
      msg = "missing ')'";
      return 1;
    }
    out.emplace_back(s.substr(start, i - start));
  }
  return 0;
}

// Returns 1 with args filled for name(...), 0 if the token has another shape, and -1 with msg set
// if the inside cannot be split. For str(2, "x") the arguments are 2 and "x", quotes kept.
int asm_split_call(std::string_view tok, std::string_view name, std::vector<std::string>& args, std::string& msg) {
  if (tok.size() < name.size() + 2 || tok.substr(0, name.size()) != name || tok[name.size()] != '(' ||
      tok.back() != ')')
    return 0;
  args.clear();
  if (asm_tokenize(tok.substr(name.size() + 1, tok.size() - name.size() - 2), args, msg) != 0) return -1;
  return 1;
}

bool asm_parse_uint(std::string_view tok, uint64_t& v) {
  if (tok.empty()) return false;
  uint64_t base = 10;
  // A bare 0x is too short for the prefix and fails below, as x is not a digit.
  if (tok.size() > 2 && tok[0] == '0' && (tok[1] == 'x' || tok[1] == 'X')) {
    base = 16;
    tok.remove_prefix(2);
  }
  uint64_t r = 0;
  for (char c : tok) {
    const int d = asm_hex_digit(c);
    if (d < 0 || static_cast<uint64_t>(d) >= base) return false;
    // Tests for overflow before multiplying. With r = 1844674407370955161 in base 10, a next digit
    // of 5 gives exactly UINT64_MAX and passes, while 6 lowers the limit to ...160 and is refused.
    if (r > (UINT64_MAX - static_cast<uint64_t>(d)) / base) return false;
    r = r * base + static_cast<uint64_t>(d);
  }
  v = r;
  return true;
}

bool asm_parse_int(std::string_view tok, int64_t& v) {
  bool neg = false;
  if (!tok.empty() && (tok[0] == '-' || tok[0] == '+')) {
    neg = tok[0] == '-';
    tok.remove_prefix(1);
  }
  uint64_t u;
  if (!asm_parse_uint(tok, u)) return false;
  if (neg) {
    if (u > static_cast<uint64_t>(INT64_MAX) + 1) return false;
    // The magnitude 2^63 does not fit int64_t, so it cannot be converted and then negated;
    // INT64_MIN is assigned directly.
    v = u == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(u);
  } else {
    if (u > static_cast<uint64_t>(INT64_MAX)) return false;
    v = static_cast<int64_t>(u);
  }
  return true;
}

// bits(...) copies an exact 64-bit pattern into the double, for values that decimal text cannot
// carry; other tokens go through strtod.
bool asm_parse_number(std::string_view tok, double& v, std::string& msg) {
  std::vector<std::string> args;
  const int call = asm_split_call(tok, "bits", args, msg);
  if (call < 0) return false;
  if (call > 0) {
    uint64_t bits;
    if (args.size() != 1 || !asm_parse_uint(args[0], bits)) {
      msg = "bits() takes one 64-bit integer";
      return false;
    }
    std::memcpy(&v, &bits, sizeof v);
    return true;
  }
  const std::string text(tok);
  // strtod would skip leading blanks. On empty text it would stop at the start, which is also the
  // end, and the check below would accept it as 0.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) {
    msg = "number expected";
    return false;
  }
  char* end = nullptr;
  errno = 0;
  v = std::strtod(text.c_str(), &end);
  // The whole token must be consumed, so 1.5x is refused rather than read as 1.5.
  if (end != text.c_str() + text.size()) {
    msg = "bad number '" + text + "'";
    return false;
  }
  return true;
}

bool asm_parse_quoted(std::string_view tok, std::string& out, std::string& msg) {
  if (tok.size() < 2 || tok.front() != '"') {
    msg = "string expected";
    return false;
  }
  out.clear();
  size_t i = 1;
  for (; i < tok.size() && tok[i] != '"'; i++) {
    if (tok[i] != '\\') {
      out += tok[i];
      continue;
    }
    // A backslash as the last character leaves i at the end, which is reported below as an
    // unterminated string.
    if (++i >= tok.size()) break;
    const char c = tok[i];
    switch (c) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'v':
        out += '\v';
        break;
      case '\\':
      case '"':
      case '\'':
        out += c;
        break;
      case 'x': {
        const int hi = i + 1 < tok.size() ? asm_hex_digit(tok[i + 1]) : -1;
        const int lo = i + 2 < tok.size() ? asm_hex_digit(tok[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
          msg = "\\x needs two hex digits";
          return false;
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default: {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
          msg = std::string("unknown escape \\") + c;
          return false;
        }
        // A decimal escape takes at most three digits, starting with c itself: \0651 gives byte 65
        // and then the character 1. The step back afterwards makes up for the increment in the
        // outer loop.
        int value = 0, digits = 0;
        while (digits < 3 && i < tok.size() && std::isdigit(static_cast<unsigned char>(tok[i]))) {
          value = value * 10 + (tok[i] - '0');
          i++;
          digits++;
        }
        i--;
        if (value > 255) {
          msg = "escape \\" + std::to_string(value) + " is above 255";
          return false;
        }
        out += static_cast<char>(value);
      }
    }
  }
  if (i >= tok.size()) {
    msg = "unterminated string";
    return false;
  }
  // The first unescaped quote must be the last character, so "a"b is an error.
  if (i != tok.size() - 1) {
    msg = "text after the closing quote";
    return false;
  }
  return true;
}

// The value starts out absent, which is already the meaning of none, and present is set only once
// the body has parsed. For str(), the length is kept as given and not compared with the body.
bool asm_parse_string_value(std::string_view tok, qvAsmString& s, std::string& msg) {
  s = qvAsmString{};
  if (tok == "none") return true;
  std::vector<std::string> args;
  const int call = asm_split_call(tok, "str", args, msg);
  if (call < 0) return false;
  if (call > 0) {
    if (args.size() != 2 || !asm_parse_uint(args[0], s.length)) {
      msg = "str() takes a length and a string";
      return false;
    }
    if (!asm_parse_quoted(args[1], s.bytes, msg)) return false;
    s.present = s.raw = true;
    return true;
  }
  if (!asm_parse_quoted(tok, s.bytes, msg)) return false;
  s.present = true;
  return true;
}

bool asm_is_identifier(std::string_view tok) {
  if (tok.empty() || !(std::isalpha(static_cast<unsigned char>(tok[0])) || tok[0] == '_')) return false;
  for (char c : tok)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// Requiring an identifier before the first '=' keeps a quoted string such as "a=b" from being
// taken for a keyword. The value may be empty.
bool asm_split_keyword(std::string_view tok, std::string_view& key, std::string_view& value) {
  const size_t eq = tok.find('=');
  if (eq == std::string_view::npos || !asm_is_identifier(tok.substr(0, eq))) return false;
  key = tok.substr(0, eq);
  value = tok.substr(eq + 1);
  return true;
}

std::string asm_quote(std::string_view bytes) {
  std::string r = "\"";
  for (char ch : bytes) {
    // Without the unsigned cast, a byte of 0x80 or above could turn negative where char is signed
    // and print as more than two hex digits.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      r += '\\';
      r += ch;
    } else if (c == '\n') {
      r += "\\n";
    } else if (c == '\t') {
      r += "\\t";
    } else if (c >= 0x20 && c < 0x7F) {
      r += ch;
    } else {
      char buf[8];
      // The two fixed digits match what asm_parse_quoted reads, so a hex letter that follows in
      // the text is not absorbed into the escape.
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      r += buf;
    }
  }
  return r + "\"";
}

std::string asm_format_number(double d) {
  char buf[64];
  // The first precision that reads back to the same bits wins, so 0.1 prints as 0.1 at 15 digits.
  // Seventeen digits suffice for a finite double; a NaN whose payload is lost in text falls
  // through to bits().
  for (int prec = 15; prec <= 17; prec++) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, d);
    char* end = nullptr;
    const double back = std::strtod(buf, &end);
    if (*end == '\0' && asm_double_bits(back) == asm_double_bits(d)) return buf;
  }
  std::snprintf(buf, sizeof buf, "bits(0x%016" PRIX64 ")", asm_double_bits(d));
  return buf;
}

std::string asm_format_string_value(const qvAsmString& s, bool never_none) {
  // str(0, "") emits the same bytes as none, a zero length and no body, for callers that must not
  // print none.
  if (!s.present) return never_none ? "str(0, \"\")" : "none";
  if (s.raw) return "str(" + std::to_string(s.length) + ", " + asm_quote(s.bytes) + ")";
  return asm_quote(s.bytes);
}

bool asm_same_string(const qvAsmString& a, const qvAsmString& b) {
  // Compare what would be written, so "x" and str(2, "x\0") count as equal.
  auto len = [](const qvAsmString& s) { return !s.present ? 0 : s.raw ? s.length : s.bytes.size() + 1; };
  auto body = [](const qvAsmString& s) {
    return !s.present ? std::string() : s.raw ? s.bytes : s.bytes + std::string(1, '\0');
  };
  // Length and body are compared separately because a raw string may state a length that differs
  // from its body. An absent string equals str(0, "").
  return len(a) == len(b) && body(a) == body(b);
}

bool asm_same_const(const qvAsmConst& a, const qvAsmConst& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case ASM_CONST_NIL:
      return true;
    case ASM_CONST_NUMBER:
      // Constants 0 and -0 keep separate entries, while NaNs with identical bits share one.
      return asm_double_bits(a.number) == asm_double_bits(b.number);
    case ASM_CONST_STRING:
      return asm_same_string(a.str, b.str);
    default:
      return false;  // a bad type byte is never shared
  }
}
