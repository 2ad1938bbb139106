// The peer for YUV 4:2:0 conversions: swscale converting planes of
// width x height into 32-bit pixels of `format`, nearest neighbour, into one
// reused buffer.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

inline void bench_sws_yuv420(benchmark::State &state, const uint8_t *y, const uint8_t *u, const uint8_t *v, int width,
                             int height, AVPixelFormat format) {
  std::vector<uint32_t> out(size_t(width) * height);
  SwsContext *context =
      sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, format, SWS_POINT, nullptr, nullptr, nullptr);
  const uint8_t *src[3] = {y, u, v};
  const int src_stride[3] = {width, width / 2, width / 2};
  uint8_t *dst[1] = {reinterpret_cast<uint8_t *>(out.data())};
  const int dst_stride[1] = {width * 4};
  for (auto _ : state) {
    sws_scale(context, src, src_stride, 0, height, dst, dst_stride);
    benchmark::DoNotOptimize(out.data());
  }
  sws_freeContext(context);
}
