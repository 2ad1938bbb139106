// The mixer at twice the output rate, the filter and the output forms.
#include <algorithm>
#include <cstring>

#include "audio/module_internal.h"

namespace {

bool loops(const qvModuleSample& s) { return s.loop_length > 2 * SND_MODULE_FIXED_ONE; }

// A looping sample at or past its loop end goes back into the loop. After
// a sample offset, a cut loop or a switch the position can lie more than a
// loop length past the end, hence the modulo.
void wrap_loop(const qvModuleSample& s, qvModuleChannel& ch) {
  if (loops(s) && ch.position >= s.loop_end) ch.position = s.loop_start + (ch.position - s.loop_end) % s.loop_length;
}

// Mixing step 1: loops, the pending sample and the end of the data. The
// sample to read from, or none when the channel stopped.
const qvModuleSample* settle(qvModulePlayer* p, qvModuleChannel& ch) {
  const qvModuleSample* s = &p->samples[ch.sample - 1];
  if (loops(*s) && ch.position >= s->loop_end) {
    wrap_loop(*s, ch);
    if (ch.pending_sample != 0) {
      ch.sample = ch.pending_sample;
      ch.pending_sample = 0;
      s = &p->samples[ch.sample - 1];
      wrap_loop(*s, ch);
    }
  }
  if (ch.position >= s->length) {
    ch.position = -1;
    return nullptr;
  }
  return s;
}

struct Mixed {
  int32_t left = 0;   // accumulator B: the second and third channels
  int32_t right = 0;  // accumulator A: the first and fourth channels
  int32_t mono = 0;
};

Mixed mix_one(qvModulePlayer* p, bool audible) {
  if (++p->sample_counter >= p->samples_per_tick) {
    p->sample_counter -= p->samples_per_tick;
    snd_module_tick(p, audible);
  }
  Mixed m;
  for (qvModuleChannel& ch : p->channels) {
    if (ch.position < 0 || ch.sample < 1) continue;
    const qvModuleSample* s = settle(p, ch);
    if (s == nullptr) continue;
    int32_t value = s->data[ch.position / SND_MODULE_FIXED_ONE] * ch.output_volume;
    ch.position += ch.step;
    m.right += value * (255 - ch.panning);
    m.left += value * ch.panning;
    m.mono += value;
  }
  m.right >>= 7;
  m.left >>= 7;
  return m;
}

// Two cascaded first-order sections y = c y' + g (x + x') in single
// precision; `state` holds each section's previous input and output.
int32_t filter(const qvModulePlayer* p, float state[2][2], int32_t in) {
  float x = float(in);
  for (int section = 0; section < 2; section++) {
    float y = p->filter_c * state[section][1] + p->filter_g * (x + state[section][0]);
    state[section][0] = x;
    state[section][1] = y;
    x = y;
  }
  return int32_t(std::clamp(x, -32768.0f, 32767.0f));
}

int32_t clamp16(int32_t v) { return std::clamp(v, -32768, 32767); }

// One mixing sample after the filter and the clamp: [0] left or mono, [1] right.
void finish(qvModulePlayer* p, const Mixed& m, bool stereo, int32_t out[2]) {
  out[0] = stereo ? m.left : m.mono;
  out[1] = m.right;
  if (p->filter_on) {
    out[0] = filter(p, p->filter_state[0], out[0]);
    if (stereo) out[1] = filter(p, p->filter_state[1], out[1]);
  }
  out[0] = clamp16(out[0]);
  out[1] = clamp16(out[1]);
}

void store(void* base, int32_t step, int64_t frame, int32_t bits, int32_t value) {
  char* at = static_cast<char*>(base) + frame * step;
  if (bits == 8) {
    int8_t v = int8_t(value);
    std::memcpy(at, &v, 1);
  } else {
    int16_t v = int16_t(value);
    std::memcpy(at, &v, 2);
  }
}

void apply_jump(qvModulePlayer* p) {
  if (!p->jump_pending) return;
  snd_module_set_position(p, p->jump_position);
  p->row = p->jump_row;
  p->jump_pending = 0;
}

}  // namespace

void snd_module_mix(qvModulePlayer* player, void* first, void* second, int32_t step, int64_t frames, int32_t bits,
                    int32_t channels) {
  apply_jump(player);
  if (first == nullptr) {
    for (int64_t i = 0; i < 2 * frames; i++) mix_one(player, false);
    return;
  }
  bool stereo = channels >= 2 && second != nullptr;
  // The averaging of two mixing samples and the master volume: 16-bit
  // stereo (s1 + s2) x master >> 9, mono 2 x (s1 + s2) x master >> 10;
  // 8 bits shift 8 further.
  int32_t shift = (stereo ? 9 : 10) + (bits == 8 ? 8 : 0);
  int32_t scale = (stereo ? 1 : 2) * player->master_volume;
  for (int64_t frame = 0; frame < frames; frame++) {
    int32_t s1[2], s2[2];
    finish(player, mix_one(player, true), stereo, s1);
    finish(player, mix_one(player, true), stereo, s2);
    store(first, step, frame, bits, ((s1[0] + s2[0]) * scale) >> shift);
    if (stereo) store(second, step, frame, bits, ((s1[1] + s2[1]) * scale) >> shift);
  }
}

void snd_module_render(qvModulePlayer* player, int16_t* output, int64_t frames) {
  snd_module_mix(player, output, output + 1, 4, frames, 16, 2);
}
