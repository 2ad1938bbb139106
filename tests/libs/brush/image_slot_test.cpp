// The object registry answers the image of every image object kind the same
// way (brush, background picture, icon, text object, vector path, layer),
// and an object type that only the test knows is drawn through the
// draw-picture routine and shown as a layer with nothing installed but its
// image slot.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "brush_layers_fixture.h"
#include "display/layers/layer_compose.h"
#include "display/window/draw_image.h"
#include "gfx/image/object_image.h"
#include "icons/icon.h"
#include "libs/text/lib_text.h"
#include "libs/text/text_object.h"
#include "runtime/errors/error_messages.h"
#include "text/fonts/font_tt.h"
#include "vector/vector_path.h"

namespace {

// Checks that one lookup, qvObjectImage::load, finds the image of differing object kinds, and that
// the draw and layer routines can work from that answer alone. Script commands create the objects,
// load asks the registry by type, id, frame and flags, and the tests compare sizes, colours, plane
// pointers and error codes. Drawn results are read from the output buffer with buffer_at or from
// the window with pixel_at. Some tests set lock or detached fields, the main state or registry
// entries by hand, and undo this before they end.
constexpr int32_t kTestType = 60;  // no built-in type uses it

class ImageSlots : public BrushLayerWindow {
 protected:
  void SetUp() override {
    // The font engine starts before the base fixture and is shut down after it in TearDown, so it
    // outlives the objects that the base tears down.
    ASSERT_EQ(font_tt_init(), 0);
    BrushLayerWindow::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // tested here before the libraries are added.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(libs.add(cc, {"string", "text", "icon", "vectorgraphics"}), 0);
    ASSERT_EQ(text_init_font_engine(), 0);
  }
  void TearDown() override {
    BrushLayerWindow::TearDown();
    font_tt_done();
  }
  // The arguments the display routine draws an object onto the output
  // with, layers on: the routine recomposes the rectangle.
  static qvDrawImage to_output(const qvImage &src) {
    qvDrawImage draw{};
    draw.src = src;
    // The destination gets the output's size but no planes: with the compose flag set, the routine
    // recomposes the layers rather than copying into planes named here.
    draw.dst.width = output()->sized->width;
    draw.dst.height = output()->sized->height;
    draw.flags = DRAWF_BACKGROUND | DRAWF_COMPOSELAYERS | DRAWF_DIRECT;
    draw.transparent_pen = -1;
    draw.palette_mode = draw.pen = draw.dither_mode = -1;
    return draw;
  }
  static uint32_t colour_at(const qvImage &image, int x, int y) {
    uint32_t *values = nullptr;
    EXPECT_EQ(img_read_argb(image, x, y, 1, 1, nullptr, &values), 0);
    // A failed read yields 0xDEAD, a value that no expected colour here equals, so the caller's
    // comparison fails too instead of matching black by chance.
    const uint32_t colour = values != nullptr ? values[0] & 0xFFFFFF : 0xDEADu;
    // The read allocates the array, and the caller has to free it. A null pointer is fine for
    // free.
    std::free(values);
    return colour;
  }
};

// Loads one object of each kind and compares size, first pixel and the made flag. Brush, picture,
// text object and layer lend planes they already hold; icon and path have theirs made for the
// call.
TEST_F(ImageSlots, EveryImageObjectKindAnswersWithItsOwnImageOrOneMadeForTheCall) {
  open_black("qv-image-slots");
  ASSERT_EQ(cc.call("CreateBrush", 1, 4, 3, 0xFF0000).code, 0);
  ASSERT_EQ(cc.call("CreateBGPic", 2, 5, 6, 0x00FF00).code, 0);
  qvCallTable entry{{"image", 1}};
  ASSERT_EQ(cc.call("CreateIcon", 3, qvCallTable{{0, entry}}).code, 0);
  ASSERT_EQ(cc.call("CreateTextObject", 4, "Hello").code, 0);
  ASSERT_EQ(cc.call("StartPath", 5).code, 0);
  ASSERT_EQ(cc.call("AddBoxToPath", 5, 0, 0, 7, 2).code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 1, 10, 10).code, 0);
  qvBrush *brush = brush_first();
  qvBGPic *pic = nullptr;
  ASSERT_EQ(bgpic_get(qvObjectRef{2, nullptr}, 0, &pic), 0);

  struct Case {
    const char *what;
    int32_t type, id, frame;
    bool made;
    int32_t width, height;
    // Signed and wider than a colour, so that -1 stays apart from the whole range 0 to 0xFFFFFF,
    // black included.
    int64_t colour;           // at (0, 0); -1: not checked
    const qvBitmap *own_rgb;  // the lent plane; NULL: not checked
  };
  // The path's outline adds one pixel on each side, so the 7 by 2 box gives 9 by 4. Five letters
  // of 8 by 8 give the text object 40 by 8. For the layer, the id is its position, 1.
  const Case cases[] = {
      {"brush", BRUSH_TYPE, 1, 0, false, 4, 3, 0xFF0000, brush->image.rgb},
      {"background picture", BGPIC_TYPE, 2, 0, false, 5, 6, 0x00FF00, pic->sized->rgb},
      {"icon entry 1", ICON_TYPE, 3, 1, true, 4, 3, 0xFF0000, nullptr},
      {"icon, frame 0 is the first entry", ICON_TYPE, 3, 0, true, 4, 3, 0xFF0000, nullptr},
      {"text object in topaz", DISPOBJ_TEXTOBJECT, 4, 0, false, 40, 8, -1, nullptr},
      {"vector path in the current style, black", VECTORPATH, 5, 0, true, 9, 4, 0x000000, nullptr},
      {"layer showing the brush", LAYER_OBJECT_TYPE, 1, 0, false, 4, 3, 0xFF0000, nullptr},
  };
  for (const Case &c : cases) {
    qvObjectImage image;
    ASSERT_EQ(image.load(c.type, qvObjectRef{c.id, nullptr}, c.frame), 0) << c.what;
    EXPECT_EQ(image.made, c.made) << c.what;
    EXPECT_EQ(image.image.width, c.width) << c.what;
    EXPECT_EQ(image.image.height, c.height) << c.what;
    if (c.colour >= 0) {
      EXPECT_EQ(colour_at(image.image, 0, 0), static_cast<uint32_t>(c.colour)) << c.what;
    }
    if (c.own_rgb != nullptr) {
      // Equal pointers show that the object's own plane was lent; a copy with the same pixels
      // would fail here.
      EXPECT_EQ(image.image.rgb, c.own_rgb) << c.what;
    }
  }
  // The 7 x 2 box with the current style's outline around it.
  qvObjectImage path;
  ASSERT_EQ(path.load(VECTORPATH, qvObjectRef{5, nullptr}, 0), 0);
  ASSERT_NE(path.image.alpha, nullptr);
  qvScopedPlane alpha(path.image.alpha, false);
  ASSERT_TRUE(alpha);
  // Row 2, column 4 lies inside the box, which starts at (1, 1) within its outline and spans
  // columns 1 to 7 and rows 1 to 2. It has to be fully opaque.
  EXPECT_EQ(alpha.data[2 * alpha.row_bytes + 4], 0xFF);
}

// Each kind must report its own error for a missing object, and an image that failed to load must
// be left empty. Path 5 is started but gets no shape, and brush 1 is not displayed, so there is no
// layer at position 1.
TEST_F(ImageSlots, MissingObjectsKeepTheErrorsTheirLookupsGave) {
  open_black("qv-image-slot-errors");
  ASSERT_EQ(cc.call("CreateBrush", 1, 4, 3, 0xFF0000).code, 0);
  qvCallTable entry{{"image", 1}};
  ASSERT_EQ(cc.call("CreateIcon", 3, qvCallTable{{0, entry}}).code, 0);
  ASSERT_EQ(cc.call("StartPath", 5).code, 0);
  struct Case {
    const char *what;
    int32_t type, id, frame;
    int32_t error;
    int32_t arg;  // the recorded id; 0: not checked
  };
  // Icon 3 has one entry with a normal image only. Frame 2 therefore has no entry, while frame 1
  // with the selected flag finds the entry but no image for that state.
  const Case cases[] = {
      {"brush", BRUSH_TYPE, 9, 0, ERR_FINDBRUSH, 9},
      {"background picture", BGPIC_TYPE, 8, 0, ERR_FINDBGPIC, 8},
      {"icon", ICON_TYPE, 7, 1, ERR_FINDICON, 7},
      {"icon entry", ICON_TYPE, 3, 2, ERR_ICONENTRY, 0},
      {"icon's selected image it does not have", ICON_TYPE, 3, 1 | ICON_FRAME_SELECTED, ERR_WRONGUSAGE, 0},
      {"text object", DISPOBJ_TEXTOBJECT, 6, 0, ERR_FINDTEXTOBJECT, 6},
      {"vector path", VECTORPATH, 4, 0, ERR_FINDPATH, 4},
      {"empty vector path", VECTORPATH, 5, 0, ERR_EMPTYPATH, 0},
      {"layer position", LAYER_OBJECT_TYPE, 1, 0, ERR_LAYERRANGE, 1},
  };
  for (const Case &c : cases) {
    qvObjectImage image;
    EXPECT_EQ(image.load(c.type, qvObjectRef{c.id, nullptr}, c.frame), c.error) << c.what;
    // The recorded id is read straight after the load, before another failing call can replace it.
    if (c.arg != 0) {
      EXPECT_EQ(rt_error_args().arg, c.arg) << c.what;
    }
    EXPECT_TRUE(img_is_empty(image.image)) << c.what;
  }
  // ConvertToBrush takes icon entries from the registry with the same errors.
  EXPECT_EQ(cc.call("ConvertToBrush", ICON_TYPE, 7, 2).code, ERR_FINDICON);
  // Entry 0 is an error for the command, although a registry lookup with frame 0 answers with the
  // first entry.
  EXPECT_EQ(cc.call("ConvertToBrush", ICON_TYPE, 3, 2, 0).code, ERR_ICONENTRY);
  EXPECT_EQ(cc.call("ConvertToBrush", ICON_TYPE, 3, 2, 1, 1).code, ERR_WRONGUSAGE);
  ASSERT_EQ(cc.call("ConvertToBrush", ICON_TYPE, 3, 2, 1).code, 0);
  qvBrush *converted = nullptr;
  ASSERT_EQ(brush_get(qvObjectRef{2, nullptr}, 0, &converted), 0);
  EXPECT_EQ(converted->image.width, 4);
  // Pixel (3, 2) is the last of the 4 by 3 image, so the conversion must have filled it to the far
  // corner.
  EXPECT_EQ(bmp_read_pixel(converted->image.rgb, 3, 2, false) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(ImageSlots, EachKindHonoursTheLookupFlagsThatMeanSomethingToIt) {
  open_black("qv-image-slot-flags");
  // Brush 1 is shown by layer 1 and then freed: the layer keeps it,
  // detached, under its own handle.
  ASSERT_EQ(cc.call("CreateBrush", 1, 4, 3, 0xFF0000).code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 1, 10, 10).code, 0);
  ASSERT_EQ(cc.call("FreeBrush", 1).code, 0);
  qvBrush *detached = brush_first();
  ASSERT_NE(detached, nullptr);
  ASSERT_EQ(detached->detached, 1);
  // Id 0 with a handle: a freed brush can no longer be named by its number, so the lookup goes by
  // the object itself.
  const qvObjectRef freed{0, detached};
  // Brush 2: an asynchronous job reads it; brush 3 is a vector brush.
  ASSERT_EQ(cc.call("CreateBrush", 2, 2, 2, 0x0000FF).code, 0);
  ASSERT_EQ(cc.call("CreateBrush", 3, 2, 2, 0x00FF00).code, 0);
  qvBrush *locked = nullptr, *vector = nullptr;
  ASSERT_EQ(brush_get(qvObjectRef{2, nullptr}, 0, &locked), 0);
  ASSERT_EQ(brush_get(qvObjectRef{3, nullptr}, 0, &vector), 0);
  // The lock and the vector type are written straight into the objects, so no job or real vector
  // brush is needed. Brush 3 keeps its planes and can still be loaded.
  locked->header.lock_count = 1;
  vector->image_type = IMAGETYPE_VECTOR;
  ASSERT_EQ(cc.call("CreateBGPic", 4, 5, 6, 0x00FF00).code, 0);
  qvBGPic *pic = nullptr;
  ASSERT_EQ(bgpic_get(qvObjectRef{4, nullptr}, 0, &pic), 0);
  pic->locked = 1;
  ASSERT_EQ(cc.call("CreateTextObject", 5, "Hello").code, 0);
  ASSERT_EQ(rt_lock_object(DISPOBJ_TEXTOBJECT, qvObjectRef{5, nullptr}), 0);
  // Brush 2 already counts as locked here, which does not stop CreateIcon from using it as a
  // source.
  qvCallTable entry{{"image", 2}};
  ASSERT_EQ(cc.call("CreateIcon", 6, qvCallTable{{0, entry}}).code, 0);
  ASSERT_EQ(cc.call("StartPath", 7).code, 0);
  ASSERT_EQ(cc.call("AddBoxToPath", 7, 0, 0, 7, 2).code, 0);

  // Passed to the kinds that ignore flags: if one of these bits began to matter for an icon or a
  // path, its case would fail.
  constexpr int32_t kAll = OBJGET_MODIFY | OBJGET_NO_VECTOR | OBJGET_HARDWARE | OBJGET_NO_PALETTE;
  struct Case {
    const char *what;
    int32_t type;
    qvObjectRef ref;
    int32_t flags;
    int32_t error;
  };
  // The same object appears with and without a flag, so the flag alone decides the result. A layer
  // passes its flags on: without OBJGET_DETACHED, layer 1 fails with the error its detached brush
  // gives.
  const Case cases[] = {
      {"detached brush, plain lookup", BRUSH_TYPE, freed, 0, ERR_FINDARRAY},
      {"detached brush, detached ones too", BRUSH_TYPE, freed, OBJGET_DETACHED, 0},
      {"locked brush, to read", BRUSH_TYPE, {2, nullptr}, 0, 0},
      {"locked brush, to change", BRUSH_TYPE, {2, nullptr}, OBJGET_MODIFY, ERR_LOCKEDOBJ},
      {"vector brush", BRUSH_TYPE, {3, nullptr}, 0, 0},
      {"vector brush, refused", BRUSH_TYPE, {3, nullptr}, OBJGET_NO_VECTOR, ERR_BRUSHTYPE},
      {"locked picture, to read", BGPIC_TYPE, {4, nullptr}, 0, 0},
      {"locked picture, to change", BGPIC_TYPE, {4, nullptr}, OBJGET_MODIFY, ERR_LOCKEDOBJ},
      {"locked text object, to read", DISPOBJ_TEXTOBJECT, {5, nullptr}, OBJGET_NO_VECTOR | OBJGET_NO_PALETTE, 0},
      {"locked text object, to change", DISPOBJ_TEXTOBJECT, {5, nullptr}, OBJGET_MODIFY, ERR_LOCKEDOBJ},
      {"icon: no flag counts", ICON_TYPE, {6, nullptr}, kAll, 0},
      {"vector path: no flag counts", VECTORPATH, {7, nullptr}, kAll, 0},
      {"layer 1 showing the detached brush", LAYER_OBJECT_TYPE, {1, nullptr}, 0, ERR_FINDARRAY},
      {"layer 1, the flag handed on to its brush", LAYER_OBJECT_TYPE, {1, nullptr}, OBJGET_DETACHED, 0},
  };
  for (const Case &c : cases) {
    qvObjectImage image;
    EXPECT_EQ(image.load(c.type, c.ref, 0, c.flags), c.error) << c.what;
    // An image is present exactly when the load succeeded, so a refusal may not leave planes
    // behind.
    EXPECT_EQ(img_is_empty(image.image), c.error != 0) << c.what;
  }
  // What the display routine needs beside the planes comes in the same
  // record.
  qvObjectImage shown;
  ASSERT_EQ(shown.load(LAYER_OBJECT_TYPE, qvObjectRef{1, nullptr}, 0, OBJGET_DETACHED), 0);
  EXPECT_EQ(shown.object, detached);
  // The record also points at the brush's own image structure, not just at planes equal to it.
  EXPECT_EQ(shown.own, &detached->image);
  EXPECT_EQ(shown.image.rgb, detached->image.rgb);
  ASSERT_EQ(shown.load(BRUSH_TYPE, qvObjectRef{3, nullptr}, 0), 0);
  EXPECT_EQ(shown.vector, 1);
  EXPECT_FALSE(shown.made);
  // The locks set by hand are released again, so that the teardown does not meet objects still
  // marked as in use.
  locked->header.lock_count = 0;
  pic->locked = 0;
  ASSERT_EQ(rt_unlock_object(DISPOBJ_TEXTOBJECT, qvObjectRef{5, nullptr}), 0);
}

// Loads the shown brush for change twice. With OBJGET_NO_COPY the layer goes on sharing the
// brush's plane; without it the layer ends up with another object and plane, so later changes to
// the brush cannot alter what the layer shows.
TEST_F(ImageSlots, AChangeAskedOfABrushALayerShowsGivesTheLayerACopyUnlessNotWanted) {
  open_black("qv-image-slot-copy");
  ASSERT_EQ(cc.call("CreateBrush", 1, 4, 3, 0xFF0000).code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 1, 10, 10).code, 0);
  qvObjectImage brush, layer;
  ASSERT_EQ(brush.load(BRUSH_TYPE, qvObjectRef{1, nullptr}, 0, OBJGET_MODIFY | OBJGET_NO_COPY), 0);
  ASSERT_EQ(layer.load(LAYER_OBJECT_TYPE, qvObjectRef{1, nullptr}, 0, OBJGET_DETACHED), 0);
  EXPECT_EQ(layer.image.rgb, brush.image.rgb);
  ASSERT_EQ(brush.load(BRUSH_TYPE, qvObjectRef{1, nullptr}, 0, OBJGET_MODIFY), 0);
  ASSERT_EQ(layer.load(LAYER_OBJECT_TYPE, qvObjectRef{1, nullptr}, 0, OBJGET_DETACHED), 0);
  EXPECT_NE(layer.image.rgb, brush.image.rgb);
  EXPECT_NE(layer.object, brush.object);
  // The copy has to carry the pixels as well, tested at the last one of the 4 by 3 brush.
  EXPECT_EQ(colour_at(layer.image, 3, 2), 0xFF0000u);
}

TEST_F(ImageSlots, TheFirstObjectOfAnIdIsPassedOverWhenTheFlagsDoNotReachIt) {
  open_black("qv-image-slot-pass-over");
  // A detached brush 1 ahead of a live brush 1 in the list.
  ASSERT_EQ(cc.call("CreateBrush", 1, 4, 3, 0xFF0000).code, 0);
  // Marking brush 1 as detached keeps the next CreateBrush with the same id from replacing it, so
  // two brushes with id 1 exist. The widths, 4 and 2, tell which one a lookup found.
  brush_first()->detached = 1;
  ASSERT_EQ(cc.call("CreateBrush", 1, 2, 2, 0x0000FF).code, 0);
  ASSERT_EQ(brushes(), 2);
  qvObjectImage image;
  ASSERT_EQ(image.load(BRUSH_TYPE, qvObjectRef{1, nullptr}, 0), 0);
  EXPECT_EQ(image.image.width, 2);
  ASSERT_EQ(image.load(BRUSH_TYPE, qvObjectRef{1, nullptr}, 0, OBJGET_DETACHED), 0);
  EXPECT_EQ(image.image.width, 4);
  // The older brush is still first in the list, so this clears the mark on the object that
  // received it.
  brush_first()->detached = 0;
}

// gfx_lookup_image is stricter than load: an image made for the call is refused as wrong usage,
// just like a type for which nobody answers. The record must come back empty and not marked as
// made.
TEST_F(ImageSlots, TheDisplayRoutineShowsOnlyImagesItsObjectsLend) {
  open_black("qv-image-slot-display");
  ASSERT_EQ(cc.call("StartPath", 5).code, 0);
  ASSERT_EQ(cc.call("AddBoxToPath", 5, 0, 0, 7, 2).code, 0);
  struct Case {
    const char *what;
    int32_t type, id;
    int32_t error;
  };
  const Case cases[] = {
      {"a path, made for the call (and freed)", VECTORPATH, 5, ERR_WRONGUSAGE},
      {"anims: nobody answers", DISPOBJ_ANIM, 1, ERR_WRONGUSAGE},
      {"videos: nobody answers", DISPOBJ_VIDEO, 1, ERR_WRONGUSAGE},
  };
  for (const Case &c : cases) {
    qvShownImage image{};
    EXPECT_EQ(gfx_lookup_image(c.type, qvObjectRef{c.id, nullptr}, 0, 0, &image), c.error) << c.what;
    EXPECT_TRUE(img_is_empty(image.image)) << c.what;
    EXPECT_FALSE(image.made) << c.what;
  }
}

// A plain C++ object list of the test's own with an image slot: a 2 x 2
// tile of four colours.
struct Tile {
  // The header has to stay the first member, because tile_image turns a header pointer back into a
  // Tile pointer.
  qvObjectHeader header;
  qvImage image;
};
// Head of the list. The registry is given the address of this pointer, so setting it to null
// empties the list without registering anything again.
Tile *tiles = nullptr;
constexpr uint32_t kTile[4] = {0x112233, 0x445566, 0x778899, 0xAABBCC};

// Lends the tile's planes without a copy and leaves the made flag alone, so the tile keeps
// ownership. Frame and flags are ignored.
int32_t tile_image(qvObjectHeader *object, int32_t, int32_t, qvShownImage *out) {
  out->image = reinterpret_cast<Tile *>(object)->image;
  return 0;
}

TEST_F(ImageSlots, ATypeOfTheTestsOwnIsDrawnAndShownAsALayerWithoutASetter) {
  const Window window = open_black("qv-image-slot-tile");
  ASSERT_NE(window, 0u);
  // The tile lives on the stack, so the list must let go of it before the test returns.
  Tile tile{};
  tile.image.rgb = bmp_alloc_rgb(2, 2, 0, nullptr);
  ASSERT_NE(tile.image.rgb, nullptr);
  // Index i goes to column i % 2 and row i / 2: colour 2, for example, lands at (0, 1).
  for (int i = 0; i < 4; ++i) bmp_write_pixel(tile.image.rgb, i % 2, i / 2, kTile[i], false);
  tile.image.width = tile.image.height = 2;
  tile.image.depth = 24;
  rt_list_init(&tile.header, kTestType, 1, false);
  tiles = &tile;
  ASSERT_EQ(rt_register_object_list(&tiles), 0);
  // From here on a lookup of this type reaches tile_image. The error code is the one registered
  // for lookups that find no object.
  ASSERT_EQ(rt_register_object_image(kTestType, tile_image, ERR_WRONGUSAGE), 0);

  // Through the draw-picture routine onto a picture.
  ASSERT_EQ(cc.call("CreateBGPic", 6, 8, 8, 0x000000).code, 0);
  qvBGPic *pic = nullptr;
  ASSERT_EQ(bgpic_get(qvObjectRef{6, nullptr}, 0, &pic), 0);
  qvObjectImage image;
  ASSERT_EQ(image.load(kTestType, qvObjectRef{1, nullptr}, 0), 0);
  qvDrawImage draw{};
  draw.src = image.image;
  draw.dst = *pic->base;
  draw.x = 3;
  draw.y = 4;
  draw.width = draw.height = 2;
  draw.transparent_pen = -1;
  draw.palette_mode = draw.pen = draw.dither_mode = -1;
  disp_draw_image(draw);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool in = x >= 3 && x < 5 && y >= 4 && y < 6;
      // Undoes the offset of the draw: (4, 5) gives (5 - 4) * 2 + (4 - 3) = 3, the last tile
      // colour. Pixels outside the square must stay black, so a draw that spills over is caught.
      const uint32_t want = in ? kTile[(y - 4) * 2 + (x - 3)] : 0u;
      EXPECT_EQ(bmp_read_pixel(pic->base->rgb, x, y, false) & 0xFFFFFF, want) << x << "," << y;
    }

  // Shown as a layer: the layers ask the registry for the tile's image.
  auto *placement = static_cast<qvLayerExtra *>(std::calloc(1, sizeof(qvLayerExtra)));
  const qvObjectRef ref{1, nullptr};
  qvLayer *layer = nullptr;
  ASSERT_EQ(layer_new(cc.state(), kTestType, &ref, 50, 60, 2, 2, nullptr, nullptr, qvImage{}, placement, -1, 0, 0, -1,
                      &layer),
            0);
  // The composed area, 200 by 200 from the origin, contains the layer at (50, 60). The buffer is
  // tested directly, while the window is polled because it follows later.
  ASSERT_EQ(layer_compose_rect(cc.state(), disp_globals().current, output(), nullptr, 0, 0, 200, 200, 0), 0);
  ASSERT_EQ(layer_refresh(cc.state(), layer, false), 0);
  for (int i = 0; i < 4; ++i) {
    const int x = 50 + i % 2, y = 60 + i / 2;
    EXPECT_EQ(buffer_at(x, y), kTile[i]) << x << "," << y;
    EXPECT_TRUE(pump_until([&] { return pixel_at(window, x, y) == kTile[i]; }))
        << x << "," << y << " " << std::hex << pixel_at(window, x, y);
  }
  // The first pixel to the right of the two pixel wide layer is still background.
  EXPECT_EQ(buffer_at(52, 60), 0u);
  // The layer's own image is the tile's, from the registry too.
  qvObjectImage shown;
  ASSERT_EQ(shown.load(LAYER_OBJECT_TYPE, qvObjectRef{1, nullptr}, 0), 0);
  EXPECT_EQ(shown.image.rgb, tile.image.rgb);

  // The order matters: the layer goes first, while its type still answers, then the list and the
  // image slot, and the planes last, when nothing refers to them.
  ASSERT_EQ(layer_remove(cc.state(), layer, true, nullptr, nullptr, false), 0);
  tiles = nullptr;
  ASSERT_EQ(rt_register_object_image(kTestType, nullptr, 0), 0);
  img_free(&tile.image);
}

// The images of a brush, a text object and a layer, asked of the registry
// and drawn by the draw-picture routine with no script state anywhere: onto
// a picture, and onto the output with layers on, where the routine
// recomposes the layers.
TEST_F(ImageSlots, ImagesAreAskedAndDrawnWithoutScriptState) {
  const Window window = open_black("qv-image-slots-no-vm");
  ASSERT_NE(window, 0u);
  ASSERT_EQ(cc.call("CreateBrush", 1, 4, 3, 0xFF0000).code, 0);
  ASSERT_EQ(cc.call("CreateTextObject", 4, "Hi").code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 1, 10, 10).code, 0);
  ASSERT_EQ(cc.call("CreateBGPic", 6, 40, 20, 0x000000).code, 0);
  qvBGPic *pic = nullptr;
  ASSERT_EQ(bgpic_get(qvObjectRef{6, nullptr}, 0, &pic), 0);

  struct Case {
    const char *what;
    // The x positions keep the three images apart on the 40 pixel wide picture: the brush covers 0
    // to 3, the text starts at 8, and the layer's image covers 30 to 33.
    int32_t type, id, x;
  } cases[] = {
      {"brush", BRUSH_TYPE, 1, 0}, {"text object", DISPOBJ_TEXTOBJECT, 4, 8}, {"layer", LAYER_OBJECT_TYPE, 1, 30}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    qvObjectImage image;
    ASSERT_EQ(image.load(c.type, qvObjectRef{c.id, nullptr}, 0), 0);
    ASSERT_GT(image.image.width, 0);
    qvDrawImage draw{};
    draw.src = image.image;
    draw.dst = *pic->base;
    draw.x = c.x;
    draw.width = image.image.width;
    draw.height = image.image.height;
    draw.transparent_pen = -1;
    draw.palette_mode = draw.pen = draw.dither_mode = -1;
    disp_draw_image(draw);
  }
  // The brush and the layer that shows it are red; the text left ink.
  for (int x : {0, 3, 30, 33}) EXPECT_EQ(bmp_read_pixel(pic->base->rgb, x, 2, false) & 0xFFFFFF, 0xFF0000u) << x;
  // Glyph shapes are not fixed here, so one non-black pixel is enough. Columns 8 to 27 lie between
  // the two red images and cannot pick up their colour.
  bool ink = false;
  for (int y = 0; y < 20; ++y)
    for (int x = 8; x < 28; ++x) ink = ink || (bmp_read_pixel(pic->base->rgb, x, y, false) & 0xFFFFFF) != 0;
  EXPECT_TRUE(ink);

  // Onto the output, layers on: the routine recomposes the rectangle, so
  // the brush's layer shows there whatever the source.
  qvObjectImage text;
  ASSERT_EQ(text.load(8, qvObjectRef{4, nullptr}, 0), 0);
  qvDrawImage draw = to_output(text.image);
  // The rectangle matches the brush's layer exactly, 4 by 3 at (10, 10), so its last pixel is (13,
  // 12), the one polled in the window below.
  draw.x = 10;
  draw.y = 10;
  draw.width = 4;
  draw.height = 3;
  disp_draw_image(draw);
  EXPECT_EQ(buffer_at(10, 10), 0xFF0000u);
  EXPECT_TRUE(pump_until([&] { return pixel_at(window, 13, 12) == 0xFF0000u; }));
}

// A text layer whose tags name a constant (#NAME) is drawn the same by the
// compositor given the script's state and by the draw-picture routine,
// which recomposes with the main thread's state.
TEST_F(ImageSlots, ATaggedTextLayerRecomposesTheSameThroughTheDrawRoutine) {
  open_black("qv-image-slots-tags");
  // disp_draw_image takes no state argument, so the constant in the tag can be resolved only
  // through the main state set here.
  rt_set_main_state(cc.state());  // as start-up makes it
  ASSERT_EQ(cc.call("CreateTextObject", 4, "[color=#BULLET_NUMERIC]HHHH").code, 0);
  ASSERT_EQ(cc.call("DisplayTextObject", 4, 0, 0).code, 0);
  // The draw reads no more than its source's size.
  qvObjectImage text;
  ASSERT_EQ(text.load(8, qvObjectRef{4, nullptr}, 0), 0);
  const int32_t width = text.image.width, height = text.image.height;
  ASSERT_GT(width, 0);
  // Reads the text's rectangle row by row from the output buffer, so two snapshots can be compared
  // pixel by pixel.
  auto snapshot = [&] {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) pixels.push_back(buffer_at(x, y));
    return pixels;
  };
  qvDisplay *display = disp_globals().current;
  ASSERT_EQ(layer_compose_rect(cc.state(), display, output(), nullptr, 0, 0, width, height, 0), 0);
  const std::vector<uint32_t> composed = snapshot();
  // Without this check, two pictures that both failed to resolve the constant would still be
  // equal, and the test would pass.
  EXPECT_NE(std::count(composed.begin(), composed.end(), 8u), 0);  // the tag's colour
  // White wipes out the first result, so the second snapshot can match only if the draw routine
  // really composed the text again.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bmp_write_pixel(display->pic2.rgb, x, y, 0xFFFFFF, false);
  qvDrawImage draw = to_output(text.image);
  draw.width = width;
  draw.height = height;
  disp_draw_image(draw);
  EXPECT_EQ(snapshot(), composed);
  // The global must not keep pointing at this test's state once the fixture is gone.
  rt_set_main_state(nullptr);
}

}  // namespace

namespace {

// A job that reads a brush or a text object locks it through the registry:
// until it lets go, the object is neither freed, replaced nor changed.
TEST_F(ImageSlots, ALockedObjectRefusesEveryChangeUntilItIsUnlocked) {
  open_black("qv-image-locks");
  struct Case {
    const char *what;
    int32_t type;
    // The calls are stored as functions, so one loop can run the same steps for both kinds;
    // nothing runs until the loop calls them.
    std::function<qvCallResult()> free, replace, modify, create;
  };
  const Case cases[] = {
      {"brush", BRUSH_TYPE, [&] { return cc.call("FreeBrush", 1); }, [&] { return cc.call("CreateBrush", 1, 2, 2); },
       [&] { return cc.call("ScaleBrush", 1, 8, 8); }, [&] { return cc.call("CreateBrush", 1, 4, 3, 0xFF0000); }},
      {"text object", DISPOBJ_TEXTOBJECT, [&] { return cc.call("FreeTextObject", 1); },
       [&] { return cc.call("CreateTextObject", 1, "Other"); }, [&] { return cc.call("ScaleTextObject", 1, 40, 40); },
       [&] { return cc.call("CreateTextObject", 1, "Hello"); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.create().code, 0);
    // Locking an id that does not exist reports the kind's own lookup error, and object 1 is not
    // affected.
    EXPECT_EQ(rt_lock_object(c.type, qvObjectRef{9, nullptr}),
              c.type == BRUSH_TYPE ? ERR_FINDBRUSH : ERR_FINDTEXTOBJECT);
    ASSERT_EQ(rt_lock_object(c.type, qvObjectRef{1, nullptr}), 0);
    // Each refusal must leave the object in place, since the next call and the later unlock still
    // address it by id 1.
    EXPECT_EQ(c.free().code, ERR_LOCKEDOBJ);
    EXPECT_EQ(c.replace().code, ERR_LOCKEDOBJ);
    EXPECT_EQ(c.modify().code, ERR_LOCKEDOBJ);
    ASSERT_EQ(rt_unlock_object(c.type, qvObjectRef{1, nullptr}), 0);
    // The same three calls succeed after the unlock, which shows that the lock alone had stopped
    // them. Freeing comes last because the other two need the object.
    EXPECT_EQ(c.modify().code, 0);
    EXPECT_EQ(c.replace().code, 0);
    EXPECT_EQ(c.free().code, 0);
  }
}

}  // namespace
