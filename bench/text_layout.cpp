// The layout engine on 100 KB of prose wrapped at 640 pixels, beside the
// sum of font_text_extent over the same words (the measuring a layout
// cannot avoid):
// - Vera Sans 16: target within 3x of the word sum;
// - topaz: reported only (its extent is arithmetic, so the ratio shows the
//   layout's byte work rather than its measuring).
// Each pair is measured in one run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "text/fonts/font.h"
#include "text/layout/text_layout.h"
#include "text/layout/text_state.h"

namespace {

// Builds at least 100 KB of pseudo-random prose. The fixed seed gives the same text on every run,
// so the layout and the word sum measure identical input.
struct Prose {
  std::string text;
  // Offsets rather than pointers, because text may move in memory while it grows.
  std::vector<std::pair<size_t, size_t>> words;  // start, length
  Prose() {
    static const char *const kWords[] = {"the",    "river",   "runs",   "under", "a",         "bridge", "of",
                                         "stone",  "where",   "old",    "boats", "lie",       "still",  "and",
                                         "swans",  "drift",   "slowly", "past",  "quiet",     "houses", "in",
                                         "autumn", "evening", "light,", "while", "somewhere", "bells",  "ring."};
    std::mt19937 rng(640);
    size_t since_break = 0;
    while (text.size() < 100 * 1024) {
      const char *w = kWords[rng() % (sizeof kWords / sizeof kWords[0])];
      // The start is text.size() taken before the word is appended, so the pair must be stored
      // first.
      words.emplace_back(text.size(), std::char_traits<char>::length(w));
      text += w;
      since_break += words.back().second + 1;
      // A newline takes the place of the space, so exactly one byte follows each word. Paragraphs
      // run past 600 bytes, then end with a chance of one in eight per word.
      if (since_break > 600 && rng() % 8 == 0) {
        text += '\n';
        since_break = 0;
      } else {
        text += ' ';
      }
    }
  }
};

// Built on the first call and shared by all runs here, so pointers into its text stay valid
// between them.
const Prose &prose() {
  static const Prose p;
  return p;
}

// Resets the text state before choosing a font, so callers must read text_state() only afterwards.
// The Vera font is opened once, kept in the static and never closed; later runs get the same
// pointer.
qvFont *open(bool vera) {
  text_reset_state();
  font_init_default();
  if (!vera) return font_default();
  static qvFont *font = nullptr;
  if (font == nullptr) font_open("Bitstream Vera Sans", 16, FONTENGINE_INBUILT, 1, 0, 0, 0, &font);
  return font;
}

void layout_run(benchmark::State &state, bool vera) {
  qvFont *font = open(vera);
  qvTextOptions o;
  text_init_options(&o);
  // Copies the style that open() has just reset, then replaces its font with the one under test.
  o.style = text_state()->s;
  o.style.font = font;
  o.encoding = 0;
  o.text = prose().text.c_str();
  // One entry per word plus one: the text offers a single break after each word. The table is
  // reused by all iterations and its size goes in as wrapcapacity.
  std::vector<int32_t> wraps(prose().words.size() + 1);
  o.wraptable = wraps.data();
  for (auto _ : state) {
    // A fresh layout per iteration; building and freeing it are both part of the measured time.
    qvTextLayout layout{};
    layout.align = TEXT_ALIGN_LEFT;
    layout.wrapwidth = 640;
    layout.tabs_as_spaces = 1;
    layout.wrapcapacity = wraps.size();
    if (text_layout(&o, &layout) != 0) state.SkipWithError("layout failed");
    benchmark::DoNotOptimize(layout.lasty);
    text_free_layout(&layout);
  }
  // Counts the whole text, as word_extents does too, so the two throughputs compare directly
  // although the separators are not measured there.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * prose().text.size()));
}

void word_extents(benchmark::State &state, bool vera) {
  qvFont *font = open(vera);
  const Prose &p = prose();
  for (auto _ : state) {
    int64_t sum = 0;
    for (const auto &[start, length] : p.words) {
      qvTextExtent e;
      font_text_extent(font, p.text.data() + start, length, TEXT_STYLE_NORMAL, 0, &e);
      sum += e.width;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.text.size()));
}

void BM_LayoutVera16(benchmark::State &state) { layout_run(state, true); }
void BM_WordExtentsVera16(benchmark::State &state) { word_extents(state, true); }
void BM_LayoutTopaz(benchmark::State &state) { layout_run(state, false); }
void BM_WordExtentsTopaz(benchmark::State &state) { word_extents(state, false); }

BENCHMARK(BM_LayoutVera16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordExtentsVera16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutTopaz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordExtentsTopaz)->Unit(benchmark::kMillisecond);

}  // namespace
