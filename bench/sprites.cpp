// Sprites over a picture. The compositor's pass over 50 masked 64x64
// sprites on a 640x480 picture (the picture copied, then each sprite's
// frame drawn through its mask), beside pixman copying the picture and
// compositing the same 50 images OVER through an a8 mask of their holes
// (when pixman is there). Target: within 1.5x of pixman. Then a sprite
// moved by one pixel with DisplaySprite (one rectangle of the old and the
// new box recomposed with the sprite), beside the same rectangle refreshed
// without any sprite. Target: within 1.3x. Last, the DisplaySprite command
// as a script calls it, moving one of 20 sprites on screen by a pixel (the
// marked boxes redrawn after every 20 moves, as a frame's wait does), with
// 100 sprites loaded and with 10,000: finding a sprite by its id must not
// grow with the sprites that exist. Target: 10,000 within 1.2x of 100.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "anim/sprite.h"
#include "bench_commands.h"
#include "display/pictures/bgpic.h"
#include "display/pictures/screen_sprite.h"
#include "display/window/display.h"
#include "display/window/display_refresh.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_state.h"
#include "gfx/store/masks.h"
#include "libs/anim/lib_anim.h"
#include "libs/bgpic/lib_bgpic.h"
#include "libs/display/lib_display.h"
#include "libs/layers/lib_layers.h"
#include "libs/sprite/lib_sprite.h"
#include "vm/vm.h"

#ifdef QV_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

constexpr int kWidth = 640, kHeight = 480, kSprites = 50, kSize = 64;

uint32_t noise(uint32_t seed, int x, int y) {
  uint32_t v = seed * 2654435761u ^ static_cast<uint32_t>(x) * 40503u ^ static_cast<uint32_t>(y) * 9973u;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  return (v ^ (v >> 15)) & 0xFFFFFF;
}
// Every fifth pixel of a sprite is a hole.
bool hole(int x, int y) { return (x + y) % 5 == 0; }

// Where sprite i stands: spread over the picture, overlapping.
void place(int i, int *x, int *y) {
  *x = (i * 97) % (kWidth - kSize);
  *y = (i * 61) % (kHeight - kSize);
}

// Display 1 (640 x 480, not opened) showing a picture of noise, with the
// anim and sprite libraries; layers stay off.
struct qvSpritesBench {
  qvVmState *L = vm_open();
  qvDisplay *display = nullptr;
  qvBGPic *pic = nullptr;

  qvSpritesBench() {
    qv_bench_add_library(L, display_register);
    qv_bench_add_library(L, bgpic_register);
    qv_bench_add_library(L, layers_register);
    qv_bench_add_library(L, anim_register);
    qv_bench_add_library(L, sprite_register);
    qv_bench_display(L, kWidth, kHeight);
    disp_find(qvObjectRef{1, nullptr}, &display);
    pic = display->bgpic;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) bmp_fill_rect(pic->shown->rgb, x, y, 1, 1, noise(1, x, y));
  }
  ~qvSpritesBench() {
    sprite_free_all(L);
    anim_free_all(L);
    layers_free_all(L);
    display_free_all(L);
    bgpic_free_pictures(L);
    disp_reset();
    bgpic_reset();
    gfx_reset_state();
    vm_close(L);
  }
  qvSpritesBench(const qvSpritesBench &) = delete;
  qvSpritesBench &operator=(const qvSpritesBench &) = delete;

  // Sprite `id`: one masked 64x64 frame of noise.
  void make(int32_t id) {
    qvAnimFrame *frames = anim_alloc_frames(1);
    qvImage &im = frames[0].image;
    im.width = im.height = kSize;
    im.rgb = bmp_alloc_rgb(kSize, kSize, 0, nullptr);
    im.mask = bmp_alloc_mask(im.rgb, kSize, kSize, 1, nullptr, 0);
    bmp_mask_fill_rect(im.mask, 0, 0, kSize, kSize, MASKVISIBLE);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        bmp_fill_rect(im.rgb, x, y, 1, 1, noise(static_cast<uint32_t>(id) + 7, x, y));
        if (hole(x, y)) bmp_mask_fill_rect(im.mask, x, y, 1, 1, MASKINVISIBLE);
      }
    frames[0].depth = 32;
    qvObjectRef ref{id, nullptr};
    if (sprite_insert(L, &ref, kSize, kSize, nullptr, frames, 1, nullptr, nullptr) != 0) std::abort();
  }
  // Sprite `id`: one 32x32 frame of one colour, no mask (made quickly, for
  // the sprites that are only loaded).
  void make_plain(int32_t id) {
    qvAnimFrame *frames = anim_alloc_frames(1);
    qvImage &im = frames[0].image;
    im.width = im.height = 32;
    im.rgb = bmp_alloc_rgb(32, 32, 0, nullptr);
    bmp_fill_rect(im.rgb, 0, 0, 32, 32, noise(static_cast<uint32_t>(id), 0, 0));
    frames[0].depth = 32;
    qvObjectRef ref{id, nullptr};
    if (sprite_insert(L, &ref, 32, 32, nullptr, frames, 1, nullptr, nullptr) != 0) std::abort();
  }
  void show_all() {
    for (int i = 0; i < kSprites; ++i) {
      make(i + 1);
      int x = 0, y = 0;
      place(i, &x, &y);
      if (sprite_display_at(L, qvObjectRef{i + 1, nullptr}, x, y, 1) != 0) std::abort();
    }
  }
};

void BM_SpritePass50(benchmark::State &state) {
  qvSpritesBench b;
  b.show_all();
  for (auto _ : state) {
    if (layer_compose_rect(b.L, b.display, b.pic, nullptr, 0, 0, kWidth, kHeight, 0) != 0) std::abort();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

#ifdef QV_HAVE_PIXMAN
void BM_SpritePass50_PeerPixmanOver(benchmark::State &state) {
  std::vector<uint32_t> picture(static_cast<size_t>(kWidth) * kHeight), target(picture.size());
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) picture[static_cast<size_t>(y) * kWidth + x] = noise(1, x, y);
  std::vector<std::vector<uint32_t>> images;
  std::vector<uint8_t> holes(static_cast<size_t>(kSize) * kSize);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) holes[static_cast<size_t>(y) * kSize + x] = hole(x, y) ? 0 : 255;
  pixman_image_t *bg = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, picture.data(), kWidth * 4);
  pixman_image_t *dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, target.data(), kWidth * 4);
  pixman_image_t *mask =
      pixman_image_create_bits(PIXMAN_a8, kSize, kSize, reinterpret_cast<uint32_t *>(holes.data()), kSize);
  std::vector<pixman_image_t *> srcs;
  for (int i = 0; i < kSprites; ++i) {
    std::vector<uint32_t> &im = images.emplace_back(static_cast<size_t>(kSize) * kSize);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        im[static_cast<size_t>(y) * kSize + x] = noise(static_cast<uint32_t>(i) + 8, x, y);
  }
  for (auto &im : images) srcs.push_back(pixman_image_create_bits(PIXMAN_x8r8g8b8, kSize, kSize, im.data(), kSize * 4));
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, bg, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    for (int i = 0; i < kSprites; ++i) {
      int x = 0, y = 0;
      place(i, &x, &y);
      pixman_image_composite32(PIXMAN_OP_OVER, srcs[static_cast<size_t>(i)], mask, dst, 0, 0, 0, 0, x, y, kSize, kSize);
    }
    benchmark::ClobberMemory();
  }
  for (pixman_image_t *s : srcs) pixman_image_unref(s);
  pixman_image_unref(mask);
  pixman_image_unref(dst);
  pixman_image_unref(bg);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
#endif

// One sprite moved back and forth by a pixel: a 65x64 rectangle each time.
void BM_DisplaySpriteMove1(benchmark::State &state) {
  qvSpritesBench b;
  b.make(1);
  if (sprite_display_at(b.L, qvObjectRef{1, nullptr}, 100, 100, 1) != 0) std::abort();
  int x = 100;
  for (auto _ : state) {
    x = x == 100 ? 101 : 100;
    if (sprite_display_at(b.L, qvObjectRef{1, nullptr}, x, 100, 1) != 0) std::abort();
    benchmark::ClobberMemory();
  }
}

void BM_DisplaySpriteMove1_PeerRefreshRect(benchmark::State &state) {
  qvSpritesBench b;
  for (auto _ : state) {
    if (layer_refresh_display_rect(b.L, 100, 100, kSize + 1, kSize, 0) != 0) std::abort();
    benchmark::ClobberMemory();
  }
}

// `loaded` sprites exist; the last 20 made are on screen (the ones a walk
// of the list from its head reaches last), and each call moves the next of
// them by one pixel, as a script's frame loop does.
void BM_DisplaySpriteAmong(benchmark::State &state) {
  const int32_t loaded = static_cast<int32_t>(state.range(0));
  constexpr int32_t kShown = 20;
  qvSpritesBench b;
  for (int32_t id = 1; id <= loaded; ++id) b.make_plain(id);
  int32_t xs[kShown];
  for (int32_t i = 0; i < kShown; ++i) {
    int y = 0;
    place(i, &xs[i], &y);
    qv_bench_call(b.L, "displaysprite",
                  {static_cast<double>(loaded - i), static_cast<double>(xs[i]), static_cast<double>(y)});
  }
  int32_t i = 0;
  for (auto _ : state) {
    int x = 0, y = 0;
    place(i, &x, &y);
    xs[i] = xs[i] == x ? x + 1 : x;
    qv_bench_call(b.L, "displaysprite",
                  {static_cast<double>(loaded - i), static_cast<double>(xs[i]), static_cast<double>(y)});
    i = (i + 1) % kShown;
    // A frame's moves only mark their boxes; its wait redraws them.
    if (i == 0 && disp_settle_sprite_rects(b.L, b.display) != 0) std::abort();
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_DisplaySpriteAmong)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpritePass50)->Unit(benchmark::kMicrosecond);
#ifdef QV_HAVE_PIXMAN
BENCHMARK(BM_SpritePass50_PeerPixmanOver)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(BM_DisplaySpriteMove1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DisplaySpriteMove1_PeerRefreshRect)->Unit(benchmark::kMicrosecond);
