// Reading the options: the command line, then the ini file named like the
// applet (or, for a linked applet, like the program), both into one array of
// value slots, and applying the slots to the run configuration, the applet
// record's display overrides and the process-wide switches. Also the
// number-literal parser and the bar-list splitter that other parts share.
//
// Main thread only (start-up).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/options/options_table.h"

struct qvConfig;
struct qvApplet;

// The joined command line is cut to this many bytes (terminator included).
constexpr size_t RT_COMMAND_LINE_SIZE = 4096;
// An ini NAME has at most this many characters.
constexpr size_t RT_INI_NAME_MAX = 127;

// A parse's result: a switch stores "present", an option with a value its
// text; slot 0 the applet name.
struct qvOptionValues {
  bool set[RT_OPTION_SLOTS] = {};
  std::string text[RT_OPTION_SLOTS];
};

// The arguments after the program name joined into one text: an argument
// that begins with "-" as it is, any other in double quotes, single blanks
// between them; cut to RT_COMMAND_LINE_SIZE - 1 bytes.
std::string rt_join_command_line(int argc, const char *const *argv);
// Parses a joined command line into the slots; unknown options go to
// config->extra_options. 0, ERR_ARGS or ERR_MEM.
int32_t rt_parse_command_line(const char *text, qvOptionValues *values, qvConfig *config);
// Parses the text of an ini file into the same slots (overriding what the
// command line set, both ways). 0, ERR_INISYNTAX or ERR_MEM.
int32_t rt_parse_ini_text(const char *text, qvOptionValues *values, qvConfig *config);
// Applies the slots in the fixed order; the first error ends it. Codes:
// 1000, 1018, 1024 (number values), 1243, 1557, 1569, 1584.
int32_t rt_apply_options(const qvOptionValues *values, qvConfig *config, qvApplet *applet);

// The ini file's name for an applet path: the extension of the file part
// replaced by ".ini", or ".ini" appended. False when it does not fit.
bool rt_ini_path(const char *applet_path, char *buffer, size_t size);

// The whole options step of start-up: command line, applet path (the
// program's own path for a linked applet, else slot 0 made absolute, else
// the applet requester), ini file, apply. 0 or the first error code.
int32_t rt_read_options(qvConfig *config, qvApplet *applet, int argc, const char *const *argv);

// The requester that asks for an applet when none is named: fills the
// buffer with the chosen path and returns 0, or ERR_USERABORT on cancel, or
// another error. The display layer's, in the applet_requester slot of the
// runtime's services table; without it, start-up ends with ERR_USERABORT.
using qvAppletRequester = int32_t (*)(char *path, size_t size);

// Reads a whole text file through the virtual file layer into a new
// terminated allocation (os_free it): a leading UTF-8 byte-order mark is
// dropped, and text that is not valid UTF-8 is converted from ISO-8859-1.
// 0, or 1045 (the path recorded), 1000, 1009, 1303.
int32_t rt_read_text_file(const char *path, char **out_text, size_t *out_length);

// A number literal: optional "-", then "$" hex (a "-" right after "$" also
// negates), "%" binary, "0x" hex, or a decimal number. *consumed counts
// from the start of the text; *error gets 0, ERR_SYNTAXERROR (no hex digits)
// or ERR_VALUEEXPECTED (no number).
double rt_parse_number_literal(const char *text, size_t *consumed, int32_t *error);

// A new allocation (os_free it) holding the "|"-separated items of the text
// as consecutive terminated strings, ended by an empty string; NULL when
// memory runs out.
char *rt_split_bar_list(const char *text);
