// A VM with the dos library, a private temporary directory
// and file helpers; everything the libraries hold is freed between cases.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "libs/dos/files/dos_io.h"
#include "libs/dos/lib_dos.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/registry.h"
#include "runtime/text/charset.h"
#include "support/command_call.h"
#include "support/library_stack.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_reset_registries();
    rt_console_set_quiet(1);
    rt_set_text_mode(RT_ENCODING_UTF8);
    dos_reset_io_state();
    ASSERT_EQ(libs.add(cc, {"dos"}), 0);
    ASSERT_FALSE(tmp.path.empty());
    dir = tmp.path;
  }
  void TearDown() override {
    libs.free_all();
    rt_reset_registries();
    rt_console_set_quiet(0);
  }

  std::string path(const std::string &name) const { return tmp.file(name); }
  std::string put(const std::string &name, const std::string &bytes) const { return tmp.write(name, bytes); }
  std::string get(const std::string &name) const { return tmp.read(name); }
  // The output of a reference tool's shell command line.
  static std::string run(const std::string &command) { return qv_run_process({"sh", "-c", command}).out; }
  // What the last failure recorded for its message.
  static std::string last_error_name() { return rt_error_args().name; }
  static int32_t last_error_arg() { return rt_error_args().arg; }
  // Opens a file and returns its handle.
  void *open(const std::string &file, int mode = 1005, qvCallValue options = nil) {
    qvCallResult r =
        options.is_nil() ? cc.call("OpenFile", nil, file, mode) : cc.call("OpenFile", nil, file, mode, options);
    EXPECT_EQ(r.code, 0) << file;
    return r.code == 0 ? r.pointer(0) : nullptr;
  }

  qvCommandCall cc;
  qvLibraryStack libs;
  qvTempDir tmp;
  std::string dir;
};
