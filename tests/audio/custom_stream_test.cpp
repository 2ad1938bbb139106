// The custom stream queue: buffers read in order, silence while the queue
// is empty, the end marker, and a feeder thread beside a reader.
#include <atomic>
#include <thread>

#include "quorvanta/error_codes.h"
#include "sound_fixture.h"

namespace sound_test {
namespace {

// Opens a source for the length of a test and closes it in the destructor. The constructor uses
// EXPECT because a fatal assertion returns from the function, which a constructor does not allow;
// after a failed open the test body still runs.
struct Stream {
  qvSoundSource *s = nullptr;
  Stream(int32_t rate, int32_t format) { EXPECT_EQ(snd_new_custom_stream(nullptr, rate, format, &s), 0); }
  ~Stream() { snd_close_source(s); }
};

TEST(CustomStream, RecordOfANewStream) {
  Stream st(22050, SND_FMT_S16_STEREO);
  EXPECT_EQ(st.s->kind, SND_KIND_CUSTOM);
  EXPECT_EQ(st.s->play_length, -1);
  EXPECT_EQ(st.s->seekable, 0);
  // Two channels of two bytes give 4 bytes a frame.
  EXPECT_EQ(st.s->queue.bytes_per_frame, 4);
  EXPECT_EQ(st.s->queue.channels, 2);
  EXPECT_EQ(st.s->flags, SND_FLAG_SIGNED);
  EXPECT_STREQ(snd_source_name(st.s), "Custom stream");
  qvSoundSource *bad = nullptr;
  EXPECT_EQ(snd_new_custom_stream(nullptr, 8000, 6, &bad), ERR_WRONGUSAGE);
}

TEST(CustomStream, ReadsAcrossQueuedBuffersInOrder) {
  Stream st(8000, SND_FMT_U8_MONO);
  const uint8_t a[] = {1, 2, 3}, b[] = {4, 5}, c[] = {6, 7, 8, 9};
  ASSERT_EQ(snd_custom_stream_append(st.s, a, 3), 0);
  ASSERT_EQ(snd_custom_stream_append(st.s, b, 2), 0);
  ASSERT_EQ(snd_custom_stream_append(st.s, c, 4), 0);
  EXPECT_EQ(snd_custom_stream_unread(st.s), 9);
  EXPECT_EQ(st.s->queue.queued, 9);
  uint8_t out[12];
  // Set to 1 beforehand, so the check for 0 proves that the read writes the flag.
  int32_t end = 1;
  // Four frames take all of a and the first of b; the next five take the rest of b and all of c.
  EXPECT_EQ(snd_source_read(st.s, out, 4, &end), 4);
  EXPECT_EQ(end, 0);
  EXPECT_EQ(snd_custom_stream_unread(st.s), 5);
  EXPECT_EQ(snd_source_read(st.s, out + 4, 5, &end), 5);
  // The escapes are octal, so \10 and \11 are the bytes 8 and 9.
  EXPECT_EQ(std::string(out, out + 9), std::string("\1\2\3\4\5\6\7\10\11"));
  // Appending frees the buffers that were read.
  ASSERT_EQ(snd_custom_stream_append(st.s, a, 1), 0);
  // Four buffers were appended by now, and only two may still be linked.
  EXPECT_EQ(st.s->queue.buffers.head->next->next, nullptr);
  snd_custom_stream_flush(st.s);
  EXPECT_EQ(snd_custom_stream_unread(st.s), 0);
  EXPECT_EQ(st.s->queue.queued, 0);
}

TEST(CustomStream, EmptyQueueReadsAsSilence) {
  struct Row {
    int32_t format;
    uint8_t silence;
  } const rows[] = {{SND_FMT_S16_STEREO, 0}, {SND_FMT_U8_STEREO, 128}, {SND_FMT_S8_MONO, 0}, {SND_FMT_U8_MONO, 128}};
  for (const Row &r : rows) {
    Stream st(8000, r.format);
    // Four bytes hold one frame of the widest format here, 16-bit stereo.
    const uint8_t one[4] = {9, 9, 9, 9};
    ASSERT_EQ(snd_custom_stream_append(st.s, one, 1), 0);
    uint8_t out[40];
    int32_t end = 1;
    EXPECT_EQ(snd_source_read(st.s, out, 10, &end), 10);
    EXPECT_EQ(end, 0);
    // Silence counts as delivered: 1 queued frame and 9 filled ones make 10.
    EXPECT_EQ(st.s->frames_delivered, 10);
    int32_t bpf = snd_bytes_per_frame(r.format);
    EXPECT_EQ(out[0], 9);
    for (int i = bpf; i < 10 * bpf; i++) ASSERT_EQ(out[i], r.silence) << r.format << " byte " << i;
  }
}

TEST(CustomStream, EndMarkerStopsTheRead) {
  Stream st(8000, SND_FMT_U8_MONO);
  const uint8_t a[] = {1, 2, 3};
  ASSERT_EQ(snd_custom_stream_append(st.s, a, 3), 0);
  ASSERT_EQ(snd_custom_stream_append(st.s, nullptr, 0), 0);
  // These frames lie behind the marker, so the read must return 3, not 6.
  ASSERT_EQ(snd_custom_stream_append(st.s, a, 3), 0);
  uint8_t out[10] = {};
  int32_t end = 0;
  EXPECT_EQ(snd_source_read(st.s, out, 10, &end), 3);
  EXPECT_EQ(end, 1);
  // Still the initial 0. Unsigned 8-bit silence would be 128, so this shows that nothing was
  // filled in after the marker.
  EXPECT_EQ(out[3], 0);
}

// A feeder appends while the player reads: every frame arrives once, in
// order (ThreadSanitizer checks the queue in the tsan build).
TEST(CustomStream, FeederAndReaderRunTogether) {
  Stream st(8000, SND_FMT_S16_MONO);
  constexpr int kBuffers = 200, kFrames = 50;
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    std::vector<int16_t> block(kFrames);
    for (int b = 0; b < kBuffers; b++) {
      // Values run from 1 to 10000 (b = 199, i = 49), which fits int16_t and never gives 0, so the
      // reader can tell frames from silence. The block is overwritten for every buffer, so append
      // must not go on reading the caller's memory.
      for (int i = 0; i < kFrames; i++) block[i] = static_cast<int16_t>(1 + b * kFrames + i);
      EXPECT_EQ(snd_custom_stream_append(st.s, block.data(), kFrames), 0);
    }
    EXPECT_EQ(snd_custom_stream_append(st.s, nullptr, 0), 0);
    done = true;
  });
  std::vector<int16_t> got;
  // 37 does not divide 50, so reads straddle buffer boundaries.
  int16_t out[37];
  // Only the end marker stops this loop. The frames that arrive together with it are still
  // collected.
  for (int32_t end = 0; !end;) {
    int64_t n = snd_source_read(st.s, out, 37, &end);
    for (int64_t i = 0; i < n; i++) {
      if (out[i] != 0) got.push_back(out[i]);  // silence while the feeder lags
    }
  }
  // Joined before the fatal assertions below: returning with a joinable thread would terminate the
  // program.
  feeder.join();
  EXPECT_TRUE(done);
  ASSERT_EQ(got.size(), static_cast<size_t>(kBuffers * kFrames));
  for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], static_cast<int16_t>(i + 1));
}

}  // namespace
}  // namespace sound_test
