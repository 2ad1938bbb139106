// The sound library through an audio adapter: registration, the output's
// open and close, samples, music streams and modules pulled through the
// fill callback by a test adapter that logs every call made into it.
#include <dlfcn.h>
#include <sched.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/channels/music.h"
#include "audio/output/audio_adapter.h"
#include "host/host_tables.h"
#include "libs/system/system_errorctl.h"
#include "module_fixture.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/preload.h"
#include "sample_play_fixture.h"
#include "support/thread_count.h"
#include "test_audio_adapter.h"

namespace {

using namespace test_audio_adapter;

// The value numbered_frames stored in a frame's first channel.
int16_t frame_value(const std::string &pcm, size_t frame) {
  int16_t v = 0;
  std::memcpy(&v, pcm.data() + frame * 4, 2);
  return v;
}

std::string numbered_frames(int64_t frames) {
  std::string pcm;
  for (int64_t i = 0; i < frames; i++) {
    const auto v = static_cast<int16_t>(i % 30000);
    for (int ch = 0; ch < 2; ch++) pcm.append(reinterpret_cast<const char *>(&v), 2);
  }
  return pcm;
}

}  // namespace

class AudioAdapterTest : public SamplePlayTest {
 protected:
  void SetUp() override {
    SamplePlayTest::SetUp();
    sys_set_single_music(true);
    g_adapter = &adapter;
    record = adapter_record();
  }
  void TearDown() override {
    libs.free_all();
    if (plugin_loaded) {
      plugin_unload_all();
      for (const char *v : {"TAUDIO_DIR", "QV_TEST_MARKERS", "TSND_SLEEP_US"}) unsetenv(v);
    }
    SamplePlayTest::TearDown();
    for (AdapterChannel *c : adapter.channels) delete c;
    g_adapter = nullptr;
    rt_set_plugin_startup_open(false);
  }
  int32_t register_adapter(qvPluginBase *r, uint32_t flags, std::vector<qvTagItem> tags = {}) {
    tags.push_back({0, 0});
    rt_set_plugin_startup_open(true);
    int32_t rc = snd_set_audio_adapter(r, flags, tags.data());
    rt_set_plugin_startup_open(false);
    return rc;
  }
  AdapterChannel *last_channel() {
    std::lock_guard<std::mutex> lock(adapter.mutex);
    return adapter.channels.empty() ? nullptr : adapter.channels.back();
  }
  // Pulls up to n frames of 4 bytes at most: the bytes delivered.
  std::string pull(AdapterChannel *c, int32_t frames, int32_t bytes_per_frame) {
    std::vector<uint8_t> out(static_cast<size_t>(frames) * 4);
    const int32_t got = c->fill(nullptr, nullptr, out.data(), frames, c->user);
    return std::string(reinterpret_cast<char *>(out.data()), static_cast<size_t>(got * bytes_per_frame));
  }
  void *open_music(const std::string &path) {
    qvCallResult r = cc.call("OpenMusic", nil, path);
    EXPECT_EQ(r.code, 0) << path;
    return r.code == 0 && r.size() == 1 ? r.pointer(0) : nullptr;
  }
  // Registers the test adapter and plays a 16-bit stereo WAVE of `pcm`
  // `passes` times: the adapter's channel (NULL on failure), the music in
  // `music`.
  AdapterChannel *play_stream(const char *name, const std::string &pcm, int passes, void **music) {
    EXPECT_EQ(register_adapter(&record, 0), 0);
    *music = open_music(wave(name, pcm, "signed", 16, 2));
    if (*music == nullptr) return nullptr;
    EXPECT_EQ(cc.call("PlayMusic", *music, passes).code, 0);
    return last_channel();
  }

  // Loads taudio.qvp and runs its RequirePlugin with the items given, as
  // the start-up does inside its registration window.
  qvPluginBase *require_taudio(qvRequireTagItem *items) {
    setenv("TAUDIO_DIR", tmp.path.c_str(), 1);
    plugin_host_install();
    qvPluginNode *node = nullptr;
    EXPECT_EQ(plugin_load(QV_TAUDIO_PLUGIN, 0, &node), 0);
    if (node == nullptr || node->plugin == nullptr) return nullptr;
    plugin_loaded = true;
    EXPECT_EQ(plugin_activate(cc.state(), node), 0);
    qvPluginBase *info = node->plugin->info;
    const qvTagItem tags[] = {{QV_REQUIRE_TAG_VALUE, reinterpret_cast<uintptr_t>(items)}, {0, 0}};
    rt_set_plugin_startup_open(true);
    EXPECT_EQ(reinterpret_cast<qvRequirePluginFn>(info->w[QVPW_RequirePlugin])(cc.state(), 0, 0, 0, tags), 0);
    rt_set_plugin_startup_open(false);
    library = node->plugin->library;
    return info;
  }
  template <typename F>
  F plugin_function(const char *name) {
    return reinterpret_cast<F>(dlsym(library, name));
  }

  TestAdapter adapter;
  qvPluginBase record{};
  void *library = nullptr;
};

TEST_F(AudioAdapterTest, RegistrationFollowsTheWindowTheCapabilityAndTheFlags) {
  EXPECT_EQ(snd_set_audio_adapter(&record, 0, nullptr), ERR_SETADAPTER);  // outside the window
  qvPluginBase plain{};
  EXPECT_EQ(register_adapter(&plain, 0), ERR_WRONGUSAGE);
  const struct {
    uint32_t tag;
    intptr_t value;
  } refused[] = {{2, 0}, {2, -1}, {2, intptr_t{INT32_MAX} + 1}, {1, 0}, {1, 48001}};
  for (const auto &r : refused)
    EXPECT_EQ(register_adapter(&record, 0, {{r.tag, static_cast<uintptr_t>(r.value)}}), ERR_WRONGUSAGE) << r.value;
  EXPECT_EQ(snd_audio_adapter(), nullptr);

  ASSERT_EQ(register_adapter(&record, 0x1, {{2, 4}}), 0);
  EXPECT_EQ(record.w[QVPW_AUDIO_ADAPTER_VALUE], 2048u);
  EXPECT_EQ(record.w[QVPW_AUDIO_ADAPTER_CHANNELS], 4u);
  // Bit 1 from the active adapter: the buffer frames alone, also outside
  // the window.
  EXPECT_EQ(snd_set_audio_adapter(&record, 0x2, std::vector<qvTagItem>{{1, 4096}, {2, 9}, {0, 0}}.data()), 0);
  EXPECT_EQ(record.w[QVPW_AUDIO_ADAPTER_VALUE], 4096u);
  EXPECT_EQ(record.w[QVPW_AUDIO_ADAPTER_CHANNELS], 4u);
  qvPluginBase second = adapter_record();
  EXPECT_EQ(register_adapter(&second, 0), ERR_SETADAPTER);  // the first is fixed
  record.w[QVPW_AUDIO_ADAPTER_FLAGS] = 0;
  EXPECT_EQ(register_adapter(&second, 0), 0);
  EXPECT_EQ(snd_audio_adapter(), &second);
  EXPECT_EQ(second.w[QVPW_AUDIO_ADAPTER_CHANNELS], 8u);
}

TEST_F(AudioAdapterTest, TheOutputOpensOnceWithTheAdaptersChannelCount) {
  ASSERT_EQ(register_adapter(&record, 0, {{2, 4}}), 0);
  qvConfig config{};
  config.num_channels = 6;
  vm_registry_set_pointer(cc.state(), "clargs", &config);
  EXPECT_EQ(cc.call("GetChannels").num(0), 8);
  cc.call("IsSample", 1);
  EXPECT_EQ(adapter.count("OpenAudio"), 0);
  void *s = load(wave("a.wav", std::string(80, 'x'), "unsigned", 8));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(cc.call("GetChannels").num(0), 4);
  EXPECT_EQ(cc.call("IsSound").num(0), 1);
  ASSERT_EQ(adapter.log.size(), 1u);
  EXPECT_EQ(adapter.log[0], "OpenAudio 0 0");
  sound_free_all(cc.state());
  EXPECT_EQ(adapter.count("CloseAudio"), 1);
  EXPECT_EQ(adapter.log.back(), "CloseAudio");
}

TEST_F(AudioAdapterTest, AnAdapterThatCannotOpenSilencesTheLibrary) {
  for (bool foreign : {false, true}) {
    sound_free_all(cc.state());
    snd_reset_state();
    adapter.log.clear();
    adapter.refuse_open = !foreign;
    record.w[QVPW_ABI] = foreign ? QV_PLUGIN_ABI_FOREIGN : 0;
    ASSERT_EQ(register_adapter(&record, 0), 0);
    const std::string path = wave("a.wav", std::string(80, 'x'), "unsigned", 8);
    qvCallResult r = cc.call("LoadSample", nil, path);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.size(), 0u) << foreign;
    ASSERT_EQ(cc.call("ForceSound", 1).code, 0);
    EXPECT_EQ(cc.call("LoadSample", nil, path).code, ERR_OPENAUDIO);
    EXPECT_EQ(cc.call("IsSound").num(0), 0);
    ASSERT_EQ(cc.call("ForceSound", 0).code, 0);
    sound_free_all(cc.state());
    // The foreign record is never called: the call answers 0.
    EXPECT_EQ(adapter.count("OpenAudio"), foreign ? 0 : 3);
    EXPECT_EQ(adapter.count("CloseAudio"), 0);
  }
}

using AudioAdapterTestTimed = AudioAdapterTest;

// 80 frames played three times in one pull of 2,048: the frames three
// times, the loop events of passes 1, 2 and 3, then one end; a later pull
// gives nothing; the channel is freed a second after the end.
TEST_F(AudioAdapterTestTimed, ASamplePlaysAllItsPassesInOnePull) {
  ASSERT_EQ(register_adapter(&record, 0), 0);
  std::string pcm;
  for (int i = 0; i < 80; i++) pcm += static_cast<char>(i * 3);
  void *s = load(wave("a.wav", pcm, "unsigned", 8));
  ASSERT_NE(s, nullptr);
  snd_state().onsampleloop = 1;
  snd_state().onsampleend = 1;
  ASSERT_EQ(cc.call("PlaySample", s, 3).code, 0);
  AdapterChannel *c = last_channel();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(adapter.log.back(), "AllocAudioChannel 0 8000 64 fill");
  const double end = os_get_seconds(0);
  EXPECT_TRUE(pull(c, 2048, 1) == pcm + pcm + pcm);
  std::vector<sample_play::Event> got = events();
  ASSERT_EQ(got.size(), 4u);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(got[i].type, OS_EVENT_SAMPLE_LOOP);
    EXPECT_EQ(got[i].count, i + 1);
  }
  EXPECT_EQ(got[3].type, OS_EVENT_SAMPLE_END);
  EXPECT_EQ(got[3].count, 3);
  EXPECT_EQ(pull(c, 2048, 1), "");
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(cc.call("SetVolume", s, 32).code, 0);
  EXPECT_EQ(adapter.log.back(), "SetChannelAttributes 1=32 2=128");
  EXPECT_EQ(cc.call("SetPitch", s, 11025).code, 0);
  EXPECT_EQ(adapter.log.back().rfind("SetChannelAttributes 1=", 0), 0u);
  EXPECT_NE(adapter.log.back().find(" 3=11025"), std::string::npos);
  while (adapter.count("FreeAudioChannel") == 0 && os_get_seconds(0) - end < 3) {
    snd_reap_finished_channels();
    os_sleep_ms(5);
  }
  const double freed = os_get_seconds(0) - end;
  EXPECT_GE(freed, 1.0);
  EXPECT_LT(freed, 1.2);
  EXPECT_TRUE(c->freed);
}

TEST_F(AudioAdapterTest, ARefusedChannelStaysFree) {
  ASSERT_EQ(register_adapter(&record, 0, {{2, 2}}), 0);
  void *s = load(wave("a.wav", std::string(80, 'x'), "unsigned", 8));
  ASSERT_NE(s, nullptr);
  adapter.refuse_alloc = true;
  EXPECT_EQ(cc.call("PlaySample", s).code, ERR_ALLOCCHANNEL);
  EXPECT_EQ(cc.call("HaveFreeChannel").num(0), 1);
  EXPECT_EQ(cc.call("IsSamplePlaying", s).num(0), 0);
}

TEST_F(AudioAdapterTest, BigEndianSamplesArriveInNativeOrder) {
  ASSERT_EQ(register_adapter(&record, 0), 0);
  void *s = load(QV_AUDIO_FIXTURES "/mono.16sv");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(cc.call("PlaySample", s).code, 0);
  AdapterChannel *c = last_channel();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->format, 4);
  // The fixture writer's values, stored big-endian in the file.
  std::string want = qv_read_file(QV_AUDIO_FIXTURES "/mono.16sv.expect");
  for (size_t i = 0; i + 1 < want.size(); i += 2) std::swap(want[i], want[i + 1]);
  EXPECT_TRUE(pull(c, 3000, 2) == want);
}

// Two seconds of 8 kHz in 1,000-frame pulls: 16,000 frames, one frame of
// silence, one end.
TEST_F(AudioAdapterTest, AStreamEndsWithItsSilentLastHalf) {
  const std::string pcm = numbered_frames(16000);
  snd_state().onmusicend = 1;
  void *m = nullptr;
  AdapterChannel *c = play_stream("two.wav", pcm, 1, &m);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(adapter.log.back(), "AllocAudioChannel 5 8000 64 fill");
  std::string got;
  int ends = 0;
  for (int i = 0; i < 200 && got.size() < pcm.size() + 4; i++) {
    got += pull(c, 1000, 4);
    for (const sample_play::Event &e : events()) ends += e.type == OS_EVENT_MUSIC_END;
    os_sleep_ms(2);
  }
  ASSERT_EQ(got.size(), pcm.size() + 4);
  EXPECT_TRUE(got.substr(0, pcm.size()) == pcm);
  EXPECT_TRUE(got.substr(pcm.size()) == std::string(4, '\0'));
  EXPECT_EQ(pull(c, 1000, 4), "");
  for (const sample_play::Event &e : events()) ends += e.type == OS_EVENT_MUSIC_END;
  EXPECT_EQ(ends, 1);
  ASSERT_EQ(cc.call("StopMusic", m).code, 0);
  EXPECT_EQ(adapter.count("FreeAudioChannel"), 1);
}

TEST_F(AudioAdapterTest, AStreamPlayedTwiceDeliversItsPcmTwice) {
  const std::string pcm = numbered_frames(20000);
  void *m = nullptr;
  AdapterChannel *c = play_stream("t.wav", pcm, 2, &m);
  ASSERT_NE(c, nullptr);
  std::string got;
  // Five halves exactly: the last half is one silent frame.
  for (int i = 0; i < 500 && got.size() < 2 * pcm.size() + 4; i++) {
    got += pull(c, 700, 4);
    os_sleep_ms(1);
  }
  EXPECT_TRUE(got == pcm + pcm + std::string(4, '\0')) << got.size();
  ASSERT_EQ(cc.call("StopMusic", m).code, 0);
}

TEST_F(AudioAdapterTest, AModulePullsWhatAFreshPlayerRenders) {
  ASSERT_EQ(register_adapter(&record, 0), 0);
  qvModSpec spec;
  spec.positions = {0, 1, 2};
  spec.samples = {qv_square_sample(), qv_blip_sample()};
  spec.cells = {qv_blip_cell(0, 0), qv_blip_cell(1, 0), qv_blip_cell(2, 0)};
  for (qvModCell &cell : spec.cells) cell.sample = 2;
  void *m = open_music(tmp.write("t.mod", qv_make_module(spec)));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(cc.call("PlayMusic", m).code, 0);
  AdapterChannel *c = last_channel();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(adapter.log.back(), "AllocAudioChannel 5 48000 64 fill");
  std::string got;
  for (int i = 0; i < 24; i++) got += pull(c, 2000, 4);
  std::vector<int16_t> want = qv_render_module(spec, 48000);
  ASSERT_EQ(got.size(), 48000u * 4);
  EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size()), 0);
  ASSERT_EQ(cc.call("StopMusic", m).code, 0);
  EXPECT_TRUE(c->freed);
  ASSERT_EQ(cc.call("PlayMusic", m).code, 0);
  EXPECT_EQ(cc.call("GetSongPosition").num(0), 0);
  ASSERT_EQ(cc.call("StopMusic", m).code, 0);
}

// Pulled from one processor, the stream arrives whole, the fill has noted
// that processor for the server's hand-overs, and the server, moved there
// for each of them, has its whole set of processors back.
TEST_F(AudioAdapterTest, AStreamPulledOnOneProcessorLeavesNoThreadPinned) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "this process may run on one processor only";
  int cpu = CPU_SETSIZE - 1;
  while (!CPU_ISSET(cpu, &all)) cpu--;
  const std::string pcm = numbered_frames(20000);
  void *m = nullptr;
  AdapterChannel *c = play_stream("one.wav", pcm, 1, &m);
  ASSERT_NE(c, nullptr);
  std::string got;
  int noted = -1;
  std::thread puller([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return;
    for (int i = 0; i < 500 && got.size() < pcm.size(); i++) {
      got += pull(c, 700, 4);
      os_sleep_ms(1);
    }
    noted = static_cast<qvSoundChannel *>(c->user)->adapter_stream->puller_cpu.load();
  });
  puller.join();
  EXPECT_TRUE(got == pcm) << got.size();
  EXPECT_EQ(noted, cpu);
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(std::stoi(task.path().filename().string()), sizeof set, &set), 0);
    EXPECT_TRUE(CPU_EQUAL(&set, &all)) << task.path();
  }
  ASSERT_EQ(cc.call("StopMusic", m).code, 0);
}

// Reads of a plugin stream that take 50 ms each: a pull made while the
// server is inside a read returns without waiting for it, with the frames
// of the half that is ready; the halves still arrive whole and in order.
TEST_F(AudioAdapterTest, APullDuringASlowReadReturnsTheReadyFrames) {
  ASSERT_EQ(register_adapter(&record, 0), 0);
  const std::string markers = load_sound_plugin();
  const std::string file = QV_AUDIO_FIXTURES "/slow.tsnd";
  const std::string pcm = qv_read_file(file).substr(28);
  ASSERT_EQ(pcm.size(), 20000u * 4);
  void *m = open_music(file);
  ASSERT_NE(m, nullptr);
  setenv("TSND_SLEEP_US", "50000", 1);
  ASSERT_EQ(cc.call("PlayMusic", m, 1).code, 0);
  AdapterChannel *c = last_channel();
  ASSERT_NE(c, nullptr);
  auto calls = [&](const char *what) { return qv_read_file(markers + "/tsnd." + what).size(); };
  std::string got;
  int during_read = 0;
  const double start = os_get_seconds(0);
  while (got.size() < pcm.size() && os_get_seconds(0) - start < 10) {
    const size_t finished = calls("streamed");
    if (calls("stream") > finished) {
      // A read is under way: the pull ends at the end of the ready half.
      const std::string part = pull(c, 9000, 4);
      if (calls("streamed") == finished) {
        during_read++;
        EXPECT_EQ((got.size() + part.size()) / 4 % 8000, 0u) << got.size() + part.size();
      }
      got += part;
    } else {
      got += pull(c, 900, 4);
    }
    os_sleep_ms(2);
  }
  EXPECT_GE(during_read, 1);
  EXPECT_TRUE(got == pcm) << got.size();
  ASSERT_EQ(cc.call("StopMusic", m).code, 0);
}

// The music's own player is the one the fill renders: its song position
// moves on with the frames pulled, and a jump lands in the next pull.
TEST_F(AudioAdapterTest, TheSongPositionFollowsThePulls) {
  ASSERT_EQ(register_adapter(&record, 0), 0);
  qvModSpec spec;
  spec.positions = {0, 1, 2, 3};
  spec.samples = {qv_square_sample(), qv_blip_sample()};
  // A pattern break on the first row: each position lasts one row.
  for (int p = 0; p < 4; p++) spec.cells.push_back(qv_blip_cell(p, 0, 0xD, 0));
  void *m = open_music(tmp.write("t.mod", qv_make_module(spec)));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(cc.call("PlayMusic", m).code, 0);
  AdapterChannel *c = last_channel();
  ASSERT_NE(c, nullptr);
  qvModuleBox fresh;
  ASSERT_TRUE(fresh.init(qv_make_module(spec)));
  std::vector<int32_t> seen;
  for (int i = 0; i < 11; i++) {
    ASSERT_EQ(pull(c, 2000, 4).size(), 8000u);
    fresh.render(2000);
    const auto position = static_cast<int32_t>(cc.call("GetSongPosition").num(0));
    EXPECT_EQ(position, fresh.player->song_position) << i;
    if (seen.empty() || seen.back() != position) seen.push_back(position);
  }
  EXPECT_GE(seen.size(), 3u);
  // A jump reaches the player the fill renders.
  ASSERT_EQ(cc.call("PlaySubsong", 1).code, 0);
  snd_module_request_jump(fresh.player, 1);
  const std::string after = pull(c, 2000, 4);
  const std::vector<int16_t> want = fresh.render(2000);
  ASSERT_EQ(after.size(), want.size() * 2);
  EXPECT_EQ(std::memcmp(after.data(), want.data(), after.size()), 0);
  EXPECT_EQ(cc.call("GetSongPosition").num(0), fresh.player->song_position);
  ASSERT_EQ(cc.call("StopMusic", m).code, 0);
}

// Pausing keeps the time played: the frames after a resume follow on from
// about the frame the elapsed time reached.
TEST_F(AudioAdapterTestTimed, AStreamResumesWhereItsTimePaused) {
  ASSERT_EQ(register_adapter(&record, 0), 0);
  const std::string pcm = numbered_frames(24000);
  void *m = open_music(wave("t.wav", pcm, "signed", 16, 2));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(cc.call("PlayMusic", m).code, 0);
  AdapterChannel *c = last_channel();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(pull(c, 100, 4).size(), 400u);
  os_sleep_ms(400);
  ASSERT_EQ(cc.call("PauseMusic", m).code, 0);
  EXPECT_TRUE(c->freed);
  ASSERT_EQ(cc.call("ResumeMusic", m).code, 0);
  AdapterChannel *d = last_channel();
  ASSERT_NE(d, c);
  std::string got;
  for (int i = 0; i < 200 && got.size() < 4000; i++) got += pull(d, 1000, 4);
  ASSERT_GE(got.size(), 4000u);
  const int16_t first = frame_value(got, 0);
  EXPECT_GE(first, 3000);  // 400 ms at 8 kHz, give or take scheduling
  EXPECT_LE(first, 4800);
  for (size_t i = 1; i < 1000; i++) ASSERT_EQ(frame_value(got, i), first + static_cast<int16_t>(i)) << i;
  ASSERT_EQ(cc.call("StopMusic", m).code, 0);
}

// The adapter's own thread pulls every channel it holds while samples,
// streams and modules start and stop: no pull after a free, no thread left.
TEST_F(AudioAdapterTest, StartsAndStopsUnderARealTimePullLeaveNothingBehind) {
  ASSERT_EQ(register_adapter(&record, 0), 0);
  void *s = load(wave("s.wav", numbered_frames(3000), "signed", 16, 2));
  void *stream = open_music(wave("t.wav", numbered_frames(12000), "signed", 16, 2));
  qvModSpec spec;
  spec.samples = {qv_square_sample()};
  spec.cells = {qv_blip_cell(0, 0)};
  void *module = open_music(tmp.write("t.mod", qv_make_module(spec)));
  ASSERT_TRUE(s != nullptr && stream != nullptr && module != nullptr);
  // A stream's server thread comes and goes once before the count.
  ASSERT_EQ(cc.call("PlayMusic", stream).code, 0);
  ASSERT_EQ(cc.call("StopMusic", stream).code, 0);
  const size_t before = thread_count();
  std::atomic<bool> done{false};
  std::atomic<int> pulls{0};
  std::thread puller([&] {
    std::vector<uint8_t> out(2048 * 4);
    while (!done) {
      {
        std::lock_guard<std::mutex> lock(adapter.mutex);
        for (AdapterChannel *c : adapter.channels)
          if (!c->freed) c->fill(nullptr, nullptr, out.data(), 512, c->user);
      }
      pulls++;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  for (int i = 0; i < 200; i++) {
    ASSERT_EQ(cc.call("PlaySample", s).code, 0);
    ASSERT_EQ(cc.call("PlayMusic", i % 2 ? stream : module).code, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    ASSERT_EQ(cc.call("StopSample", s).code, 0);
    ASSERT_EQ(cc.call("StopMusic", i % 2 ? stream : module).code, 0);
  }
  done = true;
  puller.join();
  EXPECT_GT(pulls.load(), 0);
  EXPECT_EQ(thread_count(), before);
  EXPECT_EQ(adapter.count("AllocAudioChannel"), adapter.count("FreeAudioChannel"));
}

// The adapter plugin registers from its RequirePlugin with the items it was
// required with and pulls a sample through the fill callback on demand.
TEST_F(AudioAdapterTest, TheAdapterPluginRegistersFromRequirePlugin) {
  char frames_key[] = "Frames", channels_key[] = "Channels";
  qvRequireTagItem channels{nullptr, channels_key, nullptr, 3};
  qvRequireTagItem frames{&channels, frames_key, nullptr, 1024};
  qvPluginBase *info = require_taudio(&frames);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(snd_audio_adapter(), info);
  EXPECT_EQ(info->w[QVPW_AUDIO_ADAPTER_VALUE], 1024u);
  EXPECT_EQ(info->w[QVPW_AUDIO_ADAPTER_CHANNELS], 3u);
  std::string pcm;
  for (int i = 0; i < 80; i++) pcm += static_cast<char>(i + 20);
  void *s = load(wave("a.wav", pcm, "unsigned", 8));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(cc.call("GetChannels").num(0), 3);
  ASSERT_EQ(cc.call("PlaySample", s).code, 0);
  auto channel = plugin_function<void *(*)(int)>("taudio_channel");
  auto pull_frames = plugin_function<int32_t (*)(void *, void *, int32_t)>("taudio_pull");
  ASSERT_TRUE(channel != nullptr && pull_frames != nullptr);
  void *c = channel(1);
  ASSERT_NE(c, nullptr);
  std::string out(200, '\0');
  ASSERT_EQ(pull_frames(c, out.data(), 200), 80);
  EXPECT_TRUE(out.substr(0, 80) == pcm);
  ASSERT_EQ(cc.call("StopSample", s).code, 0);
  sound_free_all(cc.state());
  EXPECT_EQ(qv_read_file(tmp.file("taudio.log")),
            "register 0\nOpenAudio 0 0\nAllocAudioChannel 0 8000 64\nFreeAudioChannel 1\nCloseAudio ok\n");
}
