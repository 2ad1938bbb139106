// The 44-byte header of a RIFF WAVE file of PCM, as the sample saver and
// the video dump write it.
#pragma once

#include <cstdint>
#include <cstring>

constexpr size_t SND_WAVE_HEADER_BYTES = 44;

inline void snd_wave_le32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void snd_wave_le16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void snd_wave_header(uint8_t *header, uint32_t channels, uint32_t bits, uint32_t rate, uint32_t riff_size,
                            uint32_t data_size) {
  const uint32_t align = bits * channels / 8;
  std::memcpy(header, "RIFF", 4);
  snd_wave_le32(header + 4, riff_size);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  snd_wave_le32(header + 16, 16);
  snd_wave_le16(header + 20, 1);
  snd_wave_le16(header + 22, channels);
  snd_wave_le32(header + 24, rate);
  snd_wave_le32(header + 28, align * rate);
  snd_wave_le16(header + 32, align);
  snd_wave_le16(header + 34, bits);
  std::memcpy(header + 36, "data", 4);
  snd_wave_le32(header + 40, data_size);
}
