// Initialises a module player from arbitrary bytes and renders one second
// in uneven pieces, with a song-position jump (taken from the first byte)
// requested half-way, and a rewind and a silent advance after it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/module/module_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int64_t need = snd_module_init(nullptr, data, int64_t(size), 48000);
  if (need <= 0) return 0;
  std::vector<uint64_t> memory(size_t(need + 7) / 8);
  auto* player = reinterpret_cast<qvModulePlayer*>(memory.data());
  if (snd_module_init(player, data, int64_t(size), 48000) != 1) return 0;
  std::vector<int16_t> out(2 * 4096);
  int64_t left = 48000;
  for (size_t i = 0; left > 0; i++) {
    int64_t piece = 1 + (data[(i * 131) % size] * 13) % 4096;
    if (piece > left) piece = left;
    snd_module_render(player, out.data(), piece);
    left -= piece;
    if (i == 4) snd_module_request_jump(player, int8_t(data[0]));
  }
  snd_module_rewind(player);
  snd_module_mix(player, nullptr, nullptr, 4, 24000, 16, 2);
  std::vector<int8_t> mono(4096);
  snd_module_mix(player, mono.data(), nullptr, 1, 4096, 8, 1);
  return 0;
}
