// The string library in a VM of its own, with tables of command cases run in
// one or both text modes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_call.h"
#include "libs/string/lib_string.h"
#include "runtime/text/charset.h"
#include "support/library_stack.h"

enum qvModes { LATIN1 = 1, UTF8 = 2, BOTH = 3 };

struct qvStrCase {
  int modes;
  const char* cmd;
  std::vector<qvCallValue> args;
  std::vector<qvCallValue> want;  // the results, when code is 0
  int32_t code = 0;
};

class StringLib : public ::testing::Test {
 protected:
  void SetUp() override {
    strlib_reset_state();
    rt_set_text_mode(RT_ENCODING_UTF8);
    ASSERT_EQ(libs.add(cc, {"string"}), 0);
  }
  void TearDown() override {
    strlib_reset_state();
    rt_set_text_mode(RT_ENCODING_UTF8);
  }

  void run(const std::vector<qvStrCase>& cases) {
    for (const qvStrCase& c : cases) {
      for (int mode : {LATIN1, UTF8}) {
        if ((c.modes & mode) == 0) continue;
        rt_set_text_mode(mode == UTF8 ? RT_ENCODING_UTF8 : RT_ENCODING_LATIN1);
        qvCallResult r = cc.call_values(c.cmd, c.args);
        SCOPED_TRACE(std::string(c.cmd) + (mode == UTF8 ? " (UTF-8)" : " (ISO-8859-1)"));
        ASSERT_EQ(r.code, c.code) << describe(c);
        if (c.code == 0) {
          EXPECT_EQ(r.values, c.want) << describe(c);
        }
      }
    }
    rt_set_text_mode(RT_ENCODING_UTF8);
  }

  static std::string describe(const qvStrCase& c) {
    std::string s = std::string(c.cmd) + "(";
    for (size_t i = 0; i < c.args.size(); i++) {
      if (i > 0) s += ", ";
      const qvCallValue& a = c.args[i];
      s += a.kind == qvCallKind::String   ? "'" + a.text + "'"
           : a.kind == qvCallKind::Number ? std::to_string(a.number)
                                          : "?";
    }
    return s + ")";
  }

  qvCommandCall cc;
  qvLibraryStack libs;
};

using V = std::vector<qvCallValue>;

// The bytes as lower-case hex digits: how the reference scripts exchange
// arbitrary strings over a text pipe.
inline std::string to_hex(const std::string& s) {
  static const char d[] = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}
