// The evaluator's parser: precedence climbing that computes while it reads.
// Each infix operator has a left and a right priority; an operand is parsed
// with the right priority of the operator before it and ends at the first
// operator whose left priority does not exceed that. Unary operators take
// their operand at priority 12, so only "^" binds more tightly ("-2^2" is
// -4, "2^-1" is 0.5).
#include <cmath>

#include "libs/math/eval.h"
#include "libs/math/math_convert.h"
#include "quorvanta/error_codes.h"

namespace {

// Computes an expression in one pass, without building a tree. math_eval resets the state and
// reads the first token; math_eval_expr then takes an operand from parse_prefix and folds in infix
// operators through apply_infix, calling itself for right operands. All of them share one
// qvEvalState and keep one rule: on entry the current token is the first one unread, and on
// success it is the first one after the parsed part. Errors travel up as codes, and the caller's
// result is written only on success.
constexpr int32_t k_unary_priority = 12;

struct qvEvalInfix {
  int32_t token;
  int32_t left;
  int32_t right;
};

// Equal priorities group to the left: 10-4-3 is 3, as the second "-" does not exceed 10. A lower
// right one groups to the right: 2^3^2 is 2^9 = 512, as 14 exceeds 13.
constexpr qvEvalInfix k_infix[] = {
    {STRLIB_TOKEN_OR, 1, 1},
    {STRLIB_TOKEN_AND, 2, 2},
    {'=', 3, 3},
    {STRLIB_TOKEN_NE, 3, 3},
    {'<', 3, 3},
    {STRLIB_TOKEN_LE, 3, 3},
    {'>', 3, 3},
    {STRLIB_TOKEN_GE, 3, 3},
    {STRLIB_TOKEN_CONCAT, 5, 4},
    {'|', 6, 6},
    {'~', 7, 7},
    {'&', 8, 8},
    {STRLIB_TOKEN_SHL, 9, 9},
    {STRLIB_TOKEN_SHR, 9, 9},
    {'+', 10, 10},
    {'-', 10, 10},
    {'*', 11, 11},
    {'/', 11, 11},
    {'\\', 11, 11},
    {'%', 11, 11},
    {'^', 14, 13},
};

// Null for a token such as ")" or the text's end is what stops the loop in math_eval_expr.
const qvEvalInfix* find_infix(int32_t token) {
  for (const qvEvalInfix& op : k_infix) {
    if (op.token == token) return &op;
  }
  return nullptr;
}

double flag(bool b) { return b ? 1.0 : 0.0; }

// A logical shift of a 32-bit pattern; counts outside 0..31 give 0 (the
// x86 shift would use the count modulo 32 instead).
double shift(double x, double count, bool left) {
  uint32_t v = vm_double_to_bits32(x);
  int64_t n = vm_double_to_int64(count);
  // Also keeps the C++ shifts defined. 1 << 31 gives 2147483648, and 1 << 32 gives 0.
  if (n < 0 || n > 31) return 0;
  return left ? static_cast<uint32_t>(v << n) : v >> n;
}

// "\" and "%" on operands truncated to signed 32-bit integers. Computed in
// 64 bits, so -2147483648 \ -1 gives 2147483648 instead of trapping.
int32_t integer_divide(double a, double b, bool remainder, double* out) {
  int64_t x = vm_double_to_int32(a);
  int64_t y = vm_double_to_int32(b);
  if (y == 0) return ERR_ZERODIVISION;
  *out = static_cast<double>(remainder ? x % y : x / y);
  return 0;
}

int32_t apply_infix(int32_t token, double a, double b, double* out) {
  switch (token) {
    // Yields an operand, not a flag: 3 or 5 is 3, 0 or 5 is 5. Both sides are already computed, so
    // 1 or 1/0 still fails.
    case STRLIB_TOKEN_OR:
      *out = a != 0 ? a : b;
      return 0;
    case STRLIB_TOKEN_AND:
      *out = (a == 0 || b == 0) ? 0 : b;
      return 0;
    case '=':
      *out = flag(a == b);
      return 0;
    case STRLIB_TOKEN_NE:
      *out = flag(a != b);
      return 0;
    case '<':
      *out = flag(a < b);
      return 0;
    case STRLIB_TOKEN_LE:
      *out = flag(a <= b);
      return 0;
    case '>':
      *out = flag(a > b);
      return 0;
    case STRLIB_TOKEN_GE:
      *out = flag(a >= b);
      return 0;
    // Known to the parser only so that it gets its own error once both operands have been parsed.
    case STRLIB_TOKEN_CONCAT:
      return ERR_WRONGOPCST;
    case '|':
      *out = vm_double_to_bits32(a) | vm_double_to_bits32(b);
      return 0;
    // Between two operands this is exclusive or (5 ~ 3 is 6); as a prefix it is the complement.
    case '~':
      *out = vm_double_to_bits32(a) ^ vm_double_to_bits32(b);
      return 0;
    case '&':
      *out = vm_double_to_bits32(a) & vm_double_to_bits32(b);
      return 0;
    case STRLIB_TOKEN_SHL:
      *out = shift(a, b, true);
      return 0;
    case STRLIB_TOKEN_SHR:
      *out = shift(a, b, false);
      return 0;
    case '+':
      *out = a + b;
      return 0;
    case '-':
      *out = a - b;
      return 0;
    case '*':
      *out = a * b;
      return 0;
    case '/':
      if (b == 0) return ERR_ZERODIVISION;
      *out = a / b;
      return 0;
    case '\\':
      return integer_divide(a, b, false, out);
    case '%':
      return integer_divide(a, b, true, out);
    case '^':
      *out = std::pow(a, b);
      return 0;
    // A new operator needs a row in k_infix and a case here; with the row alone it ends in this
    // error.
    default:
      return ERR_SYNTAXERROR;
  }
}

double apply_prefix(int32_t token, double v) {
  switch (token) {
    case '-':
      return -v;
    case '~':
      return static_cast<uint32_t>(~vm_double_to_uint32(v));
    default:
      return flag(v == 0);  // "not"
  }
}

int32_t parse_prefix(qvEvalState* s, double* out) {
  int32_t error = 0;
  switch (s->token) {
    case '(':
      // Limit -1 lies below every left priority, so the inner expression runs until a token that
      // is no infix operator.
      if ((error = math_eval_next_token(s)) != 0 || (error = math_eval_expr(s, -1, out)) != 0) return error;
      if (s->token != ')') return ERR_UNMPARENTHESES;
      return math_eval_next_token(s);
    case '-':
    case '~':
    case STRLIB_TOKEN_NOT: {
      // Saved because parsing the operand overwrites s->token.
      int32_t op = s->token;
      double v = 0;
      if ((error = math_eval_next_token(s)) != 0 || (error = math_eval_expr(s, k_unary_priority, &v)) != 0)
        return error;
      *out = apply_prefix(op, v);
      return 0;
    }
    case STRLIB_TOKEN_VALUE:
      *out = s->token_value;
      return math_eval_next_token(s);
    // Empty text arrives here with token 0, and so does "+5", since "+" is no prefix operator.
    default:
      return ERR_VALUEEXPECTED;
  }
}

}  // namespace

int32_t math_eval_expr(qvEvalState* s, int32_t limit, double* out) {
  // Checked before the increment, so a refusal leaves the depth balanced. Right operands use up a
  // level as well, not just parentheses and prefixes.
  if (s->depth >= STRLIB_EVAL_MAX_DEPTH) return ERR_SYNTAXERROR;
  s->depth++;
  double left = 0;
  int32_t error = parse_prefix(s, &left);
  const qvEvalInfix* op = nullptr;
  // In 2+3*4 the right side of "+" is parsed with limit 10; "*" has 11 and is taken there, giving
  // 12, and then 14 here.
  while (error == 0 && (op = find_infix(s->token)) != nullptr && op->left > limit) {
    double right = 0;
    // Leaves by break rather than return, so that the depth is lowered on errors too.
    if ((error = math_eval_next_token(s)) != 0 || (error = math_eval_expr(s, op->right, &right)) != 0) break;
    error = apply_infix(op->token, left, right, &left);
  }
  s->depth--;
  if (error == 0) *out = left;
  return error;
}

int32_t math_eval(qvEvalState* s, const char* text, size_t len, double* out) {
  s->cursor = text;
  s->token = 0;
  s->token_value = 0;
  s->depth = 0;
  double value = 0;
  int32_t error = math_eval_next_token(s);
  if (error == 0) error = math_eval_expr(s, -1, &value);
  if (error != 0) return error;
  // Reading the ending zero byte puts the cursor one past it. For "2 3" the parse stops with the
  // cursor at 3 instead of 4, so leftover text is an error.
  if (s->cursor != text + len + 1) return ERR_SYNTAXERROR;
  *out = value;
  return 0;
}
