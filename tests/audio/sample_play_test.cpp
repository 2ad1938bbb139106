// Samples played on the channel table through ALSA: the bytes written, the
// events, the channels, the errors and the recovery.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/platform_services.h"
#include "quorvanta/error_codes.h"
#include "sample_play_fixture.h"
#include "support/thread_count.h"
#include "vm/vm_aux.h"

namespace {

// Compared by size and a count of differing bytes: whole dumps of PCM make
// unreadable failures.
::testing::AssertionResult same_pcm(const std::string &got, const std::string &want) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << "recorded " << got.size() << " bytes, expected " << want.size();
  size_t diff = 0;
  for (size_t i = 0; i < got.size(); i++) diff += got[i] != want[i];
  if (diff != 0) return ::testing::AssertionFailure() << diff << " bytes differ";
  return ::testing::AssertionSuccess();
}

std::string ramp(size_t frames) {
  std::string pcm(frames, '\0');
  for (size_t i = 0; i < frames; i++) pcm[i] = static_cast<char>(i * 7 % 256);
  return pcm;
}

}  // namespace

TEST_F(SamplePlayTest, U8AtFullVolumeRecordsItsPcmExactly) {
  std::string pcm = ramp(800);
  void *s = load(wave("u8.wav", pcm, "unsigned", 8));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(cc.call("PlaySample", s).code, 0);
  ASSERT_TRUE(wait_end(s));
  EXPECT_TRUE(same_pcm(recorded(), pcm));
}

TEST_F(SamplePlayTest, TimesThreeRecordsThePcmThreeTimes) {
  std::string pcm = ramp(400);
  void *s = load(wave("u8.wav", pcm, "unsigned", 8));
  ASSERT_EQ(cc.call("PlaySample", s, 3).code, 0);
  ASSERT_TRUE(wait_end(s));
  EXPECT_TRUE(same_pcm(recorded(), pcm + pcm + pcm));
}

TEST_F(SamplePlayTest, VolumeScalesU8AroundZeroAndS16Values) {
  void *u8 = load(wave("u8.wav", std::string(100, static_cast<char>(200)), "unsigned", 8));
  ASSERT_EQ(cc.call("SetVolume", u8, 32).code, 0);
  ASSERT_EQ(cc.call("PlaySample", u8).code, 0);
  ASSERT_TRUE(wait_end(u8));
  EXPECT_TRUE(same_pcm(recorded(), std::string(100, static_cast<char>(100))));

  capture_to("s16.raw");
  std::string pcm;
  for (int i = 0; i < 50; i++) {
    int16_t v[2] = {1000, -1001};
    pcm.append(reinterpret_cast<const char *>(v), 4);
  }
  void *s16 = load(wave("s16.wav", pcm, "signed", 16));
  ASSERT_EQ(cc.call("PlaySample", s16, qvCallTable{{"volume", 32}}).code, 0);
  ASSERT_TRUE(wait_end(s16));
  std::string out = recorded();
  ASSERT_EQ(out.size(), pcm.size());
  int16_t first[2];
  std::memcpy(first, out.data(), 4);
  EXPECT_EQ(first[0], 500);
  EXPECT_EQ(first[1], -500);
}

TEST_F(SamplePlayTest, EventsArriveInOrderWithTheirTimes) {
  void *s = load(wave("u8.wav", ramp(800), "unsigned", 8));
  snd_set_attr(cc.state(), 12, 1);
  snd_set_attr(cc.state(), 13, 1);
  ASSERT_EQ(cc.call("PlaySample", s, 3).code, 0);
  ASSERT_TRUE(wait_end(s));
  std::vector<sample_play::Event> got = events();
  ASSERT_EQ(got.size(), 4u);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(got[i].type, OS_EVENT_SAMPLE_LOOP);
    EXPECT_EQ(got[i].value, 100 * i);
    EXPECT_EQ(got[i].count, i + 1);
    EXPECT_EQ(got[i].ref.handle, s);
  }
  EXPECT_EQ(got[3].type, OS_EVENT_SAMPLE_END);
  EXPECT_EQ(got[3].value, 300);
  EXPECT_EQ(got[3].count, 3);
}

TEST_F(SamplePlayTest, TimeLimitPlaysWholePassesAndEndsWithTheTime) {
  void *s = load(wave("u8.wav", ramp(800), "unsigned", 8));
  snd_set_attr(cc.state(), 13, 1);
  ASSERT_EQ(cc.call("PlaySample", s, qvCallTable{{"time", 250}}).code, 0);
  ASSERT_TRUE(wait_end(s));
  EXPECT_EQ(recorded().size(), 2400u);
  std::vector<sample_play::Event> got = events();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, OS_EVENT_SAMPLE_END);
  EXPECT_EQ(got[0].value, 250);
  EXPECT_EQ(got[0].count, 3);
}

TEST_F(SamplePlayTest, WithoutHandlersNothingIsQueued) {
  void *s = load(wave("u8.wav", ramp(200), "unsigned", 8));
  ASSERT_EQ(cc.call("PlaySample", s, 2).code, 0);
  ASSERT_TRUE(wait_end(s));
  EXPECT_TRUE(events().empty());
}

TEST_F(SamplePlayTest, FreeingAPlayingSampleDeliversNoFurtherEvent) {
  use_loop_timers();
  use_paced_device();
  void *s = load(wave("u8.wav", ramp(800), "unsigned", 8));
  snd_set_attr(cc.state(), 12, 1);
  snd_set_attr(cc.state(), 13, 1);
  ASSERT_EQ(cc.call("PlaySample", s, 0).code, 0);
  os_sleep_ms(30);
  ASSERT_EQ(cc.call("FreeSample", s).code, 0);
  events();
  os_sleep_ms(250);
  EXPECT_TRUE(events().empty());
}

TEST_F(SamplePlayTest, ChannelTableFillsAndChannelsAreReplaced) {
  void *s = load(wave("u8.wav", ramp(800), "unsigned", 8));
  for (int i = 0; i < 8; i++) ASSERT_EQ(cc.call("PlaySample", s, 0).code, 0) << i;
  EXPECT_EQ(cc.call("PlaySample", s, 0).code, ERR_NOCHANNEL);
  EXPECT_EQ(cc.call("HaveFreeChannel").num(0), 0);
  ASSERT_EQ(cc.call("StopChannel", 3).code, 0);
  EXPECT_EQ(cc.call("HaveFreeChannel").num(0), 3);
  void *t = load(wave("t.wav", ramp(800), "unsigned", 8));
  ASSERT_EQ(cc.call("PlaySample", t, qvCallTable{{"channel", 3}, {"times", 0}}).code, 0);
  qvCallResult r = cc.call("IsChannelPlaying", 3);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r.num(0), 1);
  EXPECT_EQ(r.num(1), 2);
  EXPECT_EQ(r.pointer(2), t);
  ASSERT_EQ(cc.call("PlaySample", t, qvCallTable{{"channel", 1}, {"times", 0}}).code, 0);
  EXPECT_EQ(cc.call("IsChannelPlaying", 1).pointer(2), t);
  EXPECT_EQ(cc.call("IsChannelPlaying", 9).code, ERR_CHANNELRANGE);
  EXPECT_EQ(cc.call("GetChannels").num(0), 8);
}

TEST_F(SamplePlayTest, AnEndedChannelIsFreeBeforeItIsReaped) {
  void *s = load(wave("u8.wav", ramp(80), "unsigned", 8));
  ASSERT_EQ(cc.call("PlaySample", s).code, 0);
  for (int i = 0; i < 400 && snd_state().channels[0].state.load() != SND_CH_FINISHED; i++) os_sleep_ms(5);
  ASSERT_EQ(snd_state().channels[0].state.load(), SND_CH_FINISHED);
  EXPECT_EQ(cc.call("IsChannelPlaying", 1).num(0), 0);
  EXPECT_EQ(cc.call("IsSamplePlaying", s).num(0), 0);
}

TEST_F(SamplePlayTest, SetChannelVolumeAlsoSetsTheSampleVolume) {
  void *s = load(wave("u8.wav", ramp(800), "unsigned", 8));
  ASSERT_EQ(cc.call("PlaySample", s, 0).code, 0);
  ASSERT_EQ(cc.call("SetChannelVolume", 1, 32).code, 0);
  qvSample *sample = nullptr;
  ASSERT_EQ(snd_get_sample(qvObjectRef{0, s}, &sample), 0);
  EXPECT_EQ(sample->volume, 32);
  EXPECT_EQ(snd_state().channels[0].volume.load(), 32);
}

TEST_F(SamplePlayTest, NumChannelsOptionTakesEffectAtOpen) {
  qvConfig config{};
  config.num_channels = 4;
  vm_registry_set_pointer(cc.state(), "clargs", &config);
  EXPECT_EQ(cc.call("GetChannels").num(0), 8);
  ASSERT_EQ(cc.call("OpenAudio").code, 0);
  EXPECT_EQ(cc.call("GetChannels").num(0), 4);
}

TEST_F(SamplePlayTest, NegativeChannelCountFailsTheOpen) {
  qvConfig config{};
  config.num_channels = -1;
  vm_registry_set_pointer(cc.state(), "clargs", &config);
  ASSERT_EQ(cc.call("ForceSound", 1).code, 0);
  EXPECT_EQ(cc.call("OpenAudio").code, ERR_OPENAUDIO);
}

TEST_F(SamplePlayTest, PlaySampleArgumentErrors) {
  void *s = load(wave("u8.wav", ramp(80), "unsigned", 8));
  EXPECT_EQ(cc.call("PlaySample", s, qvCallTable{{"time", 0}}).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("PlaySample", s, qvCallTable{{"pitch", 255}}).code, ERR_LOWFREQ);
  EXPECT_EQ(cc.call("PlaySample", s, 1, s, 1, s, 1, s, 1, s).code, ERR_WRONGUSAGE);
  qvCallResult r = cc.call("PlaySample", s, 0, 7, 1);
  EXPECT_EQ(r.code, ERR_FINDSAMPLE);
  EXPECT_EQ(rt_error_args().arg, 7);
  // The first pair was not left prepared.
  EXPECT_EQ(cc.call("IsChannelPlaying", 1).num(0), 0);
  EXPECT_EQ(cc.call("HaveFreeChannel").num(0), 1);
}

TEST_F(SamplePlayTest, RefusedFormatNamesTheParameterStep) {
  void *s = load(wave("u8.wav", ramp(80), "unsigned", 8));
  use_paced_device();
  setenv("QV_TEST_FORMAT", "S16_LE", 1);
  qvCallResult r = cc.call("PlaySample", s);
  EXPECT_EQ(r.code, ERR_ALSAPCM);
  EXPECT_EQ(rt_error_args().arg, 3);
  EXPECT_EQ(cc.call("HaveFreeChannel").num(0), 1);
}

TEST_F(SamplePlayTest, InsertIntoAPlayingSampleIsRefused) {
  void *s = load(wave("u8.wav", ramp(800), "unsigned", 8));
  void *t = load(wave("t.wav", ramp(80), "unsigned", 8));
  ASSERT_EQ(cc.call("PlaySample", s, 0).code, 0);
  EXPECT_EQ(cc.call("InsertSample", t, s, 0).code, ERR_MODIFYPSMP);
}

TEST_F(SamplePlayTest, WaitSampleEndReturnsAfterTheEndAndHonoursTheModalSwitch) {
  void *s = load(wave("u8.wav", ramp(400), "unsigned", 8));
  ASSERT_EQ(cc.call("PlaySample", s).code, 0);
  ASSERT_EQ(cc.call("WaitSampleEnd", s).code, 0);
  EXPECT_EQ(cc.call("IsSamplePlaying", s).num(0), 0);
  snd_state().modal_forbidden = [] { return int32_t{1}; };
  EXPECT_EQ(cc.call("WaitSampleEnd", s).code, ERR_FORBIDMODAL);
}

// The wait looks at the window system through the platform's poll slot,
// which the event library fills: a poll that ends the run ends the wait
// with its code while the sample still plays.
TEST_F(SamplePlayTest, WaitSampleEndEndsWhenThePollStopsTheRun) {
  void *s = load(wave("u8.wav", ramp(8000), "unsigned", 8));
  ASSERT_EQ(cc.call("PlaySample", s).code, 0);
  const qvPlatformServices saved = *os_services();
  qvPlatformServices services = saved;
  services.event_poll = [](qvVmState *, int, int *out_code) {
    *out_code = ERR_USERABORT;
    return 1;
  };
  os_install_services(&services);
  EXPECT_EQ(cc.call("WaitSampleEnd", s).code, ERR_USERABORT);
  EXPECT_EQ(cc.call("IsSamplePlaying", s).num(0), 1);
  os_install_services(&saved);
}

// The paced device answers one underrun, then one suspend, as a card
// would: the recording holds every frame once, the end event follows.
TEST_F(SamplePlayTest, UnderrunAndSuspendRecoverWithEveryFrameOnce) {
  std::string pcm = ramp(4000);
  void *s = load(wave("u8.wav", pcm, "unsigned", 8));
  snd_set_attr(cc.state(), 13, 1);
  use_paced_device(4);
  for (const char *injection : {"QV_TEST_UNDERRUN=2000", "QV_TEST_SUSPEND=3000"}) {
    putenv(const_cast<char *>(injection));
    ASSERT_EQ(cc.call("PlaySample", s).code, 0);
    ASSERT_TRUE(wait_end(s, 8000));
    unsetenv("QV_TEST_UNDERRUN");
    unsetenv("QV_TEST_SUSPEND");
    std::vector<sample_play::Event> got = events();
    ASSERT_EQ(got.size(), 1u) << injection;
    EXPECT_EQ(got[0].type, OS_EVENT_SAMPLE_END);
  }
  EXPECT_TRUE(same_pcm(device_recording(1), pcm));
  EXPECT_TRUE(same_pcm(device_recording(2), pcm));
  std::vector<sample_play::DeviceOpen> opens = device_log();
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[0].injected, 1);
  EXPECT_EQ(opens[1].injected, 1);
}

using SamplePlayTestTimed = SamplePlayTest;

TEST_F(SamplePlayTestTimed, WithoutAvailTheEndComesOneSecondAfterTheLastWrite) {
  void *s = load(wave("u8.wav", ramp(80), "unsigned", 8));
  ASSERT_EQ(cc.call("OpenAudio").code, 0);
  snd_alsa_calls().pcm_avail = nullptr;
  double start = os_get_seconds(0);
  ASSERT_EQ(cc.call("PlaySample", s).code, 0);
  ASSERT_TRUE(wait_end(s));
  double took = os_get_seconds(0) - start;
  EXPECT_GE(took, 1.0);
  // Well short of a second more; the sanitized builds run the feeder
  // several times slower.
  EXPECT_LT(took, 1.5);
}

TEST_F(SamplePlayTest, AVanishedDeviceEndsTheSample) {
  void *s = load(wave("u8.wav", ramp(800), "unsigned", 8));
  ASSERT_EQ(cc.call("OpenAudio").code, 0);
  snd_set_attr(cc.state(), 13, 1);
  snd_alsa_calls().pcm_writei = [](snd_pcm_t *, const void *, snd_pcm_uframes_t) -> snd_pcm_sframes_t {
    return -ENODEV;
  };
  ASSERT_EQ(cc.call("PlaySample", s, 0).code, 0);
  ASSERT_EQ(cc.call("WaitSampleEnd", s).code, 0);
  std::vector<sample_play::Event> got = events();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, OS_EVENT_SAMPLE_END);
}

TEST_F(SamplePlayTest, NoSoundAndMissingLibrary) {
  snd_set_attr(cc.state(), 2, 1);
  EXPECT_EQ(cc.call("LoadSample", nil, wave("u8.wav", ramp(80), "unsigned", 8)).size(), 0u);
  EXPECT_EQ(cc.call("GetChannels").num(0), 0);
  snd_set_attr(cc.state(), 2, 0);

  os_unbind_optional_libraries();
  std::string file = wave("v.wav", ramp(80), "unsigned", 8);
  ASSERT_EQ(cc.call("ForceSound", 0).code, 0);
  qvCallResult quiet = cc.call("LoadSample", nil, file);
  EXPECT_EQ(quiet.code, 0);
  EXPECT_EQ(quiet.size(), 0u);
  ASSERT_EQ(cc.call("ForceSound", 1).code, 0);
  EXPECT_EQ(cc.call("LoadSample", nil, file).code, ERR_OPENAUDIO);
  EXPECT_EQ(cc.call("IsSound").num(0), 0);
}

TEST_F(SamplePlayTest, CloseAudioFreesSamplesAndKeepsTheThread) {
  void *s = load(wave("u8.wav", ramp(800), "unsigned", 8));
  ASSERT_EQ(cc.call("PlaySample", s, 0).code, 0);
  ASSERT_EQ(cc.call("CloseAudio").code, 0);
  EXPECT_EQ(cc.call("IsSamplePlaying", s).num(0), 0);
  EXPECT_EQ(*snd_sample_list(), nullptr);
  EXPECT_TRUE(snd_alsa_running());
  void *t = load(wave("t.wav", ramp(80), "unsigned", 8));
  ASSERT_EQ(cc.call("PlaySample", t).code, 0);
  EXPECT_TRUE(wait_end(t));
}

TEST_F(SamplePlayTestTimed, PositionAttributeWhilePlaying) {
  void *s = load(wave("u8.wav", ramp(800), "unsigned", 8));
  qvAttrObjectQuery q{{0, s}, 0, 0, nullptr};
  ASSERT_EQ(snd_get_attr(cc.state(), 8, reinterpret_cast<intptr_t *>(&q)), 1);
  EXPECT_EQ(q.value, 100);
  ASSERT_EQ(snd_get_attr(cc.state(), 16, reinterpret_cast<intptr_t *>(&q)), 1);
  EXPECT_EQ(q.value, -1);
  EXPECT_EQ(q.value2, -1);
  ASSERT_EQ(cc.call("PlaySample", s, 0).code, 0);
  os_sleep_ms(250);
  ASSERT_EQ(snd_get_attr(cc.state(), 16, reinterpret_cast<intptr_t *>(&q)), 1);
  EXPECT_GE(q.value, 200);
  EXPECT_LT(q.value, 400);
  EXPECT_GE(q.value2, 1);
  ASSERT_EQ(snd_get_attr(cc.state(), 31, reinterpret_cast<intptr_t *>(&q)), 1);
  EXPECT_STREQ(q.text, "inbuilt");
  qvAttrObjectQuery missing{{7, nullptr}, 0, 0, nullptr};
  EXPECT_EQ(snd_get_attr(cc.state(), 8, reinterpret_cast<intptr_t *>(&missing)), 0);
}

namespace {

// The count before a test starts threads. ThreadSanitizer starts a
// background thread of its own when the process first creates one, and
// keeps it: once one thread has come and gone, every further thread
// counted is the program's.
size_t thread_baseline() {
  std::thread([] {}).join();
  return thread_count();
}

}  // namespace

TEST_F(SamplePlayTest, ManyStartsAndStopsLeaveNoThreadBehind) {
  const size_t before = thread_baseline();
  void *s = load(wave("u8.wav", ramp(800), "unsigned", 8));
  snd_set_attr(cc.state(), 12, 1);
  snd_set_attr(cc.state(), 13, 1);
  for (int cycle = 0; cycle < 200; cycle++) {
    for (int i = 0; i < 8; i++) ASSERT_EQ(cc.call("PlaySample", s, cycle % 2).code, 0);
    for (int i = 1; i <= 8; i++) ASSERT_EQ(cc.call("StopChannel", i).code, 0);
    events();
  }
  ASSERT_EQ(cc.call("CloseAudio").code, 0);
  EXPECT_EQ(thread_count(), before + 1);
  sound_free_all(cc.state());
  EXPECT_EQ(thread_count(), before);
}

// The device is opened in the sample's own format and at its pitch; 16SV
// data go out big-endian, unchanged.
TEST_F(SamplePlayTest, DeviceOpensInTheSampleFormatAtItsPitch) {
  void *s = load(QV_AUDIO_FIXTURES "/mono.16sv");
  ASSERT_NE(s, nullptr);
  use_paced_device(8);
  ASSERT_EQ(cc.call("PlaySample", s).code, 0);
  ASSERT_TRUE(wait_end(s));
  ASSERT_EQ(cc.call("SetPitch", s, 11025).code, 0);
  ASSERT_EQ(cc.call("PlaySample", s).code, 0);
  ASSERT_TRUE(wait_end(s));
  std::vector<sample_play::DeviceOpen> opens = device_log();
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[0].format, "S16_BE");
  EXPECT_EQ(opens[0].rate, 22050);
  EXPECT_EQ(opens[0].channels, 1);
  EXPECT_EQ(opens[1].rate, 11025);
  EXPECT_TRUE(same_pcm(device_recording(1), qv_read_file(QV_AUDIO_FIXTURES "/mono.16sv.expect")));
}

// On a device that plays in real time the loop events arrive when their
// passes begin, not when they are written, and the end when the last pass
// has played; the writing keeps the device from running dry. Passes of
// 100 ms and of 150 ms (whose second pass is written 50 ms after the
// start), announced by the stream thread and then by loop timers.
TEST_F(SamplePlayTestTimed, EventsArriveWhenTheDevicePlaysThem) {
  snd_set_attr(cc.state(), 12, 1);
  snd_set_attr(cc.state(), 13, 1);
  use_paced_device();
  for (bool timers : {false, true}) {
    if (timers) use_loop_timers();
    for (int frames : {800, 1200}) {
      SCOPED_TRACE(testing::Message() << "timers " << timers << ", frames " << frames);
      void *s = load(wave("u8.wav", ramp(static_cast<size_t>(frames)), "unsigned", 8));
      const int duration = frames / 8;
      // The samples of a PlaySample start when the command has prepared
      // them all, at its end.
      ASSERT_EQ(cc.call("PlaySample", s, 3).code, 0);
      const double start = os_get_seconds(0);
      std::vector<std::pair<double, sample_play::Event>> got = events_until_end(start);
      ASSERT_EQ(got.size(), 4u);
      for (int i = 0; i < 3; i++) {
        EXPECT_EQ(got[i].second.type, OS_EVENT_SAMPLE_LOOP);
        EXPECT_EQ(got[i].second.value, duration * i);
        EXPECT_EQ(got[i].second.count, i + 1);
        // Never early; late only by the pumping and a loaded machine.
        EXPECT_GE(got[i].first, duration * i / 1000.0 - 0.005) << i;
        EXPECT_LT(got[i].first, duration * i / 1000.0 + 0.05) << i;
      }
      EXPECT_EQ(got[3].second.type, OS_EVENT_SAMPLE_END);
      EXPECT_EQ(got[3].second.value, 3 * duration);
      EXPECT_GE(got[3].first, 3 * duration / 1000.0 - 0.01);
      ASSERT_EQ(cc.call("FreeSample", s).code, 0);
    }
  }
  std::vector<sample_play::DeviceOpen> opens = device_log();
  ASSERT_EQ(opens.size(), 4u);
  for (const sample_play::DeviceOpen &o : opens) EXPECT_EQ(o.gaps, 0);
}

// With loop timers armed: the capture drains at once, so the end is seen
// as soon as the last frame is written; the passes not announced yet go
// out before it, and the timers of those passes post nothing later. A
// sample of one millisecond begins its next pass in the same write.
TEST_F(SamplePlayTest, LoopTimersNeverAnnounceAPassTwiceNorAfterTheEnd) {
  use_loop_timers();
  snd_set_attr(cc.state(), 12, 1);
  snd_set_attr(cc.state(), 13, 1);
  for (int frames : {800, 8}) {
    SCOPED_TRACE(frames);
    void *s = load(wave("u8.wav", ramp(static_cast<size_t>(frames)), "unsigned", 8));
    ASSERT_EQ(cc.call("PlaySample", s, 5).code, 0);
    std::vector<std::pair<double, sample_play::Event>> got = events_until_end(os_get_seconds(0));
    os_sleep_ms(frames / 8 * 5 + 50);
    for (const sample_play::Event &e : events()) got.emplace_back(0, e);
    ASSERT_EQ(got.size(), 6u);
    for (int i = 0; i < 5; i++) {
      EXPECT_EQ(got[i].second.type, OS_EVENT_SAMPLE_LOOP);
      EXPECT_EQ(got[i].second.count, i + 1);
      EXPECT_EQ(got[i].second.value, frames / 8 * i);
    }
    EXPECT_EQ(got[5].second.type, OS_EVENT_SAMPLE_END);
  }
}

// A timer's token names the channel's index, generation and pass: a pass
// announced, a reused or stopped channel, or a channel out of the table
// answer nothing; earlier passes still waiting go out first.
TEST_F(SamplePlayTest, LoopTokensAnswerOnlyForTheirOwnPass) {
  void *s = load(wave("u8.wav", ramp(800), "unsigned", 8));
  snd_set_attr(cc.state(), 12, 1);
  use_paced_device();
  ASSERT_EQ(cc.call("PlaySample", s, 0).code, 0);
  for (int i = 0; i < 100 && events().empty(); i++) os_sleep_ms(5);  // pass 1 went out
  const uint32_t generation = snd_state().channels[0].generation.load();
  qvTimerRef ref{};
  int32_t duration = 0, count = 0;
  auto ask = [&](int32_t index, uint32_t gen, int32_t pass) {
    void *token = reinterpret_cast<void *>(static_cast<uintptr_t>(snd_loop_token(index, gen, pass)));
    return snd_sound_loop_info(token, &ref, &duration, &count);
  };
  EXPECT_EQ(ask(0, generation + 1, 40), 0);
  EXPECT_EQ(ask(9, generation, 40), 0);
  ASSERT_EQ(ask(0, generation, 40), 1);
  EXPECT_EQ(ref.handle, s);
  EXPECT_EQ(duration, 100);
  EXPECT_EQ(count, 40);
  std::vector<sample_play::Event> earlier = events();
  ASSERT_EQ(earlier.size(), 38u);
  EXPECT_EQ(earlier.front().count, 2);
  EXPECT_EQ(earlier.back().count, 39);
  EXPECT_EQ(ask(0, generation, 40), 0);
  EXPECT_EQ(ask(0, generation, 12), 0);
  ASSERT_EQ(cc.call("StopChannel", 1).code, 0);
  EXPECT_EQ(ask(0, generation, 41), 0);
}
