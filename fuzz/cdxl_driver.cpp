// libFuzzer target for the CDXL driver: the first bytes (up to eight, ended
// by 0xFF) are positions to seek to, in tenths of a second, the rest is the
// file, opened as a ":::memory" file. Every packet is read and decoded to
// the end of the stream, then again after each seek.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_files.h"
#include "video/cdxl_driver.h"

namespace {

// Packets per pass: larger streams only repeat the same paths.
constexpr int kMaxPackets = 2000;

void play(qvCdxlStream *stream, const qvVideoStreamInfo &info, std::vector<uint8_t> *pixels,
          std::vector<int16_t> *sound) {
  for (int n = 0; n < kMaxPackets; n++) {
    qvVideoPacketInfo packet{};
    if (cdxl_next_packet(stream, &packet) != 0) return;
    if (packet.audio) {
      qvVideoAudioOut out{sound->data(), QV_VIDEO_AUDIO_CAPACITY, 0, 0, 0};
      cdxl_decode_audio(stream, packet.packet, &out);
    } else {
      pixels->resize(static_cast<size_t>(info.width) * static_cast<size_t>(info.height) * 4);
      uint8_t *planes[4] = {pixels->data(), nullptr, nullptr, nullptr};
      int32_t pitches[4] = {};
      qvVideoFrameInfo frame{planes, pitches, 0, 0, 0, 0};
      cdxl_decode_video(stream, packet.packet, &frame);
    }
    cdxl_free_packet(packet.packet);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  size_t order_end = 0;
  const size_t at = fuzz_frame_order(data, size, 0, 8, &order_end);
  qvMemoryDescriptor name;
  vfs_init_memory_name(&name, data + at, static_cast<uint32_t>(size - at));
  qvVideoStreamInfo info{};
  qvCdxlStream *stream = cdxl_open(reinterpret_cast<const char *>(&name), &info);
  if (stream == nullptr) return 0;
  std::vector<uint8_t> pixels;
  std::vector<int16_t> sound(QV_VIDEO_AUDIO_CAPACITY / 2);
  play(stream, info, &pixels, &sound);
  for (size_t i = 0; i < order_end; ++i) {
    cdxl_seek(stream, int64_t{data[i]} * 100);
    play(stream, info, &pixels, &sound);
  }
  cdxl_frame_count(stream);
  cdxl_close(stream);
  return 0;
}
