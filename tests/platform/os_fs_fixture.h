// A fresh temporary directory per test, the runtime's real text conversions
// wired into the platform's runtime hooks on request, and small file helpers.
#pragma once

#include "platform/os_thread.h"
#include "platform/platform_services.h"
#include "runtime/charset.h"

#include <gtest/gtest.h>

#include <ftw.h>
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
  // A null `value` unsets the variable for the scope.
  ScopedEnv(const char *name, const char *value) : name_(name) {
    const char *old = std::getenv(name);
    had_ = old != nullptr;
    // Copied before setenv or unsetenv runs, since either may invalidate the pointer getenv
    // returned.
    if (had_) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

 private:
  std::string name_;
  std::string old_;
  // Tells a variable that was unset from one set to an empty string; old_ is empty in both cases.
  bool had_ = false;
};

class OsFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os_services_reset();
    rt_set_text_mode(RT_ENCODING_UTF8);
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/qv-platform.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    char resolved[PATH_MAX];
    // Resolves symbolic links, so that paths built from dir_ match what getcwd reports inside it.
    ASSERT_NE(realpath(pattern, resolved), nullptr);
    dir_ = resolved;
    ASSERT_NE(getcwd(resolved, sizeof resolved), nullptr);
    start_cwd_ = resolved;
  }

  void TearDown() override {
    // Leaves the temporary directory before it is deleted, in case the test changed into it.
    if (chdir(start_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << start_cwd_;
    // FTW_DEPTH visits the contents before their directory, which must be empty to be removed;
    // FTW_PHYS does not follow links, so their targets survive.
    nftw(dir_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    os_services_reset();
    rt_set_text_mode(RT_ENCODING_UTF8);
  }

  // The runtime's text mode and conversions, and an error-name record here.
  void use_runtime_charset(int mode) {
    qvPlatformServices hooks = *os_services();
    hooks.text_mode = rt_text_mode;
    hooks.latin1_to_utf8 = rt_latin1_to_utf8_dup;
    hooks.utf8_to_latin1 = rt_utf8_to_latin1_dup;
    hooks.set_error_name = record_error_name;
    os_install_services(&hooks);
    rt_set_text_mode(mode);
    error_name() = "";
  }

  // Static because the hook is a plain function pointer with no object to write to;
  // use_runtime_charset clears it, as it outlives a test.
  static std::string &error_name() {
    static std::string name;
    return name;
  }

  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  void write_file(const std::string &name, const std::string &bytes) const {
    FILE *f = std::fopen(path(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }

  std::string read_file(const std::string &name) const {
    std::string out;
    FILE *f = std::fopen(path(name).c_str(), "rb");
    // A marker instead of a failure, so a comparison shows a missing file apart from an empty one.
    if (f == nullptr) return "<missing>";
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
    return out;
  }

  bool exists(const std::string &name) const {
    struct stat st;
    // lstat looks at the link itself, so a dangling symbolic link counts as existing.
    return lstat(path(name).c_str(), &st) == 0;
  }

  std::string dir_;
  std::string start_cwd_;

 private:
  static void record_error_name(const char *text) { error_name() = text; }

  static int remove_entry(const char *name, const struct stat *, int, struct FTW *) {
    std::remove(name);
    // A nonzero answer would stop nftw; the walk goes on even when one entry could not be removed.
    return 0;
  }
};
