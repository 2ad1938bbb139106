// The driver dispatch: every dispatcher reaches the CDXL driver's operation
// and the video test plugin's entry alike (the plugin logs each call), the
// records are cleared before each call, the host's checks on what a plugin
// reports, and the plugin of the foreign calling kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "plugins/plugins.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "video/cdxl_driver.h"
#include "video/video_driver.h"
#include "video_fixture.h"

using namespace video_test;

namespace {

// The odd size makes the half-size planes round up: (9 + 1) / 2 = 5 wide and (5 + 1) / 2 = 3 high.
// At 25 frames per second a frame lasts 40 ms and carries 8000 / 25 = 320 sound frames.
constexpr int32_t kWidth = 9, kHeight = 5, kFrames = 6, kFps = 25;

// The environment belongs to the whole process, so TearDown unsets each of these. A switch that a
// test sets but that is not listed here would still act on the tests after it.
const char *const kSwitches[] = {"TVID_BYTESEEK", "TVID_NOSEEK",       "TVID_SEEK_FAILS", "TVID_NO_FRAME_TIME",
                                 "TVID_REPEAT",   "TVID_DECODE_FAILS", "TVID_ERROR_AT",   "TVID_ERROR_CODE",
                                 "TVID_NOAUDIO",  "TVID_OVERPRODUCE",  "TVID_WIDTH",      "QV_TEST_MARKERS"};

// Holds one open stream at a time. The plugin reads its TVID switches inside OpenVideo, so a test
// sets them before open(); a change made later takes effect only at the next open().
class VideoDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path.empty());
    markers_ = tmp_.file("markers");
    // The plugin opens its log in append mode, which creates the file but not its directory, so
    // the directory has to be there before the first call.
    std::filesystem::create_directories(markers_);
    setenv("QV_TEST_MARKERS", markers_.c_str(), 1);
    rt_console_set_quiet(1);
    rt_reset_error_state();
    qvPluginNode *node = nullptr;
    ASSERT_EQ(plugin_load(QV_TVIDEO_PLUGIN, 0, &node), 0);
    ASSERT_EQ(plugin_load(QV_TVFOREIGN_PLUGIN, 0, &node), 0);
    // The plugin's own format: the magic and {width, height, frames, fps}.
    std::string head = "TVID";
    // Lowest byte first, as the plugin's le32 reads them: 25 becomes the bytes 25, 0, 0, 0. With
    // the magic this is exactly the 20 bytes OpenVideo wants; frames and sound are computed, so
    // nothing follows the header.
    for (int32_t v : {kWidth, kHeight, kFrames, kFps})
      for (int i = 0; i < 4; i++) head += static_cast<char>(v >> (8 * i));
    tvid_ = tmp_.write("clip.tvid", head);
  }
  void TearDown() override {
    // The stream is closed before the plugins are unloaded, because closing it runs the plugin's
    // CloseVideo. The pointer is null here when the last open was refused or the test closed the
    // stream itself.
    video_drv_close(driver_);
    plugin_unload_all();
    rt_console_reset();
    for (const char *v : kSwitches) unsetenv(v);
  }
  // The plugin's calls since the last look.
  std::vector<std::string> calls() {
    std::vector<std::string> lines;
    std::istringstream in(qv_read_file(markers_ + "/tvideo.calls"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Removing the log makes the next look start empty; the plugin creates it again at its next
    // call. If nothing was logged there is no file, and remove just returns false.
    std::filesystem::remove(markers_ + "/tvideo.calls");
    return lines;
  }
  // The fixture owns the result, and a second open ends the first stream, so packets have to be
  // freed before it. A refused open leaves driver_ null.
  qvVideoDriverInstance *open(const std::string &name, const char *loaders = nullptr, const char *adapters = nullptr) {
    video_drv_close(driver_);
    driver_ = video_drv_open(name.c_str(), loaders, adapters, &info_);
    return driver_;
  }
  // The record starts as garbage, so "zero=1" in the plugin's log can only come from the
  // dispatcher clearing it. After a 0 answer the caller frees the packet with
  // video_drv_free_packet.
  qvVideoPacketInfo next(int32_t expect = 0) {
    qvVideoPacketInfo p;
    std::memset(&p, 0xAB, sizeof p);
    EXPECT_EQ(video_drv_next_packet(driver_, &p), expect);
    return p;
  }

  qvTempDir tmp_;
  std::string markers_, tvid_;
  qvVideoStreamInfo info_{};
  qvVideoDriverInstance *driver_ = nullptr;
};

// A frame record over arrays of four, every field the driver fills holding
// garbage, with the caller's buffer in the first plane.
struct Frame {
  std::vector<uint8_t> buffer;
  uint8_t *planes[4];
  int32_t pitches[4] = {-1, -1, -1, -1};
  qvVideoFrameInfo info;
  // The CDXL driver writes its picture into the buffer, so it needs the full byte count; the
  // plugin hands out planes of its own and takes 0.
  explicit Frame(size_t bytes) : buffer(bytes) {
    // Any address that is not null will do: it shows whether the dispatcher clears the entries the
    // plugin leaves alone.
    for (auto &p : planes) p = reinterpret_cast<uint8_t *>(&pitches);
    planes[0] = buffer.data();
    std::memset(&info, 0xAB, sizeof info);
    // Set after the memset, which would overwrite them. They point into this very object, so a
    // copied Frame would still refer to the arrays of the original.
    info.planes = planes;
    info.pitches = pitches;
  }
};

TEST_F(VideoDispatch, EveryDispatcherReachesTheCdxlDriver) {
  const std::string file = fixture("pal5_sound.cdxl");
  ASSERT_NE(open(file, "tvideo|inbuilt"), nullptr);
  EXPECT_EQ(driver_->kind, VIDEO_DRV_INBUILT);
  EXPECT_EQ(driver_->plugin, nullptr);
  // The plugin was asked first and said no.
  EXPECT_EQ(calls(), std::vector<std::string>{"OpenVideo " + file + " zero=1 size=-2 adapter=(none)"});
  // The same file through the driver itself, side by side.
  qvVideoStreamInfo direct{};
  qvCdxlStream *s = cdxl_open(file.c_str(), &direct);
  ASSERT_NE(s, nullptr);
  // Only the fields before stream_size are compared: the dispatcher presets that one to -2, as the
  // log line above shows, while the direct record starts at 0.
  EXPECT_EQ(std::memcmp(&direct, &info_, offsetof(qvVideoStreamInfo, stream_size)), 0);
  EXPECT_EQ(video_frame_count(driver_), cdxl_frame_count(s));
  EXPECT_STREQ(video_format_name(driver_), "CDXL");
  for (int n = 0; n < 2; n++) {
    qvVideoPacketInfo mine{}, theirs = next();
    ASSERT_EQ(cdxl_next_packet(s, &mine), 0);
    EXPECT_EQ(theirs.audio, mine.audio);
    EXPECT_EQ(theirs.size, mine.size);
    EXPECT_EQ(theirs.time, mine.time);
    if (!theirs.audio) {
      // Four bytes a pixel for 50 by 30 pixels, hence the pitch of 50 * 4 = 200 below.
      Frame a(50 * 30 * 4), b(50 * 30 * 4);
      EXPECT_EQ(video_drv_decode_video(driver_, theirs.packet, &a.info), 0);
      EXPECT_EQ(cdxl_decode_video(s, mine.packet, &b.info), 0);
      EXPECT_EQ(a.buffer, b.buffer);
      EXPECT_EQ(a.pitches[0], 200);
      EXPECT_EQ(a.info.frame_time, -1);
    } else {
      std::vector<int16_t> x(300), y(300);
      qvVideoAudioOut a{x.data(), QV_VIDEO_AUDIO_CAPACITY, 0, 0, 0}, b = a;
      b.buffer = y.data();
      EXPECT_EQ(video_drv_decode_audio(driver_, theirs.packet, &a), 0);
      EXPECT_EQ(cdxl_decode_audio(s, mine.packet, &b), 0);
      EXPECT_EQ(a.produced, 600);
      EXPECT_EQ(x, y);
    }
    video_drv_free_packet(driver_, theirs.packet);
    cdxl_free_packet(mine.packet);
  }
  // Seeking and the reset land where the driver's own seek does.
  EXPECT_EQ(video_drv_seek(driver_, 200, 0), 0);
  EXPECT_EQ(cdxl_seek(s, 200), 0);
  qvVideoPacketInfo mine{}, theirs = next();
  ASSERT_EQ(cdxl_next_packet(s, &mine), 0);
  // Equal times alone would also hold if both streams had gone back to the start.
  EXPECT_GT(theirs.time, 0);
  EXPECT_EQ(theirs.time, mine.time);
  video_drv_free_packet(driver_, theirs.packet);
  cdxl_free_packet(mine.packet);
  video_drv_flush_audio(driver_);
  video_drv_flush_video(driver_);
  EXPECT_EQ(video_drv_reset(driver_), 0);
  theirs = next();
  EXPECT_EQ(theirs.time, 0);
  EXPECT_EQ(theirs.audio, 0);
  video_drv_free_packet(driver_, theirs.packet);
  cdxl_close(s);
  // The log was emptied after the refused OpenVideo, so this shows that none of the later
  // dispatches went to the plugin.
  EXPECT_TRUE(calls().empty());
}

TEST_F(VideoDispatch, EveryDispatcherReachesThePluginWithClearedRecords) {
  ASSERT_NE(open(tvid_, nullptr, "someadapter"), nullptr);
  EXPECT_EQ(driver_->kind, VIDEO_DRV_PLUGIN);
  EXPECT_NE(driver_->plugin, nullptr);
  EXPECT_EQ(calls(), std::vector<std::string>{"OpenVideo " + tvid_ + " zero=1 size=-2 adapter=someadapter"});
  EXPECT_EQ(info_.width, kWidth);
  EXPECT_EQ(info_.audio_channels, 2);
  EXPECT_EQ(info_.stream_size, kFrames * 1000);

  EXPECT_EQ(video_frame_count(driver_), kFrames);
  EXPECT_STREQ(video_format_name(driver_), "TVID test video");
  qvVideoPacketInfo v = next();
  EXPECT_EQ(v.audio, 0);
  EXPECT_EQ(v.time, 0);
  Frame f(0);
  EXPECT_EQ(video_drv_decode_video(driver_, v.packet, &f.info), 0);
  // YUV 4:2:0 planes of the plugin's pattern.
  EXPECT_EQ(f.pitches[0], kWidth);
  EXPECT_EQ(f.pitches[1], (kWidth + 1) / 2);
  // Row 2, column 3 of frame 0: x + 2y + f = 3 + 4 + 0 = 7.
  EXPECT_EQ(f.planes[0][2 * kWidth + 3], 3 + 2 * 2);
  EXPECT_EQ(f.planes[1][0], 64);
  // The index is 5 * 2 = 10, the start of row 2 in the V plane: 192 + 2 + 0 = 194.
  EXPECT_EQ(f.planes[2][(kWidth + 1) / 2 * 2], 194);
  // The plugin fills three planes only, so this null comes from the dispatcher's clearing; Frame
  // had put an address there.
  EXPECT_EQ(f.planes[3], nullptr);
  EXPECT_EQ(f.info.repeat, 0);
  EXPECT_EQ(f.info.frame_time, 0);
  qvVideoPacketInfo a = next();
  EXPECT_NE(a.audio, 0);
  std::vector<int16_t> samples(QV_VIDEO_AUDIO_CAPACITY / 2);
  // The capacity counts bytes, hence half as many 16-bit samples above. The 77s are garbage that
  // must be gone when the plugin is called.
  qvVideoAudioOut out{samples.data(), QV_VIDEO_AUDIO_CAPACITY, 77, 77, 77};
  EXPECT_EQ(video_drv_decode_audio(driver_, a.packet, &out), 0);
  // 320 sound frames of 4 bytes each, 1280 bytes.
  EXPECT_EQ(out.produced, 8000 / kFps * 4);
  EXPECT_EQ(out.finished, 1);
  // Sound frame 10 has its left sample at index 20 and its right one at 21: 10000 sin(2 pi 0.55)
  // rounds to -3090, and the right is 3090.
  EXPECT_EQ(samples[2 * 10], static_cast<int16_t>(std::lrint(10000 * std::sin(2 * M_PI * 440 * 10 / 8000.0))));
  EXPECT_EQ(samples[2 * 10 + 1], -samples[2 * 10]);
  video_drv_free_packet(driver_, v.packet);
  video_drv_free_packet(driver_, a.packet);
  EXPECT_EQ(video_drv_seek(driver_, 120, 0), 0);
  video_drv_flush_audio(driver_);
  video_drv_flush_video(driver_);
  EXPECT_EQ(video_drv_reset(driver_), 0);
  // The log also fixes the order inside the reset: it seeks to 0 first, then flushes video and
  // then sound.
  EXPECT_EQ(calls(),
            (std::vector<std::string>{
                "GetVideoFrames", "GetVideoFormat", "NextPacket zero=1", "DecodeVideoFrame frame=0 zero=1",
                "NextPacket zero=1", "DecodeAudioFrame frame=0 capacity=262144 zero=1", "FreePacket", "FreePacket",
                "SeekVideo 120 0", "FlushAudio", "FlushVideo", "SeekVideo 0 0", "FlushVideo", "FlushAudio"}));
  video_drv_close(driver_);
  // Keeps TearDown from closing the same stream a second time.
  driver_ = nullptr;
  EXPECT_EQ(calls(), std::vector<std::string>{"CloseVideo"});
}

TEST_F(VideoDispatch, PluginSwitchesPassThrough) {
  // Byte seeking: the reset seeks byte 0.
  setenv("TVID_BYTESEEK", "1", 1);
  setenv("TVID_NOSEEK", "1", 1);
  setenv("TVID_NO_FRAME_TIME", "1", 1);
  setenv("TVID_REPEAT", "3", 1);
  setenv("TVID_NOAUDIO", "1", 1);
  ASSERT_NE(open(tvid_), nullptr);
  EXPECT_EQ(info_.byte_seek, 1);
  EXPECT_EQ(info_.flags & QV_VIDEO_SEEKABLE, 0u);
  EXPECT_EQ(info_.audio_channels, 0);
  // At 1,000 bytes a frame this is frame 3, whose position comes back as 3000 below. Without sound
  // the packet number equals the frame number.
  EXPECT_EQ(video_drv_seek(driver_, 3000, 1), 0);
  qvVideoPacketInfo v = next();
  EXPECT_EQ(v.audio, 0);
  Frame f(0);
  EXPECT_EQ(video_drv_decode_video(driver_, v.packet, &f.info), 0);
  EXPECT_EQ(f.info.frame_time, -1);
  EXPECT_EQ(f.info.repeat, 3);
  EXPECT_EQ(f.info.position, 3000);
  video_drv_free_packet(driver_, v.packet);
  EXPECT_EQ(video_drv_reset(driver_), 0);
  calls();
  qvVideoPacketInfo first = next();
  video_drv_free_packet(driver_, first.packet);
  EXPECT_EQ(first.time, 0);

  // A failing seek, failing decodes and errors in the middle of the stream.
  setenv("TVID_SEEK_FAILS", "1", 1);
  // With n = 2 frames 1, 3 and 5 fail. TVID_NOAUDIO is still set, so the first two packets are the
  // video of frames 0 and 1, one that decodes and one that does not.
  setenv("TVID_DECODE_FAILS", "2", 1);
  // Calls are counted from 0 for each opened stream, so the third next() below gets the error.
  setenv("TVID_ERROR_AT", "2", 1);
  setenv("TVID_ERROR_CODE", "-2", 1);
  ASSERT_NE(open(tvid_), nullptr);
  EXPECT_NE(video_drv_seek(driver_, 0, 0), 0);
  EXPECT_NE(video_drv_reset(driver_), 0);
  qvVideoPacketInfo p0 = next(), p1 = next();
  Frame a(0), b(0);
  EXPECT_EQ(video_drv_decode_video(driver_, p0.packet, &a.info), 0);
  EXPECT_NE(video_drv_decode_video(driver_, p1.packet, &b.info), 0);
  next(-2);
  video_drv_free_packet(driver_, p0.packet);
  video_drv_free_packet(driver_, p1.packet);
  // The error came before the plugin moved to another packet and its call count has gone past 2,
  // so the stream carries on with frame 2.
  qvVideoPacketInfo p2 = next();
  video_drv_free_packet(driver_, p2.packet);
  setenv("TVID_ERROR_CODE", "-1", 1);
  // Opening again reads the new code and restarts the call count. The -1 is also what the plugin
  // answers at the end of the stream.
  ASSERT_NE(open(tvid_), nullptr);
  qvVideoPacketInfo q0 = next(), q1 = next();
  next(-1);
  video_drv_free_packet(driver_, q0.packet);
  video_drv_free_packet(driver_, q1.packet);
}

TEST_F(VideoDispatch, SoundCountsAboveTheCapacityAreCut) {
  setenv("TVID_OVERPRODUCE", "1", 1);
  ASSERT_NE(open(tvid_), nullptr);
  qvVideoPacketInfo v = next(), a = next();
  std::vector<int16_t> samples(64);
  // The plugin writes 25 whole sound frames, 100 bytes, but reports 102 + 4096 = 4198. The
  // dispatcher's cut goes down to whole 4-byte frames, so 100 and not 102.
  qvVideoAudioOut out{samples.data(), 102, 0, 0, 0};
  video_drv_decode_audio(driver_, a.packet, &out);
  EXPECT_EQ(out.produced, 100);
  video_drv_free_packet(driver_, v.packet);
  video_drv_free_packet(driver_, a.packet);
}

TEST_F(VideoDispatch, StreamsTheHostCannotPlayAreRefused) {
  // Changes only the width the plugin reports. Its OpenVideo still succeeds and returns a handle,
  // which is why the refusal has to be followed by CloseVideo.
  setenv("TVID_WIDTH", "0", 1);
  EXPECT_EQ(open(tvid_), nullptr);
  // Opened, found wanting, closed.
  EXPECT_EQ(calls(), (std::vector<std::string>{"OpenVideo " + tvid_ + " zero=1 size=-2 adapter=(none)", "CloseVideo"}));
}

TEST_F(VideoDispatch, TheForeignKindNeverOpensAFile) {
  EXPECT_EQ(open(tvid_, "tvforeign"), nullptr);
  // An OpenVideo call would have left a line even for a file it refuses, so the empty log shows
  // that the entry was not reached.
  EXPECT_TRUE(calls().empty());
  // A loader that is passed over does not end the search: the next name in the list still gets the
  // file.
  EXPECT_EQ(open(fixture("pal2.cdxl"), "tvforeign|inbuilt")->kind, VIDEO_DRV_INBUILT);
  EXPECT_TRUE(calls().empty());
  // Not a video for any back end; a missing file neither.
  EXPECT_EQ(open(fixture("one_chunk.cdxl"), "inbuilt|native"), nullptr);
  EXPECT_EQ(open(fixture("missing.cdxl")), nullptr);
}

}  // namespace
