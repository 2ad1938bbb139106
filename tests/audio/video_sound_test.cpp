// The video sound buffer on its own: the adapter's pull, which always
// delivers what it is asked for and pads with silence, over a buffer fed
// by a fill function of the test.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/channels/video_sound.h"

namespace {

int32_t ramp(void *engine, uint8_t *buffer, int32_t bytes, qvThread *) {
  auto *next = static_cast<uint8_t *>(engine);
  for (int32_t i = 0; i < bytes; i++) buffer[i] = (*next)++;
  return 0;
}

}  // namespace

TEST(VideoSoundBuffer, ThePullDeliversEveryFrameAskedForAndPadsWithSilence) {
  uint8_t next = 1;
  qvVideoSoundLink link{};
  link.rate = 8000;
  link.channels = 2;
  link.frames_per_chunk = 4;
  link.bytes_per_frame = 4;
  link.fill = ramp;
  link.engine = &next;
  qvVideoAudioBuffer *b = snd_video_new_buffer(&link, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->capacity, 32);
  std::vector<uint8_t> out(64, 0xEE);
  // Nothing fed yet: silence, without the lock.
  EXPECT_EQ(snd_video_pull(b, out.data(), 3), 3);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 12), std::vector<uint8_t>(12, 0));
  // Two frames waiting, five asked for: the two, then three of silence.
  b->started = 1;
  for (int i = 0; i < 8; i++) b->pcm[i] = static_cast<uint8_t>(10 + i);
  b->fill = 8;
  std::fill(out.begin(), out.end(), 0xEE);
  EXPECT_EQ(snd_video_pull(b, out.data(), 5), 5);
  for (int i = 0; i < 8; i++) EXPECT_EQ(out[i], 10 + i);
  for (int i = 8; i < 20; i++) EXPECT_EQ(out[i], 0);
  EXPECT_EQ(out[20], 0xEE);
  EXPECT_EQ(b->fill, 0);
  EXPECT_EQ(b->consumed.load(), 8);
  // A partial pull leaves the rest at the front.
  for (int i = 0; i < 12; i++) b->pcm[i] = static_cast<uint8_t>(40 + i);
  b->fill = 12;
  EXPECT_EQ(snd_video_pull(b, out.data(), 1), 1);
  EXPECT_EQ(b->fill, 8);
  EXPECT_EQ(b->pcm[0], 44);
  // Nothing to stop (no channel): the free clears the link's channel.
  snd_video_free_buffer(b);
  EXPECT_EQ(link.channel, nullptr);
}
