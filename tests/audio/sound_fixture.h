// Shared pieces of the audio tests: the fixture files made by the set-up
// step, decoding by sox for comparison, whole reads of a source, and a test
// case with the sound test plugin loaded.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/channels/sample_buffer.h"
#include "audio/files/sound_source.h"
#include "plugins/plugins.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "support/command_call.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace sound_test {

inline std::string fixture(const std::string &name) { return std::string(QV_AUDIO_FIXTURES) + "/" + name; }
inline std::string bytes_of(const std::string &name) { return qv_read_file(fixture(name)); }

// sox's decoding of a file as raw PCM with extra output options.
inline std::string sox_raw(const std::string &path, const std::vector<std::string> &options = {}) {
  std::vector<std::string> args = {"sox", path, "-t", "raw"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("-");
  qvProcessResult r = qv_run_process(args);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// Reads the source to its end in pieces of `piece` frames.
inline std::string read_all(qvSoundSource *s, int64_t piece, bool *ended = nullptr) {
  std::string out;
  std::vector<uint8_t> buffer(static_cast<size_t>(piece * 4));
  for (;;) {
    int32_t end = 0;
    int64_t n = snd_source_read(s, buffer.data(), piece, &end);
    EXPECT_GE(n, 0);
    if (n > 0) out.append(reinterpret_cast<char *>(buffer.data()), static_cast<size_t>(n * s->bytes_per_frame));
    if (end || n <= 0) {
      if (ended != nullptr) *ended = end != 0;
      return out;
    }
  }
}

// A source opened with the default walk, closed with the object.
struct OpenSource {
  qvSoundSource *s = nullptr;
  uintptr_t loader = 0;
  int32_t err;
  explicit OpenSource(const std::string &path, const char *loaders = nullptr, const char *adapters = nullptr,
                      int32_t subsong = 1)
      : err(snd_open_source(path.c_str(), loaders, adapters, subsong, &s, &loader)) {}
  ~OpenSource() { snd_close_source(s); }
  OpenSource(const OpenSource &) = delete;
  OpenSource &operator=(const OpenSource &) = delete;
};

struct Buffer {
  qvSampleBuffer *b = nullptr;
  ~Buffer() { snd_free_sample_buffer(b); }
  std::string bytes() const {
    return std::string(reinterpret_cast<char *>(b->data), static_cast<size_t>(b->length * b->bytes_per_frame));
  }
};

// Test cases that need the sound test plugin: loaded and activated (which
// registers its saver format), with its reports in a private folder.
class PluginSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path.empty());
    markers_ = tmp_.file("markers");
    std::filesystem::create_directories(markers_);
    setenv("QV_TEST_MARKERS", markers_.c_str(), 1);
    rt_console_set_quiet(1);
    rt_reset_error_state();
    qvPluginNode *node = nullptr;
    ASSERT_EQ(plugin_load(QV_TSND_PLUGIN, 0, &node), 0);
    ASSERT_EQ(plugin_activate(cc_.state(), node), 0);
  }
  void TearDown() override {
    plugin_unload_all();
    rt_console_reset();
    for (const char *v : {"QV_TEST_MARKERS", "TSND_EXTRA", "TSND_END_AFTER", "TSND_SLEEP_US", "TSND_SAVE_FAIL"})
      unsetenv(v);
  }
  std::string report(const std::string &event) const { return qv_read_file(markers_ + "/tsnd." + event); }

  qvTempDir tmp_;
  std::string markers_;
  qvCommandCall cc_;
};

}  // namespace sound_test
