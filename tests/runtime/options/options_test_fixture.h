// Shared ground for the option tests: a configuration and an applet record
// per test, the process-wide switches put back before and after, and the
// whole path from an argument vector (and an ini text) to the applied
// options.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/platform_services.h"
#include "runtime/applet/applet.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "runtime/options/config.h"
#include "runtime/options/options_read.h"
#include "runtime/runtime_services.h"
#include "runtime/text/charset.h"

namespace options_test {

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override {
    rt_free_extra_options(&config_);
    reset();
  }

  static void reset() {
    rt_set_text_mode(RT_ENCODING_UTF8);
    os_services_reset();
    rt_reset_error_state();
    rt_reset_run_options();
    rt_reset_applet_settings();
    rt_services_reset();
    rt_console_reset();
  }

  // Parses the arguments (after a program name) and, when given, an ini
  // text, then applies the result.
  int32_t run(std::initializer_list<const char *> args, const char *ini = nullptr) {
    std::vector<const char *> argv = {"quorvanta"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string line = rt_join_command_line(static_cast<int>(argv.size()), argv.data());
    if (int32_t rc = rt_parse_command_line(line.c_str(), &values_, &config_)) return rc;
    if (ini != nullptr)
      if (int32_t rc = rt_parse_ini_text(ini, &values_, &config_)) return rc;
    return rt_apply_options(&values_, &config_, &applet_);
  }

  // The extra options as "name=value" (or "name" without one).
  std::vector<std::string> extras() const {
    std::vector<std::string> out;
    for (const qvExtraOption *o = config_.extra_options; o != nullptr; o = o->next)
      out.push_back(std::string(o->name) + (o->value != nullptr ? "=" + std::string(o->value) : ""));
    return out;
  }

  std::string applet_word() const { return values_.set[RT_OPT_APPLET] ? values_.text[RT_OPT_APPLET] : "<none>"; }

  qvConfig config_{};
  qvApplet applet_ = make_applet();
  qvOptionValues values_;

 private:
  static qvApplet make_applet() {
    qvApplet a;
    rt_init_applet(&a);
    return a;
  }
};

}  // namespace options_test
