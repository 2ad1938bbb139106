// Layer content met through the layer commands: a picture part's private
// copy going with its layer on RemoveLayer, and a layer an asynchronous
// drawing job draws, which SelectLayer refuses and whose job SetLayerStyle
// tells of new filters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "display/layers/layer_content.h"
#include "display/pictures/bgpic.h"
#include "display/window/async_draw.h"
#include "layers_fixture.h"
#include "quorvanta/error_codes.h"

namespace {

using LayerContentCommands = qvLayersLibFixture;

// A stand-in for the graphics library's jobs: one draws every layer and
// records what it is told.
std::vector<int32_t> async_notices;
// A job that draws into the layer it holds and records what it is told.
int32_t no_frame(void *, int32_t *) { return 0; }
intptr_t drawing_into(int32_t op, intptr_t param, void *layer) {
  if (op == ADQ_LAYER) *reinterpret_cast<void **>(param) = layer;
  if (op == ADQ_LAYER_REMOVED || op == ADQ_LAYER_CHANGED) async_notices.push_back(op);
  return 0;
}

}  // namespace

TEST_F(LayerContentCommands, APicturePartOpenedForDrawingDrawsIntoTheLayersCopyOfThePicture) {
  qvBitmap *rgb = bmp_alloc_rgb(40, 30, 0, nullptr);
  bmp_fill_rect(rgb, 0, 0, 40, 30, 0x0000FF);
  qvBGPic *source = nullptr;
  ASSERT_EQ(bgpic_new(rgb, nullptr, 40, 30, &source), 0);
  ASSERT_EQ(bgpic_insert(cc.state(), source, 7, false), 0);
  const qvObjectRef ref{7, nullptr};
  auto *p = static_cast<qvLayerExtra *>(std::calloc(1, sizeof(qvLayerExtra)));
  p->partx = 10;
  p->party = 5;
  qvLayer *l = nullptr;
  ASSERT_EQ(
      layer_new(cc.state(), LAYER_BGPICPART, &ref, 50, 50, 20, 10, nullptr, nullptr, qvImage{}, p, -1, 0, 0, -1, &l),
      0);
  qvLayerDrawImage img{};
  ASSERT_EQ(layer_open_for_drawing(cc.state(), l, -1, &img), 0);
  // The whole picture, copied for the layer: the script's stays blue.
  EXPECT_EQ(img.image.width, 40);
  EXPECT_EQ(img.image.height, 30);
  ASSERT_NE(img.image.rgb, nullptr);
  EXPECT_NE(img.image.rgb, source->base->rgb);
  EXPECT_EQ(l->object.id, 0);
  bmp_fill_rect(img.image.rgb, 0, 0, 40, 30, 0x00FF00);
  EXPECT_EQ(bmp_read_pixel(source->base->rgb, 12, 7, false) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(composed(55, 55), 0x00FF00u);
  // Opened again, the layer's own copy is drawn into.
  qvLayerDrawImage again{};
  ASSERT_EQ(layer_open_for_drawing(cc.state(), l, -1, &again), 0);
  EXPECT_EQ(again.image.rgb, img.image.rgb);
  // The copy goes with its layer.
  ASSERT_EQ(cc.call("RemoveLayer", 1).code, 0);
  layer_collect_sources(cc.state(), LAYER_COLLECT_BGPICS);
  int pictures = 0;
  for (const qvBGPic &b : rt_objects(bgpic_first())) pictures += b.detached != 0 ? 1 : 0;
  EXPECT_EQ(pictures, 0);
}

TEST_F(LayerContentCommands, ALayerAnAsynchronousJobDrawsIsNotOpenedAndItsJobIsTold) {
  qvLayer *l = add(10, 10, 20, 10, 0xFF0000);
  qvAsyncDraw *job = nullptr;
  ASSERT_EQ(disp_add_async_draw(ADF_FX, no_frame, 0, nullptr, nullptr, drawing_into, l, &job), 0);
  async_notices.clear();
  qvLayerDrawImage img{};
  EXPECT_EQ(layer_open_for_drawing(cc.state(), l, -1, &img), ERR_RENDERADLAYER);
  EXPECT_EQ(cc.call("SelectLayer", 1).code, ERR_RENDERADLAYER);
  // New content: the job makes its own buffers; new filters: it is told.
  l->sized->xf.rgb = bmp_alloc_rgb(20, 10, 0, nullptr);
  qvBitmap *xf = l->sized->xf.rgb;
  ASSERT_EQ(layer_place_content(cc.state(), l, qvLayerOldRect{0, 0, -1, -1, 1}, 10, 10, 30, 10, nullptr, 0, -1, 0), 0);
  EXPECT_EQ(l->shown->xf.rgb, xf);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"tint", 100}}).code, 0);
  EXPECT_EQ(async_notices, (std::vector<int32_t>{1, 1}));
  disp_free_async_draws(cc.state());
}
