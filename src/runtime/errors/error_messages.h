// Error codes and their messages: the built-in message table, user-defined
// codes, the message arguments that failing code records, and turning a code
// into its text with the "%s" or "%d" placeholder filled.
//
// Main thread only: worker threads never record or format errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "quorvanta/error_codes.h"
#include "quorvanta/plugin_types.h"  // qvConstantEntry

struct qvNameKeys;
struct qvConstantValues;

// Message ids run from 0 to RT_MESSAGE_COUNT - 1; catalogs address texts by them.
constexpr int RT_MESSAGE_COUNT = 920;
constexpr int RT_MSG_NO_ERROR = 0;       // "No error occurred!"
constexpr int RT_MSG_UNKNOWN_CODE = 91;  // "Unknown error code!"
constexpr int RT_MSG_CURRENT_LINE = 92;  // "current line"
constexpr int RT_MSG_FILE = 194;         // "File"
constexpr int RT_MSG_IN_FUNCTION = 280;  // "In function"

constexpr int32_t RT_FIRST_BUILTIN_CODE = 1000;
constexpr int32_t RT_LAST_BUILTIN_CODE = 1670;
// The n-th registered user code (counting from 0) is RT_FIRST_USER_CODE + n.
constexpr int32_t RT_FIRST_USER_CODE = 1671;

// Size of the name text, terminator included.
constexpr size_t RT_ERROR_NAME_SIZE = 1024;

// One named built-in code, as scripts know it.
struct qvErrorConstant {
  const char *name;
  int32_t code;
};

// What failing code records just before it returns or raises a code; kept
// until set again. The name text replaces "%s" (a file or object name, or
// the free text of ERR_OPENFONT and ERR_ERRORCALLED); the argument number
// replaces "%d".
struct qvErrorArgs {
  char name[RT_ERROR_NAME_SIZE];
  int32_t arg;
};

// The text of a message: a replacement installed for the id when there is
// one, else the built-in text; "" for ids without either.
const char *rt_get_message(int id);
// The built-in text alone; NULL when the id has none.
const char *rt_builtin_message(int id);
// The message id of a built-in code; -1 for codes without one (ERR_OPENFONT,
// ERR_ERRORCALLED, unnamed or unused numbers, anything outside 1000-1670).
int rt_code_message_id(int32_t code);
// Every named built-in code, in code order.
std::span<const qvErrorConstant> rt_error_constants();
// The same as a constant table made when the program was built, and
// through `keys` its names lowered and hashed (see vm/vm_name_keys.h).
const qvConstantValues *rt_error_constant_values(const qvNameKeys **keys);

// Writes the message of a code with its placeholder filled into the buffer
// (always terminated when size > 0) and returns the length written. Never
// fails: a code without a text gives "Unknown error code!". A name text that
// is a linked file's ":::chunk" name is cut to that file's name, and left so.
size_t rt_format_error(int32_t code, char *buffer, size_t size);

// Copies up to RT_ERROR_NAME_SIZE - 1 bytes of the text into the name text
// (NULL clears it).
void rt_set_error_name(const char *text);
void rt_set_error_arg(int32_t n);
const qvErrorArgs &rt_error_args();

// Registers a user code with its message text and returns it (1671, 1672,
// ...), or ERR_MEM when memory runs out (nothing is registered then).
int32_t rt_add_error_code(const char *text);

// Forgets the registered user codes (shutdown); the next one is 1671 again.
void rt_free_user_error_codes(void);

// Fills a message text into the buffer: "%s" takes `name` (NULL: empty),
// "%d" takes `number`, "%%" gives "%"; every other byte, "%" included, is
// copied as it is, so no text is ever read as a free format. Always
// terminates when size > 0; returns the length written.
size_t rt_fill_message(char *buffer, size_t size, const char *text, const char *name, int32_t number);

// True when both texts hold the same conversion specifiers in the same
// order (flags, width, precision and length included; "%%" is none).
bool rt_message_specifiers_match(const char *reference, const char *candidate);

// Replacement texts, the seam for the message catalog: the text (copied)
// replaces the built-in one for the id only when its conversion specifiers
// match the built-in text's. False, and nothing changes, for an id outside
// the table, mismatched specifiers, or no memory for the copy. NULL removes
// the replacement (true).
bool rt_set_message_override(int id, const char *text);
void rt_clear_message_overrides(void);

// A copy of the text with every "%" doubled; nothing for an empty text or
// one without "%" (use the text itself then).
std::optional<std::string> rt_escape_percent(const char *text);

// Back to the start of a run: no name text, argument 0, no user codes, no
// replacement texts.
void rt_reset_error_state(void);
