// A VM with the dos library, a private temporary directory
// and file helpers; everything the libraries hold is freed between cases.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "libs/dos/dos_io.h"
#include "libs/dos/lib_dos.h"
#include "runtime/charset.h"
#include "runtime/console.h"
#include "runtime/error_messages.h"
#include "runtime/registry.h"
#include "support/command_call.h"

class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_reset_registries();
    rt_console_set_quiet(1);
    rt_set_text_mode(RT_ENCODING_UTF8);
    dos_reset_io_state();
    ASSERT_EQ(cc.add_library(dos_register), 0);
    char pattern[] = "/tmp/qv-dos-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    dos_free_all(cc.state());
    rt_reset_registries();
    rt_console_set_quiet(0);
    std::filesystem::remove_all(dir);
  }

  std::string path(const std::string &name) const { return dir + "/" + name; }
  std::string put(const std::string &name, const std::string &bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }
  std::string get(const std::string &name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The first line of a shell pipeline's output (test reference tools only).
  static std::string run(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
  }
  // What the last failure recorded for its message.
  static std::string last_error_name() { return rt_error_args().name; }
  static int32_t last_error_arg() { return rt_error_args().arg; }
  // Opens a file and returns its handle.
  void *open(const std::string &file, int mode = 1005, qvCallValue options = nil) {
    qvCallResult r = options.is_nil() ? cc.call("OpenFile", nil, file, mode) : cc.call("OpenFile", nil, file, mode, options);
    EXPECT_EQ(r.code, 0) << file;
    return r.code == 0 ? r.pointer(0) : nullptr;
  }

  qvCommandCall cc;
  std::string dir;
};
