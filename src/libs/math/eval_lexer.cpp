// The evaluator's lexer: numbers, the multi-character operators, declared
// variables, undeclared identifiers (through the globals or as 0) and
// single characters. The text always ends with a zero byte, and no read
// goes past it: every comparison stops at the first byte that differs.
#include <cstring>

#include "libs/math/eval.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/options/options_read.h"

namespace {

struct qvEvalWord {
  const char* text;
  int32_t token;
};

// Tried in this order; "<=" before "<" is never an issue because a longer
// token is only taken when no identifier character follows it.
constexpr qvEvalWord k_words[] = {
    {"<<", STRLIB_TOKEN_SHL},  {">>", STRLIB_TOKEN_SHR}, {"..", STRLIB_TOKEN_CONCAT},
    {"<>", STRLIB_TOKEN_NE},   {"<=", STRLIB_TOKEN_LE},  {">=", STRLIB_TOKEN_GE},
    {"and", STRLIB_TOKEN_AND}, {"or", STRLIB_TOKEN_OR},  {"not", STRLIB_TOKEN_NOT},
};

bool is_letter(unsigned char c) {
  uint32_t u = rt_toupper(c);
  return u >= 'A' && u <= 'Z';
}

bool same_letter(unsigned char a, unsigned char b) {
  return a == b || (is_letter(a) && rt_toupper(a) == rt_toupper(b));
}

// Length of `word` when the text starts with it (without regard to case),
// else 0. Stops at the first differing byte, so never reads past the text's
// ending zero.
size_t match_word(const char* text, const char* word, size_t len) {
  for (size_t i = 0; i < len; i++) {
    if (!same_letter(static_cast<unsigned char>(text[i]), static_cast<unsigned char>(word[i]))) return 0;
  }
  return len;
}

// A match counts only as a whole word: no identifier character may follow.
bool whole_word(const char* text, const char* word, size_t len) {
  return match_word(text, word, len) == len && !math_eval_is_name_char(static_cast<unsigned char>(text[len]));
}

size_t measure_name(const char* p) {
  size_t n = 0;
  while (math_eval_is_name_char(static_cast<unsigned char>(p[n]))) n++;
  return n;
}

// Declared names are compared in declaration order; the first whole match
// wins.
bool find_declared(qvEvalState* s) {
  const char* name = s->names;
  for (size_t i = 0; i < s->name_count; i++) {
    size_t len = std::strlen(name);
    if (whole_word(s->cursor, name, len)) {
      s->cursor += len;
      s->token = STRLIB_TOKEN_VALUE;
      s->token_value = s->values[i];
      return true;
    }
    name += len + 1;
  }
  return false;
}

// An undeclared identifier: from the globals, as 0, or not consumed at all
// (the caller then takes its first character as the token). 0 or an error.
int32_t undeclared_name(qvEvalState* s, bool* taken) {
  *taken = false;
  size_t len = measure_name(s->cursor);
  if (len > STRLIB_EVAL_NAME_MAX) return ERR_SYNTAXERROR;
  double value = 0;
  if (s->mapvariables) {
    qvEvalLookup found = STRLIB_LOOKUP_OTHER;
    if (s->lookup != nullptr) found = s->lookup(s->lookup_data, s->cursor, len, &value);
    if (found == STRLIB_LOOKUP_NIL && s->nodeclare)
      value = 0;
    else if (found != STRLIB_LOOKUP_NUMBER)
      return ERR_NUMBEREXPECTED;
  } else if (!s->nodeclare) {
    return 0;
  }
  s->cursor += len;
  s->token = STRLIB_TOKEN_VALUE;
  s->token_value = value;
  *taken = true;
  return 0;
}

}  // namespace

bool math_eval_is_name_start(unsigned char c) { return c == '_' || is_letter(c); }

bool math_eval_is_name_char(unsigned char c) {
  return (c >= '0' && c <= '9') || c == '!' || c == '$' || c == '_' || is_letter(c);
}

int32_t math_eval_next_token(qvEvalState* s) {
  while (*s->cursor == ' ' || *s->cursor == '\t') s->cursor++;
  unsigned char c = static_cast<unsigned char>(*s->cursor);

  if (c == '$' || (c >= '0' && c <= '9')) {
    size_t used = 0;
    int32_t error = 0;
    double value = rt_parse_number_literal(s->cursor, &used, &error);
    if (error != 0) return error;
    s->cursor += used;
    s->token = STRLIB_TOKEN_VALUE;
    s->token_value = value;
    return 0;
  }

  for (const qvEvalWord& w : k_words) {
    size_t len = std::strlen(w.text);
    if (whole_word(s->cursor, w.text, len)) {
      s->cursor += len;
      s->token = w.token;
      return 0;
    }
  }

  if (math_eval_is_name_start(c)) {
    if (s->name_count > 0 && find_declared(s)) return 0;
    bool taken = false;
    int32_t error = undeclared_name(s, &taken);
    if (error != 0 || taken) return error;
  }

  // A single character; the ending zero byte too, so that the cursor then
  // stands one past the text.
  s->token = c;
  s->cursor++;
  return 0;
}
