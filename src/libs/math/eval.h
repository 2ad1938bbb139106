// The expression evaluator behind the string library's Eval command: a
// lexer and a precedence-climbing parser that compute the value of an
// arithmetic expression text in double precision while they read it. Bit
// operators work on 32-bit unsigned integers.
//
// The core needs no VM: names of the script's global variables (the
// "mapvariables" option) are resolved through a lookup function that the
// command supplies.
#pragma once

#include <cstddef>
#include <cstdint>

// Tokens of more than one character (one-character tokens are the
// character's code, the text's ending zero byte is token 0).
enum : int32_t {
  STRLIB_TOKEN_SHL = 256,     // "<<"
  STRLIB_TOKEN_SHR = 257,     // ">>"
  STRLIB_TOKEN_CONCAT = 258,  // ".."
  STRLIB_TOKEN_NE = 259,      // "<>"
  STRLIB_TOKEN_LE = 260,      // "<="
  STRLIB_TOKEN_GE = 261,      // ">="
  STRLIB_TOKEN_AND = 262,     // "and"
  STRLIB_TOKEN_OR = 263,      // "or"
  STRLIB_TOKEN_NOT = 264,     // "not"
  STRLIB_TOKEN_VALUE = 265,   // a number, or a variable replaced by its value
};

// An identifier has at most this many characters.
inline constexpr size_t STRLIB_EVAL_NAME_MAX = 64;

// What a global variable lookup found.
enum qvEvalLookup : int32_t {
  STRLIB_LOOKUP_NUMBER = 0,  // *value holds the number
  STRLIB_LOOKUP_NIL = 1,
  STRLIB_LOOKUP_OTHER = 2,  // a value of another type
};

// Looks the identifier (name, len bytes, exactly as written) up among the
// script's globals.
using qvEvalLookupFn = qvEvalLookup (*)(void* data, const char* name, size_t len, double* value);

// The lexer and parser state of one evaluation.
struct qvEvalState {
  int32_t token;         // current token
  const char* cursor;    // next character to read
  double token_value;    // value of a STRLIB_TOKEN_VALUE token
  const char* names;     // declared names, each ended by a zero byte; NULL for none
  const double* values;  // one value per declared name
  size_t name_count;
  int32_t nodeclare;      // undeclared identifiers count as 0
  int32_t mapvariables;   // undeclared identifiers come from the globals
  qvEvalLookupFn lookup;  // needed with mapvariables
  void* lookup_data;
  int32_t depth;  // nesting of the parse, bounded
};

// Parentheses and prefix operators nest at most this deep; deeper text fails
// with ERR_SYNTAXERROR instead of exhausting the machine stack.
inline constexpr int32_t STRLIB_EVAL_MAX_DEPTH = 256;

// Identifier characters: letters, digits, "!", "$" and "_".
bool math_eval_is_name_char(unsigned char c);
bool math_eval_is_name_start(unsigned char c);

// Reads the next token into s->token (and s->token_value); 0 or an error
// code (ERR_SYNTAXERROR, ERR_NUMBEREXPECTED).
int32_t math_eval_next_token(qvEvalState* s);

// Parses and computes an expression whose operators bind more tightly than
// limit, starting at the current token; 0 or an error code.
int32_t math_eval_expr(qvEvalState* s, int32_t limit, double* out);

// The whole evaluation of a text of len bytes (text[len] must be zero) with
// the options already in the state (zero-initialise it, then set names,
// values, flags and lookup): 0 with the value, or the error code. The text must be consumed to its
// ending zero byte (an embedded zero byte ends the expression early and so
// fails with ERR_SYNTAXERROR).
int32_t math_eval(qvEvalState* s, const char* text, size_t len, double* out);
