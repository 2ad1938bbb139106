// Module layout, decoding and initialisation.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

#include "audio/module/module_internal.h"

// The player is copied and cleared as plain bytes.
static_assert(std::is_trivially_copyable_v<qvModulePlayer>);

namespace {

constexpr int64_t kHeaderBytes = 1084;
constexpr int64_t kPatternBytes = 1024;
constexpr int64_t kCellsPerPattern = 64 * 4;
constexpr int64_t kSampleHeaders = 20;
constexpr int64_t kSongLength = 950;
constexpr int64_t kPositionList = 952;
// Rates above this would take the tick arithmetic out of 32 bits.
constexpr int32_t kHighestRate = 1000000;

struct Layout {
  int32_t patterns = 0;
  int64_t sample_start = 0;  // offset of the first sample's data
  int64_t sample_bytes = 0;  // sample data present in the file that samples use
};

uint32_t read_u16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

// The pattern count from the whole position list, and the sample data the
// file holds; false when the file is shorter than its patterns.
bool read_layout(const uint8_t* data, int64_t length, Layout* layout) {
  if (data == nullptr || length < kHeaderBytes) return false;
  int32_t highest = 0;
  for (int i = 0; i < 128; i++) highest = std::max<int32_t>(highest, data[kPositionList + i]);
  layout->patterns = highest + 1;
  layout->sample_start = kHeaderBytes + kPatternBytes * layout->patterns;
  if (length < layout->sample_start) return false;
  int64_t declared = 0;
  for (int i = 0; i < 31; i++) declared += 2 * int64_t(read_u16(data + kSampleHeaders + 30 * i + 22));
  layout->sample_bytes = std::min(declared, length - layout->sample_start);
  return true;
}

size_t cells_offset() {
  return (sizeof(qvModulePlayer) + alignof(qvModuleCell) - 1) / alignof(qvModuleCell) * alignof(qvModuleCell);
}

size_t sample_offset(const Layout& layout) {
  return cells_offset() + size_t(layout.patterns) * kCellsPerPattern * sizeof(qvModuleCell);
}

void decode_patterns(const uint8_t* data, int32_t patterns, qvModuleCell* cells) {
  const uint8_t* cell = data + kHeaderBytes;
  for (int64_t i = 0; i < patterns * kCellsPerPattern; i++, cell += 4) {
    qvModuleCell& c = cells[i];
    c.period = uint16_t((cell[0] & 0x0F) << 8 | cell[1]);
    int32_t sample = (cell[0] & 0xF0) | (cell[2] >> 4);
    c.sample = uint8_t(sample > 31 ? 0 : sample);
    c.effect = cell[2] & 0x0F;
    c.parameter = cell[3];
    c.x = cell[3] >> 4;
    c.y = cell[3] & 0x0F;
  }
}

// Lengths are cut to the data present; a loop is cut to the sample and is
// dropped when its start lies at or past that end, so that the mixer never
// reads outside the copy.
void read_samples(const uint8_t* data, const Layout& layout, qvModulePlayer* player) {
  int64_t offset = 0;
  for (int i = 0; i < 31; i++) {
    const uint8_t* header = data + kSampleHeaders + 30 * i;
    qvModuleSample& s = player->samples[i];
    std::memcpy(s.name, header, 22);
    s.name[22] = '\0';
    int64_t declared = 2 * int64_t(read_u16(header + 22));
    int64_t present = std::clamp<int64_t>(layout.sample_bytes - offset, 0, declared);
    s.data = player->sample_data + std::min(offset, layout.sample_bytes);
    s.length = present * SND_MODULE_FIXED_ONE;
    s.finetune = header[24] & 0x0F;
    s.volume = header[25];
    int64_t loop_start = 2 * int64_t(read_u16(header + 26));
    int64_t loop_end = std::min(loop_start + 2 * int64_t(read_u16(header + 28)), present);
    if (loop_start >= loop_end) loop_start = loop_end = 0;
    s.loop_start = loop_start * SND_MODULE_FIXED_ONE;
    s.loop_length = (loop_end - loop_start) * SND_MODULE_FIXED_ONE;
    s.loop_end = loop_end * SND_MODULE_FIXED_ONE;
    offset += declared;
  }
}

}  // namespace

int64_t snd_module_init(qvModulePlayer* player, const uint8_t* data, int64_t length, int32_t rate) {
  Layout layout;
  if (rate <= 0 || rate > kHighestRate || !read_layout(data, length, &layout)) return 0;
  size_t samples_at = sample_offset(layout);
  if (player == nullptr) return int64_t(samples_at) + layout.sample_bytes;

  std::memset(static_cast<void*>(player), 0, sizeof(qvModulePlayer));
  char* base = reinterpret_cast<char*>(player);
  qvModuleCell* cells = reinterpret_cast<qvModuleCell*>(base + cells_offset());
  player->cells = cells;
  player->file = data;
  player->file_length = length;
  player->sample_data = reinterpret_cast<int8_t*>(base + samples_at);
  player->sample_data_length = layout.sample_bytes;
  std::memcpy(player->sample_data, data + layout.sample_start, size_t(layout.sample_bytes));

  player->mixing_rate = 2 * rate;
  player->master_volume = 256;  // unity: the output forms' shifts average two mixing samples
  player->flags = SND_MODULE_FILTER_ALLOWED;
  for (int i = 0; i < 4; i++) {
    player->channels[i].position = -1;
    // The first and fourth channels go to the second output sample of a
    // frame, the second and third to the first.
    player->channels[i].panning = (i == 1 || i == 2) ? 255 : 0;
  }

  double a = std::atan(2.0 * std::numbers::pi * 2000.0 / rate);
  player->filter_c = float((1.0 - a) / (1.0 + a));
  player->filter_g = (1.0f - player->filter_c) / 2.0f;

  std::memcpy(player->song_name, data, 20);
  player->song_name[20] = '\0';
  player->pattern_count = uint16_t(layout.patterns);
  player->song_length = uint16_t(std::clamp<int32_t>(data[kSongLength], 1, 128));
  std::memcpy(player->positions, data + kPositionList, 128);
  decode_patterns(data, layout.patterns, cells);
  read_samples(data, layout, player);

  player->speed = 6;
  player->tempo = 125;
  player->samples_per_tick = std::max(1, player->mixing_rate / 50);
  player->loop_jump_row = -1;
  return 1;
}

int64_t snd_module_rewind(qvModulePlayer* player) {
  return snd_module_init(player, player->file, player->file_length, player->mixing_rate / 2);
}

void snd_module_request_jump(qvModulePlayer* player, int32_t position) {
  player->jump_position = position;
  player->jump_row = 0;
  player->jump_pending = 1;
}
