// An in-process display adapter: a plugin record filled by the test whose
// bitmap entry points are C functions that record their calls. Bitmaps it
// owns are plain byte arrays it hands out by LockBitMap.
#pragma once

#include <gtest/gtest.h>

#include "gfx/store/adapter_view.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_state.h"

#include <cstdint>
#include <string>
#include <vector>

struct FakeCall {
  std::string name;
  void *a = nullptr, *b = nullptr;
  qvBltBitMapBlock block{};
  std::vector<intptr_t> args;
  std::vector<qvTagItem> tags;
  std::vector<uint32_t> pixels;  // AllocVideoBitMap's tag 1 data
};

// A bitmap the adapter owns.
struct FakeBitmap {
  int32_t kind, width, height, pitch, format, bytes;
  std::vector<uint8_t> data;
};

struct FakeAdapter {
  qvPluginBase record{};
  std::vector<FakeCall> calls;
  std::vector<FakeBitmap *> bitmaps;
  bool refuse_alloc = false;
  // What ReadVideoPixels hands out.
  std::vector<uint8_t> read_pixels;
  int32_t read_format = 10, read_alpha = 0;

  std::vector<std::string> names() const;
  const FakeCall *last(const std::string &name) const;
};

FakeAdapter &fake_adapter(void);

class FakeAdapterTest : public ::testing::Test {
 protected:
  // The record starts as a native display adapter with the given words.
  void install(uint32_t flags, uint32_t operations = 0, uint32_t format = 10, uint32_t bitmap_features = 0);
  void SetUp() override;
  void TearDown() override;
};

// The bytes and row length of a store bitmap's plane, for checking what a
// kernel wrote.
inline uint8_t *plane_data(qvBitmap *bitmap) { return static_cast<qvPlane *>(bitmap->handle)->data; }
inline int plane_row(qvBitmap *bitmap) { return static_cast<qvPlane *>(bitmap->handle)->row_bytes; }
