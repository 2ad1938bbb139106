// The anim reader handle: the 12-byte sniff and the back-end walk, frames
// and delays of the GIF, AVI and IFF ANIM readers through the handle against
// the readers themselves, the reference count against the open file, and
// the anim test plugin's raster and vector anims and the plugins refused.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "anim/anim_reader.h"
#include "anim_files_fixture.h"
#include "media/avi_reader.h"
#include "media/gif_reader.h"
#include "media/iff_anim_fixture.h"
#include "media/pictures/picture_load.h"
#include "plugins/image_source.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/tag_item.h"
#include "runtime/vfs/vfs_adapter.h"
#include "runtime/vfs/vfs_backend.h"
#include "runtime/vfs/vfs_file.h"
#include "support/file_backends.h"
#include "support/temp_dir.h"
#include "testplugins/tanim_format.h"

namespace {

// Writes the low 32 bits, low byte first: 300 becomes 2C 01 00 00 and -4 becomes FC FF FF FF. The
// wider parameter lets tests pass values such as 1 << 31 without a sign change on the way in.
std::string le32(int64_t v) {
  std::string out;
  for (int i = 0; i < 4; i++) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// A "TANM" header of the test plugin.
std::string tanm(int64_t width, int64_t height, int64_t frames, int vector = 0, int flags = 0, int delay = 40) {
  // The four tag bytes and six words make a header of 28 bytes. The defaults describe a raster
  // anim without special flags.
  return "TANM" + le32(width) + le32(height) + le32(frames) + le32(vector) + le32(flags) + le32(delay);
}

// One frame as the handle gave it, copied out.
struct Frame {
  // Tells a frame that was refused, with null pixels, from one that was delivered. The other
  // members are filled in either case.
  bool ok = false;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> palette;
  int32_t depth = 0, pen = 0;
};

Frame copy_frame(const void *pixels, size_t bytes, uint32_t *palette, int32_t depth, int32_t pen) {
  // Frees nothing: it copies, and the caller then returns pixels and palette in the way their
  // source demands. A null palette leaves the vector empty, which tests use to see that none was
  // given.
  Frame f;
  f.depth = depth;
  f.pen = pen;
  if (palette != nullptr) f.palette.assign(palette, palette + 256);
  if (pixels != nullptr) {
    f.ok = true;
    f.bytes.assign(static_cast<const uint8_t *>(pixels), static_cast<const uint8_t *>(pixels) + bytes);
  }
  return f;
}

// Holds one open reader at a time together with the sizes its open reported. The frame helpers
// copy pixels out and give them straight back, so tests compare plain vectors and have nothing to
// free.
class AnimReader : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_console_set_quiet(1);
    rt_reset_error_state();
    ASSERT_FALSE(tmp_.path.empty());
  }
  void TearDown() override {
    // The reader goes before the plugins are unloaded, because closing a plugin's reader calls
    // into its library. A null reader is accepted, as after a failed open.
    anim_reader_release(reader_);
    plugin_unload_all();
    rt_console_reset();
    rt_reset_error_state();
  }

  // Loads a test plugin; its counters start from 0.
  int32_t *load_plugin(const char *path, qvPluginBase **out_record = nullptr) {
    qvPluginNode *node = nullptr;
    EXPECT_EQ(plugin_load(path, 0, &node), 0);
    if (node == nullptr || node->plugin == nullptr) return nullptr;
    // The counters live in the plugin, and the pointer returned reads them directly. It can be
    // read at any time while the library stays loaded, also after a reader was released, and must
    // not be used once the plugin is unloaded.
    auto counters_of = reinterpret_cast<int32_t *(*)()>(dlsym(node->plugin->library, "TAnimCounters"));
    if (counters_of == nullptr) return nullptr;
    std::memset(counters_of(), 0, TANIM_COUNTERS * sizeof(int32_t));
    if (out_record != nullptr) *out_record = node->plugin->info;
    return counters_of();
  }

  int32_t open(const std::string &file, const char *loaders = nullptr, bool palette = false, bool transparency = false,
               const char *adapter = nullptr) {
    // The reader before is released first, so tests may open file after file. Closing it shows in
    // the plugin's counters at this point, not at the end of the test.
    anim_reader_release(reader_);
    reader_ = nullptr;
    // Values that no successful open reports. A result that the open forgets to write then shows
    // up, such as a loader of 99 where an inbuilt reader must give 0.
    width_ = height_ = frames_ = has_alpha_ = vector_ = -7;
    loader_ = 99;
    return anim_reader_open(file.c_str(), loaders, adapter, false, palette, transparency, &reader_, &width_, &height_,
                            &frames_, &has_alpha_, &vector_, &loader_);
  }

  Frame frame(int32_t index, size_t pixel_bytes, bool load_alpha = false) {
    uint32_t *palette = nullptr;
    int32_t depth = 0, pen = 0;
    qvImageSource *source = nullptr;
    void *pixels = anim_reader_get_frame(reader_, index, load_alpha, &palette, &depth, &pen, &source);
    // These helpers are for raster frames. A vector frame would bring a source that has to be
    // released, and nothing here would do that.
    EXPECT_EQ(source, nullptr);
    // The byte count uses the sizes of the last open, so pixel_bytes has to match how it was
    // opened: 1 for pens, 4 for ARGB words. An index out of range gives null pixels and thus a
    // frame whose ok is false.
    Frame f = copy_frame(pixels, static_cast<size_t>(width_) * height_ * pixel_bytes, palette, depth, pen);
    anim_reader_free_frame_data(reader_, pixels);
    std::free(palette);
    return f;
  }

  // A frame through anim_reader_lend_frame: *lent tells whether the pixels
  // stayed the reader's.
  Frame lent_frame(int32_t index, size_t pixel_bytes, bool *lent) {
    uint32_t *palette = nullptr;
    int32_t depth = 0, pen = 0;
    qvImageSource *source = nullptr;
    const void *pixels = anim_reader_lend_frame(reader_, index, false, &palette, &depth, &pen, &source, lent);
    EXPECT_EQ(source, nullptr);
    Frame f = copy_frame(pixels, static_cast<size_t>(width_) * height_ * pixel_bytes, palette, depth, pen);
    // Lent pixels stay the reader's and must not be given back. Either way the bytes were copied
    // above, before another read could change them.
    if (!*lent) anim_reader_free_frame_data(reader_, const_cast<void *>(pixels));
    std::free(palette);
    return f;
  }

  // An IFF ANIM of ten 4-plane frames with relative times 1, 2, ... jiffies.
  std::string iff_anim() {
    const std::string file = tmp_.file("pattern.anim");
    std::vector<int> reltimes;
    // Nine times for ten frames: the first frame has none, and frame n gets n jiffies.
    for (int i = 1; i < 10; i++) reltimes.push_back(i);
    // The frames come from a generator with fixed arguments, so a test can call anim_pattern with
    // the same ones and know each pen.
    anim_generate(
        file, "{\"width\": 24, \"height\": 10, \"planes\": 4, \"op\": 5, \"reltimes\": " + anim_json_list(reltimes) +
                  ", \"frames\": " + anim_json_frames(anim_pattern(24, 10, 4, 10, 77)) + "}");
    return file;
  }

  qvTempDir tmp_;
  qvAnimReader *reader_ = nullptr;
  int32_t width_ = 0, height_ = 0, frames_ = 0, has_alpha_ = 0, vector_ = 0;
  uintptr_t loader_ = 0;
};

// The frame numbers every reader is read in: in order, then out of it.
std::vector<int32_t> frame_order(int32_t frames) {
  // After the run in order come a step back to 5, another to 2, a jump ahead to 7 and a return to
  // 0. These make a reader that builds on the frame before start over or skip. The list names
  // frame 7, so anims with fewer than eight frames need a filter.
  std::vector<int32_t> order;
  for (int32_t i = 0; i < frames; i++) order.push_back(i);
  for (int32_t i : {5, 2, 7, 0}) order.push_back(i);
  return order;
}

TEST_F(AnimReader, SniffAndWalkChooseTheBackEnd) {
  const std::string iff = iff_anim();
  const std::string gif = fixture("anim_global.gif");
  // A GIF anim with a "TANM" header after its end: the GIF reader stops at
  // the GIF's trailer, the test plugin takes a header there too.
  const std::string both = tmp_.write("both.gif", qv_read_file(gif) + tanm(7, 5, 3));
  const std::string missing = tmp_.file("missing.gif");
  struct Row {
    // By default plugins are tried before the inbuilt readers, so the double file goes to the
    // plugin unless the list puts inbuilt first. A plain GIF still reaches the GIF reader with the
    // plugin loaded, as the plugin turns it down. A missing file gives ERR_READFILE, and a file
    // that no listed reader takes gives ERR_OPENANIM2.
    std::string file;
    const char *loaders;
    bool plugin;  // the test plugin is loaded
    int32_t rc;
    int32_t kind;
  } rows[] = {
      {iff, nullptr, false, 0, ANIM_READER_IFF},
      {gif, nullptr, false, 0, ANIM_READER_GIF},
      {fixture("avi/mjpeg.avi"), nullptr, false, 0, ANIM_READER_AVI},
      {fixture("pic.ilbm"), "inbuilt", false, ERR_OPENANIM2, -1},
      {fixture("pic.gif"), "native", false, ERR_OPENANIM2, -1},
      {missing, nullptr, false, ERR_READFILE, -1},
      {gif, "plugin", false, ERR_OPENANIM2, -1},
      {both, nullptr, true, 0, ANIM_READER_PLUGIN},
      {both, "inbuilt|plugin", true, 0, ANIM_READER_GIF},
      {gif, nullptr, true, 0, ANIM_READER_GIF},
      {iff, "plugin|inbuilt", true, 0, ANIM_READER_IFF},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.file + " " + (row.loaders != nullptr ? row.loaders : "(default)"));
    // Each row starts without plugins, so rows that expect none are not served by one from the row
    // before. The reader of that row was released at the end of the loop, before this.
    plugin_unload_all();
    qvPluginBase *record = nullptr;
    if (row.plugin) {
      ASSERT_NE(load_plugin(QV_TANIM_PLUGIN, &record), nullptr);
    }
    rt_reset_error_state();
    ASSERT_EQ(open(row.file, row.loaders), row.rc);
    if (row.rc != 0) {
      EXPECT_EQ(reader_, nullptr);
      // Both kinds of failure name the file in the error state, which was cleared just before the
      // open.
      EXPECT_EQ(std::string(rt_error_args().name), row.file);
      continue;
    }
    ASSERT_NE(reader_, nullptr);
    EXPECT_EQ(reader_->ops->kind, row.kind);
    EXPECT_EQ(reader_->references, 1);
    EXPECT_EQ(anim_reader_is_iff(reader_), row.kind == ANIM_READER_IFF);
    // The loader value is the address of the plugin's record, or 0 for the inbuilt readers.
    // plugin_loader_name turns it back into a name.
    EXPECT_EQ(loader_, row.kind == ANIM_READER_PLUGIN ? reinterpret_cast<uintptr_t>(record) : 0u);
    EXPECT_STREQ(plugin_loader_name(loader_), row.kind == ANIM_READER_PLUGIN ? "tanim" : "inbuilt");
    EXPECT_EQ(vector_, 0);
    if (row.kind == ANIM_READER_PLUGIN) {
      // The sizes of the header appended to the file, not those of the GIF in front of it.
      EXPECT_EQ(width_, 7);
      EXPECT_EQ(height_, 5);
      EXPECT_EQ(frames_, 3);
    }
    anim_reader_release(reader_);
    reader_ = nullptr;
  }
  EXPECT_TRUE(anim_reader_probe(gif.c_str(), nullptr, nullptr));
  EXPECT_TRUE(anim_reader_probe(iff.c_str(), nullptr, nullptr));
  // A GIF with a single frame does not count as an anim, whereas an AVI with one frame does.
  EXPECT_FALSE(anim_reader_probe(fixture("one_frame.gif").c_str(), nullptr, nullptr));
  EXPECT_TRUE(anim_reader_probe(fixture("one_frame.avi").c_str(), nullptr, nullptr));
  EXPECT_FALSE(anim_reader_probe(missing.c_str(), nullptr, nullptr));
  EXPECT_FALSE(anim_reader_probe(fixture("pic.ilbm").c_str(), nullptr, nullptr));
}

// A file adapter that serves every name with the bytes of one file and
// may flag its files as streams.
struct StreamAdapter {
  std::string bytes;
  bool stream = false;
  int opens = 0;
};
// The adapter's callbacks get no pointer to test data, so the bytes and the settings have to be
// global. Open files share these bytes, which must therefore stay the same while one is open.
StreamAdapter g_adapter;
struct AdapterFile {
  size_t position;
};
void *adapter_open(const char *, int32_t, const qvTagItem *tags) {
  g_adapter.opens++;
  // The tag carries the address of a flags word, or 0 if the opener gave none. The stream flag is
  // added to the word without touching its other bits.
  auto *flags = reinterpret_cast<int32_t *>(rt_get_tag_value(tags, VFS_TAG_ADAPTER_FLAGS, 0));
  if (g_adapter.stream && flags != nullptr) *flags |= VFS_ADAPTER_STREAM;
  return new AdapterFile{0};
}
int adapter_close(void *handle) {
  delete static_cast<AdapterFile *>(handle);
  return 1;
}
int64_t adapter_read(void *handle, void *buffer, int64_t count) {
  auto *f = static_cast<AdapterFile *>(handle);
  // The subtraction cannot wrap: seeking clamps the position to the size, and a read advances by
  // no more than what is left. At the end n is 0 and nothing is copied.
  const size_t n = std::min(static_cast<size_t>(count), g_adapter.bytes.size() - f->position);
  std::memcpy(buffer, g_adapter.bytes.data() + f->position, n);
  f->position += n;
  return static_cast<int64_t>(n);
}
int adapter_getc(void *handle) {
  uint8_t c = 0;
  // Goes through adapter_read so that both share one position. At the end of the bytes the read
  // gives 0, and the caller gets -1.
  return adapter_read(handle, &c, 1) == 1 ? c : -1;
}
int64_t adapter_seek(void *handle, int64_t offset, int mode) {
  auto *f = static_cast<AdapterFile *>(handle);
  // The result is the position before the seek, not the new one. From position 10, a seek to
  // offset 4 from the beginning returns 10, and a target beyond either end stops at that end.
  const int64_t previous = static_cast<int64_t>(f->position);
  const int64_t base = mode == VFS_SEEK_BEGIN ? 0 : mode == VFS_SEEK_END ? g_adapter.bytes.size() : previous;
  f->position = static_cast<size_t>(std::clamp<int64_t>(base + offset, 0, g_adapter.bytes.size()));
  return previous;
}

TEST_F(AnimReader, StreamAdapterFilesGoToTheNextCandidate) {
  // The record is a local variable, so the plugin list must not hold it after the test body ends.
  // That is why the test unloads the plugins itself instead of leaving it to TearDown.
  qvPluginBase adapter{};
  adapter.w[QVPW_CAPABILITIES] = PLUGINCAPS_FILEADAPTER;
  adapter.w[QVPW_MODULENAME] = reinterpret_cast<uintptr_t>("streamfs");
  adapter.w[QVPW_FOpen] = reinterpret_cast<uintptr_t>(&adapter_open);
  adapter.w[QVPW_FClose] = reinterpret_cast<uintptr_t>(&adapter_close);
  adapter.w[QVPW_FRead] = reinterpret_cast<uintptr_t>(&adapter_read);
  adapter.w[QVPW_FGetC] = reinterpret_cast<uintptr_t>(&adapter_getc);
  adapter.w[QVPW_FSeek] = reinterpret_cast<uintptr_t>(&adapter_seek);
  ASSERT_EQ(plugin_add_in_process("streamfs.qvp", &adapter, nullptr), 0);
  ASSERT_EQ(plugin_candidate_add(&adapter, PLUGINCAPS_FILEADAPTER), 0);
  // The adapter needs both its place in the candidate list and these back ends before a file can
  // be opened through the name streamfs.
  qv_test_set_file_backends(plugin_file_backends());
  ASSERT_NE(load_plugin(QV_TANIM_PLUGIN), nullptr);
  // The adapter serves a GIF anim for the name of a file on disk that only
  // the test plugin reads (it opens files itself).
  g_adapter = StreamAdapter{qv_read_file(fixture("anim_global.gif"))};
  const std::string file = tmp_.write("plugin.tanm", tanm(7, 5, 3));
  for (bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "stream" : "seekable");
    g_adapter.stream = stream;
    g_adapter.opens = 0;
    // The inbuilt readers come first and would take the adapter's GIF. When the file is flagged as
    // a stream they pass, and the plugin then reads the real file on disk.
    ASSERT_EQ(open(file, "inbuilt|tanim", false, false, "streamfs"), 0);
    EXPECT_EQ(reader_->ops->kind, stream ? ANIM_READER_PLUGIN : ANIM_READER_GIF);
    // One open through the adapter serves the whole walk in both cases. The readers do not each
    // open the file again.
    EXPECT_EQ(g_adapter.opens, 1);
  }
  // The reader goes before the plugins and the back ends it may depend on. The pointer is cleared
  // because TearDown releases it too.
  anim_reader_release(reader_);
  reader_ = nullptr;
  plugin_unload_all();
  qv_test_reset_file_backends();
}

TEST_F(AnimReader, GifFramesAreTheCodecsForEachLoadFlag) {
  const std::string gif = fixture("anim_global.gif");
  struct Row {
    bool palette, transparency;
    // The flags add up: 0x104 is 260, and with the 2 for transparency it becomes 262.
    uint32_t codec_flags;  // the picture loader's flags for the two options
  } rows[] = {{false, false, 0}, {false, true, 2}, {true, false, 0x104}, {true, true, 262}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.codec_flags);
    EXPECT_EQ(anim_reader_gif_flags(row.palette, row.transparency), row.codec_flags);
    ASSERT_EQ(open(gif, "inbuilt", row.palette, row.transparency), 0);
    qvVfsFile *file = vfs_open(gif.c_str(), VFS_OPEN_READ, nullptr);
    int32_t width = 0, height = 0, depth = 0, frames = 0;
    // A second reader on the same file is asked for the same frames in the same order as the
    // handle. GIF frames build on each other, so the two can be compared only while they are kept
    // in step.
    qvGifReader *codec = codec_gif_open(file, row.codec_flags, &width, &height, &depth, &frames);
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(width_, width);
    EXPECT_EQ(height_, height);
    ASSERT_EQ(frames_, 10);
    EXPECT_EQ(frames_, frames);
    EXPECT_EQ(has_alpha_, 0);
    const size_t bpp = row.palette ? 1 : 4;
    int transparent_frames = 0;
    int read = 0;
    for (int32_t n : frame_order(frames)) {
      SCOPED_TRACE(n);
      // Every other frame lent by the codec: its disposal waits for the
      // next read, lent or not.
      bool lent = false;
      // Of the 14 reads, the seven with an even number are lent and the others owned. The order
      // thus mixes both ways of reading within one reader.
      const Frame got = ++read % 2 == 0 ? lent_frame(n, bpp, &lent) : frame(n, bpp);
      EXPECT_EQ(lent, read % 2 == 0);
      uint32_t *palette = nullptr;
      int32_t pen = 0;
      void *pixels = codec_gif_read_frame(codec, n, &palette, &depth, &pen);
      const Frame want = copy_frame(pixels, static_cast<size_t>(width) * height * bpp, palette, depth, pen);
      std::free(pixels);
      std::free(palette);
      ASSERT_TRUE(got.ok);
      EXPECT_EQ(got.bytes, want.bytes);
      EXPECT_EQ(got.palette, want.palette);
      EXPECT_EQ(got.palette.empty(), !row.palette);
      EXPECT_EQ(got.depth, want.depth);
      EXPECT_EQ(got.pen, want.pen);
      if (got.pen != -1) {
        ++transparent_frames;
        // With pens the transparent one is number 7. For ARGB pixels there is no pen to name, and
        // -2 stands for transparency that is already in the alpha bytes; -1 means none.
        EXPECT_EQ(got.pen, row.palette ? 7 : -2);
      }
      // gifsicle's "-d 3": hundredths of a second, in milliseconds.
      EXPECT_EQ(anim_reader_frame_delay(reader_, n), 30);
    }
    // Without the transparency option no frame may report a transparent pen, and with it at least
    // one must. This keeps the check inside the loop from passing without having run.
    EXPECT_EQ(transparent_frames > 0, row.transparency);
    // Indices one past the end and below zero give null pixels. The helper hands that null to
    // anim_reader_free_frame_data as well, which has to bear it.
    EXPECT_FALSE(frame(frames, bpp).ok);
    EXPECT_FALSE(frame(-1, bpp).ok);
    codec_gif_close(codec);
  }
}

TEST_F(AnimReader, AviAndIffFramesAreTheReadersInAnyOrder) {
  // AVI: words 0x00RRGGBB, delay 0.
  const std::string avi = fixture("avi/mjpeg.avi");
  ASSERT_EQ(open(avi), 0);
  qvVfsFile *file = vfs_open(avi.c_str(), VFS_OPEN_READ, nullptr);
  int32_t width = 0, height = 0, frames = 0;
  // The AVI file is opened a second time, without the handle, to have the reader's own pixels to
  // compare with.
  qvAviReader *reader = avi_open(file, &width, &height, &frames);
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(frames_, 10);
  EXPECT_EQ(width_, 64);
  EXPECT_EQ(height_, 48);
  for (int32_t n : frame_order(frames)) {
    SCOPED_TRACE(n);
    const Frame got = frame(n, 4);
    uint32_t *want = avi_read_frame(reader, n);
    ASSERT_TRUE(got.ok);
    ASSERT_NE(want, nullptr);
    EXPECT_EQ(std::memcmp(got.bytes.data(), want, got.bytes.size()), 0);
    EXPECT_EQ(got.pen, -1);
    EXPECT_TRUE(got.palette.empty());
    EXPECT_EQ(anim_reader_frame_delay(reader_, n), 0);
    // Lending is the GIF codec's alone: the others hand out their own.
    bool lent = true;
    const Frame handed = lent_frame(n, 4, &lent);
    EXPECT_FALSE(lent);
    EXPECT_EQ(std::memcmp(handed.bytes.data(), want, handed.bytes.size()), 0);
    std::free(want);
  }
  avi_close(reader);

  // IFF ANIM: pens and the palette with load-palette, the generator's
  // frames exactly; relative times in jiffies of 1/60 s.
  const std::string iff = iff_anim();
  const qvFrames pattern = anim_pattern(24, 10, 4, 10, 77);
  for (bool palette : {true, false}) {
    SCOPED_TRACE(palette ? "pens" : "ARGB");
    // The open also releases the reader of the section before, first the AVI one and then that of
    // the first pass.
    ASSERT_EQ(open(iff, nullptr, palette), 0);
    ASSERT_EQ(frames_, 10);
    qvAnimRead direct(iff, false, palette);
    for (int32_t n : frame_order(frames_)) {
      SCOPED_TRACE(n);
      const Frame got = frame(n, palette ? 1 : 4);
      ASSERT_TRUE(got.ok);
      if (palette) {
        // Pens are checked twice, against the generated pattern and against the reader used
        // directly. The ARGB branch has no generated words and relies on the reader alone.
        EXPECT_EQ(got.bytes, pattern[static_cast<size_t>(n)]);
        EXPECT_EQ(got.bytes, direct.pens(n));
        EXPECT_EQ(got.palette, direct.palette);
      } else {
        const std::vector<uint32_t> want = direct.argb(n);
        ASSERT_EQ(got.bytes.size(), want.size() * 4);
        EXPECT_EQ(std::memcmp(got.bytes.data(), want.data(), got.bytes.size()), 0);
      }
      EXPECT_EQ(got.depth, direct.depth);
      EXPECT_EQ(got.pen, direct.pen);
      // Frame n has n jiffies, and the integer division rounds down: frame 1 gives 16 ms, frame 5
      // gives 83 and frame 9 gives 150.
      EXPECT_EQ(anim_reader_frame_delay(reader_, n), n == 0 ? 0 : n * 1000 / 60);
    }
    // Every out may be left out (the palette copy then goes).
    void *pixels = anim_reader_get_frame(reader_, 4, false, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(pixels, nullptr);
    anim_reader_free_frame_data(reader_, pixels);
  }
}

TEST_F(AnimReader, TheLastReleaseClosesTheFile) {
  const std::string gif = fixture("anim_global.gif");
  // The descriptors open on this file are counted from zero, so the later counts belong to this
  // reader alone.
  ASSERT_EQ(open_descriptors(gif), 0);
  ASSERT_EQ(open(gif), 0);
  qvAnimReader *reader = reader_;
  // The test now owns the reader. Left in the fixture, it would be released once more in TearDown
  // after its last reference had gone.
  reader_ = nullptr;
  EXPECT_EQ(open_descriptors(gif), 1);
  anim_reader_retain(reader);
  anim_reader_retain(reader);
  EXPECT_EQ(reader->references, 3);
  // Two of the three references go, and the file must stay open. The frame read below shows that
  // the reader still works with the last one.
  anim_reader_release(reader);
  anim_reader_release(reader);
  EXPECT_EQ(open_descriptors(gif), 1);
  void *pixels = anim_reader_get_frame(reader, 3, false, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(pixels, nullptr);
  anim_reader_free_frame_data(reader, pixels);
  anim_reader_release(reader);
  EXPECT_EQ(open_descriptors(gif), 0);
  // A probe leaves nothing open either.
  EXPECT_TRUE(anim_reader_probe(gif.c_str(), nullptr, nullptr));
  EXPECT_EQ(open_descriptors(gif), 0);
}

TEST_F(AnimReader, PluginRasterFramesComeThroughAndGoBack) {
  int32_t *counters = load_plugin(QV_TANIM_PLUGIN);
  ASSERT_NE(counters, nullptr);
  const std::string file = tmp_.write("raster.tanm", tanm(6, 4, 5));
  for (bool palette : {false, true}) {
    SCOPED_TRACE(palette ? "pens" : "ARGB");
    ASSERT_EQ(open(file, "plugin", palette, true), 0);
    EXPECT_EQ(reader_->ops->kind, ANIM_READER_PLUGIN);
    EXPECT_EQ(has_alpha_, palette ? 0 : 1);
    for (int32_t n : frame_order(frames_)) {
      // The anim has five frames, so entries 5 and 7 of the order are left out. What remains is 0
      // to 4, then 2 and 0.
      if (n >= 5) continue;
      SCOPED_TRACE(n);
      const Frame got = frame(n, palette ? 1 : 4, true);
      ASSERT_TRUE(got.ok);
      for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 6; x++) {
          const size_t at = static_cast<size_t>(y) * 6 + x;
          if (palette) {
            EXPECT_EQ(got.bytes[at], tanim_pen(x, y, n));
          } else {
            uint32_t word;
            // The frame was copied as bytes, so a word is assembled with memcpy instead of reading
            // the vector through a uint32_t pointer.
            std::memcpy(&word, got.bytes.data() + at * 4, 4);
            EXPECT_EQ(word, tanim_argb(x, y, n));
          }
        }
      EXPECT_EQ(got.pen, palette ? TANIM_PEN : -2);
      EXPECT_EQ(got.depth, palette ? 8 : 32);
      if (palette) {
        ASSERT_EQ(got.palette.size(), 256u);
        EXPECT_EQ(got.palette[200], tanim_colour(200));
      }
      EXPECT_EQ(anim_reader_frame_delay(reader_, n), 40 * (n + 1));
    }
  }
  EXPECT_EQ(counters[TANIM_FREES], 14);  // seven frames of five in each order
  EXPECT_EQ(counters[TANIM_BAD_FREES], 0);
  EXPECT_EQ(counters[TANIM_LIVE], 0);
  EXPECT_EQ(counters[TANIM_UNCLEARED], 0);
  // The second pass's open released the reader of the first, which makes two opens and one close.
  // The reader still held is closed by the release below.
  EXPECT_EQ(counters[TANIM_OPENS], 2);
  EXPECT_EQ(counters[TANIM_CLOSES], 1);
  anim_reader_release(reader_);
  reader_ = nullptr;
  EXPECT_EQ(counters[TANIM_CLOSES], 2);
}

TEST_F(AnimReader, PluginVectorFramesRenderOnDemand) {
  int32_t *counters = load_plugin(QV_TANIM_PLUGIN);
  ASSERT_NE(counters, nullptr);
  ASSERT_EQ(open(tmp_.write("vector.tanm", tanm(9, 6, 3, 1))), 0);
  EXPECT_EQ(vector_, 1);
  EXPECT_EQ(reader_->vector, 1);
  for (int32_t n = 0; n < 3; n++) {
    SCOPED_TRACE(n);
    qvImageSource *source = nullptr;
    int32_t pen = 0;
    // A vector frame comes with a source that the caller has to release. The pixels are a first
    // drawing at the natural size of 9 x 6.
    auto *pixels = static_cast<uint32_t *>(anim_reader_get_frame(reader_, n, false, nullptr, nullptr, &pen, &source));
    ASSERT_NE(pixels, nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(pen, -1);
    for (int32_t y = 0; y < 6; y++)
      for (int32_t x = 0; x < 9; x++) ASSERT_EQ(pixels[y * 9 + x], tanim_vector_argb(x, y, 9, 6, n));
    // The pixels are the source's: giving them back leaves them to it.
    anim_reader_free_frame_data(reader_, pixels);
    EXPECT_EQ(counters[TANIM_FREES], 0);
    // Drawn again at another size through the picture path: a drawing of
    // the caller's own, which the frame's next drawing leaves alone.
    const double matrix[4] = {20.0 / 9, 0, 0, 11.0 / 6};
    uint32_t *scaled = nullptr;
    int32_t pitch = 0;
    ASSERT_EQ(plugin_image_transform(source, matrix, 20, 11, &scaled, &pitch, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(pitch, 20);
    for (int32_t y = 0; y < 11; y++)
      for (int32_t x = 0; x < 20; x++) ASSERT_EQ(scaled[y * 20 + x], tanim_vector_argb(x, y, 20, 11, n));
    uint32_t *again = nullptr;
    ASSERT_EQ(plugin_image_transform(source, matrix, 4, 3, &again, &pitch, nullptr, nullptr, nullptr), 0);
    // Index 219 is the last of 20 x 11 pixels, at column 19 and row 10. It is read after the
    // second drawing, so a buffer shared by the two would show up here.
    EXPECT_EQ(scaled[20 * 11 - 1], tanim_vector_argb(19, 10, 20, 11, n));
    std::free(again);
    std::free(scaled);
    // Releasing the source is what gives the plugin its frame back, one per round. Both drawings
    // were the caller's and had to be freed on their own.
    plugin_image_release(source);
    EXPECT_EQ(counters[TANIM_VECTOR_FREES], n + 1);
  }
  EXPECT_EQ(counters[TANIM_LIVE], 0);
  // Without a place for the source a vector frame cannot be handed out:
  // the plugin is not asked.
  EXPECT_EQ(anim_reader_get_frame(reader_, 0, false, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(counters[TANIM_VECTOR_FREES], 3);
  EXPECT_EQ(counters[TANIM_LIVE], 0);
}

TEST_F(AnimReader, FailedPluginFramesGiveTheDataBackOnce) {
  int32_t *counters = load_plugin(QV_TANIM_PLUGIN);
  ASSERT_NE(counters, nullptr);
  struct Row {
    // A vector frame goes back through the plugin's vector free and a raster frame through the
    // other, so each row expects exactly one of the two counts to be 1. The missing palette is a
    // failure because these rows open the file with load-palette.
    const char *what;
    int vector, flags;
    bool palette;
    int32_t frees, vector_frees;
  } rows[] = {
      {"render fails", 1, TANIM_RENDER_FAILS, false, 0, 1},
      {"vector frame without palette", 1, TANIM_NO_PALETTE, true, 0, 1},
      {"raster frame without palette", 0, TANIM_NO_PALETTE, true, 1, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    std::memset(counters, 0, TANIM_COUNTERS * sizeof(int32_t));
    ASSERT_EQ(open(tmp_.write("failing.tanm", tanm(5, 5, 2, row.vector, row.flags)), nullptr, row.palette), 0);
    // Both start as pointers that are not null but must not be followed. The null checks below
    // then prove that the failed call cleared them and left nothing for the caller to free.
    qvImageSource *source = reinterpret_cast<qvImageSource *>(1);
    uint32_t *palette = reinterpret_cast<uint32_t *>(1);
    EXPECT_EQ(anim_reader_get_frame(reader_, 1, false, &palette, nullptr, nullptr, &source), nullptr);
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(palette, nullptr);
    EXPECT_EQ(counters[TANIM_FREES], row.frees);
    EXPECT_EQ(counters[TANIM_VECTOR_FREES], row.vector_frees);
    EXPECT_EQ(counters[TANIM_BAD_FREES], 0);
    EXPECT_EQ(counters[TANIM_LIVE], 0);
  }
}

TEST_F(AnimReader, PluginsReportingNoFramesOrNoSizeAreRefused) {
  int32_t *counters = load_plugin(QV_TANIM_PLUGIN);
  ASSERT_NE(counters, nullptr);
  const std::string gif = qv_read_file(fixture("anim_global.gif"));
  struct Row {
    // Written as 32-bit words, 1 << 31 has the bytes of -2147483648 and 0xFFFFFFFF those of -1.
    // The rows thus cover zero and negative frame counts as well as a zero or negative size.
    int64_t width, height, frames;
  } rows[] = {{7, 5, 0}, {7, 5, int64_t{1} << 31}, {7, 5, 0xFFFFFFFF}, {0, 5, 3}, {7, 0, 3}, {-4, 5, 3}};
  for (const Row &row : rows) {
    SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height) + " " + std::to_string(row.frames));
    std::memset(counters, 0, TANIM_COUNTERS * sizeof(int32_t));
    // The walk goes on to the GIF reader after the plugin.
    const std::string both = tmp_.write("both.gif", gif + tanm(row.width, row.height, row.frames));
    ASSERT_EQ(open(both), 0);
    EXPECT_EQ(reader_->ops->kind, ANIM_READER_GIF);
    EXPECT_EQ(counters[TANIM_OPENS], 1);
    // The refused plugin has been opened, and it must also be closed before the walk goes on.
    // Otherwise its handle would stay open behind the GIF reader.
    EXPECT_EQ(counters[TANIM_CLOSES], 1);
    const std::string alone = tmp_.write("alone.tanm", tanm(row.width, row.height, row.frames));
    EXPECT_EQ(open(alone), ERR_OPENANIM2);
    // The second file holds nothing but the header, so no other reader takes it and the open
    // fails. The plugin is closed once more on that path too.
    EXPECT_EQ(counters[TANIM_CLOSES], 2);
  }
}

TEST_F(AnimReader, ForeignPluginsNeverOpenAFile) {
  int32_t *counters = load_plugin(QV_TAFOREIGN_PLUGIN);
  // The plugin does load, since its counters are found. The zero at the end therefore means that
  // the walk passed it over without calling its open, with the default list as well as with
  // plugins named.
  ASSERT_NE(counters, nullptr);
  const std::string file = tmp_.write("foreign.tanm", tanm(7, 5, 3));
  EXPECT_EQ(open(file), ERR_OPENANIM2);
  EXPECT_EQ(open(file, "plugin"), ERR_OPENANIM2);
  EXPECT_EQ(counters[TANIM_OPENS], 0);
}

}  // namespace
