// Anim objects: frames held in memory and decoded from the file on demand
// against the reader's own pixels, delays, the lookup and its errors, the
// lock, the registry's image slot of type 4, scaling of disk-based anims
// and of the test plugin's vector and raster anims, copies, and the decode
// paths that must give the reader's pixels back.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_reader.h"
#include "anim_files_fixture.h"
#include "display/window/display_object.h"
#include "display/window/display_open.h"
#include "gfx/image/object_image.h"
#include "gfx/kernels/blit.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/registry.h"
#include "support/display_services_scope.h"
#include "support/temp_dir.h"
#include "testplugins/tanim_format.h"

namespace {

// Every pixel of an image as 0xAARRGGBB, alpha from the alpha channel (255
// without one).
std::vector<uint32_t> pixels_of(const qvImage &image) {
  // EXPECT does not end the function, so a failed read arrives at the null test below and yields
  // an empty vector. That compares unequal to a real frame instead of crashing the caller.
  uint32_t *values = nullptr;
  EXPECT_EQ(img_read_argb(image, 0, 0, image.width, image.height, nullptr, &values), 0);
  if (values == nullptr) return {};
  // Width is widened before the multiplication so that the pixel count is not formed in 32 bits.
  // The copy lets the buffer that img_read_argb allocated be freed at once.
  std::vector<uint32_t> out(values, values + static_cast<size_t>(image.width) * image.height);
  std::free(values);
  qvScopedPlane alpha(image.alpha, false);
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x) {
      // The top byte from the read is dropped and replaced: colour 0x00123456 with an alpha byte
      // of 0x80 becomes 0x80123456, and without an alpha plane 0xFF123456. The alpha byte is made
      // a uint32_t before the shift, because 0x80 shifted by 24 as an int would reach the sign
      // bit.
      uint32_t &v = out[static_cast<size_t>(y) * image.width + x];
      v = (v & 0xFFFFFFu) |
          (alpha ? uint32_t{alpha.data[static_cast<size_t>(y) * alpha.row_bytes + x]} << 24 : 0xFF000000u);
    }
  return out;
}

// The reader's own frames, as ARGB with alpha kept or forced opaque.
std::vector<std::vector<uint32_t>> reader_frames(const std::string &file, bool keep_alpha) {
  // Opened without load-palette, so that frames come as 32-bit words, the form pixels_of gives.
  // The results of the two helpers can then be compared directly.
  qvAnimReader *reader = nullptr;
  int32_t width = 0, height = 0, frames = 0;
  EXPECT_EQ(anim_reader_open(file.c_str(), nullptr, nullptr, false, false, false, &reader, &width, &height, &frames,
                             nullptr, nullptr, nullptr),
            0);
  std::vector<std::vector<uint32_t>> out;
  // The null test keeps a failed open from being read. The loop then does not run and an empty
  // list is returned, which callers notice through its size.
  for (int32_t i = 0; reader != nullptr && i < frames; ++i) {
    uint32_t *palette = nullptr;
    int32_t depth = 0, pen = 0;
    auto *pixels =
        static_cast<uint32_t *>(anim_reader_get_frame(reader, i, keep_alpha, &palette, &depth, &pen, nullptr));
    std::vector<uint32_t> frame(pixels, pixels + static_cast<size_t>(width) * height);
    // With alpha not kept, the top byte is set to 255, since pixels_of reports 255 for an image
    // that has no alpha plane.
    if (!keep_alpha)
      for (uint32_t &v : frame) v |= 0xFF000000u;
    out.push_back(frame);
    // The pixels belong to the reader and go back through it, while the palette is the caller's
    // and goes to free. Both happen after the copy was taken and before the reader is released.
    anim_reader_free_frame_data(reader, pixels);
    std::free(palette);
  }
  anim_reader_release(reader);
  return out;
}

// Gives each test an empty anim list hooked into the registry and the image slot. The load helpers
// build anims by hand from a reader, a frame array and anim_insert, so a test can choose what is
// decoded and whether the reader stays. Anims left over at the end are freed by TearDown, so tests
// need not free them.
class AnimObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_console_set_quiet(1);
    rt_reset_error_state();
    // The two registrations serve different tests: the list lets rt_lock_object find anims by
    // ANIM_TYPE, and the image function lets qvObjectImage load them. ERR_FINDANIM is what such a
    // load returns for a missing anim.
    ASSERT_EQ(rt_register_object_list(anim_list_head()), 0);
    ASSERT_EQ(rt_register_object_image(DISPOBJ_ANIM, anim_object_image, ERR_FINDANIM), 0);
  }
  void TearDown() override {
    // Anims go first, while the registries they were registered with are still set up. A test that
    // has already called anim_shutdown itself loses nothing by the second call.
    anim_shutdown(nullptr);
    rt_reset_registries();
    rt_console_reset();
    rt_reset_error_state();
  }

  // An anim of the file under `ref`, as the builder makes one: in memory
  // (frames decoded now, the reader kept only with keep_reader) or
  // disk-based (records only, the reader kept).
  struct Options {
    // Frames then hold one-byte pens and a palette instead of RGB words. The flag has to reach the
    // reader's open as well as each decode, so load_with passes it to both.
    bool load_palette = false;
    int32_t key = -1;    // the transparent colour every frame's mask is made from
    bool defer = false;  // keep ARGB pixels (and the reader), as while resources preload
  };
  qvAnim *load(const std::string &file, qvObjectRef ref, bool disk, bool load_alpha = false, bool keep_reader = false) {
    // The default options mean RGB pixels, no transparent colour and images made at once.
    return load_with(file, ref, disk, load_alpha, keep_reader, Options{});
  }
  qvAnim *load_with(const std::string &file, qvObjectRef ref, bool disk, bool load_alpha, bool keep_reader,
                    const Options &options) {
    // The finished anim takes over the frame array, the duplicated file name and the reader. The
    // pointer returned is borrowed from the anim list and is valid until the anim is freed or
    // anim_shutdown runs.
    qvAnimReader *reader = nullptr;
    int32_t width = 0, height = 0, count = 0;
    uintptr_t loader = 0;
    EXPECT_EQ(anim_reader_open(file.c_str(), nullptr, nullptr, false, options.load_palette, false, &reader, &width,
                               &height, &count, nullptr, nullptr, &loader),
              0);
    if (reader == nullptr) return nullptr;
    qvAnimFrame *frames = anim_alloc_frames(count);
    EXPECT_NE(frames, nullptr);
    // For a disk-based anim the loop does not run at all, so its records stay as anim_alloc_frames
    // made them: no image and a delay of -1.
    for (int32_t i = 0; !disk && i < count; ++i) {
      // Set before the decode, because the decode takes the key from the frame record. A key
      // stored afterwards would come too late for the mask.
      frames[i].transparent = options.key;
      EXPECT_EQ(anim_decode_frame(reader, i, &frames[i], width, height, load_alpha, options.load_palette, false,
                                  file.c_str(), options.defer),
                0);
    }
    // An in-memory anim with finished images no longer needs the file. Deferred frames do need the
    // reader, as their pixels are still its own. The pointer is cleared because it is stored in
    // the fields below and would otherwise dangle.
    if (!disk && !keep_reader && !options.defer) {
      anim_reader_release(reader);
      reader = nullptr;
    }
    qvAnimFields fields{};
    fields.width = width;
    fields.height = height;
    fields.frames = frames;
    fields.count = count;
    fields.load_alpha = load_alpha;
    fields.load_palette = options.load_palette;
    fields.palette = options.load_palette;
    fields.disk = disk;
    // The anim needs a heap copy of its own, since the caller's string may end before the anim
    // does. In-memory anims get no name here.
    fields.file_name = disk ? strdup(file.c_str()) : nullptr;
    fields.reader = reader;
    fields.loader = loader;
    qvAnim *anim = nullptr;
    // The reference is this function's own copy, so a handle made by the insertion is not seen in
    // the caller's variable. Callers read it from the anim's header instead.
    EXPECT_EQ(anim_insert(nullptr, &ref, fields, &anim), 0);
    return anim;
  }
};

TEST_F(AnimObjects, FramesInMemoryAndFromDiskHoldTheReadersPixels) {
  const std::string file = fixture("anim_local.gif");
  for (bool load_alpha : {false, true}) {
    SCOPED_TRACE(load_alpha ? "load-alpha" : "opaque");
    const auto expected = reader_frames(file, load_alpha);
    // Checked with ASSERT because the loop below indexes expected by frame number up to 9.
    ASSERT_EQ(expected.size(), 10u);
    qvAnim *memory = load(file, {1, nullptr}, false, load_alpha);
    qvAnim *disk = load(file, {2, nullptr}, true, load_alpha);
    ASSERT_NE(memory, nullptr);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->frames[0].image.rgb, nullptr);  // records only
    for (int32_t i = 0; i < 10; ++i) {
      SCOPED_TRACE(i);
      qvImage lent{}, owned{}, decoded{};
      int32_t depth = 0, transparent = 0;
      // The first flag asks for a copy of the caller's own. Without it an in-memory anim lends its
      // planes, which is why the rgb pointers are equal and lent is not freed.
      ASSERT_EQ(anim_get_frame(nullptr, memory, i, false, false, &lent, &depth, &transparent, nullptr), 0);
      EXPECT_EQ(lent.rgb, memory->frames[i].image.rgb);
      EXPECT_EQ(pixels_of(lent), expected[i]);
      EXPECT_EQ(depth, load_alpha ? 32 : 24);
      EXPECT_EQ(transparent, -1);
      ASSERT_EQ(anim_get_frame(nullptr, memory, i, true, false, &owned, nullptr, nullptr, nullptr), 0);
      EXPECT_EQ(pixels_of(owned), expected[i]);
      img_free(&owned);
      // No copy is asked for here either, yet a disk-based anim has no planes to lend. The image
      // is decoded for this call, so the caller has to free it.
      ASSERT_EQ(anim_get_frame(nullptr, disk, i, false, false, &decoded, &depth, nullptr, nullptr), 0);
      EXPECT_EQ(pixels_of(decoded), expected[i]);
      EXPECT_EQ(depth, load_alpha ? 32 : 24);
      img_free(&decoded);
    }
    qvImage none{};
    // These are the indices just outside the valid range 0 to 9. Both kinds of anim must refuse
    // them in the same way.
    for (int32_t index : {-1, 10}) {
      EXPECT_EQ(anim_get_frame(nullptr, memory, index, false, false, &none, nullptr, nullptr, nullptr), ERR_ANIMFRAME);
      EXPECT_EQ(anim_get_frame(nullptr, disk, index, false, false, &none, nullptr, nullptr, nullptr), ERR_ANIMFRAME);
    }
    // Both references are used again in the second pass, so the anims of the first have to be gone
    // before it starts.
    anim_shutdown(nullptr);
  }
}

// Uses no fixture, as a bare frame array needs neither the registry nor a file.
TEST(AnimFrameArrays, CountsFromReadersAreCheckedBeforeTheArrayIsMade) {
  qvAnimFrame *many = anim_alloc_frames(5000);
  ASSERT_NE(many, nullptr);
  // The last record is the one looked at, which shows that the initial values were written through
  // to the end of the array.
  EXPECT_EQ(many[4999].delay, -1);
  EXPECT_EQ(many[4999].transparent, -1);
  EXPECT_EQ(many[4999].image.rgb, nullptr);
  anim_free_frames(nullptr, many, 5000);
  // The counts are 64-bit on purpose. 1 << 40 has 32 zero low bits and would turn into 0 if
  // narrowed first, while 1 << 30 still fits an int32_t and has to be refused for its size.
  for (int64_t count : {int64_t{0}, int64_t{-1}, int64_t{1} << 30, int64_t{1} << 40})
    EXPECT_EQ(anim_alloc_frames(count), nullptr) << count;
}

TEST_F(AnimObjects, AnUnsetDelayAsksTheReaderOfADiskBasedAnimAndReadsZeroInMemory) {
  const std::string file = fixture("anim_local.gif");  // every frame 30 ms
  qvAnim *memory = load(file, {1, nullptr}, false);
  qvAnim *disk = load(file, {2, nullptr}, true);
  ASSERT_NE(disk, nullptr);
  ASSERT_NE(memory, nullptr);
  // Both records hold -1 here. The in-memory anim gave its reader up in load_with and has nothing
  // to ask, so it answers 0; the disk-based one still has its reader, which knows the 30 ms.
  EXPECT_EQ(anim_frame_delay(memory, 3), 0);
  EXPECT_EQ(anim_frame_delay(disk, 3), 30);
  // A delay stored in the record takes precedence over the reader's value, so the disk-based anim
  // now answers 70 rather than 30.
  memory->frames[3].delay = disk->frames[3].delay = 70;
  EXPECT_EQ(anim_frame_delay(memory, 3), 70);
  EXPECT_EQ(anim_frame_delay(disk, 3), 70);
}

TEST_F(AnimObjects, LookupLockAndFree) {
  const std::string file = fixture("anim_global.gif");
  qvAnim *three = load(file, {3, nullptr}, false);
  // Id 0 with a handle of 1 asks for an automatic handle. The anim's own address becomes the
  // handle, as the check on header.handle shows.
  qvObjectRef automatic{0, reinterpret_cast<void *>(1)};
  qvAnim *handled = load(file, automatic, false);
  ASSERT_NE(three, nullptr);
  ASSERT_NE(handled, nullptr);
  EXPECT_EQ(handled->header.handle, handled);
  qvAnim *found = nullptr;
  EXPECT_EQ(anim_get(nullptr, {0, handled}, &found, 0), 0);
  EXPECT_EQ(found, handled);

  // The address of a local variable stands for a handle that no anim has. A failed lookup by
  // handle gives ERR_FINDARRAY, one by id ERR_FINDANIM, and found is reset to null although the
  // lookup before had set it.
  int other = 0;
  EXPECT_EQ(anim_get(nullptr, {0, &other}, &found, 0), ERR_FINDARRAY);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(anim_get(nullptr, {7, nullptr}, &found, 0), ERR_FINDANIM);
  char message[128];
  // The 7 in the text comes from the error state that the failed lookup left behind, so the
  // message is formatted right after it.
  rt_format_error(ERR_FINDANIM, message, sizeof message);
  EXPECT_STREQ(message, "Could not find anim 7!");

  // A locked anim is found to be read, refused for a change and a free.
  ASSERT_EQ(rt_lock_object(ANIM_TYPE, {3, nullptr}), 0);
  EXPECT_EQ(anim_get(nullptr, {3, nullptr}, &found, 0), 0);
  EXPECT_EQ(anim_get(nullptr, {3, nullptr}, &found, OBJGET_MODIFY), ERR_LOCKEDOBJ);
  EXPECT_EQ(anim_get(nullptr, {3, nullptr}, &found, OBJGET_MODIFY | OBJGET_NO_COPY), ERR_LOCKEDOBJ);
  EXPECT_EQ(anim_free_by_id(nullptr, {3, nullptr}, false), ERR_LOCKEDOBJ);
  ASSERT_EQ(rt_unlock_object(ANIM_TYPE, {3, nullptr}), 0);

  // A missing anim is no error unless reported.
  EXPECT_EQ(anim_free_by_id(nullptr, {9, nullptr}, false), 0);
  EXPECT_EQ(anim_free_by_id(nullptr, {9, nullptr}, true), ERR_FINDANIM);
  // This call has no flag to silence a missing anim and reports it, unlike anim_free_by_id with
  // false.
  EXPECT_EQ(anim_unlink_and_free(nullptr, {9, nullptr}), ERR_FINDANIM);
  EXPECT_EQ(anim_free_by_id(nullptr, {3, nullptr}, true), 0);
  EXPECT_EQ(anim_get(nullptr, {3, nullptr}, &found, 0), ERR_FINDANIM);
  EXPECT_EQ(anim_unlink_and_free(nullptr, {0, handled}), 0);
  // Both anims were freed, one by id and one by handle, so the list must be empty. An anim left
  // linked would show here.
  EXPECT_EQ(anim_first(), nullptr);
}

TEST_F(AnimObjects, TheImageSlotLendsFramesAndDecodesEachShownDiskFrameOnce) {
  const std::string file = fixture("anim_local.gif");
  const auto expected = reader_frames(file, false);
  qvAnim *memory = load(file, {1, nullptr}, false);
  qvAnim *disk = load(file, {2, nullptr}, true);
  ASSERT_NE(disk, nullptr);
  ASSERT_NE(memory, nullptr);
  {
    qvObjectImage shown;
    // For an in-memory anim the slot borrows: made is false, own points at the frame's own image
    // and the rgb plane is the same pointer. The block ends shown before the disk part begins.
    ASSERT_EQ(shown.load(DISPOBJ_ANIM, {1, nullptr}, 2), 0);
    EXPECT_FALSE(shown.made);
    EXPECT_EQ(shown.object, memory);
    EXPECT_EQ(shown.own, &memory->frames[2].image);
    EXPECT_EQ(shown.image.rgb, memory->frames[2].image.rgb);
    EXPECT_EQ(pixels_of(shown.image), expected[2]);
    EXPECT_EQ(shown.load(DISPOBJ_ANIM, {1, nullptr}, 10), ERR_ANIMFRAME);
    EXPECT_EQ(shown.load(DISPOBJ_ANIM, {5, nullptr}, 0), ERR_FINDANIM);
  }
  // Frames 2 and 5 asked again and again, as a banded composition of two
  // layers asks them: each is decoded once.
  const int64_t before = anim_decode_count();
  // Four passes over two frames make eight loads but two decodes. The frames alternate, so an anim
  // that kept just one shown frame would miss each time and decode eight times.
  for (int pass = 0; pass < 4; ++pass)
    for (int32_t frame : {2, 5}) {
      SCOPED_TRACE(frame);
      qvObjectImage shown;
      ASSERT_EQ(shown.load(DISPOBJ_ANIM, {2, nullptr}, frame), 0);
      // The image is not the slot's own even for a disk-based anim. It belongs to the frames the
      // anim keeps, and lives until those are dropped.
      EXPECT_FALSE(shown.made);
      EXPECT_EQ(pixels_of(shown.image), expected[frame]);
    }
  EXPECT_EQ(anim_decode_count() - before, 2);
  // Once the kept frames are dropped (the anim's size changes), the next
  // composition decodes anew.
  anim_drop_shown_frames(disk);
  qvObjectImage again;
  ASSERT_EQ(again.load(DISPOBJ_ANIM, {2, nullptr}, 2), 0);
  EXPECT_EQ(pixels_of(again.image), expected[2]);
  // The counter runs on, so this is the two decodes of the loop plus the one for the frame loaded
  // after the drop.
  EXPECT_EQ(anim_decode_count() - before, 3);
}

TEST_F(AnimObjects, AScaledDiskAnimDecodesAtTheNaturalSizeAndDeliversTheCurrentOne) {
  const std::string file = fixture("anim_local.gif");
  qvAnim *disk = load(file, {1, nullptr}, true);
  ASSERT_NE(disk, nullptr);
  const int32_t w = disk->width, h = disk->height;
  // The size is changed directly in the record instead of through anim_scale. The natural size
  // stays at w, and the scaled flag tells later decodes that the two sizes differ.
  disk->width = w / 2;
  disk->height = h / 2;
  disk->scaled = 1;
  // Counted after the anim was opened, so the baseline already includes its own descriptor and the
  // copy must add exactly one.
  const int descriptors = open_descriptors(file);
  qvObjectRef copy_ref{8, nullptr};
  qvAnim *copy = nullptr;
  ASSERT_EQ(anim_copy(nullptr, disk, &copy_ref, &copy), 0);
  EXPECT_EQ(open_descriptors(file), descriptors + 1);  // a handle of its own
  EXPECT_NE(copy->reader, disk->reader);
  // The copy takes over both sizes. With the current size alone it could not decode at the natural
  // size and then scale down.
  EXPECT_EQ(copy->natural_width, w);
  EXPECT_EQ(copy->width, w / 2);
  for (qvAnim *anim : {disk, copy}) {
    for (int32_t i = 0; i < anim->count; ++i) {
      SCOPED_TRACE(i);
      qvImage natural{}, half{}, model{};
      const int64_t before = anim_decode_count();
      // One request costs one decode. The image arrives at the current size, so the scaling
      // happens inside the call and both results are the caller's to free.
      ASSERT_EQ(anim_get_frame(nullptr, anim, i, false, false, &half, nullptr, nullptr, nullptr), 0);
      EXPECT_EQ(anim_decode_count() - before, 1);
      ASSERT_EQ(anim_get_frame(nullptr, anim, i, false, true, &natural, nullptr, nullptr, nullptr), 0);
      EXPECT_EQ(natural.width, w);
      EXPECT_EQ(half.width, w / 2);
      EXPECT_EQ(half.height, h / 2);
      // The expected picture is made from the natural frame with the same scaling function and
      // compared pixel by pixel.
      ASSERT_EQ(img_scale(natural, 0, 0, w, h, w / 2, h / 2, false, nullptr, &model), 0);
      EXPECT_EQ(pixels_of(half), pixels_of(model));
      img_free(&natural);
      img_free(&half);
      img_free(&model);
    }
  }
  EXPECT_EQ(anim_unlink_and_free(nullptr, copy_ref), 0);
  // Freeing the copy closes the handle it opened and leaves the source's open, which brings the
  // count back to the baseline.
  EXPECT_EQ(open_descriptors(file), descriptors);
}

TEST_F(AnimObjects, ACopyOfADiskAnimWhoseFileWentFailsAndAddsNothing) {
  qvTempDir tmp;
  // A temporary copy of the file is used because the test deletes it.
  const std::string file = tmp.write("gone.gif", qv_read_file(fixture("anim_local.gif")));
  qvAnim *disk = load(file, {1, nullptr}, true);
  ASSERT_NE(disk, nullptr);
  // On POSIX systems the open reader goes on working after the name is removed. The copy needs a
  // handle of its own, though, and that open fails on the missing name.
  ASSERT_EQ(unlink(file.c_str()), 0);
  // Cleared here so that the file name checked below can only come from the failed copy.
  rt_reset_error_state();
  qvObjectRef ref{2, nullptr};
  qvAnim *copy = nullptr;
  EXPECT_EQ(anim_copy(nullptr, disk, &ref, &copy), ERR_READFILE);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(std::string(rt_error_args().name), file);
  EXPECT_EQ(anim_first(), disk);
  // The source is the first anim and has none after it, so the failed copy left no half-made anim
  // in the chain.
  EXPECT_EQ(qvObjectChain<qvAnim>::next(disk), nullptr);
}

TEST_F(AnimObjects, AnInMemoryCopySharesTheReaderAndCopiesEveryFrame) {
  const std::string file = fixture("anim_global.gif");
  qvAnim *anim = load(file, {1, nullptr}, false, true, true);
  ASSERT_NE(anim, nullptr);
  ASSERT_NE(anim->reader, nullptr);
  // A value that the file does not supply, which shows that the copy takes the frame record's
  // settings and not just its pixels.
  anim->frames[4].delay = 90;
  // The copy adds one reference to the shared reader instead of opening the file again. Freeing
  // the copy must give back that one and leave the original's reader usable.
  const int32_t references = anim->reader->references;
  qvObjectRef ref{0, reinterpret_cast<void *>(1)};
  qvAnim *copy = nullptr;
  ASSERT_EQ(anim_copy(nullptr, anim, &ref, &copy), 0);
  EXPECT_EQ(ref.handle, copy);
  EXPECT_EQ(copy->reader, anim->reader);
  EXPECT_EQ(anim->reader->references, references + 1);
  EXPECT_EQ(copy->frames[4].delay, 90);
  for (int32_t i = 0; i < anim->count; ++i) {
    // Different plane pointers with equal contents mean a deep copy. A shared plane would be freed
    // twice, once with each anim.
    EXPECT_NE(copy->frames[i].image.alpha, anim->frames[i].image.alpha);
    EXPECT_EQ(pixels_of(copy->frames[i].image), pixels_of(anim->frames[i].image)) << i;
  }
  EXPECT_EQ(anim_unlink_and_free(nullptr, ref), 0);
  EXPECT_EQ(anim->reader->references, references);
}

TEST_F(AnimObjects, DecodeFailuresGiveThePixelsBack) {
  // Palette frames: the pens and palette as the reader gives them; a pen
  // asked for where there is none, or one beyond the depth, is refused and
  // every buffer goes back (LeakSanitizer checks at the end of the run).
  const std::string file = fixture("anim_global.gif");
  qvAnimReader *reader = nullptr;
  int32_t width = 0, height = 0, frames = 0;
  ASSERT_EQ(anim_reader_open(file.c_str(), nullptr, nullptr, false, true, false, &reader, &width, &height, &frames,
                             nullptr, nullptr, nullptr),
            0);
  qvAnimFrame frame{};
  // This record does not come from anim_alloc_frames, so it has to be initialised by hand. A
  // zeroed one would name pen 0 as transparent, where -1 means none.
  anim_init_frames(&frame, 1);
  ASSERT_EQ(anim_decode_frame(reader, 0, &frame, width, height, false, true, false, file.c_str(), false), 0);
  ASSERT_TRUE(img_is_palette(frame.image));
  {
    uint32_t *palette = nullptr;
    int32_t depth = 0, pen = 0;
    auto *pens = static_cast<uint8_t *>(anim_reader_get_frame(reader, 0, false, &palette, &depth, &pen, nullptr));
    qvScopedPlane plane(frame.image.pixels, false);
    ASSERT_TRUE(plane);
    // Compared row by row, since the plane may pad its rows to row_bytes while the reader's rows
    // follow each other at exactly width bytes. A single comparison of the whole block would go
    // wrong after the first padded row.
    for (int32_t y = 0; y < height; ++y)
      ASSERT_EQ(std::memcmp(plane.data + static_cast<size_t>(y) * plane.row_bytes, pens + y * width, width), 0) << y;
    // 1024 bytes are the 256 palette entries of four bytes each.
    EXPECT_EQ(std::memcmp(palette, frame.image.palette, 1024), 0);
    EXPECT_EQ(frame.depth, depth);
    anim_reader_free_frame_data(reader, pens);
    std::free(palette);
  }
  // The record is overwritten at the start of each case below, so its planes have to be freed
  // first or they would leak.
  anim_free_frame(reader, &frame);

  // In both ERR_NOTRANSPARENCY rows the reader was opened without transparency and reports no
  // transparent pen, yet the decode is told to use one. In the ERR_PENRANGE row the pen comes from
  // the record, and 300 is above 255, the highest value of a one-byte pen.
  struct Case {
    const char *what;
    int32_t frame;
    bool load_palette, load_transparency;
    int32_t pen;  // the frame record's pen before the decode
    int32_t error;
    bool names_file;
  } cases[] = {
      {"no transparent pen in the frame", 0, true, true, -1, ERR_NOTRANSPARENCY, true},
      {"a given pen beyond the depth", 0, true, false, 300, ERR_PENRANGE, false},
      {"RGB with transparency not in the alpha bytes", 0, false, true, -1, ERR_NOTRANSPARENCY, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    qvAnimReader *r = reader;
    qvAnimReader *rgb = nullptr;
    // The reader opened above delivers pens, so the RGB row needs a second one opened without
    // load-palette. For the other rows rgb stays null, and releasing null at the end does nothing.
    if (!c.load_palette) {
      ASSERT_EQ(anim_reader_open(file.c_str(), nullptr, nullptr, false, false, false, &rgb, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr),
                0);
      r = rgb;
    }
    rt_reset_error_state();
    frame = qvAnimFrame{};
    anim_init_frames(&frame, 1);
    // Set after the initialisation, which would put it back to -1.
    frame.transparent = c.pen;
    EXPECT_EQ(anim_decode_frame(r, c.frame, &frame, width, height, false, c.load_palette, c.load_transparency,
                                file.c_str(), false),
              c.error);
    // A failed decode leaves neither an image nor deferred pixels in the record, so the caller has
    // nothing to free.
    EXPECT_TRUE(img_is_empty(frame.image));
    EXPECT_EQ(frame.deferred, nullptr);
    if (c.names_file) {
      EXPECT_EQ(std::string(rt_error_args().name), file);
    }
    anim_reader_release(rgb);
  }
  anim_reader_release(reader);
}

TEST_F(AnimObjects, InsertAndRemoveFrames) {
  const std::string file = fixture("anim_global.gif");
  // Frames as they were (0-2 the anim's, -1 a new blank one), or an error
  // and the anim unchanged.
  struct Case {
    // Positions count from 1, and 0 stands for the end. With three frames, +1 at 2 puts the blank
    // at index 1 and moves the old index 1 to 2. +1 at 4 is the last position allowed, being count
    // + 1. -2 at 2 takes indices 1 and 2, while -2 at 3 would need a fourth frame.
    const char *what;
    int32_t n, position;
    int32_t error;
    std::vector<int32_t> frames;
  } cases[] = {
      {"+2 at 0 appends", 2, 0, 0, {0, 1, 2, -1, -1}},
      {"+1 at 2 inserts before frame 2", 1, 2, 0, {0, -1, 1, 2}},
      {"+1 at 4 appends", 1, 4, 0, {0, 1, 2, -1}},
      {"+1 at 5 is past the end", 1, 5, ERR_WRONGUSAGE, {0, 1, 2}},
      {"-1 at 0 removes the last", -1, 0, 0, {0, 1}},
      {"-2 at 2 removes frames 2 and 3", -2, 2, 0, {0}},
      {"-3 would leave none", -3, 0, ERR_WRONGUSAGE, {0, 1, 2}},
      {"-2 at 3 ends past the last", -2, 3, ERR_WRONGUSAGE, {0, 1, 2}},
      {"0 frames", 0, 1, ERR_WRONGUSAGE, {0, 1, 2}},
      {"a negative position", 1, -1, ERR_WRONGUSAGE, {0, 1, 2}},
  };
  // The three kinds differ in the planes a frame has, and a blank frame must get the same set as
  // its neighbours: alpha, mask, or pens with a palette.
  struct Kind {
    const char *what;
    bool load_alpha;
    Options options;
  } kinds[] = {
      {"RGB with alpha", true, Options{}},
      {"RGB with mask", false, Options{false, 0x000000, false}},
      {"palette", false, Options{true, -1, false}},
  };
  for (const Kind &kind : kinds) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(kind.what) + ": " + c.what);
      qvAnim *anim = load_with(file, {1, nullptr}, false, kind.load_alpha, false, kind.options);
      ASSERT_NE(anim, nullptr);
      // The file has ten frames, so removing seven from position 4 takes positions 4 to 10.
      ASSERT_EQ(anim_modify_frames(nullptr, {1, nullptr}, -7, 4, false), 0);  // frames 0-2 stay
      ASSERT_EQ(anim->count, 3);
      std::vector<qvBitmap *> planes;
      // The address of the colour plane serves as a frame's identity. Kept frames have to be
      // moved, not copied, so each plane must turn up again at its new index. The helper works for
      // RGB and palette images alike.
      for (int32_t i = 0; i < 3; ++i) planes.push_back(img_colour_plane(anim->frames[i].image));
      EXPECT_EQ(anim_modify_frames(nullptr, {1, nullptr}, c.n, c.position, false), c.error);
      // Fatal on a mismatch, as the loop below indexes c.frames with the anim's own count.
      ASSERT_EQ(anim->count, static_cast<int32_t>(c.frames.size()));
      for (int32_t i = 0; i < anim->count; ++i) {
        const qvAnimFrame &f = anim->frames[i];
        if (c.frames[i] >= 0) {
          EXPECT_EQ(img_colour_plane(f.image), planes[c.frames[i]]) << i;
          continue;
        }
        EXPECT_EQ(f.delay, -1);
        EXPECT_EQ(f.transparent, -1);
        EXPECT_EQ(f.image.width, anim->width);
        if (kind.options.load_palette) {
          ASSERT_TRUE(img_is_palette(f.image));
          // A blank palette frame is not just an empty record. It has pens that are all 0 and a
          // palette of its own with 256 zero entries.
          EXPECT_EQ(f.depth, 8);
          ASSERT_NE(f.image.palette, nullptr);
          for (int k = 0; k < 256; ++k) ASSERT_EQ(f.image.palette[k], 0u);
          qvScopedPlane pens(f.image.pixels, false);
          for (int32_t y = 0; y < anim->height; ++y)
            for (int32_t x = 0; x < anim->width; ++x) ASSERT_EQ(pens.data[y * pens.row_bytes + x], 0);
          continue;
        }
        EXPECT_EQ(f.depth, 32);
        EXPECT_EQ(f.image.alpha != nullptr, kind.load_alpha);
        // The mask is expected just where a transparent colour was given, although the blank frame
        // itself has no key (its transparent field is -1).
        EXPECT_EQ(f.image.mask != nullptr, kind.options.key != -1);
        // RGB colour 0, alpha 255, mask cleared (nothing shows).
        for (uint32_t v : pixels_of(f.image)) ASSERT_EQ(v, 0xFF000000u);
        if (f.image.mask != nullptr) {
          for (int32_t y = 0; y < anim->height; ++y)
            for (int32_t x = 0; x < anim->width; ++x) ASSERT_EQ(bmp_read_pixel(f.image.mask, x, y, true), 0u);
        }
      }
      // The next case loads its anim under id 1 again and needs all ten frames, so the shortened
      // one has to go.
      anim_shutdown(nullptr);
    }
  }
  qvAnim *disk = load(file, {2, nullptr}, true);
  qvAnim *vector = load(file, {3, nullptr}, false);
  ASSERT_NE(disk, nullptr);
  ASSERT_NE(vector, nullptr);
  // The anim was loaded from a GIF and is in memory. Changing its kind alone is enough to have the
  // edit refused.
  vector->kind = ANIMTYPE_VECTOR;
  EXPECT_EQ(anim_modify_frames(nullptr, {2, nullptr}, 1, 0, false), ERR_ANIMDISK);
  EXPECT_EQ(anim_modify_frames(nullptr, {3, nullptr}, 1, 0, false), ERR_VECTORANIM);
}

TEST_F(AnimObjects, DeferredFramesAreMadeWhenTheFirstDisplayOpens) {
  const std::string file = fixture("anim_global.gif");
  Options deferred;
  deferred.key = 0x000000;
  deferred.defer = true;
  Options made = deferred;
  // Both anims get the same key and alpha setting and differ in this flag alone, so a difference
  // in the result can only come from making the images later.
  made.defer = false;
  qvAnim *later = load_with(file, {1, nullptr}, false, true, false, deferred);
  qvAnim *now = load_with(file, {2, nullptr}, false, true, false, made);
  ASSERT_NE(later, nullptr);
  ASSERT_NE(now, nullptr);
  ASSERT_NE(later->reader, nullptr);
  for (int32_t i = 0; i < later->count; ++i) {
    // Until then a frame holds the reader's pixels and no image. That is also why the reader was
    // kept although keep_reader was false.
    ASSERT_NE(later->frames[i].deferred, nullptr);
    ASSERT_EQ(later->frames[i].image.rgb, nullptr);
  }
  // The first display's opening makes them through the display services.
  {
    qvDisplayServicesScope services;
    // The display code reaches the anims through this table, so the entry has to be set and
    // installed before disp_after_open is called. The scope ends after the frames were made.
    services.table.materialize_anims = anim_materialize_frames;
    services.install();
    ASSERT_EQ(disp_after_open(nullptr, "", nullptr), 0);
  }
  // Making the last image ends the need for the reader, so the anim lets it go just as an anim
  // decoded at once does.
  EXPECT_EQ(later->reader, nullptr);
  for (int32_t i = 0; i < later->count; ++i) {
    SCOPED_TRACE(i);
    const qvAnimFrame &a = later->frames[i], &b = now->frames[i];
    EXPECT_EQ(a.deferred, nullptr);
    EXPECT_EQ(a.depth, b.depth);
    EXPECT_EQ(a.image.mask != nullptr, b.image.mask != nullptr);
    EXPECT_EQ(pixels_of(a.image), pixels_of(b.image));
    // The masks are compared bit by bit because pixels_of reads colour and alpha but not the mask.
    for (int32_t y = 0; y < later->height; ++y)
      for (int32_t x = 0; x < later->width; ++x)
        ASSERT_EQ(bmp_read_pixel(a.image.mask, x, y, true), bmp_read_pixel(b.image.mask, x, y, true));
  }
}

// Anims of the anim test plugin's "TANM" files, built as LoadAnim and
// OpenAnim build them: a vector frame is drawn by the plugin at whatever
// size it is asked for, every pixel naming that size.
class AnimScaling : public AnimObjects {
 protected:
  void SetUp() override {
    // The base set-up comes first, so the registries are ready when the plugin is loaded.
    AnimObjects::SetUp();
    qvPluginNode *node = nullptr;
    ASSERT_EQ(plugin_load(QV_TANIM_PLUGIN, 0, &node), 0);
    ASSERT_NE(node, nullptr);
    auto last = reinterpret_cast<double *(*)()>(dlsym(node->plugin->library, "TAnimLastTransform"));
    ASSERT_NE(last, nullptr);
    // The pointer leads into the plugin's own memory and is valid as long as the library is
    // loaded. Its contents change with each drawing.
    drawn_with_ = last();
  }
  void TearDown() override {
    // Anims go before the plugin, since freeing their frames and readers still calls into its
    // library. The shutdown in the base class then finds an empty list.
    anim_shutdown(nullptr);
    plugin_unload_all();
    AnimObjects::TearDown();
  }

  qvAnim *build(int32_t id, int32_t width, int32_t height, bool vector, bool disk) {
    std::string bytes = "TANM";
    // After the tag come six 32-bit words, low byte first: width, height, three frames, the vector
    // flag, no other flags and a delay of 40. A width of 7 is written as 07 00 00 00.
    for (int32_t word : {width, height, 3, vector ? 1 : 0, 0, 40})
      for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((word >> shift) & 0xFF);
    // The id is part of the name, so that anims built one after another do not overwrite a file
    // that a disk-based one still reads.
    const std::string file = tmp_.write("anim" + std::to_string(id) + ".tanm", bytes);
    qvAnimBuildSpec spec = anim_file_spec(id, file.c_str(), disk);
    EXPECT_EQ(anim_build(nullptr, spec), 0);
    qvAnim *anim = nullptr;
    EXPECT_EQ(anim_get(nullptr, {id, nullptr}, &anim, 0), 0);
    return anim;
  }

  // What the plugin draws of frame `frame` at width x height.
  static std::vector<uint32_t> drawn_at(int32_t width, int32_t height, int32_t frame) {
    std::vector<uint32_t> out;
    // Row by row from the top, the order in which pixels_of returns an image.
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) out.push_back(tanim_vector_argb(x, y, width, height, frame));
    return out;
  }

  // The matrix and size the plugin last drew with.
  std::vector<double> drawn_with() const { return {drawn_with_, drawn_with_ + 6}; }

  // A member outlives TearDown, so the files are still there while the anims and the plugin are
  // taken down.
  qvTempDir tmp_;
  double *drawn_with_ = nullptr;
};

TEST_F(AnimScaling, AVectorFrameIsDrawnAnewAtTheScaledSizeAndARasterFrameIsScaledAsPixels) {
  // 7 -> 61 columns: a factor whose quotient, multiplied back, falls short
  // of 61 and would truncate to 60.
  constexpr int32_t kWidth = 7, kHeight = 3, kScaledWidth = 61, kScaledHeight = 12;
  struct Row {
    const char *what;
    bool vector, disk;
  } rows[] = {
      {"vector in memory", true, false},
      {"vector on disk", true, true},
      {"raster in memory", false, false},
      {"raster on disk", false, true},
  };
  // Each row gets a new id, because the anims of earlier rows stay in the list until TearDown.
  int32_t id = 0;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    qvAnim *anim = build(++id, kWidth, kHeight, row.vector, row.disk);
    ASSERT_NE(anim, nullptr);
    ASSERT_EQ(anim->kind, row.vector ? ANIMTYPE_VECTOR : ANIMTYPE_RASTER);
    // The frames as they are before scaling, scaled as pixels: what a
    // vector frame must not look like.
    std::vector<std::vector<uint32_t>> as_pixels;
    // These are taken before anim_scale, at the natural size and as copies, so the later scaling
    // cannot touch them.
    for (int32_t i = 0; i < anim->count; ++i) {
      qvImage natural{}, scaled{};
      ASSERT_EQ(anim_get_frame(nullptr, anim, i, true, true, &natural, nullptr, nullptr, nullptr), 0);
      ASSERT_EQ(img_scale(natural, 0, 0, kWidth, kHeight, kScaledWidth, kScaledHeight, false, nullptr, &scaled), 0);
      as_pixels.push_back(pixels_of(scaled));
      img_free(&natural);
      img_free(&scaled);
    }
    // The natural frames above may already have been drawn by the plugin. Zeroed here, the record
    // tells whether the scaling drew anything: for raster rows it must still be all zeros.
    std::fill(drawn_with_, drawn_with_ + 6, 0.0);
    ASSERT_EQ(anim_scale(nullptr, anim, kScaledWidth, kScaledHeight, false), 0);
    for (int32_t i = 0; i < anim->count; ++i) {
      SCOPED_TRACE(i);
      // What layers and the display routine are shown of the frame.
      qvObjectImage shown;
      ASSERT_EQ(shown.load(DISPOBJ_ANIM, {id, nullptr}, i), 0);
      ASSERT_EQ(shown.image.width, kScaledWidth);
      ASSERT_EQ(shown.image.height, kScaledHeight);
      if (row.vector) {
        // Since each drawn pixel depends on the size asked for, a frame that was stretched from 7
        // x 3 differs from one drawn at 61 x 12.
        EXPECT_EQ(pixels_of(shown.image), drawn_at(kScaledWidth, kScaledHeight, i));
        EXPECT_NE(pixels_of(shown.image), as_pixels[static_cast<size_t>(i)]);
        EXPECT_EQ(shown.image.alpha, nullptr);  // the planes a decode gives it
        EXPECT_EQ(shown.image.depth, 24);
      } else {
        EXPECT_EQ(pixels_of(shown.image), as_pixels[static_cast<size_t>(i)]);
      }
    }
    if (!row.vector) {
      EXPECT_EQ(drawn_with(), std::vector<double>(6, 0.0));
      continue;
    }
    // Read after the frames were shown, so that it also covers the disk-based anim, which decodes
    // on demand. The values are copied out, so later drawings do not alter them.
    const std::vector<double> matrix = drawn_with();
    // The factors are 61 / 7, about 8.714, and 12 / 3 = 4, compared with a tolerance because they
    // are quotients. The size is compared exactly, so 60 instead of 61 would fail.
    EXPECT_NEAR(matrix[0], static_cast<double>(kScaledWidth) / kWidth, 1e-12);
    EXPECT_EQ(matrix[1], 0.0);
    EXPECT_EQ(matrix[2], 0.0);
    EXPECT_NEAR(matrix[3], static_cast<double>(kScaledHeight) / kHeight, 1e-12);
    EXPECT_EQ(matrix[4], kScaledWidth);
    EXPECT_EQ(matrix[5], kScaledHeight);
    // Scaled once more: drawn from the source's natural size again, not
    // from the frame scaled before.
    ASSERT_EQ(anim_scale(nullptr, anim, 2 * kWidth, 2 * kHeight, false), 0);
    for (int32_t i = 0; i < anim->count; ++i) {
      qvObjectImage shown;
      ASSERT_EQ(shown.load(DISPOBJ_ANIM, {id, nullptr}, i), 0);
      EXPECT_EQ(pixels_of(shown.image), drawn_at(2 * kWidth, 2 * kHeight, i)) << i;
    }
    const std::vector<double> again = drawn_with();
    // 14 / 7 and 6 / 3 are both 2. Starting from the frame scaled before, the first factor would
    // have been 14 / 61, about 0.23.
    EXPECT_NEAR(again[0], 2.0, 1e-12);
    EXPECT_NEAR(again[3], 2.0, 1e-12);
    EXPECT_EQ(again[4], 2 * kWidth);
    EXPECT_EQ(again[5], 2 * kHeight);
  }
}

}  // namespace
