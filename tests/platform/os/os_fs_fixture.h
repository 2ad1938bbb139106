// A fresh temporary directory per test, the runtime's real text conversions
// wired into the platform's runtime hooks on request, and small file helpers.
#pragma once

#include "platform/os/os_thread.h"
#include "platform/platform_services.h"
#include "runtime/text/charset.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
 public:
  // Copies the old value, because getenv's pointer may not survive the setenv that follows. had_
  // tells a variable that was unset from one that was empty, so the destructor can restore either
  // state.
  ScopedEnv(const char *name, const char *value) : name_(name) {
    const char *old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

// Services and text mode are process-wide; resetting them both before and after a test keeps one
// test's hooks out of the next.
class OsFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os_services_reset();
    rt_set_text_mode(RT_ENCODING_UTF8);
    ASSERT_FALSE(tmp_.path.empty());
    dir_ = tmp_.path;
    char resolved[PATH_MAX];
    ASSERT_NE(getcwd(resolved, sizeof resolved), nullptr);
    start_cwd_ = resolved;
  }

  void TearDown() override {
    // Leaves the temporary directory before removing it, as a test may have changed into it.
    // ADD_FAILURE records a problem without skipping the cleanup below.
    if (chdir(start_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << start_cwd_;
    tmp_.remove();
    os_services_reset();
    rt_set_text_mode(RT_ENCODING_UTF8);
  }

  // The runtime's text mode and conversions, and an error-name record here.
  void use_runtime_charset(int mode) {
    // Starts from a copy of the installed services, so hooks not named here stay as they were.
    qvPlatformServices hooks = *os_services();
    hooks.text_mode = rt_text_mode;
    hooks.latin1_to_utf8 = rt_latin1_to_utf8_dup;
    hooks.utf8_to_latin1 = rt_utf8_to_latin1_dup;
    hooks.set_error_name = record_error_name;
    os_install_services(&hooks);
    rt_set_text_mode(mode);
    error_name() = "";
  }

  static std::string &error_name() {
    // Shared by all tests in the process, so use_runtime_charset empties it.
    static std::string name;
    return name;
  }

  std::string path(const std::string &name) const { return tmp_.file(name); }

  void write_file(const std::string &name, const std::string &bytes) const { tmp_.write(name, bytes); }

  std::string read_file(const std::string &name) const { return tmp_.read(name); }

  bool exists(const std::string &name) const {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path(name).c_str(), &st) == 0;
  }

  qvTempDir tmp_;
  std::string dir_;
  std::string start_cwd_;

 private:
  static void record_error_name(const char *text) { error_name() = text; }
};
