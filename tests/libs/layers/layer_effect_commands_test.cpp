// The single-purpose layer commands: style front ends (what they hand the
// style setter), SetLayerBorder and SetLayerShadow, the palette commands'
// requests, the video and frame commands' answers and version gate, and
// the layers table.
#include <gtest/gtest.h>

#include <cstring>

#include "display/layers/layer_filters.h"
#include "display/layers/layer_palette.h"
#include "display/layers/layer_style.h"
#include "layers_fixture.h"
#include "runtime/applet/applet.h"
#include "vm/vm_api.h"

namespace {

// Lets a test see whether a command redrew: mark() paints the whole picture in kMarker, and
// shown() reads a pixel back afterwards. A surviving marker means that nothing was drawn there.
class LayerCommandFrontEnds : public qvLayersLibFixture {
 protected:
  void mark() { bmp_fill_rect(d->pic2.rgb, 0, 0, 320, 240, kMarker); }
  // The top byte is dropped so that the result compares with plain RGB constants.
  uint32_t shown(int x, int y) { return bmp_read_pixel(d->pic2.rgb, x, y, false) & 0xFFFFFF; }
};

TEST_F(LayerCommandFrontEnds, BorderOffOnABorderlessLayerDoesNothing) {
  qvLayer *l = add(10, 10, 10, 10, 0xFF0000);
  mark();
  ASSERT_EQ(cc.call("SetLayerBorder", 1, 0).code, 0);
  EXPECT_EQ(l->border.border, 0);
  // The layer covers this point, so a refresh would have replaced the marker with red, as it does
  // once the border is switched on.
  EXPECT_EQ(shown(15, 15), kMarker);
  ASSERT_EQ(cc.call("SetLayerBorder", 1, 1, 0x00FF00, 3).code, 0);
  EXPECT_EQ(l->border.border, 1);
  EXPECT_EQ(l->border.bordersize, 3);
  EXPECT_EQ(l->border.bordercolor, 0x00FF00u);
  EXPECT_EQ(shown(15, 15), 0xFF0000u);
  EXPECT_EQ(cc.call("SetLayerBorder", 1, 1, 0, 0).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SetLayerBorder", 2, 1).code, ERR_LAYERRANGE);
  ASSERT_EQ(cc.call("SetLayerBorder", 1, 0).code, 0);
  EXPECT_EQ(l->border.border, 0);
}

TEST_F(LayerCommandFrontEnds, ShadowDefaultsAndChecks) {
  qvLayer *l = add(10, 10, 10, 10, 0xFF0000);
  // Set beforehand to show that the command's defaults leave the pen alone.
  l->shadow.shadowpen = 7;
  ASSERT_EQ(cc.call("SetLayerShadow", 1, 1).code, 0);
  EXPECT_EQ(l->shadow.shadow, 1);
  EXPECT_EQ(l->shadow.shadowcolor, 0x80000000u);
  EXPECT_EQ(l->shadow.shadowradius, 5.0);
  EXPECT_EQ(l->shadow.shadowsize, 4);
  EXPECT_EQ(l->shadow.shadowdir, 3);
  // The sigma is derived from the radius as a third of it: 5.0 / 3.0 for the default radius.
  EXPECT_DOUBLE_EQ(l->shadow.shadowsigma, 5.0 / 3.0);
  EXPECT_EQ(l->shadow.shadowpen, 7);
  // Value checks come before the target checks.
  d->layers_on = 0;
  EXPECT_EQ(cc.call("SetLayerShadow", 1, 1, 0, 0).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SetLayerShadow", 1, 1, 0, 5, -1).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SetLayerShadow", 1, 1, 0, 5, 4, 3, 0).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SetLayerShadow", 1, 1).code, ERR_NOLAYERS);
  d->layers_on = 1;
  ASSERT_EQ(cc.call("SetLayerShadow", 1, 0).code, 0);
  EXPECT_EQ(l->shadow.shadow, 0);
}

TEST_F(LayerCommandFrontEnds, StyleFrontEnds) {
  qvLayer *l = add(10, 10, 10, 10, 0xFF0000);
  ASSERT_EQ(cc.call("ScaleLayer", 1, "200%", 10).code, 0);
  // The percentage is taken of the layer's width: 200% of 10 is 20.
  EXPECT_EQ(l->sized->draw_width, 20);
  ASSERT_EQ(cc.call("SetLayerTint", 1, 0x0000FF, 128).code, 0);
  // Kept as a copy, because the record is changed by the next two calls.
  const qvLayerFilter tint = l->filters[LAYER_FILTER_TINT];
  // Switched off in between, so that the match below must come from SetLayerLight and not from
  // what SetLayerTint left.
  ASSERT_EQ(cc.call("SetLayerTint", 1, 0, 0).code, 0);
  ASSERT_EQ(cc.call("SetLayerLight", 1, 0x0000FF, 128).code, 0);
  // Compares the whole record byte by byte: with equal arguments, the light command fills the tint
  // filter just as the tint command does.
  EXPECT_EQ(std::memcmp(&tint, &l->filters[LAYER_FILTER_TINT], sizeof tint), 0);
  ASSERT_EQ(cc.call("SetLayerFilter", 1, qvCallTable{{0, qvCallTable{{"name", "invert"}}}}).code, 0);
  EXPECT_EQ(l->filters[LAYER_FILTER_INVERT].enabled, 1);
  // A plain 0 in place of the table clears the filters, the earlier tint as well as the invert.
  // Another number is refused.
  ASSERT_EQ(cc.call("SetLayerFilter", 1, 0).code, 0);
  EXPECT_EQ(l->filters[LAYER_FILTER_INVERT].enabled, 0);
  EXPECT_EQ(l->filters[LAYER_FILTER_TINT].enabled, 0);
  EXPECT_EQ(cc.call("SetLayerFilter", 1, 1).code, ERR_WRONGUSAGE);
  ASSERT_EQ(cc.call("SetLayerTransparency", 1, 100).code, 0);
  EXPECT_EQ(l->transparency, 100);
  ASSERT_EQ(cc.call("SetLayerAnchor", 1, 0.5, 0.5).code, 0);
  EXPECT_EQ(l->anchorx, 0.5);
  ASSERT_EQ(cc.call("TransformLayer", 1, 1, 0, 0, 2).code, 0);
  // The last of the four matrix numbers lands in sy; leaving it out is reported as a missing
  // parameter.
  EXPECT_EQ(l->options.matrix.sy, 2.0);
  EXPECT_EQ(cc.call("TransformLayer", 1, 1, 0, 0).code, ERR_MISSINGPARAMTR);
}

TEST_F(LayerCommandFrontEnds, RotateLayerOnAGroupTurnsEveryMember) {
  qvLayer *a = add(10, 10, 10, 10, 0xFF0000);
  qvLayer *b = add(50, 10, 10, 10, 0x00FF00);
  qvLayer *c = add(90, 10, 10, 10, 0x0000FF);
  ASSERT_EQ(layer_set_group(a, "pair"), 0);
  ASSERT_EQ(layer_set_group(b, "pair"), 0);
  ASSERT_EQ(cc.call("RotateLayer", "pair", 90).code, 0);
  EXPECT_EQ(a->options.rotate, 90.0);
  EXPECT_EQ(b->options.rotate, 90.0);
  // The third layer is in no group and must stay unturned.
  EXPECT_EQ(c->options.rotate, 0.0);
}

qvLayerPaletteRequest last_request{};
// Takes the place of the palette service: keeps the request for the test to inspect and answers a
// recognisable number.
int32_t record_request(qvVmState *, const qvLayerPaletteRequest &r, int32_t *out) {
  last_request = r;
  *out = 0x123;
  return 0;
}

TEST_F(LayerCommandFrontEnds, PaletteCommandsHandTheirRequestOn) {
  add(10, 10, 10, 10, 0xFF0000)->name = strdup("p");
  qvLayerServices layers;
  {
    // Without a palette service the command is refused. The block ends this scope before the one
    // with the service is opened.
    const qvLayerServicesScope without_palettes(layers);
    EXPECT_EQ(cc.call("SetLayerPen", 1, 2, 0xFF).code, ERR_WRONGUSAGE);
  }
  layers.palette_op = record_request;
  const qvLayerServicesScope scope(layers);
  ASSERT_EQ(cc.call("SetLayerPen", "p", 2, 0xFF).code, 0);
  EXPECT_EQ(last_request.op, 0);
  // The name has already been resolved to a position when the service is called.
  EXPECT_EQ(last_request.position, 1);
  EXPECT_EQ(last_request.pen, 2);
  EXPECT_EQ(last_request.colour, 0xFFu);
  // The argument index where options would start, after the layer, the pen and the colour; none
  // are passed here.
  EXPECT_EQ(last_request.options_idx, 4);
  qvCallResult r = cc.call("GetLayerPen", 1, 3);
  ASSERT_EQ(r.code, 0);
  // The service's answer comes back as the command's result.
  EXPECT_EQ(r[0], qvCallValue(0x123));
  ASSERT_EQ(cc.call("SetLayerDepth", 1, 3).code, 0);
  EXPECT_EQ(last_request.op, 6);
  EXPECT_EQ(last_request.value, 3);
  ASSERT_EQ(cc.call("SetLayerTransparentPen", 1, 4).code, 0);
  EXPECT_EQ(last_request.op, 5);
  EXPECT_EQ(last_request.value, 4);
  ASSERT_EQ(cc.call("SetLayerPalette", 1, 9).code, 0);
  EXPECT_EQ(last_request.op, 2);
  // The request carries the index of the palette argument, 2, and not its value, 9.
  EXPECT_EQ(last_request.palette_arg, 2);
}

TEST_F(LayerCommandFrontEnds, VideoAndFrameCommandsOnOtherKinds) {
  add(10, 10, 10, 10, 0xFF0000);
  for (const char *name : {"PlayLayer", "StopLayer", "PauseLayer", "ResumeLayer"})
    EXPECT_EQ(cc.call(name, 1).code, ERR_BADLAYERTYPE) << name;
  EXPECT_EQ(cc.call("SeekLayer", 1, 100).code, ERR_BADLAYERTYPE);
  EXPECT_EQ(cc.call("SetLayerVolume", 1, "50%").code, ERR_BADLAYERTYPE);
  // The range is checked before the type, so a layer that does not exist is not reported as the
  // wrong kind.
  EXPECT_EQ(cc.call("PlayLayer", 2).code, ERR_LAYERRANGE);
  // A brush's reference never names an anim to change.
  EXPECT_EQ(cc.call("ModifyLayerFrames", 1, 2).code, ERR_NOANMLAYER);
  EXPECT_EQ(cc.call("ModifyLayerFrames", 2, 2).code, ERR_LAYERRANGE);
  // An applet compiled by 5.x: the version gate wins over the type check.
  qvApplet applet{};
  applet.version_major = 5;
  applet.version_minor = 9;
  applet.applet_loaded = 1;
  rt_set_main_state(cc.state());
  // The applet is a local, so the registry entry and the main state are reset at the end of the
  // test before it goes out of scope.
  vm_registry_set_pointer(cc.state(), "applet", &applet);
  qvCallResult r = cc.call("PlayLayer", 1);
  // The same call on the same brush layer gave ERR_BADLAYERTYPE above.
  EXPECT_EQ(r.code, ERR_OLDAPPLET);
  vm_registry_set_pointer(cc.state(), "applet", nullptr);
  rt_set_main_state(nullptr);
}

TEST_F(LayerCommandFrontEnds, TheTableHasFiftyCommands) {
  size_t n = 0;
  while (lib_layers_commands[n].name != nullptr) ++n;
  // The table ends with an entry whose name is null, which is not counted, so the last command is
  // at index 49.
  EXPECT_EQ(n, 50u);
  EXPECT_STREQ(lib_layers_commands[0].name, "Undo");
  EXPECT_STREQ(lib_layers_commands[49].name, "CopyLayer");
}

}  // namespace
