// Sample buffers made from script data, rendering ranges into other formats
// and mixing samples.
#include <cstring>

#include "quorvanta/error_codes.h"
#include "sound_fixture.h"

namespace sound_test {
namespace {

// Builds small samples from literal values, passes them through buffer creation, range rendering
// and mixing, and compares the resulting frames with vectors worked out by hand. Input goes
// through make, output comes back through render or mix16, and values_of and as turn raw bytes
// into typed values. A Buffer frees its sample on destruction, while a mix source holds only the
// raw pointer, so the Buffer has to outlive the mix that uses it.
template <class T>
Buffer make(const std::vector<T> &values, int32_t format, int32_t pitch = 8000) {
  Buffer b;
  // The creation call takes a frame count, not a value count: four values in a stereo format make
  // two frames.
  int32_t channels = format == SND_FMT_S8_STEREO || format == SND_FMT_S16_STEREO ? 2 : 1;
  EXPECT_EQ(snd_new_sample_buffer(values.data(), static_cast<int64_t>(values.size()) / channels, pitch, format, &b.b,
                                  nullptr),
            0);
  return b;
}

template <class T>
std::vector<T> values_of(const qvSampleBuffer *b) {
  // The size covers all channels, so stereo values come back interleaved: 2 frames of 4 bytes give
  // four int16_t values.
  std::vector<T> v(static_cast<size_t>(b->length * b->bytes_per_frame) / sizeof(T));
  std::memcpy(v.data(), b->data, v.size() * sizeof(T));
  return v;
}

TEST(SampleBuffer, ScriptDataBecomeStoredData) {
  Buffer mono8 = make<int8_t>({0, 127, -128}, SND_FMT_S8_MONO);
  // Signed 8-bit input is stored unsigned with 128 added: 0 becomes 128, 127 becomes 255 and -128
  // becomes 0.
  EXPECT_EQ(values_of<uint8_t>(mono8.b), (std::vector<uint8_t>{128, 255, 0}));
  EXPECT_EQ(mono8.b->format, SND_FMT_U8_MONO);
  EXPECT_EQ(mono8.b->flags, 0u);
  EXPECT_EQ(mono8.b->bits, 8);

  Buffer stereo16 = make<int16_t>({1, -2, 300, -400}, SND_FMT_S16_STEREO, 22050);
  EXPECT_EQ(values_of<int16_t>(stereo16.b), (std::vector<int16_t>{1, -2, 300, -400}));
  EXPECT_EQ(stereo16.b->format, SND_FMT_S16_STEREO);
  EXPECT_EQ(stereo16.b->flags, SND_FLAG_SIGNED);
  EXPECT_EQ(stereo16.b->length, 2);
  EXPECT_EQ(stereo16.b->channels, 2);
  EXPECT_EQ(stereo16.b->rate, 22050);

  Buffer copy;
  ASSERT_EQ(snd_copy_sample_buffer(stereo16.b, &copy.b), 0);
  EXPECT_NE(copy.b->data, stereo16.b->data);
  EXPECT_EQ(copy.bytes(), stereo16.bytes());
  // Four bytes hold exactly one 16-bit stereo frame, matching the length of 1 passed next. The
  // sample adopts this pointer instead of copying from it, so the test must not free it.
  auto *fresh = static_cast<uint8_t *>(std::malloc(4));
  snd_replace_pcm_data(copy.b, fresh, 1, 11025);
  EXPECT_EQ(snd_get_pcm_data(copy.b), fresh);
  EXPECT_EQ(copy.b->length, 1);
  EXPECT_EQ(copy.b->rate, 11025);

  Buffer bad;
  // Unsigned 8-bit is how samples are stored, but it is refused as an input format.
  EXPECT_EQ(snd_new_sample_buffer("", 1, 8000, SND_FMT_U8_MONO, &bad.b, nullptr), ERR_WRONGUSAGE);
  // At 4 bytes a frame this size does not fit in 64 bits, so the call has to fail before it reads
  // the source.
  EXPECT_EQ(snd_new_sample_buffer("", INT64_MAX / 2, 8000, SND_FMT_S16_STEREO, &bad.b, nullptr), ERR_MEM);
}

// Renders into a fresh buffer of the given format.
std::vector<uint8_t> render(const qvSampleBuffer *src, const qvRenderOptions &o, int64_t frames, int32_t format,
                            int32_t *err = nullptr) {
  // The 0xEE fill shows which bytes the renderer left alone; RangeErrors depends on it.
  std::vector<uint8_t> out(static_cast<size_t>(frames * snd_bytes_per_frame(format)), 0xEE);
  int32_t e = snd_render_sample_range(src, o, out.data(), frames, format);
  // A caller that passes err judges the code itself; for the others any error fails the test here.
  if (err != nullptr)
    *err = e;
  else
    EXPECT_EQ(e, 0);
  return out;
}
template <class T>
std::vector<T> as(const std::vector<uint8_t> &bytes) {
  std::vector<T> v(bytes.size() / sizeof(T));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
  return v;
}

TEST(SampleRender, ConvertsBetweenFormats) {
  Buffer u8 = make<int8_t>({-128, 0, 127, -28}, SND_FMT_S8_MONO);
  // Mono is doubled into both channels and 8-bit values are scaled by 256: 127 gives 32512 and -28
  // gives -7168.
  EXPECT_EQ(as<int16_t>(render(u8.b, {}, 4, SND_FMT_S16_STEREO)),
            (std::vector<int16_t>{-32768, -32768, 0, 0, 32512, 32512, -7168, -7168}));
  EXPECT_EQ(as<int8_t>(render(u8.b, {}, 4, SND_FMT_S8_STEREO)),
            (std::vector<int8_t>{-128, -128, 0, 0, 127, 127, -28, -28}));

  // Left / 256 + 128, truncating toward zero.
  Buffer s16 = make<int16_t>({-1, 5, -257, 7, 32767, 0, -32768, 0}, SND_FMT_S16_STEREO);
  // Truncation shows on negative values: -1 / 256 is 0 and gives 128, where an arithmetic shift
  // would give 127. The right values 5 and 7 have no effect.
  EXPECT_EQ(render(s16.b, {}, 4, SND_FMT_U8_MONO), (std::vector<uint8_t>{128, 127, 255, 0}));
  EXPECT_EQ(as<int16_t>(render(s16.b, {}, 4, SND_FMT_S16_MONO)), (std::vector<int16_t>{-1, -257, 32767, -32768}));

  // Big-endian 16SV data are swapped.
  Buffer be;
  ASSERT_EQ(snd_load_sample_buffer(fixture("mono.16sv").c_str(), "inbuilt", nullptr, &be.b, nullptr, nullptr, nullptr,
                                   nullptr),
            0);
  std::vector<uint8_t> native = render(be.b, {}, be.b->length, SND_FMT_S16_MONO);
  std::string expect = bytes_of("mono.16sv.expect");
  // The expected bytes are big-endian, so each pair is swapped to match the native order that
  // rendering returns.
  for (size_t i = 0; i + 1 < expect.size(); i += 2) std::swap(expect[i], expect[i + 1]);
  EXPECT_EQ(std::string(native.begin(), native.end()), expect);
}

TEST(SampleRender, RangesEndInSilenceOrWrap) {
  Buffer s16 = make<int16_t>({10, 20, 30, 40}, SND_FMT_S16_MONO);
  qvRenderOptions once;
  once.loop = 0;
  once.start = 1;
  EXPECT_EQ(as<int16_t>(render(s16.b, once, 5, SND_FMT_S16_MONO)), (std::vector<int16_t>{20, 30, 40, 0, 0}));
  Buffer u8 = make<int8_t>({1, 2}, SND_FMT_S8_MONO);
  // Silence depends on the target format: 128 in unsigned output, 0 in the signed output below.
  EXPECT_EQ(render(u8.b, once, 3, SND_FMT_U8_MONO), (std::vector<uint8_t>{130, 128, 128}));
  EXPECT_EQ(as<int8_t>(render(u8.b, once, 3, SND_FMT_S8_MONO)), (std::vector<int8_t>{2, 0, 0}));

  qvRenderOptions loop;
  loop.start = 1;
  loop.end = 3;
  loop.offset = 1;
  // The end is exclusive, so the range holds frames 1 and 2. The offset counts from the start of
  // the range: 1 begins at 30, then the range wraps to 20.
  EXPECT_EQ(as<int16_t>(render(s16.b, loop, 5, SND_FMT_S16_MONO)), (std::vector<int16_t>{30, 20, 30, 20, 30}));
  loop.offset = 7;  // beyond the range at the start: wraps too
  // An offset of 7 in a range of two frames leaves 7 % 2 = 1, the same first frame as before.
  EXPECT_EQ(as<int16_t>(render(s16.b, loop, 2, SND_FMT_S16_MONO)), (std::vector<int16_t>{30, 20}));
}

TEST(SampleRender, RangeErrors) {
  Buffer s16 = make<int16_t>({10, 20, 30, 40}, SND_FMT_S16_MONO);
  // On four frames, an end of 5 is too far, 3 to 3 is empty, and starts of 4 and 9 leave nothing
  // to play.
  struct Row {
    int64_t offset, start, end;
  } const rows[] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 5}, {0, 3, 3}, {0, 4, 0}, {0, 9, 0}};
  for (const Row &r : rows) {
    qvRenderOptions o;
    o.offset = r.offset;
    o.start = r.start;
    o.end = r.end;
    int32_t err = 0;
    std::vector<uint8_t> out = render(s16.b, o, 3, SND_FMT_S16_MONO, &err);
    EXPECT_EQ(err, ERR_SMPRANGE) << r.offset << " " << r.start << " " << r.end;
    // The first byte still holds the fill value, so the range is refused before output begins.
    EXPECT_EQ(out[0], 0xEE);
  }
}

// Mixes into a new buffer and returns its values.
std::vector<int16_t> mix16(const std::vector<qvMixSource> &sources, int64_t frames, int32_t format = SND_FMT_S16_MONO,
                           int32_t pitch = 8000) {
  Buffer out;
  // Starts at a value that differs from the formats passed here, so the check below proves the
  // call wrote it.
  int32_t stored = -1;
  EXPECT_EQ(snd_mix_samples(sources.data(), sources.size(), frames, pitch, format, &out.b, &stored), 0);
  EXPECT_EQ(stored, format);
  EXPECT_EQ(out.b->rate, pitch);
  return values_of<int16_t>(out.b);
}

TEST(SampleMix, EqualPitchAndClamping) {
  Buffer u8 = make<int8_t>({0, 1, -1, 100, -128, 127}, SND_FMT_S8_MONO);
  EXPECT_EQ(mix16({{u8.b, 8000}}, 6), (std::vector<int16_t>{0, 256, -256, 25600, -32768, 32512}));

  Buffer loud = make<int8_t>({127}, SND_FMT_S8_MONO);
  // Each source adds 127 * 256 = 32512; the sum 65024 is clamped to 32767.
  EXPECT_EQ(mix16({{loud.b, 8000}, {loud.b, 8000}}, 1), (std::vector<int16_t>{32767}));

  // 300 sources of -128 pass 32 bits long before the clamp.
  Buffer low = make<int8_t>({-128}, SND_FMT_S8_MONO);
  std::vector<qvMixSource> many(300, qvMixSource{low.b, 8000});
  // The sum is 300 * -32768 = -9830400. Clamping has to follow a wide addition, since a 16-bit
  // total would wrap to 0.
  EXPECT_EQ(mix16(many, 1), (std::vector<int16_t>{-32768}));

  // Stereo sources into stereo and 8-bit targets.
  Buffer st = make<int16_t>({1000, -2000}, SND_FMT_S16_STEREO);
  EXPECT_EQ(mix16({{st.b, 8000}}, 1, SND_FMT_S16_STEREO), (std::vector<int16_t>{1000, -2000}));
  // Mixing down to mono averages the channels, (1000 - 2000) / 2 = -500, whereas rendering takes
  // the left one.
  EXPECT_EQ(mix16({{st.b, 8000}}, 1, SND_FMT_S16_MONO), (std::vector<int16_t>{-500}));
  Buffer out8;
  ASSERT_EQ(
      snd_mix_samples(std::vector<qvMixSource>{{u8.b, 8000}}.data(), 1, 6, 8000, SND_FMT_S8_MONO, &out8.b, nullptr), 0);
  EXPECT_EQ(values_of<uint8_t>(out8.b), (std::vector<uint8_t>{128, 129, 127, 228, 0, 255}));

  // A source that would start or step before its data is refused.
  qvMixSource before{u8.b, 8000};
  before.offset = -1;
  qvMixSource backwards{u8.b, -8000};
  for (const qvMixSource &bad : {before, backwards}) {
    Buffer none;
    EXPECT_EQ(snd_mix_samples(&bad, 1, 6, 8000, SND_FMT_S8_MONO, &none.b, nullptr), ERR_WRONGUSAGE);
    // A refused mix leaves the output pointer null, so there is nothing to free.
    EXPECT_EQ(none.b, nullptr);
  }
}

TEST(SampleMix, PitchThresholdLengthLoopAndScale) {
  std::vector<int16_t> ramp(100);
  for (int i = 0; i < 100; i++) ramp[i] = static_cast<int16_t>(i * 10);
  Buffer r = make<int16_t>(ramp, SND_FMT_S16_MONO);
  // Twice the output pitch steps two source frames per output frame, so 100 frames last for 50 and
  // silence follows.
  qvMixSource fast{r.b, 16000};
  fast.loop = 0;
  std::vector<int16_t> got = mix16({fast}, 60);
  for (int i = 0; i < 50; i++) ASSERT_EQ(got[i], ramp[2 * i]) << i;
  for (int i = 50; i < 60; i++) ASSERT_EQ(got[i], 0) << i;

  Buffer one = make<int16_t>({1000}, SND_FMT_S16_MONO);
  qvMixSource placed{one.b, 8000};
  // Threshold is the first output frame and length the number of output frames. The one-frame
  // source loops to fill 100 to 149.
  placed.threshold = 100;
  placed.length = 50;
  got = mix16({placed}, 200);
  for (int i = 0; i < 200; i++) ASSERT_EQ(got[i], i >= 100 && i < 150 ? 1000 : 0) << i;

  Buffer three = make<int16_t>({1, 2, 3}, SND_FMT_S16_MONO);
  EXPECT_EQ(mix16({{three.b, 8000}}, 7), (std::vector<int16_t>{1, 2, 3, 1, 2, 3, 1}));
  qvMixSource once{three.b, 8000};
  once.loop = 0;
  once.offset = 1;
  EXPECT_EQ(mix16({once}, 4), (std::vector<int16_t>{2, 3, 0, 0}));
  qvMixSource half{three.b, 8000};
  half.scale = 0.5;
  // Scaled values lose their fraction instead of being rounded: 0.5 becomes 0 and 1.5 becomes 1.
  EXPECT_EQ(mix16({half}, 3), (std::vector<int16_t>{0, 1, 1}));

  // An empty source contributes nothing.
  Buffer empty = make<int16_t>({}, SND_FMT_S16_MONO);
  // Sources loop by default, but an empty one has no frame to wrap to and must be passed over.
  EXPECT_EQ(mix16({{empty.b, 8000}, {three.b, 8000}}, 2), (std::vector<int16_t>{1, 2}));
}

TEST(SampleMix, LongSourceReachesItsLastFrame) {
  // More than 65536 frames, so a source position whose whole part had only 16 bits would miss the
  // later ones.
  std::vector<int16_t> values(100000);
  for (int i = 0; i < 100000; i++) values[i] = static_cast<int16_t>(i % 30000);
  Buffer b = make<int16_t>(values, SND_FMT_S16_MONO, 44100);
  qvMixSource once{b.b, 44100};
  once.loop = 0;
  std::vector<int16_t> got = mix16({once}, 100001, SND_FMT_S16_MONO, 44100);
  EXPECT_EQ(got[99999], values[99999]);
  EXPECT_EQ(got[70000], values[70000]);
  EXPECT_EQ(got[100000], 0);
}

}  // namespace
}  // namespace sound_test
