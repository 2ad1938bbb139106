// Reading AVI files as anims: Motion-JPEG frames against djpeg of their
// chunks (the same library) and ffmpeg's decode, the standard Huffman
// tables a frame without any gets, DIB frames against ffmpeg, access by
// the two index forms and by scanning, and the files that are refused.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "avi_fixture.h"
#include "media/avi_reader.h"
#include "media/avi_writer.h"
#include "media_fixture.h"
#include "runtime/vfs/vfs_file.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

std::string avi(const std::string &name) { return media_fixture("avi/" + name); }

int open_fds() {
  int count = 0;
  DIR *dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

struct Reader {
  qvAviReader *reader = nullptr;
  int32_t width = 0, height = 0, frames = 0;
  explicit Reader(const std::string &file) {
    qvVfsFile *f = vfs_open(file.c_str(), VFS_OPEN_READ, nullptr);
    EXPECT_NE(f, nullptr) << file;
    if (f != nullptr) reader = avi_open(f, &width, &height, &frames);
  }
  ~Reader() { avi_close(reader); }
  // Empty when the frame gives NULL.
  std::vector<uint32_t> frame(int32_t n) {
    uint32_t *px = avi_read_frame(reader, n);
    if (px == nullptr) return {};
    std::vector<uint32_t> out(px, px + static_cast<size_t>(width) * height);
    std::free(px);
    return out;
  }
};

std::vector<qvRiffChunk> video_chunks(const std::string &bytes) {
  std::vector<qvRiffChunk> out;
  for (const qvRiffChunk &c : avi_chunks(bytes))
    if (c.code == "00dc" && c.depth == 2) out.push_back(c);
  return out;
}

std::vector<uint32_t> words_of_netpbm(const qvNetpbm &p) {
  std::vector<uint32_t> out(p.samples.size() / 3);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = p.samples[i * 3] << 16 | p.samples[i * 3 + 1] << 8 | p.samples[i * 3 + 2];
  return out;
}

// djpeg of a chunk, an "AVI1" identifier turned back into "JFIF".
std::vector<uint32_t> djpeg_of(const std::string &bytes, const qvRiffChunk &c) {
  std::string jpeg = bytes.substr(static_cast<size_t>(c.pos) + 8, c.size);
  if (jpeg.substr(6, 4) == "AVI1") jpeg.replace(6, 4, "JFIF");
  return words_of_netpbm(qv_netpbm_of({"djpeg"}, jpeg));
}

std::string ffmpeg_rgb(const std::string &file) {
  const qvProcessResult r =
      qv_run_process({"ffmpeg", "-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// The stream the reader last handed to the decoder: none or one.
std::vector<std::string> last_streams(const qvAviReader *reader) {
  size_t size = 0;
  const uint8_t *stream = avi_last_stream(reader, &size);
  if (stream == nullptr) return {};
  return {std::string(reinterpret_cast<const char *>(stream), size)};
}

TEST(AviRead, MotionJpegFramesEqualDjpegOfTheirChunks) {
  const std::string file = avi("mjpeg.avi");
  const std::string bytes = qv_read_file(file);
  const std::vector<qvRiffChunk> chunks = video_chunks(bytes);
  ASSERT_EQ(chunks.size(), 10u);
  const std::string rgb = ffmpeg_rgb(file);
  ASSERT_EQ(rgb.size(), 64u * 48 * 3 * 10);
  Reader r(file);
  ASSERT_NE(r.reader, nullptr);
  EXPECT_EQ(r.width, 64);
  EXPECT_EQ(r.height, 48);
  ASSERT_EQ(r.frames, 10);
  for (int n = 0; n < 10; ++n) {
    const std::vector<uint32_t> got = r.frame(n);
    ASSERT_EQ(got, djpeg_of(bytes, chunks[n])) << n;
    EXPECT_GE(avi_psnr(got, avi_words_of_rgb(rgb, 64u * 48 * 3 * n, 64 * 48)), 30.0) << n;
    EXPECT_EQ(avi_frame_delay(r.reader, n), 0);
  }
}

TEST(AviRead, FramesWithoutTablesGetTheStandardOnes) {
  const std::string dht = qv_read_file(avi("standard_dht.bin"));
  ASSERT_EQ(dht.size(), 420u);
  ASSERT_EQ(dht.substr(0, 4), std::string("\xFF\xC4\x01\xA2", 4));
  const std::string with_bytes = qv_read_file(avi("mjpeg_default.avi"));
  const std::vector<qvRiffChunk> with_chunks = video_chunks(with_bytes);
  Reader with(avi("mjpeg_default.avi")), without(avi("mjpeg_nodht.avi"));
  ASSERT_NE(with.reader, nullptr);
  ASSERT_NE(without.reader, nullptr);
  ASSERT_EQ(without.frames, 10);
  for (int n = 0; n < 10; ++n) {
    std::vector<std::string> own, inserted;
    std::vector<uint32_t> a, b;
    a = with.frame(n);
    own = last_streams(with.reader);
    b = without.frame(n);
    inserted = last_streams(without.reader);
    ASSERT_FALSE(a.empty()) << n;
    EXPECT_EQ(a, b) << n;
    // A frame with its own table goes to the decoder as it is stored.
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0], with_bytes.substr(static_cast<size_t>(with_chunks[n].pos) + 8, with_chunks[n].size));
    // The other gets one DHT segment right before the SOS marker: the one
    // that was stripped, byte for byte.
    ASSERT_EQ(inserted.size(), 1u);
    const std::string &s = inserted[0];
    const size_t at = s.find(std::string("\xFF\xC4", 2));
    ASSERT_NE(at, std::string::npos) << n;
    EXPECT_EQ(s.find(std::string("\xFF\xC4", 2), at + 2), std::string::npos) << n;
    EXPECT_EQ(s.substr(at, 420), dht) << n;
    EXPECT_EQ(s.substr(at + 420, 2), std::string("\xFF\xDA", 2)) << n;
  }
}

TEST(AviRead, OwnWriterFilesReadBackAsTheirChunks) {
  qvTempDir dir;
  const std::string file = dir.file("back.avi");
  qvAviWriter *writer = nullptr;
  ASSERT_EQ(codec_avi_writer_open(file.c_str(), 25, 64, 48, 90, "back", &writer), 0);
  for (int n = 0; n < 5; ++n) {
    const std::vector<uint32_t> px = avi_smooth_frame(64, 48, n);
    ASSERT_EQ(codec_avi_write_frame(writer, px.data(), 64, 48), 0);
  }
  ASSERT_EQ(codec_avi_writer_finish(writer), 0);
  const std::string bytes = qv_read_file(file);
  std::vector<qvRiffChunk> video;
  for (const qvRiffChunk &c : avi_chunks(bytes))
    if (c.code == "01dc") video.push_back(c);
  ASSERT_EQ(video.size(), 5u);
  Reader r(file);
  ASSERT_NE(r.reader, nullptr);
  ASSERT_EQ(r.frames, 5);
  for (int n : {0, 1, 2, 3, 4, 2, 0}) {
    const std::vector<uint32_t> got = r.frame(n);
    const std::vector<std::string> seen = last_streams(r.reader);
    ASSERT_FALSE(got.empty()) << n;
    EXPECT_EQ(got, djpeg_of(bytes, video[n])) << n;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(bytes.substr(static_cast<size_t>(video[n].pos) + 14, 4), "AVI1");
    EXPECT_EQ(seen[0].substr(6, 4), "JFIF") << n;
  }
}

TEST(AviRead, TinyFramesGrowTheBuffer) {
  // 8x8 pixels: 192 bytes of frame buffer, chunks of several hundred.
  const std::string file = avi("tiny.avi");
  const std::string bytes = qv_read_file(file);
  const std::vector<qvRiffChunk> chunks = video_chunks(bytes);
  ASSERT_EQ(chunks.size(), 3u);
  ASSERT_GT(chunks[0].size, 192u);
  Reader r(file);
  ASSERT_NE(r.reader, nullptr);
  for (int n = 0; n < 3; ++n) EXPECT_EQ(r.frame(n), djpeg_of(bytes, chunks[n])) << n;
  // A chunk beyond the readers' byte bound is not read.
  codec_set_max_bytes(300);
  Reader bounded(file);
  ASSERT_NE(bounded.reader, nullptr);
  EXPECT_TRUE(bounded.frame(0).empty());
  codec_set_max_bytes(0);
}

TEST(AviRead, SegmentLengthBelowTwoEndsTheFrame) {
  // The first frame's APP0 length made 1: the copy stops there and the
  // frame does not decode; the frames after it are read as before.
  std::string bytes = qv_read_file(avi("mjpeg.avi"));
  const std::vector<qvRiffChunk> chunks = video_chunks(bytes);
  const size_t app0 = static_cast<size_t>(chunks[0].pos) + 8 + 2;
  ASSERT_EQ(bytes.substr(app0, 2), std::string("\xFF\xE0", 2));
  bytes[app0 + 2] = 0;
  bytes[app0 + 3] = 1;
  qvTempDir dir;
  const std::string file = dir.write("short.avi", bytes);
  Reader reference(avi("mjpeg.avi")), r(file);
  ASSERT_NE(r.reader, nullptr);
  std::vector<std::string> seen;
  EXPECT_TRUE(r.frame(0).empty());
  seen = last_streams(r.reader);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].size(), 6u);
  EXPECT_EQ(r.frame(1), reference.frame(1));
  EXPECT_EQ(r.frame(0), std::vector<uint32_t>());
}

TEST(AviRead, FramesOfAnotherSizeAreNotHandedOut) {
  // Headers that claim 128x96 over frames of 64x48: a frame array of the
  // frames' own size would be read past its end by the caller.
  std::string bytes = qv_read_file(avi("mjpeg.avi"));
  auto put32 = [&bytes](int64_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(at) + i] = static_cast<char>(v >> (8 * i));
  };
  for (const qvRiffChunk &c : avi_chunks(bytes)) {
    if (c.code == "avih") {
      put32(c.pos + 8 + 32, 128);
      put32(c.pos + 8 + 36, 96);
    } else if (c.code == "strf") {
      put32(c.pos + 8 + 4, 128);
      put32(c.pos + 8 + 8, 96);
    }
  }
  qvTempDir dir;
  Reader r(dir.write("large.avi", bytes));
  ASSERT_NE(r.reader, nullptr);
  EXPECT_EQ(r.width, 128);
  for (int n : {0, 5}) EXPECT_TRUE(r.frame(n).empty()) << n;
}

// The peak of resident memory in KB since it was last reset (0: unknown).
long peak_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

TEST(AviRead, FramesOfAnotherSizeAreDroppedByTheirHeader) {
  // The SOF of frames 0 and 2 of an 8x8 file made to claim 16000x16000: at
  // the real byte bound the decoder would take such a frame, gigabytes and
  // seconds for a few hundred bytes. Frame 1 is left as it was.
  std::string bytes = qv_read_file(avi("tiny.avi"));
  const std::vector<qvRiffChunk> chunks = video_chunks(bytes);
  ASSERT_EQ(chunks.size(), 3u);
  for (int n : {0, 2}) {
    const size_t start = static_cast<size_t>(chunks[n].pos) + 8, end = start + chunks[n].size;
    size_t sof = start + 2;
    while (sof + 4 < end && static_cast<uint8_t>(bytes[sof + 1]) != 0xC0)
      sof += 2 + (static_cast<uint8_t>(bytes[sof + 2]) << 8 | static_cast<uint8_t>(bytes[sof + 3]));
    ASSERT_LT(sof + 9, end) << n;
    ASSERT_EQ(bytes.substr(sof, 2), "\xFF\xC0") << n;
    for (size_t side : {sof + 5, sof + 7}) {
      bytes[side] = static_cast<char>(16000 >> 8);
      bytes[side + 1] = static_cast<char>(16000 & 0xFF);
    }
  }
  qvTempDir dir;
  const std::string file = dir.write("claims.avi", bytes);
  codec_set_max_bytes(0);
  // Read in a child, whose peak of resident memory is its own.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int result = 0;
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = peak_kb();
    {
      Reader r(file);
      if (r.reader == nullptr) _exit(10);
      for (int pass = 0; pass < 2; ++pass)
        for (int n : {0, 2})
          if (!r.frame(n).empty()) result |= 1;
    }
    if (before == 0 || peak_kb() - before > 32 * 1024) result |= 2;
    _exit(result);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "a frame of another size was handed out";
  EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "reading the frames took more than 32 MB";
  EXPECT_NE(WEXITSTATUS(status), 10) << "the file was refused";
  Reader r(file);
  ASSERT_NE(r.reader, nullptr);
  EXPECT_EQ(r.frame(1), djpeg_of(bytes, chunks[1]));
}

TEST(AviRead, DibFramesEqualFfmpeg) {
  const std::string file = avi("raw64.avi");
  const std::string rgb = ffmpeg_rgb(file);
  ASSERT_EQ(rgb.size(), 64u * 16 * 3 * 10);
  Reader r(file);
  ASSERT_NE(r.reader, nullptr);
  ASSERT_EQ(r.frames, 10);
  for (int n : {0, 1, 2, 9, 3}) EXPECT_EQ(r.frame(n), avi_words_of_rgb(rgb, 64u * 16 * 3 * n, 64 * 16)) << n;

  // Rows of 30 pixels are padded to four bytes: such frames are not read.
  const std::vector<qvRiffChunk> padded = video_chunks(qv_read_file(avi("raw30.avi")));
  ASSERT_EQ(padded.size(), 10u);
  ASSERT_EQ(padded[0].size, 1472u);
  Reader narrow(avi("raw30.avi"));
  ASSERT_NE(narrow.reader, nullptr);
  ASSERT_EQ(narrow.frames, 10);
  for (int n = 0; n < 10; ++n) EXPECT_TRUE(narrow.frame(n).empty()) << n;
}

TEST(AviRead, RandomAccessEqualsSequentialReading) {
  Reader reference(avi("mjpeg.avi"));
  ASSERT_NE(reference.reader, nullptr);
  std::vector<std::vector<uint32_t>> frames;
  for (int n = 0; n < 10; ++n) frames.push_back(reference.frame(n));
  for (const char *name : {"mjpeg.avi", "mjpeg_absolute.avi", "mjpeg_noindex.avi"}) {
    Reader r(avi(name));
    ASSERT_NE(r.reader, nullptr) << name;
    for (int n : {7, 2, 9, 0, 0, 1, 9, 8}) EXPECT_EQ(r.frame(n), frames[n]) << name << " frame " << n;
    EXPECT_TRUE(r.frame(10).empty()) << name;
    EXPECT_TRUE(r.frame(-1).empty()) << name;
    EXPECT_EQ(r.frame(3), frames[3]) << name;
  }
}

// Frames written into the caller's rows, wider than the frame, in any
// order: the words avi_read_frame hands out, the rest of each row left
// alone; a frame that cannot be read gives false.
TEST(AviRead, FramesWrittenIntoRowsEqualTheFramesHandedOut) {
  constexpr uint32_t kUntouched = 0xA5A5A5A5u;
  for (const char *name : {"mjpeg.avi", "raw64.avi"}) {
    SCOPED_TRACE(name);
    Reader handed(avi(name)), into(avi(name));
    ASSERT_NE(into.reader, nullptr);
    ASSERT_EQ(into.frames, 10);
    const int32_t pitch = into.width + 5;
    for (int n : {0, 1, 2, 7, 3, 9, 9, 0}) {
      SCOPED_TRACE(n);
      std::vector<uint32_t> rows(static_cast<size_t>(pitch) * into.height, kUntouched);
      ASSERT_TRUE(avi_read_frame_into(into.reader, n, rows.data(), pitch));
      const std::vector<uint32_t> want = handed.frame(n);
      ASSERT_EQ(want.size(), static_cast<size_t>(into.width) * into.height);
      for (int32_t y = 0; y < into.height; ++y) {
        const auto row = rows.begin() + static_cast<ptrdiff_t>(y) * pitch;
        EXPECT_TRUE(std::equal(row, row + into.width, want.begin() + static_cast<ptrdiff_t>(y) * into.width)) << y;
        EXPECT_TRUE(std::all_of(row + into.width, row + pitch, [](uint32_t v) { return v == kUntouched; })) << y;
      }
    }
    std::vector<uint32_t> rows(static_cast<size_t>(pitch) * into.height);
    EXPECT_FALSE(avi_read_frame_into(into.reader, 10, rows.data(), pitch));
    EXPECT_FALSE(avi_read_frame_into(into.reader, 0, rows.data(), into.width - 1));
  }
  // Padded DIB rows, and Motion-JPEG frames smaller than the header says.
  Reader narrow(avi("raw30.avi"));
  ASSERT_NE(narrow.reader, nullptr);
  std::vector<uint32_t> rows(30u * 16u);
  EXPECT_FALSE(avi_read_frame_into(narrow.reader, 0, rows.data(), 30));
  std::string bytes = qv_read_file(avi("mjpeg.avi"));
  for (const qvRiffChunk &c : avi_chunks(bytes)) {
    const size_t at = c.code == "avih"   ? static_cast<size_t>(c.pos) + 8 + 32
                      : c.code == "strf" ? static_cast<size_t>(c.pos) + 8 + 4
                                         : 0;
    if (at == 0) continue;
    for (int i = 0; i < 4; ++i) {
      bytes[at + i] = static_cast<char>(128 >> (8 * i));
      bytes[at + 4 + i] = static_cast<char>(96 >> (8 * i));
    }
  }
  qvTempDir dir;
  Reader large(dir.write("large.avi", bytes));
  ASSERT_NE(large.reader, nullptr);
  std::vector<uint32_t> big(128u * 96u, kUntouched);
  EXPECT_FALSE(avi_read_frame_into(large.reader, 0, big.data(), 128));
  EXPECT_TRUE(std::all_of(big.begin(), big.end(), [](uint32_t v) { return v == kUntouched; }));
}

TEST(AviRead, IndexEntriesBeyondTheTablesAreDropped) {
  // More sound chunks than the header's 3 frames, and 10 video entries.
  Reader full(avi("pcm.avi")), cut(avi("pcm_frames3.avi"));
  ASSERT_NE(full.reader, nullptr);
  ASSERT_NE(cut.reader, nullptr);
  ASSERT_EQ(cut.frames, 3);
  for (int n : {2, 0, 1}) EXPECT_EQ(cut.frame(n), full.frame(n)) << n;
  // 2^31 - 1 frames claimed: the tables follow the index, the frames the file.
  Reader claimed(avi("frames_max.avi"));
  ASSERT_NE(claimed.reader, nullptr);
  EXPECT_EQ(claimed.frames, 0x7FFFFFFF);
  Reader reference(avi("mjpeg.avi"));
  EXPECT_EQ(claimed.frame(9), reference.frame(9));
  EXPECT_TRUE(claimed.frame(10).empty());
  EXPECT_EQ(claimed.frame(4), reference.frame(4));
}

TEST(AviRead, RefusedFilesAreClosed) {
  const char *refused[] = {
      "avih60.avi",          // main header of 60 bytes
      "frames0.avi",         // no frames
      "streams17.avi",       // 17 streams in the main header
      "strh17.avi",          // 17 stream headers
      "adpcm.avi",           // a compressed sound track
      "strf_first.avi",      // a format before any stream header
      "h264.avi",            // a video handler the reader does not know
      "cut_header.avi",      // the file ends inside the header list
      "chunk_past_end.avi",  // a chunk larger than the file
      "huge.avi",            // 65535 x 65535 pixels
      "no_movi.avi",         // no movie data
      "raw64_topdown.avi",   // a top-down DIB: its height is not the main header's
  };
  for (const char *name : refused) {
    const int before = open_fds();
    qvVfsFile *f = vfs_open(avi(name).c_str(), VFS_OPEN_READ, nullptr);
    ASSERT_NE(f, nullptr) << name;
    int32_t w = -1, h = -1, frames = -1;
    EXPECT_EQ(avi_open(f, &w, &h, &frames), nullptr) << name;
    EXPECT_EQ(open_fds(), before) << name;
    EXPECT_EQ(frames, -1) << name;
  }
  // Sixteen stream headers still fit the tables.
  Reader sixteen(avi("strh16.avi"));
  EXPECT_NE(sixteen.reader, nullptr);
}

}  // namespace
