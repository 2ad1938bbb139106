// The host root and its tables as a plugin sees them: hostprobe.qvp calls
// the slots through the root it received, the tests read what it reports.
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "audio/channels/sample.h"
#include "audio/channels/sample_buffer.h"
#include "audio/output/audio_adapter.h"
#include "display/events/event.h"
#include "display/events/event_timers.h"
#include "display/window/display_route.h"
#include "display/window/requesters.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_state.h"
#include "host/host_tables.h"
#include "libs/brush/brush.h"
#include "libs/brush/lib_brush.h"
#include "libs/dos/lib_dos.h"
#include "libs/event/lib_event.h"
#include "libs/graphics/lib_graphics.h"
#include "libs/icon/lib_icon.h"
#include "libs/system/lib_system.h"
#include "libs/system/system_errorctl.h"
#include "libs/system/system_errors.h"
#include "media/pictures/picture_save.h"
#include "platform/dynlib/first_use_jpeg.h"
#include "platform/dynlib/first_use_zlib.h"
#include "platform/os/os_worker_queue.h"
#include "platform/requester/requester.h"
#include "platform/x11/x11_window.h"
#include "plugin_test_fixture.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/preload.h"
#include "runtime/errors/error_position.h"
#include "runtime/events/input_queue.h"
#include "runtime/registry/registry.h"
#include "runtime/text/charset.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_lock.h"
#include "support/command_call.h"
#include "support/library_stack.h"
#include "support/timg_fixture.h"

namespace plugin_test {
namespace {

// Loads and activates the hostprobe plugin, then tests the host's tables from two sides: through
// the probe's Hp commands, which call the slots from inside a plugin, and through slot(), which
// fetches a table entry directly. Results are compared with known values, with files in the test's
// own directory, or with the host state that a slot is meant to change. Much of that state lies
// outside the fixture, so tests put back adapters, switches and queues themselves, and TearDown
// resets the rest before the base class cleans up. Adapters can be registered only while the
// plugin start-up switch is open, so tests open it around those calls.
class HostTables : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // The host as the program sets it up: its tables and their binding.
    qvLibraryStack::install_wiring();
    qvPluginNode *node = nullptr;
    ASSERT_EQ(plugin_load(install("hostprobe").c_str(), 0, &node), 0);
    // Loading alone is not enough: activation gets the script state, and the tests call the Hp
    // commands on that state.
    ASSERT_EQ(plugin_activate(cc_.state(), node), 0);
  }
  void TearDown() override {
    // The libraries go first, while the script state and the plugin still exist. The start-up
    // switch and the text mode are set through free functions, so a value left by one test would
    // reach the next.
    libs_.free_all();
    rt_set_plugin_startup_open(false);
    rt_set_text_mode(RT_ENCODING_UTF8);
    PluginTest::TearDown();
  }
  // Writes the bytes unchanged in binary mode. The stream is a temporary that closes at the end of
  // the statement, so the content is on disk before the path is returned.
  std::string file(const std::string &name, const std::string &content) {
    std::string path = (root_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  template <class F>
  F slot(int table, int index) {
    // F is taken on trust here as well: table, index and signature have to match, since the entry
    // carries no type.
    return reinterpret_cast<F>(
        const_cast<void *>(static_cast<const void *const *>(plugin_host_root()->tables[table])[index]));
  }

  qvCommandCall cc_;
  // Declared after cc_, so it is destroyed before the script state that the libraries were added
  // to.
  qvLibraryStack libs_;
};

TEST_F(HostTables, RootHoldsSixteenFullTables) {
  qvCallResult r = cc_.call("HpRoot");
  EXPECT_EQ(r.num(0), 9);
  EXPECT_EQ(r.num(1), 1);
  EXPECT_EQ(r.num(2), 16);
  // The last slot of every function table is filled (the lengths are pinned
  // where the tables are typed in).
  const int last[QV_HOST_TABLES] = {QV_STDLIB_TABLE_SLOTS,  QV_SYSTEM_TABLE_SLOTS,
                                    QV_FILES_TABLE_SLOTS,   QV_GRAPHICS_TABLE_SLOTS,
                                    QV_AUDIO_TABLE_SLOTS,   QV_REQUESTER_TABLE_SLOTS,
                                    QV_FONTS_TABLE_SLOTS,   QV_FREETYPE_TABLE_SLOTS,
                                    QV_VM_TABLE_SLOTS,      0,
                                    QV_ZLIB_TABLE_SLOTS,    QV_JPEG_TABLE_SLOTS,
                                    QV_PLUGINS_TABLE_SLOTS, QV_CHECKSUM_TABLE_SLOTS,
                                    QV_UNICODE_TABLE_SLOTS, QV_LOCALE_TABLE_SLOTS};
  for (int t = 0; t < QV_HOST_TABLES; t++) {
    SCOPED_TRACE(t);
    // The entry at index 9 is 0, which leaves that table out of the null check. The lengths are
    // matched to the tables by position, so their order must follow the root's.
    if (last[t] == 0) continue;
    const auto *table = static_cast<const void *const *>(plugin_host_root()->tables[t]);
    for (int i = 0; i < last[t]; i++) EXPECT_NE(table[i], nullptr) << i;
  }
}

TEST_F(HostTables, VmTableFindsConstantsAndRaisesEveryFamily) {
  ASSERT_EQ(libs_.add(cc_, {"graphics"}), 0);
  EXPECT_EQ(cc_.call("HpConstant", "#CENTER").num(0), -100000);
  // An unknown constant answers nil and raises nothing, so a plugin can probe for a name.
  EXPECT_EQ(cc_.call("HpConstant", "#NOSUCHCONSTANT")[0].kind, qvCallKind::Nil);
  // A command that raises a known code, so that the HpCall row shows the code of a called function
  // coming through unchanged.
  cc_.add("Failing", [](qvVmState *L) { return vm_raise_error(L, ERR_FINDDISPLAY); });
  struct Row {
    const char *command;
    qvCallValue argument;
    int32_t code;
  } rows[] = {
      {"HpOpt", qvCallValue("x"), ERR_NUMEXPECTED},
      {"HpObject", qvCallValue(qvCallTable{}), ERR_NUMEXPECTED},
      {"HpCall", cc_.global("Failing"), ERR_FINDDISPLAY},
      {"HpIndex", qvCallValue(), 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.command);
    qvCallResult r = cc_.call_values(row.command, {row.argument});
    // A code of 0 in the table stands for a raise without a fixed code; any code from 1000 up is
    // accepted there.
    if (row.code != 0)
      EXPECT_EQ(r.code, row.code);
    else
      EXPECT_GE(r.code, 1000);
  }
  EXPECT_EQ(cc_.call("HpCarried").num(0), 0);
}

TEST_F(HostTables, TimeRecordsAndStat) {
  // Two times are converted in a row, 0 and 1e9 seconds after the epoch. The second falls in
  // September 2001, so reading 2001 afterwards proves that both calls share one record; a plugin
  // must copy what it wants to keep.
  qvCallResult r = cc_.call("HpLocaltime", 0.0, 1e9);
  EXPECT_EQ(r.num(0), static_cast<double>(sizeof(qvPluginTm)));
  EXPECT_EQ(r.num(1), 1);     // one static record
  EXPECT_EQ(r.num(2), 2001);  // overwritten by the second call
  std::string path = file("kept.txt", "abc");
  // A null record is answered with -1, and the file itself must stay as it was.
  EXPECT_EQ(cc_.call("HpStatNull", path).num(0), -1);
  EXPECT_EQ(std::filesystem::file_size(path), 3u);
  qvPluginStat st = {};
  // The marker value shows that the slot leaves the reserved field alone instead of clearing the
  // whole record.
  st.reserved = 77;
  ASSERT_EQ(slot<int (*)(const char *, qvPluginStat *)>(QV_HOST_TABLE_STDLIB, QV_STD_STAT)(path.c_str(), &st), 0);
  EXPECT_EQ(st.reserved, 77);
  EXPECT_EQ(st.size, 3);
  EXPECT_EQ(st.flags & 0x20000u, 0u);
  EXPECT_NE(st.flags & 0x1u, 0u);
}

TEST_F(HostTables, FopenConvertsLatin1Names) {
  // The name on disk is UTF-8, where the accented letter takes the two bytes C3 A9. In Latin-1
  // mode the single byte E9 has to be converted to find it.
  file("caf\xc3\xa9.txt", "x");
  rt_set_text_mode(RT_ENCODING_LATIN1);
  EXPECT_EQ(cc_.call("HpFopen", (root_ / "caf\xe9.txt").string()).num(0), 1);
  rt_set_text_mode(RT_ENCODING_UTF8);
  // In UTF-8 mode the byte E9 is not converted, so the same argument no longer names an existing
  // file.
  EXPECT_EQ(cc_.call("HpFopen", (root_ / "caf\xe9.txt").string()).num(0), 0);
}

TEST_F(HostTables, ChecksumsAndZlib) {
  EXPECT_EQ(cc_.call("HpCrc", "").num(0), -1);
  // 0xCBF43926 is the standard CRC-32 check value for these nine digits. It is above the signed
  // 32-bit range and arrives as a negative number, so it is converted to int32_t first; casting a
  // negative double straight to an unsigned type is undefined.
  EXPECT_EQ(static_cast<uint32_t>(static_cast<int32_t>(cc_.call("HpCrc", "123456789").num(0))), 0xCBF43926u);
  EXPECT_EQ(cc_.call("HpMd5", "abc").str(0), "900150983cd24fb0d6963f7d28e17f72");
  qvCallResult b = cc_.call("HpBase64", 100);
  EXPECT_EQ(b.num(0), 1);
  // Base64 turns 3 bytes into 4 characters: 100 bytes make 34 groups, the last one padded, and 34
  // * 4 is 136 with no line breaks counted.
  EXPECT_EQ(b.num(1), 136);
  EXPECT_EQ(cc_.call("HpZlib", 5000).num(0), 1);
  // The zlib and libjpeg slots are the libraries' own functions.
  EXPECT_EQ(slot<void *>(QV_HOST_TABLE_ZLIB, QV_ZLIB_COMPRESS), reinterpret_cast<void *>(dynlib_zlib.compress));
  const auto *jpeg = static_cast<const void *const *>(plugin_host_root()->tables[QV_HOST_TABLE_JPEG]);
  EXPECT_EQ(jpeg[0], reinterpret_cast<const void *>(dynlib_jpeg.jpeg_CreateDecompress));
  EXPECT_EQ(jpeg[24], reinterpret_cast<const void *>(dynlib_jpeg.jpeg_calc_output_dimensions));
}

TEST_F(HostTables, BuiltinFontsAreTrueTypeFiles) {
  // This table holds data instead of functions: entries 0 to 2 are the addresses of the fonts, and
  // entries 3 to 5 their sizes in the same order.
  const auto *fonts = static_cast<const uintptr_t *>(plugin_host_root()->tables[QV_HOST_TABLE_BUILTIN_FONTS]);
  const uintptr_t sizes[3] = {65932, 49224, 60280};
  for (int i = 0; i < 3; i++) {
    const auto *data = reinterpret_cast<const unsigned char *>(fonts[i]);
    ASSERT_NE(data, nullptr);
    // The four bytes are the version tag at the start of a TrueType file. They contain zeros,
    // hence memcmp with an explicit length.
    EXPECT_EQ(std::memcmp(data, "\x00\x01\x00\x00", 4), 0) << i;
    EXPECT_EQ(fonts[3 + i], sizes[i]);
  }
}

TEST_F(HostTables, FontsSlotFindsFontFiles) {
  const auto *fonts = static_cast<const void *const *>(plugin_host_root()->tables[QV_HOST_TABLE_FONTS]);
  auto find = reinterpret_cast<qvFontFindFileFn>(const_cast<void *>(fonts[QV_FONTS_FIND_FILE]));
  intptr_t offset = -2, length = -2, temporary = -2;
  const char *path = find("DejaVu Sans", -1, 0, 0, &offset, &length, &temporary);  // by full name
  ASSERT_NE(path, nullptr);
  EXPECT_NE(std::string(path).find("DejaVuSans.ttf"), std::string::npos) << path;
  // An unknown face gives null and not the path of some substitute font.
  EXPECT_EQ(find("No Such Face At All", -1, 0, 0, &offset, &length, &temporary), nullptr);
}

TEST_F(HostTables, FilesSlotsSplitOpenAndLock) {
  // A name without the chunk form comes back whole, with -1 for offset and length to say that the
  // entire file is meant.
  qvCallResult plain = cc_.call("HpSplit", "dir/plain.bin");
  EXPECT_EQ(plain.str(0), "dir/plain.bin");
  EXPECT_EQ(plain.num(1), -1);
  EXPECT_EQ(plain.num(2), -1);
  // The chunk form reads as offset, colon, length, star, inner name, question mark, container. The
  // split returns the container with 12 and 34, and the inner name is dropped.
  qvCallResult chunk = cc_.call("HpSplit", ":::chunk12:34*inner.png?outer.dat");
  EXPECT_EQ(chunk.str(0), "outer.dat");
  EXPECT_EQ(chunk.num(1), 12);
  EXPECT_EQ(chunk.num(2), 34);

  // Slot 0 with 0x1 creates and truncates; the file layer's flag 1 reads.
  std::string path = file("data.txt", "hello");
  EXPECT_EQ(cc_.call("HpOpen", path, QV_FILES_OPEN_WRITE).num(0), 1);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  EXPECT_EQ(cc_.call("HpOpen", (root_ / "new.txt").string(), QV_FILES_OPEN_WRITE).num(0), 1);
  EXPECT_TRUE(std::filesystem::exists(root_ / "new.txt"));
  // The content is written again because the open through the slot has just truncated the file to
  // 0 bytes.
  file("data.txt", "hello");
  qvVfsFile *f = vfs_open(path.c_str(), 1, nullptr);
  ASSERT_NE(f, nullptr);
  vfs_close(f);
  EXPECT_EQ(std::filesystem::file_size(path), 5u);
  EXPECT_EQ(cc_.call("HpOpen", (root_ / "missing.txt").string(), 0).num(0), 0);

  // Flag words both ways.
  struct Row {
    uint32_t host;
    int vfs;
  } open_rows[] = {
      {0x0, VFS_OPEN_READ | VFS_OPEN_ADAPTERS},
      {0x1, VFS_OPEN_WRITE | VFS_OPEN_ADAPTERS},
      {0x2, VFS_OPEN_UPDATE | VFS_OPEN_ADAPTERS},
      {0x3, VFS_OPEN_WRITE | VFS_OPEN_ADAPTERS},
      {0x8, VFS_OPEN_READ},
      {0x30, VFS_OPEN_READ | VFS_OPEN_ADAPTERS | VFS_OPEN_EMULATE_SEEK | VFS_OPEN_UTF8_NAME},
  };
  // The rows fix how bits combine: 0x1 wins over 0x2, so 0x3 still means write; 0x8 leaves out the
  // adapters; 0x30 adds emulated seeking and the UTF-8 name flag on top of a plain read.
  for (const Row &row : open_rows) EXPECT_EQ(host_open_flags_to_vfs(row.host), row.vfs) << row.host;
  EXPECT_EQ(host_lock_flags_to_vfs(0x0), VFS_LOCK_SHARED | VFS_LOCK_ADAPTERS);
  // The adapter bit is 0x4 for locks but 0x8 for opens, so the two flag words can't be converted
  // by the same function.
  EXPECT_EQ(host_lock_flags_to_vfs(0x4), VFS_LOCK_SHARED);
  EXPECT_EQ(host_lock_flags_to_vfs(0x1) & VFS_LOCK_SHARED, 0);

  // The host grants shared locks only: an exclusive one is refused.
  rt_console_set_quiet(1);
  EXPECT_EQ(cc_.call("HpLock", path, 0).num(0), 1);
  EXPECT_EQ(cc_.call("HpLock", path, QV_FILES_LOCK_EXCLUSIVE).num(0), 0);
}

TEST_F(HostTables, GraphicsSlots) {
  qvPluginNode *timg = nullptr;
  // The timg plugin supplies the loader for the picture made below, so it has to be loaded before
  // HpLoad runs.
  ASSERT_EQ(plugin_load((std::string(QV_TEST_PLUGIN_DIR) + "/timg.qvp").c_str(), 0, &timg), 0);
  std::string pic = (root_ / "solid.timg").string();
  qv_make_timg(pic, {"argb", "3", "2", "solid:FF123456"});
  qvCallResult r = cc_.call("HpLoad", pic, "plugin");
  ASSERT_EQ(r.num(0), 0);
  EXPECT_EQ(r.num(1), 3);
  EXPECT_EQ(r.num(2), 2);
  EXPECT_EQ(r.num(3), 0);  // no alpha channel
  EXPECT_EQ(r.num(4), 0x12);
  EXPECT_EQ(r.num(5), 0x34);
  EXPECT_EQ(r.num(6), 0x56);
  EXPECT_EQ(r.num(7), 255);
  // The same file without the second argument is not loaded: the caller has to ask for plugin
  // loaders by name.
  EXPECT_EQ(cc_.call("HpLoad", pic).num(0), ERR_LOADPICTURE2);

  // Format 4 is RGB565: 0x12 keeps its top 5 bits as 2, 0x34 its top 6 as 13, and 0x56 its top 5
  // as 10. Put together, 2 << 11, 13 << 5 and 10 make 0x11AA.
  EXPECT_EQ(cc_.call("HpToPixel", 0x123456, 4).num(0), 0x11AA);
  // Going back, the lost low bits are filled with zeros, so white returns as 0xF8FCF8 and not as
  // 0xFFFFFF.
  EXPECT_EQ(static_cast<uint32_t>(cc_.call("HpToArgb", 0xFFFF, 4).num(0)) & 0xFFFFFFu, 0xF8FCF8u);

  // The expected numbers fit a 4x4 source counted from 1 to 16: their sum is 136, so a lost or
  // doubled pixel shows, and row 2, column 2 holds 2 * 4 + 2 + 1 = 11.
  qvCallResult copy = cc_.call("HpCopyRect");
  EXPECT_EQ(copy.num(0), 0);
  // Source (0..3) to (1..4): clipped to the 5x5 target, all 16 land.
  EXPECT_EQ(copy.num(1), 136);
  EXPECT_EQ(copy.num(2), 11);  // source (2, 2) at (3, 3)
  EXPECT_EQ(cc_.call("HpFindDisplay", 7).num(0), 0);
}

TEST_F(HostTables, PixelBufferSlots) {
  // From the plugin: a tag fill cut by its clip, then a line cut by the buffer.
  qvCallResult draw = cc_.call("HpDraw");
  ASSERT_EQ(draw.num(0), 0);
  for (int row = 1; row <= 3; row++) EXPECT_EQ(draw.num(row), 11000) << row;
  EXPECT_EQ(draw.num(4), 222222);

  using FillTags = int32_t (*)(int32_t, int32_t, int32_t, int32_t, uint32_t, const qvTagItem *);
  auto fill = slot<FillTags>(QV_HOST_TABLE_GRAPHICS, QV_GFX_FILL_RECT_TAGS);
  uint16_t rgb565[4] = {};
  // The record itself says format 10, so the fills below also prove that the format tag overrides
  // it.
  qvPluginPixels buffer = {rgb565, 2, 2, 2, 10};
  const qvPluginRect outside = {5, 5, 2, 2};
  // Tag 1 makes the buffer RGB565 (4).
  const qvTagItem as565[] = {{QV_FILLTAG_TARGET, reinterpret_cast<uintptr_t>(&buffer)}, {QV_FILLTAG_FORMAT, 4}, {0, 0}};
  const qvTagItem clipped[] = {{QV_FILLTAG_TARGET, reinterpret_cast<uintptr_t>(&buffer)},
                               {QV_FILLTAG_FORMAT, 4},
                               {QV_FILLTAG_CLIP, reinterpret_cast<uintptr_t>(&outside)},
                               {0, 0}};
  // The clip lies wholly outside the 2x2 buffer. That is not an error: the call answers 0 and
  // writes nothing.
  EXPECT_EQ(fill(0, 0, 2, 2, 0xFFFFFFFFu, clipped), 0);
  EXPECT_EQ(rgb565[0], 0);
  // The 5x5 fill starts at (1, 1) and is cut to the one pixel left in the buffer, index 1 * 2 + 1
  // = 3. Index 2, to its left, has to stay 0.
  EXPECT_EQ(fill(1, 1, 5, 5, 0xFFFFFFFFu, as565), 0);
  EXPECT_EQ(rgb565[3], 0xFFFF);
  EXPECT_EQ(rgb565[2], 0);
  // Without tags there is no target buffer, which is a usage error.
  EXPECT_EQ(fill(0, 0, 1, 1, 0, nullptr), ERR_WRONGUSAGE);

  using Line = int32_t (*)(const qvPluginPixels *, int32_t, int32_t, int32_t, int32_t, uint32_t);
  uint32_t square[9] = {};
  qvPluginPixels three = {square, 3, 3, 3, 10};
  // Both end points belong to the line: in a buffer 3 wide, the diagonal covers the indexes 0, 4
  // and 8, and index 1 stays untouched.
  ASSERT_EQ(slot<Line>(QV_HOST_TABLE_GRAPHICS, QV_GFX_LINE)(&three, 0, 0, 2, 2, 0xFF00FF00u), 0);
  EXPECT_EQ(square[0] & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(square[4] & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(square[8] & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(square[1], 0u);
  EXPECT_EQ(slot<Line>(QV_HOST_TABLE_GRAPHICS, QV_GFX_LINE)(nullptr, 0, 0, 1, 1, 0), ERR_WRONGUSAGE);

  using Special = int32_t (*)(int32_t, int32_t, int32_t, int32_t);
  auto special = slot<Special>(QV_HOST_TABLE_GRAPHICS, QV_GFX_SPECIAL_COORDINATE);
  // Centring puts 100 into 640 at (640 - 100) / 2 = 270. An offset added to the constant carries
  // through, so CENTER + 10 gives 280.
  EXPECT_EQ(special(CENTER, 100, 640, 0), 270);
  EXPECT_EQ(special(CENTER + 10, 100, 640, 0), 280);
  // RIGHTOUT starts just past the right edge, at 640 itself, while BOTTOM below keeps the object
  // inside: 480 - 50 = 430.
  EXPECT_EQ(special(RIGHTOUT, 100, 640, 0), 640);
  EXPECT_EQ(special(BOTTOM, 50, 480, 1), 430);
  // A value near the constants that belongs to none of them is returned unchanged, as is an
  // ordinary coordinate such as 17.
  EXPECT_EQ(special(-95000, 50, 480, 1), -95000);
  EXPECT_EQ(special(17, 50, 480, 0), 17);
}

TEST_F(HostTables, ScalingPixelArrays) {
  using Scale = void *(*)(const qvPluginScale *);
  using FreeArray = void (*)(void *);
  auto scale = slot<Scale>(QV_HOST_TABLE_GRAPHICS, QV_GFX_SCALE_PIXELS);
  const uint32_t src[4] = {1, 2, 3, 4};
  // The null destination makes the host allocate the result. The job takes the 2x2 source at pitch
  // 2 and asks for 4x4.
  qvPluginScale job = {src, 0, 0, 2, 2, 2, nullptr, 0, 0, 0, 4, 4, 10, 0};
  auto *grown = static_cast<uint32_t *>(scale(&job));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown[0], 1u);
  // Each source pixel grows into a 2x2 block without blending: index 3 ends the first row with 2,
  // and index 12 starts the last row with 3.
  EXPECT_EQ(grown[3], 2u);
  EXPECT_EQ(grown[12], 3u);
  EXPECT_EQ(grown[15], 4u);
  // An array that the host allocated goes back through the host's own free slot.
  slot<FreeArray>(QV_HOST_TABLE_GRAPHICS, QV_GFX_FREE_ARGB)(grown);
  // Into the caller's array at (1, 1), one byte a pixel.
  const uint8_t plane[4] = {10, 20, 30, 40};
  uint8_t into[16] = {};
  // The source is the single byte at (1, 1) of the plane, 40. Enlarged to 2x2 and placed at (1, 1)
  // in rows of 4, it covers the indexes 5, 6, 9 and 10.
  job = {plane, 1, 1, 1, 1, 2, into, 1, 1, 4, 2, 2, 14, 0};
  // With a destination given, the slot returns that same pointer; it stays the caller's memory and
  // is not released.
  EXPECT_EQ(scale(&job), into);
  EXPECT_EQ(into[5], 40);
  EXPECT_EQ(into[10], 40);
  EXPECT_EQ(into[0], 0);
  job.new_width = 0;
  EXPECT_EQ(scale(&job), nullptr);
  EXPECT_EQ(scale(nullptr), nullptr);
}

TEST_F(HostTables, BitmapsAsArgbAndTheirAttributes) {
  qvBitmap *rgb = bmp_alloc_rgb(3, 2, 0, nullptr);
  ASSERT_NE(rgb, nullptr);
  bmp_fill_rect(rgb, 0, 0, 3, 2, 0x123456);
  // One pixel, at (2, 1), gets its own colour so that the cut-out below can prove its offset.
  bmp_fill_rect(rgb, 2, 1, 1, 1, 0x654321);
  using Attr = intptr_t (*)(void *, int32_t);
  EXPECT_EQ(slot<Attr>(QV_HOST_TABLE_GRAPHICS, QV_GFX_BITMAP_ATTR)(rgb, 0), 3);
  EXPECT_EQ(slot<Attr>(QV_HOST_TABLE_GRAPHICS, QV_GFX_BITMAP_ATTR)(rgb, 10), 2);
  // A null bitmap is answered with 0 and does not reach the attribute code.
  EXPECT_EQ(slot<Attr>(QV_HOST_TABLE_GRAPHICS, QV_GFX_BITMAP_ATTR)(nullptr, 0), 0);

  using Argb = uint32_t *(*)(void *, int32_t, int32_t, int32_t, int32_t, const qvTagItem *);
  using FreeArray = void (*)(void *);
  auto argb = slot<Argb>(QV_HOST_TABLE_GRAPHICS, QV_GFX_BITMAP_ARGB);
  auto release = slot<FreeArray>(QV_HOST_TABLE_GRAPHICS, QV_GFX_FREE_ARGB);
  // The region starts at (1, 0) and is returned packed at its own width of 2, so index 3 is the
  // bitmap's pixel (2, 1). Without a mask the alpha is 0xFF.
  uint32_t *values = argb(rgb, 1, 0, 2, 2, nullptr);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values[0], 0xFF123456u);
  EXPECT_EQ(values[3], 0xFF654321u);
  release(values);
  // A cleared mask: transparent pixels keep their colour with alpha 0, or
  // take the replacement.
  qvBitmap *mask = bmp_alloc_mask(rgb, 3, 2, 1, nullptr, 0);
  ASSERT_NE(mask, nullptr);
  const qvTagItem masked[] = {{QV_ARGBTAG_MASK, reinterpret_cast<uintptr_t>(mask)}, {0, 0}};
  const qvTagItem replaced[] = {
      {QV_ARGBTAG_MASK, reinterpret_cast<uintptr_t>(mask)}, {QV_ARGBTAG_REPLACEMENT, 0x7F000000}, {0, 0}};
  values = argb(rgb, 0, 0, 1, 1, masked);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values[0], 0x00123456u);
  release(values);
  values = argb(rgb, 0, 0, 1, 1, replaced);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values[0], 0x7F000000u);
  release(values);
  // Pens need a palette to become colours, so naming a pen plane alone yields no array.
  const qvTagItem pens_without_palette[] = {{QV_ARGBTAG_PENS, reinterpret_cast<uintptr_t>(mask)}, {0, 0}};
  EXPECT_EQ(argb(nullptr, 0, 0, 1, 1, nullptr), nullptr);
  EXPECT_EQ(argb(nullptr, 0, 0, 1, 1, pens_without_palette), nullptr);
  EXPECT_EQ(argb(rgb, 0, 0, 0, 1, nullptr), nullptr);
  bmp_free_mask(mask);
  bmp_free_rgb(rgb);
}

TEST_F(HostTables, ReducingToAPalette) {
  using Reduce = int32_t (*)(const uint32_t *, int32_t, int32_t, uint8_t *, uint32_t *, int32_t *, const qvTagItem *);
  auto reduce = slot<Reduce>(QV_HOST_TABLE_GRAPHICS, QV_GFX_REDUCE_TO_PALETTE);
  const uint32_t four[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  uint8_t pens[4] = {};
  uint32_t palette[256] = {};
  // The count is passed by address, so it is set again before the calls that follow.
  int32_t colours = 4;
  ASSERT_EQ(reduce(four, 2, 2, pens, palette, &colours, nullptr), 0);
  EXPECT_EQ(colours, 4);
  // The reduction may order its palette as it likes, so colours are compared through the pens and
  // not by palette position.
  for (int i = 0; i < 4; i++) EXPECT_EQ(palette[pens[i]] & 0xFFFFFF, four[i] & 0xFFFFFF) << i;

  // Onto a given palette: each pixel takes the nearest entry.
  uint32_t grey[256] = {0x000000, 0xFFFFFF};
  // 0xEE is closer to the white entry 1, and 0x11 to the black entry 0.
  const uint32_t light[2] = {0xFFEEEEEEu, 0xFF111111u};
  const qvTagItem remap[] = {{QV_REDUCETAG_REMAP, 1}, {0, 0}};
  colours = 2;
  ASSERT_EQ(reduce(light, 2, 1, pens, grey, &colours, remap), 0);
  EXPECT_EQ(pens[0], 1);
  EXPECT_EQ(pens[1], 0);

  // A pixel below the alpha threshold takes the reserved pen.
  const uint32_t holed[4] = {0xFFFF0000u, 0x00FF0000u, 0xFF0000FFu, 0xFF0000FFu};
  // -5 is no pen, so the check for 0 or above proves that the slot wrote the reserved pen here.
  int32_t pen = -5;
  const qvTagItem transparent[] = {
      {QV_REDUCETAG_TRANSPARENT, 1}, {QV_REDUCETAG_PEN_OUT, reinterpret_cast<uintptr_t>(&pen)}, {0, 0}};
  colours = 4;
  ASSERT_EQ(reduce(holed, 4, 1, pens, palette, &colours, transparent), 0);
  ASSERT_GE(pen, 0);
  EXPECT_EQ(pens[1], pen);
  EXPECT_NE(pens[0], pen);
  EXPECT_NE(pens[2], pen);

  // Pens are bytes, so a palette holds 1 to 256 colours; the values just outside both ends are
  // refused.
  for (int32_t bad : {0, 257}) {
    colours = bad;
    EXPECT_EQ(reduce(four, 2, 2, pens, palette, &colours, nullptr), ERR_WRONGUSAGE) << bad;
  }
  colours = 4;
  EXPECT_EQ(reduce(four, 0, 2, pens, palette, &colours, nullptr), ERR_WRONGUSAGE);
  EXPECT_EQ(reduce(nullptr, 2, 2, pens, palette, &colours, nullptr), ERR_WRONGUSAGE);
}

TEST_F(HostTables, IconImagesFromThePlugin) {
  ASSERT_EQ(libs_.add(cc_, {"brush", "icon"}), 0);
  // The two brushes differ in size and colour, so the answer shows which image was picked: 0x10
  // for the 16 pixel one, 0x20 for the 32 pixel one.
  ASSERT_EQ(cc_.call("CreateBrush", 1, 16, 16, 0x000010).code, 0);
  ASSERT_EQ(cc_.call("CreateBrush", 2, 32, 32, 0x000020).code, 0);
  qvCallTable entries{{0, qvCallTable{{"image", 1}, {"standard", true}}}, {1, qvCallTable{{"image", 2}}}};
  ASSERT_EQ(cc_.call("CreateIcon", 1, entries).code, 0);
  // At a scale of 2.0 the standard size of 16 calls for 32 pixels, which the second image meets
  // exactly.
  qvCallResult r = cc_.call("HpIcons", 1, 2.0);
  EXPECT_EQ(r.num(0), 5);  // the application's five built-in sizes
  EXPECT_EQ(r.num(1), 2);
  EXPECT_EQ(r.num(2), 32);
  EXPECT_EQ(r.num(3), 32);
  EXPECT_EQ(static_cast<uint32_t>(r.num(4)), 0xFF000020u);
  // Icon 9 does not exist: the probe reports no images and a width of -1.
  r = cc_.call("HpIcons", 9, 1.0);
  EXPECT_EQ(r.num(1), 0);
  EXPECT_EQ(r.num(2), -1);
}

// The requester adapter the requester slots reach: it records the title and
// answers what the test sets.
struct qvAnswers {
  std::string title;
  int32_t button = 0;
  const char *text = nullptr;  // NULL: cancelled
  std::vector<std::string> freed;
} answers;

// A fresh copy is returned for each request because fake_free() hands the pointer to free(); a
// literal must not get there.
char *answer_text() { return answers.text != nullptr ? strdup(answers.text) : nullptr; }
intptr_t fake_system(void *, const char *title, const char *, uint32_t, int32_t *choice, const qvTagItem *) {
  answers.title = title;
  *choice = answers.button;
  return 0;
}
// Serves both file and path requests, which share this signature. A null result stands for a
// cancelled requester, while the return value stays 0 in either case.
intptr_t fake_file(void *, const char *title, int32_t, char **result, const qvTagItem *) {
  answers.title = title;
  *result = answer_text();
  return 0;
}
intptr_t fake_free(uint32_t, void *result) {
  // The text is copied into the list before the memory is released, so the test can count the
  // answers given back.
  answers.freed.push_back(static_cast<char *>(result));
  std::free(result);
  return 0;
}

TEST_F(HostTables, RequestersReachTheRequesterAdapter) {
  qvPluginBase record = {};
  record.w[QVPW_CAPABILITIES] = PLUGINCAPS_REQUESTERADAPTER;
  record.w[QVPW_SystemRequest] = reinterpret_cast<uintptr_t>(fake_system);
  record.w[QVPW_FileRequest] = reinterpret_cast<uintptr_t>(fake_file);
  record.w[QVPW_PathRequest] = reinterpret_cast<uintptr_t>(fake_file);
  record.w[QVPW_FreeRequest] = reinterpret_cast<uintptr_t>(fake_free);
  // An adapter is accepted only while start-up is open, so the switch is closed again straight
  // after the registration.
  rt_set_plugin_startup_open(true);
  ASSERT_EQ(req_set_adapter(&record, REQ_ADAPTER_SYSTEM | REQ_ADAPTER_FILE | REQ_ADAPTER_PATH), 0);
  rt_set_plugin_startup_open(false);
  // The answers are global and are cleared so that nothing from an earlier run is counted.
  answers = qvAnswers{};

  using System = int32_t (*)(const char *, const char *, const char *);
  using File = int32_t (*)(const char *, const char *, const char *, char *, int32_t);
  using Path = int32_t (*)(const char *, const char *, char *, int32_t);
  answers.button = 2;
  EXPECT_EQ(slot<System>(QV_HOST_TABLE_REQUESTERS, 0)("Ask", "Sure?", "Yes|No"), 2);
  EXPECT_EQ(answers.title, "Ask");

  char buffer[64] = "unchanged";
  answers.text = "/tmp/pictures/cat.png";
  EXPECT_EQ(slot<File>(QV_HOST_TABLE_REQUESTERS, 1)("Pick", nullptr, nullptr, buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "/tmp/pictures/cat.png");
  EXPECT_EQ(answers.title, "Pick");
  // Too long for the buffer: nothing is copied and the answer is "cancelled".
  std::strcpy(buffer, "unchanged");
  // The path has 21 characters and needs 22 bytes with its terminator; the size passed is 10,
  // although the array itself is larger.
  EXPECT_EQ(slot<File>(QV_HOST_TABLE_REQUESTERS, 1)("Pick", nullptr, nullptr, buffer, 10), 0);
  EXPECT_STREQ(buffer, "unchanged");
  answers.text = nullptr;
  EXPECT_EQ(slot<File>(QV_HOST_TABLE_REQUESTERS, 1)("Pick", "#?.png", nullptr, buffer, sizeof buffer), 0);

  answers.text = "/tmp/pictures";
  EXPECT_EQ(slot<Path>(QV_HOST_TABLE_REQUESTERS, 2)("Folder", nullptr, buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "/tmp/pictures");
  answers.text = nullptr;
  EXPECT_EQ(slot<Path>(QV_HOST_TABLE_REQUESTERS, 2)("Folder", nullptr, buffer, sizeof buffer), 0);
  // Every answer went back to the adapter.
  EXPECT_EQ(answers.freed.size(), 3u);
  // The adapter record is a local variable, so the host must drop its pointer before the test
  // returns.
  req_reset_adapter();
}

// The observer lambda captures nothing, so it needs storage outside the test to pass the call on.
qvSaveFormatCall seen_save;

TEST_F(HostTables, SavingAPictureReachesTheSaver) {
  gfx_set_save_observer([](const qvSaveFormatCall &call) { seen_save = call; });
  const uint32_t pixels[4] = {0xFF010203u, 0xFF040506u, 0xFF070809u, 0xFF0A0B0Cu};
  const qvTagItem tags[] = {{1, 50}, {4, 0x123456}, {0, 0}};
  using Save = int32_t (*)(const char *, const uint32_t *, int32_t, int32_t, int32_t, const qvTagItem *);
  auto save = slot<Save>(QV_HOST_TABLE_GRAPHICS, 36);
  const std::string out = (root_ / "out.png").string();
  // The result is not checked: the test is about what the saver received, which the observer has
  // recorded.
  save(out.c_str(), pixels, 2, 2, 1, tags);
  // The observer is removed at once so that later saves don't overwrite the recorded call; the
  // refused save below doesn't need it.
  gfx_set_save_observer(nullptr);
  EXPECT_EQ(seen_save.format, 1);
  EXPECT_EQ(seen_save.argb, pixels);
  EXPECT_EQ(seen_save.image.width, 2);
  // Tag 1 carried the quality 50, and tag 4 the fill colour 0x123456 checked below.
  EXPECT_EQ(seen_save.quality, 50);
  EXPECT_EQ(seen_save.image.depth, 32);
  EXPECT_EQ(seen_save.fill_or_pen, 0x123456);
  EXPECT_EQ(save(out.c_str(), pixels, 0, 2, 1, nullptr), ERR_WRONGUSAGE);
}

TEST_F(HostTables, PolygonFillThroughTheRasteriser) {
  uint32_t pixels[16 * 16] = {};
  qvPluginPixels buffer = {pixels, 16, 16, 16, 10};
  const int32_t points[] = {0, 0, 15, 0, 15, 15, 0, 15};
  qvTagItem tags[] = {{QV_POLYTAG_TARGET, reinterpret_cast<uintptr_t>(&buffer)}, {0, 0}};
  using Fill = int32_t (*)(const int32_t *, int32_t, uint32_t, uint32_t, const qvTagItem *);
  ASSERT_EQ(slot<Fill>(QV_HOST_TABLE_GRAPHICS, QV_GFX_FILL_POLYGON)(points, 4, 0xFF00FF00u, 0, tags), 0);
  // A pixel well inside the square is checked, so the test doesn't depend on how the rasteriser
  // treats the edges.
  EXPECT_EQ(pixels[8 * 16 + 8] & 0xFFFFFFu, 0x00FF00u);
  // Two points enclose no area and are refused as wrong usage.
  EXPECT_EQ(slot<Fill>(QV_HOST_TABLE_GRAPHICS, QV_GFX_FILL_POLYGON)(points, 2, 0, 0, tags), ERR_WRONGUSAGE);
}

TEST_F(HostTables, AdapterRegistration) {
  // The records hold little more than a capability word, which is what the registration compares
  // with the kind of adapter being set.
  qvPluginBase display = {}, timer = {}, ipc = {}, audio = {};
  display.w[QVPW_CAPABILITIES] = PLUGINCAPS_DISPLAYADAPTER;
  timer.w[QVPW_CAPABILITIES] = PLUGINCAPS_TIMERADAPTER;
  ipc.w[QVPW_CAPABILITIES] = PLUGINCAPS_IPCADAPTER;
  audio.w[QVPW_CAPABILITIES] = PLUGINCAPS_AUDIOADAPTER;
  auto set_display = slot<qvSetAdapterFn>(QV_HOST_TABLE_GRAPHICS, QV_GFX_SET_DISPLAY_ADAPTER);
  auto set_timer = slot<qvSetAdapterFn>(QV_HOST_TABLE_SYSTEM, QV_SYS_SET_TIMER_ADAPTER);
  auto set_ipc = slot<qvSetAdapterFn>(QV_HOST_TABLE_SYSTEM, QV_SYS_SET_IPC_ADAPTER);
  auto set_audio = slot<qvSetAdapterFn>(QV_HOST_TABLE_AUDIO, QV_AUDIO_SET_ADAPTER);
  auto set_requester = slot<qvSetAdapterFn>(QV_HOST_TABLE_REQUESTERS, QV_REQ_SET_ADAPTER);
  const qvTagItem tags[] = {{1, 11}, {2, 0x5}, {3, 0x30}, {0, 0}};

  // The record is a proper one, so the refusal comes from start-up being closed.
  EXPECT_EQ(set_display(&display, 0, tags), ERR_SETADAPTER);
  EXPECT_EQ(message(ERR_SETADAPTER), "Cannot set adapter!");
  rt_set_plugin_startup_open(true);
  // With start-up open, the capability is what counts: a timer record can't become the display
  // adapter.
  EXPECT_EQ(set_display(&timer, 0, tags), ERR_WRONGUSAGE);
  ASSERT_EQ(set_display(&display, 0x1, tags), 0);
  EXPECT_EQ(gfx_adapter(), &display);
  // The tags 1, 2 and 3 arrive as the adapter's format, its operations and its bitmap features.
  EXPECT_EQ(gfx_adapter_format(), 11);
  EXPECT_EQ(gfx_adapter_operations(), 0x5u);
  EXPECT_EQ(gfx_adapter_bitmap_features(), 0x30u);
  qvPluginBase second = display;
  EXPECT_EQ(set_display(&second, 0, nullptr), ERR_SETADAPTER);  // the first is fixed (flags 0x1)
  // The display record is a local variable, so the store is emptied while the record still exists.
  disp_set_adapter(static_cast<qvPluginBase *>(nullptr));

  EXPECT_EQ(set_timer(&ipc, 0, nullptr), ERR_WRONGUSAGE);
  EXPECT_EQ(set_timer(&timer, 0x4, nullptr), 0);
  // The host writes the flags into the plugin's own record, so the record has to be writable.
  EXPECT_EQ(timer.w[QVPW_TIMER_ADAPTER_FLAGS], 0x4u);
  EXPECT_EQ(set_timer(nullptr, 0, nullptr), ERR_WRONGUSAGE);
  EXPECT_EQ(set_ipc(nullptr, 0, nullptr), ERR_WRONGUSAGE);
  EXPECT_EQ(set_ipc(&timer, 0, nullptr), ERR_WRONGUSAGE);
  EXPECT_EQ(set_ipc(&ipc, 0x1, nullptr), 0);
  EXPECT_EQ(ipc.w[QVPW_IPC_ADAPTER_FLAGS], 0x1u);
  EXPECT_EQ(evt_globals().port_adapter, &ipc);  // the store the ports read
  // Flag 0x1 fixed the adapter, and that holds even when the same record is offered again.
  EXPECT_EQ(set_ipc(&ipc, 0, nullptr), ERR_SETADAPTER);
  EXPECT_EQ(set_requester(&audio, 0, nullptr), ERR_WRONGUSAGE);

  const qvTagItem audio_tags[] = {{1, 4096}, {2, 12}, {0, 0}};
  EXPECT_EQ(set_audio(&audio, 0, nullptr), 0);
  // Without tags the value defaults to 2048, and the channel number comes from the sound state.
  EXPECT_EQ(audio.w[QVPW_AUDIO_ADAPTER_VALUE], 2048u);
  EXPECT_EQ(audio.w[QVPW_AUDIO_ADAPTER_CHANNELS], static_cast<uintptr_t>(snd_state().channel_count));
  EXPECT_EQ(set_audio(&audio, 0x2, audio_tags), 0);  // again with 0x2: word 22 only
  // The second registration takes 4096 from tag 1 but not the 12 from tag 2, and the flags word
  // stays 0: flag 0x2 updates the value and leaves the rest as first set.
  EXPECT_EQ(audio.w[QVPW_AUDIO_ADAPTER_VALUE], 4096u);
  EXPECT_EQ(audio.w[QVPW_AUDIO_ADAPTER_CHANNELS], static_cast<uintptr_t>(snd_state().channel_count));
  EXPECT_EQ(audio.w[QVPW_AUDIO_ADAPTER_FLAGS], 0u);
  EXPECT_EQ(snd_audio_adapter(), &audio);
  rt_set_plugin_startup_open(false);
  EXPECT_EQ(set_audio(&audio, 0, nullptr), ERR_SETADAPTER);
  // The records are about to go out of scope, so the sound, timer, requester and event state that
  // may point to them is reset here.
  snd_reset_state();
  evt_free_timers(cc_.state());
  req_reset_adapter();
  evt_reset();
}

// The probe registers itself from RequirePlugin, as an adapter plugin does
// at start-up; the script's ports then reach its entry points.
TEST_F(HostTables, AnIpcAdapterRegisteredFromRequirePluginServesThePorts) {
  ASSERT_EQ(rt_init_input_queue(), 0);
  ASSERT_EQ(os_init_worker_queue(), 0);
  ASSERT_EQ(libs_.add(cc_, {"event"}), 0);
  // The probe registers its adapter while plugin_require() runs, so start-up must be open around
  // that call and is closed before the ports are used.
  rt_set_plugin_startup_open(true);
  ASSERT_EQ(plugin_require(cc_.state(), "hostprobe", 0, 0, 0, 0, 0, 0, nullptr), 0);
  rt_set_plugin_startup_open(false);
  ASSERT_EQ(cc_.call("HpIpcLog").num(0), 0);

  EXPECT_EQ(cc_.call("CreatePort", "mine").code, 0);
  EXPECT_EQ(cc_.call("SendMessage", "theirs", "cmd", "a b").code, 0);
  // The argument with a space is quoted in the message. The text cmd "a b" has 9 characters, and
  // the logged size 10 fits that plus a terminator.
  EXPECT_EQ(cc_.call("HpIpcLog").str(1), "create mine 0;send theirs [cmd \"a b\"] 10 0");
  event_free_all(cc_.state());
  // Only the freeing is listed, so the previous read emptied the log.
  EXPECT_EQ(cc_.call("HpIpcLog").str(1), "free mine");
  rt_reset_input_queue();
  os_free_worker_queue();
}

TEST_F(HostTables, SystemAttributesByTags) {
  qvVmState *main_state = nullptr;
  const char *title = nullptr;
  int32_t fps = -1;
  double scale = 0;
  // The tag list is writable because the slot can answer in the tag itself: tag 25 goes in as 99
  // and comes back as 0. Other queries write through the address held in the value.
  qvTagItem tags[] = {{25, 99},
                      {QV_SYSATTR_MAIN_STATE, reinterpret_cast<uintptr_t>(&main_state)},
                      {26, reinterpret_cast<uintptr_t>(&title)},
                      {QV_SYSATTR_FORBID_MODAL, 1},
                      {35, reinterpret_cast<uintptr_t>(&fps)},
                      {46, reinterpret_cast<uintptr_t>(&scale)},
                      {9999, 0},
                      {0, 0}};
  auto attributes = slot<int32_t (*)(qvTagItem *)>(QV_HOST_TABLE_SYSTEM, QV_SYS_ATTRIBUTES);
  // Six of the seven tags are known. The unknown 9999 is skipped without stopping the list and is
  // not counted.
  EXPECT_EQ(attributes(tags), 6);
  EXPECT_EQ(fps, gfx_state().fps_limit);
  EXPECT_EQ(scale, x11_get_system_scale());
  EXPECT_EQ(tags[0].value, 0u);
  EXPECT_EQ(main_state, rt_main_state());
  ASSERT_NE(title, nullptr);
  // The sound library's modal waits read the same switch.
  EXPECT_EQ(evt_waits_forbidden(), 1);
  const qvTagItem allow[] = {{QV_SYSATTR_FORBID_MODAL, 0}, {0, 0}};
  // The switch lies outside this test, so it is turned off again; otherwise later modal waits
  // would stay forbidden.
  attributes(const_cast<qvTagItem *>(allow));
  EXPECT_EQ(evt_waits_forbidden(), 0);

  int32_t encoding = -1;
  const qvTagItem mode_tags[] = {{1, reinterpret_cast<uintptr_t>(&encoding)}, {0, 0}};
  EXPECT_EQ(slot<int (*)(const qvTagItem *)>(QV_HOST_TABLE_SYSTEM, QV_SYS_TEXT_MODE)(mode_tags), 1);
  EXPECT_NE(encoding, -1);
  int32_t date[6] = {-1, -1, -1, -1, -1, -1};
  slot<void (*)(int32_t *)>(QV_HOST_TABLE_SYSTEM, QV_SYS_DATE_NOW)(date);
  // The last element is the full year, and the one before it the month counted from 0, hence the
  // range 0 to 11.
  EXPECT_GE(date[5], 2024);
  EXPECT_GE(date[4], 0);
  EXPECT_LE(date[4], 11);
  qvPluginErrorPos pos = {};
  slot<void (*)(qvPluginErrorPos *)>(QV_HOST_TABLE_SYSTEM, QV_SYS_ERROR_POSITION)(&pos);
  // Four dashes stand for the command when no error position is recorded.
  EXPECT_STREQ(pos.command, "----");
}

TEST_F(HostTables, SampleDataOutAndBack) {
  const int16_t pcm[4] = {100, -100, 200, -200};
  qvSampleBuffer *buffer = nullptr;
  int32_t format = 0;
  // The call reports the sample format through its last argument, and that value is passed on when
  // the sample is added.
  ASSERT_EQ(snd_new_sample_buffer(pcm, 4, 22050, 4, &buffer, &format), 0);
  qvSample *sample = nullptr;
  ASSERT_EQ(snd_append_sample(7, false, buffer, 22050, format, 0, &sample), 0);
  using Data = void *(*)(int32_t, void *, uint32_t, qvPluginSampleData *);
  using PutBack = int32_t (*)(void *, const void *, int64_t);
  auto data = slot<Data>(QV_HOST_TABLE_AUDIO, QV_AUDIO_SAMPLE_DATA);
  auto put_back = slot<PutBack>(QV_HOST_TABLE_AUDIO, QV_AUDIO_PUT_BACK);
  qvPluginSampleData out = {};
  // Sample 8 does not exist, so no handle is given and nothing has to be put back.
  EXPECT_EQ(data(8, nullptr, 0, &out), nullptr);
  void *handle = data(7, nullptr, 0, &out);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(out.frames, 4);
  EXPECT_EQ(out.bits, 16);
  EXPECT_EQ(out.rate, 22050);
  EXPECT_EQ(static_cast<const int16_t *>(out.data)[2], 200);
  const int16_t longer[6] = {1, 2, 3, 4, 5, 6};
  // The new data may be longer than the old: the sample grows from 4 to 6 frames, which the next
  // access confirms.
  EXPECT_EQ(put_back(handle, longer, 6), 0);
  handle = data(7, nullptr, 0x1, &out);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(out.frames, 6);
  EXPECT_EQ(static_cast<const int16_t *>(out.data)[5], 6);
  // The handle is returned even though there is nothing to store; null with 0 frames says so.
  EXPECT_EQ(put_back(handle, nullptr, 0), 0);
  snd_free_samples(cc_.state());
}

TEST_F(HostTables, CommandHooksTakeOverInCreationOrder) {
  cc_.add("Plain", [](qvVmState *L) {
    vm_push_number(L, 5);
    return 1;
  });
  qvCallValue plain = cc_.global("Plain");
  // The first number names the probe's hook, the second is the mark it leaves when it runs, and
  // the last argument is the command to take over.
  ASSERT_EQ(cc_.call_values("HpHook", {qvCallValue(0), qvCallValue(1), plain}).num(0), 1);
  ASSERT_EQ(cc_.call_values("HpHook", {qvCallValue(1), qvCallValue(2), plain}).num(0), 1);
  EXPECT_EQ(cc_.call("Plain").num(0), 5);
  // Both hooks are on the same command, but only the one created first handles the call. Once it
  // is removed, the second takes its place and leaves mark 2.
  EXPECT_EQ(cc_.call("HpTakenBy").num(0), 1);
  cc_.call("HpUnhook", 0);
  // The result is 5 with and without hooks, so the mark is what tells who handled the call.
  EXPECT_EQ(cc_.call("Plain").num(0), 5);
  EXPECT_EQ(cc_.call("HpTakenBy").num(0), 2);
  cc_.call("HpUnhook", 1);
  EXPECT_EQ(cc_.call("Plain").num(0), 5);
  EXPECT_EQ(cc_.call("HpTakenBy").num(0), 0);  // no hook ran
}

TEST_F(HostTables, RaiseInsideAHookReachesItsErrorCallback) {
  qvCallValue raise = cc_.global("HpRaise");
  // Without a hook the raise unwinds the command.
  EXPECT_EQ(cc_.call("HpRaise").code, ERR_WRONGUSAGE);
  // The answer stays 0 because the raise did not return to the plugin.
  EXPECT_EQ(cc_.call("HpLastAnswer").num(0), 0);
  // With an error callback, the raise returns the callback's answer (code +
  // 1) to the plugin, which carries on; the run keeps the stored code.
  ASSERT_EQ(cc_.call_values("HpHook", {qvCallValue(2), qvCallValue(3), raise, qvCallValue(1)}).num(0), 1);
  EXPECT_EQ(cc_.call("HpRaise").code, ERR_WRONGUSAGE);
  // The callback answers the code plus 1, so this value can't be confused with the code that the
  // run itself reports.
  EXPECT_EQ(cc_.call("HpLastAnswer").num(0), ERR_WRONGUSAGE + 1);
  cc_.call("HpUnhook", 2);
  // A hook without an error callback lets the raise unwind.
  ASSERT_EQ(cc_.call_values("HpHook", {qvCallValue(3), qvCallValue(4), raise}).num(0), 1);
  EXPECT_EQ(cc_.call("HpRaise").code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc_.call("HpLastAnswer").num(0), 0);
  cc_.call("HpUnhook", 3);
}

// Slot 0's switches land where the commands and the event library read
// them.
TEST_F(HostTables, SystemAttributeSwitches) {
  ASSERT_EQ(libs_.add(cc_, {"system"}), 0);
  qvCallResult gtk = cc_.call("HpAttr", QV_SYSATTR_GTK_THREAD);
  EXPECT_EQ(gtk.num(0), 1);
  EXPECT_EQ(gtk.num(1), x11_gtk_thread_running() ? 1 : 0);

  // The sense is inverted: setting the attribute to 1 turns the line hook off, and 0 turns it on.
  EXPECT_EQ(cc_.call("HpAttr", QV_SYSATTR_NO_LINE_HOOK, 1).num(0), 1);
  EXPECT_FALSE(rt_line_hook_enabled());
  ASSERT_EQ(cc_.call("EnableLineHook").code, 0);  // the commands share the switch
  EXPECT_TRUE(rt_line_hook_enabled());
  // The hook is switched off first so that the next call really has something to turn on.
  cc_.call("HpAttr", QV_SYSATTR_NO_LINE_HOOK, 1);
  cc_.call("HpAttr", QV_SYSATTR_NO_LINE_HOOK, 0);
  EXPECT_TRUE(rt_line_hook_enabled());

  EXPECT_EQ(cc_.call("HpAttr", QV_SYSATTR_NO_WAIT, 1).num(0), 1);
  EXPECT_EQ(evt_globals().check_disabled, 1);
  cc_.call("HpAttr", QV_SYSATTR_NO_WAIT, 0);
  EXPECT_EQ(evt_globals().check_disabled, 0);

  EXPECT_EQ(cc_.call("HpAttr", QV_SYSATTR_PUMP_BREAK, 1).num(0), 1);
  EXPECT_EQ(evt_globals().pump_break, 1);
  // A position is set first so that clearing the break can be seen to reset it as well, to line -1
  // and the dashes.
  rt_set_error_line(12);
  rt_set_error_command("Wait");
  EXPECT_EQ(cc_.call("HpAttr", QV_SYSATTR_CLEAR_BREAK, 0).num(0), 1);
  EXPECT_EQ(evt_globals().pump_break, 0);
  EXPECT_EQ(rt_error_position().line, -1);
  EXPECT_STREQ(rt_error_position().command, "----");

  // An installed error function stops answering while the switch is set.
  ASSERT_EQ(cc_.call_values("RaiseOnError", {cc_.global("HpAdd")}).code, 0);
  EXPECT_EQ(sys_error_handler_ready(cc_.state()), 1);
  EXPECT_EQ(cc_.call("HpAttr", QV_SYSATTR_NO_ERROR_FUNCTION, 1).num(0), 1);
  EXPECT_EQ(sys_error_handler_ready(cc_.state()), 0);
  // The switch only suspends the error function: once it is cleared, the same handler is ready
  // again without being installed anew.
  cc_.call("HpAttr", QV_SYSATTR_NO_ERROR_FUNCTION, 0);
  EXPECT_EQ(sys_error_handler_ready(cc_.state()), 1);
  libs_.free_all();
  evt_reset();
}

// A typed hook of slot 13 is native; slots 24-26 change its calling kind
// and disabled flag, and the runtime's hook walk obeys both.
TEST_F(HostTables, TypedHookWordsDecideWhetherItRuns) {
  // The last row repeats the first to show that a foreign or disabled hook works again once its
  // words are restored.
  struct Row {
    int kind, disabled;
    bool runs;
  } rows[] = {{0, 0, true}, {QV_PLUGIN_ABI_FOREIGN, 0, false}, {0, 1, false}, {0, 0, true}};
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::Message() << row.kind << " " << row.disabled);
    qvCallResult set = cc_.call("HpPollHook", row.kind, row.disabled);
    EXPECT_EQ(set.num(0), row.kind);
    // The walk runs between two calls of the probe: the first sets the words, and the second
    // repeats them and reports whether the hook ran.
    rt_run_hooks(cc_.state(), RT_HOOK_POLL, 0, 0);
    EXPECT_EQ(cc_.call("HpPollHook", row.kind, row.disabled).num(1), row.runs ? 1 : 0);
  }
  // Called without arguments, the probe removes its hook, so the walk that follows finds none of
  // its own.
  cc_.call("HpPollHook");
  rt_run_hooks(cc_.state(), RT_HOOK_POLL, 0, 0);
  EXPECT_EQ(cc_.call("HpPollHook", 0, 1).num(1), 0);  // removed: a new hook, disabled
  cc_.call("HpPollHook");
}

// Files slots 28 (chunk form), 29, 32, 34 and 37 on a real container file
// and a virtual string file.
TEST_F(HostTables, ChunkNamesVirtualNamesAndStringFiles) {
  // HEADER takes 6 bytes and the text after it 12, which gives the offset and length 6:12 used in
  // the chunk names.
  const std::string outer = file("outer.dat", "HEADERhello world!TAIL");
  qvCallResult parsed = cc_.call("HpParseChunk", ":::chunk6:12*pics/in.txt?" + outer);
  EXPECT_EQ(parsed.num(0), 1);
  EXPECT_EQ(parsed.str(1), "pics/in.txt");
  EXPECT_EQ(parsed.str(2), outer);
  EXPECT_EQ(parsed.num(3), 6);
  EXPECT_EQ(parsed.num(4), 12);
  EXPECT_EQ(parsed.num(5), 0);
  EXPECT_EQ(cc_.call("HpParseChunk", outer).num(0), 0);
  // A chunk name without a length is not accepted as one.
  EXPECT_EQ(cc_.call("HpParseChunk", ":::chunk6*x?y").num(0), 0);

  qvCallResult chunk = cc_.call("HpVirtualName", QV_VNAME_CHUNK, outer, 6, 12, "txt");
  // The extension passed in ends up on the made-up inner name, foo.txt, so a loader that goes by
  // extension sees the right one.
  EXPECT_EQ(chunk.str(0), ":::chunk6:12*foo.txt?" + outer);
  // The name is also opened and read, and yields only the 12 bytes of the chunk without HEADER or
  // TAIL.
  EXPECT_EQ(chunk.str(1), "hello world!");
  qvCallResult memory = cc_.call("HpVirtualName", QV_VNAME_MEMORY, "bytes in memory", 0, 0);
  EXPECT_EQ(memory.str(1), "bytes in memory");
  // A negative offset gives no name at all, so the probe answers nil.
  EXPECT_EQ(cc_.call("HpVirtualName", QV_VNAME_CHUNK, outer, -1, 12, "txt")[0].kind, qvCallKind::Nil);

  const std::string copy = (root_ / "copy.txt").string();
  EXPECT_EQ(cc_.call("HpWriteChunk", copy, outer, 6, 5).num(0), 0);
  std::ifstream in(copy, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");
  // The two failures are told apart by their codes: a target in a directory that does not exist is
  // a write error, a missing source a read error.
  EXPECT_EQ(cc_.call("HpWriteChunk", (root_ / "none" / "x").string(), outer, 6, 5).num(0), ERR_WRITEFILE);
  EXPECT_EQ(cc_.call("HpWriteChunk", copy, (root_ / "missing.dat").string(), 0, 5).num(0), ERR_READFILE);

  // The open's file-adapter list: a list without "inbuilt" keeps the host
  // out.
  EXPECT_EQ(cc_.call("HpOpenTags", outer, "inbuilt").num(0), 1);
  EXPECT_EQ(cc_.call("HpOpenTags", outer, "noadapter").num(0), 0);

  ASSERT_EQ(libs_.add(cc_, {"dos"}), 0);
  // The probe's own state is made the main state for the string file and is withdrawn at the end,
  // because it belongs to this fixture.
  rt_set_main_state(cc_.state());
  qvCallResult string_file = cc_.call("HpStringFile", "abc", "defg");
  // The two parts of 3 and 4 characters are joined in one file of 7.
  EXPECT_EQ(string_file.num(0), 7);
  EXPECT_EQ(string_file.str(1), "abcdefg");
  EXPECT_EQ(string_file.num(2), 0);  // freed: no data, size 0
  rt_set_main_state(nullptr);
}

// An old loader of the kind "plotveil" gets a linked picture's chunk name
// in the form it knows, and the host's open and lock slots read the real
// one while its LoadImage runs; a later revision gets the real name.
TEST_F(HostTables, OldLoadersReadLinkedPicturesByTheirOwnChunkNames) {
  const std::string timg = (root_ / "solid.timg").string();
  qv_make_timg(timg, {"argb", "3", "2", "solid:FF123456"});
  std::ifstream in(timg, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // PAD! is 4 bytes long, so the picture starts at offset 4. TAIL follows it, so a loader that
  // ignored the length would read too far.
  const std::string outer = file("outer.dat", "PAD!" + bytes + "TAIL");
  const std::string size = std::to_string(bytes.size());
  const std::string name = ":::chunk4:" + size + "*pics/solid.timg?" + outer;
  struct Row {
    const char *plugin;
    // The name the loader is expected to see. The old form drops the inner directory and separates
    // the container with a slash instead of a question mark.
    std::string passed;
  } rows[] = {{"plotveil", ":::chunk4:" + size + "*solid.timg/" + outer}, {"plotveil_r2", name}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.plugin);
    qvPluginNode *node = nullptr;
    // Both rows pass plotveil.qvp as the second name, so the different treatment has to come from
    // the plugin itself and not from that name.
    ASSERT_EQ(plugin_load(install(row.plugin, "plotveil.qvp").c_str(), 0, &node), 0);
    qvCallResult r = cc_.call("HpLoad", name, "plugin");
    ASSERT_EQ(r.num(0), 0);
    EXPECT_EQ(r.num(1), 3);
    EXPECT_EQ(r.num(4), 0x12);
    std::ifstream noted(markers_ / (std::string(row.plugin) + ".name"));
    // The loader notes the name it was given in a marker file, which is read back here.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(noted), {}), row.passed);
    // The real name is kept only while the loader runs; left set, it could redirect a later open.
    EXPECT_EQ(plugin_loader_real_name(), nullptr);
    // Unloading clears the first loader so that it can't take the second row's picture. The probe
    // goes with it, so it is loaded and activated again for the next HpLoad.
    plugin_unload_all();
    ASSERT_EQ(plugin_load(install("hostprobe").c_str(), 0, &node), 0);
    ASSERT_EQ(plugin_activate(cc_.state(), node), 0);
  }
}

}  // namespace
}  // namespace plugin_test
