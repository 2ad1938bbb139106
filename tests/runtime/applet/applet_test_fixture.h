// Shared ground for the applet loader's tests: a fresh directory per test,
// the run-wide state put back before and after, and loading packed bytes
// through a real file.
#pragma once

#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "asm/qvapplet.h"
#include "asm/qvasm.h"
#include "platform/platform_services.h"
#include "runtime/applet/applet.h"
#include "runtime/applet/decl_records.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "runtime/options/config.h"
#include "runtime/runtime_services.h"
#include "runtime/text/charset.h"
#include "runtime/text/text_util.h"
#include "support/temp_dir.h"

namespace applet_test {

inline void reset_run_state() {
  rt_set_text_mode(RT_ENCODING_UTF8);
  os_services_reset();
  rt_reset_error_state();
  rt_reset_run_options();
  rt_reset_applet_settings();
  rt_services_reset();
  rt_delete_temp_files();
  rt_console_reset();
}

inline qvAsmLinkedFile linked_file(std::string name, std::string data, int mode,
                                   std::optional<int32_t> size_field = std::nullopt) {
  qvAsmLinkedFile f;
  f.name = std::move(name);
  f.data = std::move(data);
  f.mode = mode;
  f.size_field = size_field;
  return f;
}

inline qvAsmConstant constant(std::string name, double number) {
  qvAsmConstant c;
  c.name = std::move(name);
  c.number = number;
  return c;
}

inline qvAsmConstant constant(std::string name, std::string text) {
  qvAsmConstant c;
  c.name = std::move(name);
  c.string = std::move(text);
  return c;
}

// A chunk that the loader stores without looking into it.
inline std::vector<uint8_t> small_chunk() { return qvasm_bytes("RETURN r0 1"); }

class AppletTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    // The tests must not move the test process into their directories.
    rt_run_options()->no_chdir = 1;
    rt_console_set_quiet(1);
    config_ = new qvConfig{};
    config_->quiet = 1;
    applet_ = new qvApplet;
    rt_init_applet(applet_);
    ASSERT_FALSE(tmp_.path.empty());
    dir_ = tmp_.path;
  }

  void TearDown() override {
    rt_free_applet(applet_);
    rt_free_extra_options(config_);
    delete applet_;
    delete config_;
    tmp_.remove();
    reset_run_state();
  }

  std::string path(const std::string &name) const { return tmp_.file(name); }

  void write_file(const std::string &name, const std::vector<uint8_t> &bytes) const {
    tmp_.write(name, std::string(bytes.begin(), bytes.end()));
  }

  std::string read_file(const std::string &full_path) const { return qv_read_file(full_path); }

  // Writes the bytes as "name" and loads them.
  int32_t load(const std::vector<uint8_t> &bytes, const std::string &name = "test.qva") {
    write_file(name, bytes);
    rt_copy_string(config_->applet_path, sizeof config_->applet_path, path(name).c_str());
    return rt_load_applet(nullptr, config_, applet_);
  }

  // A packer with a version section, then what `fill` adds, then the chunk.
  template <typename Fill>
  int32_t load_packed(int major, int minor, Fill fill) {
    qvAppletPacker p;
    qvasm_put_version(p, major, minor);
    fill(p);
    qvasm_put_chunk(p, small_chunk());
    return load(qvasm_applet_image(p));
  }

  // The n-th declaration (0-based), or NULL.
  qvResourceDecl *decl(int n) const {
    qvResourceDecl *d = applet_->decls;
    while (d != nullptr && n-- > 0) d = d->next;
    return d;
  }

  int decl_count() const {
    int n = 0;
    for (qvResourceDecl *d = applet_->decls; d != nullptr; d = d->next) n++;
    return n;
  }

  static std::string error_name() { return rt_error_args().name; }

  qvConfig *config_ = nullptr;
  qvApplet *applet_ = nullptr;
  qvTempDir tmp_;
  std::string dir_;
};

}  // namespace applet_test
