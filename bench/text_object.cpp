// Text objects beside brushes holding the same image.
//
// DisplayTextObject of a 400x60 anti-aliased Vera Sans text object into a
// selected 1920x1080 brush, beside DisplayBrush of a brush converted from
// it (the same pixels and alpha channel): both commands end in the same
// draw-picture routine. Target: the text object within 1.1x of the brush.
//
// ScaleTextObject to twice the size of a Vera Sans 20 object, beside
// ScaleBrush of its image to the same size: reported only (the text is
// laid out and rendered again from the font, the brush is resampled).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_brush_libs.h"
#include "bench_commands.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "gfx/store/gfx_state.h"
#include "libs/bgpic/lib_bgpic.h"
#include "libs/brush/brush.h"
#include "libs/brush/lib_brush.h"
#include "libs/display/lib_display.h"
#include "libs/graphics/lib_graphics.h"
#include "libs/text/lib_text.h"
#include "libs/text/text_object.h"
#include "vm/vm.h"
#include "vm/vm_api.h"

namespace {

constexpr int kTargetWidth = 1920, kTargetHeight = 1080, kDraws = 1000;
constexpr int kTextObject = 8, kAntialias = 16, kKeepAspect = 100000;

struct qvArg {
  bool is_text;
  double number;
  std::string text;
  qvArg(double n) : is_text(false), number(n) {}
  qvArg(const char *s) : is_text(true), number(0), text(s) {}
};

void call(qvVmState *L, const char *name, std::initializer_list<qvArg> args) {
  vm_get_global(L, name);
  for (const qvArg &a : args) {
    if (a.is_text) {
      vm_push_string(L, a.text.c_str());
    } else {
      vm_push_number(L, a.number);
    }
  }
  vm_call(L, static_cast<int32_t>(args.size()), 0);
}

const std::vector<std::pair<int, int>> &positions(int width, int height) {
  static std::vector<std::pair<int, int>> list;
  list.clear();
  uint32_t x = 7;
  for (int i = 0; i < kDraws; ++i) {
    x = x * 1664525u + 1013904223u;
    const int px = static_cast<int>(x % static_cast<uint32_t>(kTargetWidth - width));
    x = x * 1664525u + 1013904223u;
    list.emplace_back(px, static_cast<int>(x % static_cast<uint32_t>(kTargetHeight - height)));
  }
  return list;
}

// Display 1 current, text object 1 in Vera Sans at `size` anti-aliased,
// brush 2 converted from it and brush 3 the 1920x1080 target.
struct qvBench {
  qvVmState *L = vm_open();
  qvBench(int size, const char *text) {
    qv_bench_open_brush_libs(L);
    qv_bench_add_library(L, text_register);
    text_init_font_engine();
    qv_bench_call(L, "createdisplay", {1});
    qv_bench_call(L, "selectdisplay", {1});
    call(L, "setfont", {":::default_sans", static_cast<double>(size)});
    call(L, "setfontstyle", {static_cast<double>(kAntialias)});
    call(L, "createtextobject", {1, text});
    qv_bench_call(L, "converttobrush", {kTextObject, 1, 2});
    qv_bench_call(L, "createbrush", {3, kTargetWidth, kTargetHeight});
  }
  ~qvBench() {
    text_free_all(L);
    qv_bench_close_brush_libs(L);
  }
  qvTextObject *object() {
    qvTextObject *t = nullptr;
    text_get_object(L, qvObjectRef{1, nullptr}, 0, &t);
    return t;
  }
};

// The line is sized for a 400x60 image in Vera Sans 60.
constexpr const char *kLine = "Quorvanta 1234";

void display_loop(benchmark::State &state, const char *command, int id) {
  qvBench b(60, kLine);
  const qvTextObject *t = b.object();
  state.counters["width"] = t->image.width;
  state.counters["height"] = t->image.height;
  qv_bench_call(b.L, "selectbrush", {3});
  const auto &spots = positions(t->image.width, t->image.height);
  for (auto _ : state) {
    for (const auto &[x, y] : spots) qv_bench_call(b.L, command, {static_cast<double>(id), double(x), double(y)});
    benchmark::ClobberMemory();
  }
  qv_bench_call(b.L, "endselect", {});
  state.SetItemsProcessed(state.iterations() * kDraws);
}

void BM_DisplayTextObject(benchmark::State &state) { display_loop(state, "displaytextobject", 1); }
void BM_DisplayBrushSameImage(benchmark::State &state) { display_loop(state, "displaybrush", 2); }

void BM_ScaleTextObject2x(benchmark::State &state) {
  qvBench b(20, kLine);
  for (auto _ : state) call(b.L, "scaletextobject", {1, "200%", kKeepAspect});
  state.counters["width"] = b.object()->image.width;
}

void BM_ScaleBrush2xSameImage(benchmark::State &state) {
  qvBench b(20, kLine);
  const qvTextObject *t = b.object();
  const double w = t->image.width, h = t->image.height;
  for (auto _ : state) {
    qv_bench_call(b.L, "scalebrush", {2, 2 * w, 2 * h});
    state.PauseTiming();
    qv_bench_call(b.L, "freebrush", {2});
    qv_bench_call(b.L, "converttobrush", {kTextObject, 1, 2});
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_DisplayTextObject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayBrushSameImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleTextObject2x)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScaleBrush2xSameImage)->Unit(benchmark::kMicrosecond);
