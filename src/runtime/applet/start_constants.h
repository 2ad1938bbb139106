// The start-up step between loading the applet and the preload: constants
// given with SETCONSTANTS, the compiled main chunk, and the applet's
// display-mode settings.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct qvVmState;
struct qvConfig;
struct qvApplet;

// One item of a SETCONSTANTS text: a lower-cased name and a string or a
// number value.
struct qvScriptConstant {
  std::string name;
  std::optional<std::string> string;
  double number = 0;
};

// Parses a SETCONSTANTS text: items "NAME" (the number 1), "NAME = number"
// or "NAME = [text]" ("[[" and "]]" stand for brackets) separated by "|".
// 0, ERR_ARGS, or the number parser's code.
int32_t rt_parse_set_constants(const char *text, std::vector<qvScriptConstant> *out);

// Defines the SETCONSTANTS constants (ERR_CSTDOUBLEDEF naming the first
// one that exists already), loads the main chunk, which stays on the
// stack, returns to the start directory or sets NODEBUG as the applet's
// flags ask, and copies the applet's display-mode settings into display 1.
// 0 or the first error code.
int32_t rt_define_script_constants(qvVmState *L, qvConfig *config, qvApplet *applet);
