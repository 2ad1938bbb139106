// The sound library in a test VM, playing through the test ALSA
// configuration (support/alsa_test_config.h): into a capture file per case,
// which takes data at once, or on the paced device, which plays in real
// time and logs every open.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "audio/channels/sample.h"
#include "audio/channels/sound_channel.h"
#include "libs/dos/lib_dos.h"
#include "libs/memblock/lib_memblock.h"
#include "libs/sound/lib_sound.h"
#include "platform/dynlib/desktop_libs.h"
#include "platform/os/os_sound_signal.h"
#include "platform/os/os_wakeup.h"
#include "platform/os/os_worker_queue.h"
#include "platform/x11/x11_driver.h"
#include "platform/x11/x11_services.h"
#include "plugins/plugins.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "runtime/options/config.h"
#include "runtime/registry/registry.h"
#include "support/alsa_test_config.h"
#include "support/command_call.h"
#include "support/library_stack.h"
#include "support/paced_device_log.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace sample_play {

struct Event {
  int32_t type;
  qvOsObjectRef ref;
  int32_t value;
  int32_t count;
};

using qv_paced::DeviceOpen;
using qv_paced::parse_device_log;

}  // namespace sample_play

class SamplePlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp.path.empty());
    setenv("ALSA_CONFIG_PATH", tmp.write("alsa.conf", qv_alsa_test_config()).c_str(), 1);
    capture = tmp.file("capture.raw");
    setenv("QV_TEST_CAPTURE", capture.c_str(), 1);
    setenv("QV_TEST_SAMPLES", "cap", 1);
    setenv("QV_TEST_DEFAULT", "cap", 1);
    os_bind_optional_libraries();
    rt_reset_registries();
    rt_console_set_quiet(1);
    snd_reset_state();
    std::snprintf(rt_run_options()->audio_device, sizeof rt_run_options()->audio_device, "qvsamples");
    ASSERT_EQ(os_init_worker_queue(), 0);
    ASSERT_EQ(libs.add(cc, {"dos", "memblock", "sound"}), 0);
  }
  void TearDown() override {
    libs.free_all();
    // No timer is armed once the output closed; the signal handler stays,
    // as it does in a run, and finds no pipe to write to.
    os_set_sound_message_handler(nullptr);
    os_close_wakeup_pipe();
    snd_alsa_calls() = qvAlsaCalls{};
    snd_reset_state();
    os_free_worker_queue();
    rt_reset_registries();
    rt_console_set_quiet(0);
    for (const char *name : {"QV_TEST_SAMPLES", "QV_TEST_DEFAULT", "QV_TEST_RECORD", "QV_TEST_SPEED",
                             "QV_TEST_UNDERRUN", "QV_TEST_SUSPEND", "QV_TEST_FORMAT"})
      unsetenv(name);
  }

  // Loads the sound test plugin, its reports going to the folder returned;
  // the test's TearDown unloads it when `plugin_loaded` is set.
  std::string load_sound_plugin() {
    const std::string markers = tmp.file("markers");
    std::filesystem::create_directories(markers);
    setenv("QV_TEST_MARKERS", markers.c_str(), 1);
    qvPluginNode *node = nullptr;
    EXPECT_EQ(plugin_load(QV_TSND_PLUGIN, 0, &node), 0);
    EXPECT_EQ(plugin_activate(cc.state(), node), 0);
    plugin_loaded = true;
    return markers;
  }
  bool plugin_loaded = false;

  // A WAVE file made by sox from raw PCM ("unsigned"/"signed", bits).
  std::string wave(const std::string &name, const std::string &pcm, const char *encoding, int bits, int channels = 1,
                   int rate = 8000) {
    std::string raw = tmp.write(name + ".raw", pcm);
    std::string out = tmp.file(name);
    qvProcessResult r = qv_run_process({"sox", "-t", "raw", "-r", std::to_string(rate), "-e", encoding, "-b",
                                        std::to_string(bits), "-c", std::to_string(channels), raw, out});
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
  }
  void *load(const std::string &path) {
    qvCallResult r = cc.call("LoadSample", nil, path);
    EXPECT_EQ(r.code, 0) << path;
    return r.code == 0 && r.size() == 1 ? r.pointer(0) : nullptr;
  }
  // Waits until the sample stopped playing (at most `ms`).
  bool wait_end(void *sample, int ms = 5000) {
    for (int waited = 0; waited < ms; waited += 5) {
      qvCallResult r = cc.call("IsSamplePlaying", sample);
      if (r.code != 0 || r.num(0) == 0) return true;
      os_sleep_ms(5);
    }
    return false;
  }
  // Loop timers as a run has them: the platform's SIGRTMIN+1 handler
  // writes their tokens into the wake-up pipe, and events() reads it as the
  // event pump does, posting what the sound library's answer says.
  void use_loop_timers() {
    ASSERT_TRUE(os_create_wakeup_pipe(nullptr, nullptr));
    ASSERT_EQ(os_install_sound_signal(), 0);
    os_set_sound_message_handler([](const qvWakeMessage *m) {
      qvTimerRef ref{0, nullptr};
      int32_t duration = 0, count = 0;
      void *token = reinterpret_cast<void *>(static_cast<uintptr_t>(m->value));
      if (x11_neighbours().sound_loop_info(token, &ref, &duration, &count))
        os_post_event(OS_EVENT_SAMPLE_LOOP, ref, duration, count, 0, 0);
    });
  }
  std::vector<sample_play::Event> events() {
    qvWakeMessage message;
    while (os_read_wakeup_message(&message)) {
    }
    std::vector<sample_play::Event> out;
    sample_play::Event e{};
    while (os_get_event(&e.type, &e.ref, &e.value, &e.count)) out.push_back(e);
    return out;
  }
  // The file PCM writes its last period when it closes: ended channels are
  // reaped first.
  std::string recorded() const {
    snd_reap_finished_channels();
    return qv_read_file(capture);
  }
  // The events of one sample, each with its arrival after `start` in
  // seconds, pumped every 10 ms until the end event (at most 3 s).
  std::vector<std::pair<double, sample_play::Event>> events_until_end(double start) {
    std::vector<std::pair<double, sample_play::Event>> got;
    while ((got.empty() || got.back().second.type != OS_EVENT_SAMPLE_END) && os_get_seconds(0) - start < 3) {
      for (const sample_play::Event &e : events()) got.emplace_back(os_get_seconds(0) - start, e);
      os_sleep_ms(10);
    }
    return got;
  }
  // A capture file of its own for the next open.
  void capture_to(const std::string &name) {
    capture = tmp.file(name);
    setenv("QV_TEST_CAPTURE", capture.c_str(), 1);
  }

  // Samples and music play on the paced device from the next open on,
  // `speed` times faster than real time.
  void use_paced_device(double speed = 1) {
    setenv("QV_TEST_SAMPLES", "paced", 1);
    setenv("QV_TEST_DEFAULT", "paced", 1);
    setenv("QV_TEST_RECORD", tmp.file("paced").c_str(), 1);
    setenv("QV_TEST_SPEED", std::to_string(speed).c_str(), 1);
  }
  // What the paced device recorded at its nth open (from 1), and its log;
  // ended channels are reaped first, which closes their devices.
  std::string device_recording(int n) const {
    snd_reap_finished_channels();
    return qv_read_file(tmp.file("paced." + std::to_string(n)));
  }
  std::vector<sample_play::DeviceOpen> device_log() const {
    snd_reap_finished_channels();
    return sample_play::parse_device_log(qv_read_file(tmp.file("paced.log")));
  }

  qvCommandCall cc;
  qvLibraryStack libs;
  qvTempDir tmp;
  std::string capture;
};
