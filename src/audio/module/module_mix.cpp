// The mixer at twice the output rate, the filter and the output forms.
#include <algorithm>
#include <cstring>

#include "audio/module/module_internal.h"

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

// The counter grows before it is tested, so the first tick, which reads
// row 0, comes one tick length after the start rather than at once.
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

// The tuned mixer: runs of mixing samples between ticks, and within a run
// each channel in stretches that need no loop or end check.
constexpr int64_t kBlock = 256;

struct Block {
  int32_t left[kBlock];
  int32_t right[kBlock];
  int32_t mono[kBlock];
};

void mix_channel(qvModulePlayer* p, qvModuleChannel& ch, Block* b, int64_t n, bool audible, bool stereo) {
  int64_t i = 0;
  while (i < n) {
    const qvModuleSample* s = settle(p, ch);
    if (s == nullptr) return;
    int64_t end = loops(*s) ? s->loop_end : s->length;
    int64_t k = ch.step > 0 ? (end - ch.position + ch.step - 1) / ch.step : n - i;
    k = std::min(k, n - i);
    if (audible) {
      const int8_t* data = s->data;
      int32_t vol = ch.output_volume;
      int64_t pos = ch.position, step = ch.step;
      if (stereo) {
        int32_t wr = vol * (255 - ch.panning), wl = vol * ch.panning;
        // Channels sit fully on one side, so one of the two sums mostly
        // gets nothing.
        if (wl == 0) {
          for (int64_t j = i; j < i + k; j++, pos += step) b->right[j] += data[pos >> 14] * wr;
        } else if (wr == 0) {
          for (int64_t j = i; j < i + k; j++, pos += step) b->left[j] += data[pos >> 14] * wl;
        } else {
          for (int64_t j = i; j < i + k; j++, pos += step) {
            int32_t byte = data[pos >> 14];
            b->right[j] += byte * wr;
            b->left[j] += byte * wl;
          }
        }
      } else {
        for (int64_t j = i; j < i + k; j++, pos += step) b->mono[j] += data[pos >> 14] * vol;
      }
    }
    ch.position += k * ch.step;
    i += k;
  }
}

void mix_block(qvModulePlayer* p, Block* b, int64_t n, bool audible, bool stereo) {
  if (audible) {
    std::fill_n(b->left, n, 0);
    std::fill_n(b->right, n, 0);
    std::fill_n(b->mono, n, 0);
  }
  for (qvModuleChannel& ch : p->channels)
    if (ch.position >= 0 && ch.sample >= 1) mix_channel(p, ch, b, n, audible, stereo);
}

// Mixing steps 3 to 6 over a block: the shift, the filter and the clamp;
// the results go to left and right (stereo) or left (mono).
void finish_block(qvModulePlayer* p, Block* b, int64_t n, bool stereo) {
  if (stereo) {
    for (int64_t i = 0; i < n; i++) {
      b->left[i] >>= 7;
      b->right[i] >>= 7;
    }
  } else {
    std::copy_n(b->mono, n, b->left);
  }
  if (p->filter_on) {
    for (int64_t i = 0; i < n; i++) {
      b->left[i] = filter(p, p->filter_state[0], b->left[i]);
      if (stereo) b->right[i] = filter(p, p->filter_state[1], b->right[i]);
    }
  }
  for (int64_t i = 0; i < n; i++) {
    b->left[i] = clamp16(b->left[i]);
    b->right[i] = clamp16(b->right[i]);
  }
}

// Pairs mixing samples into output frames; a frame may straddle two blocks.
struct Output {
  void* first;
  void* second;
  int32_t step, bits, shift, scale;
  bool stereo;
  int64_t frame = 0;
  bool half = false;
  int32_t s1[2] = {0, 0};

  void frame_of(const int32_t a[2], const int32_t b[2]) {
    store(first, step, frame, bits, ((a[0] + b[0]) * scale) >> shift);
    if (stereo) store(second, step, frame, bits, ((a[1] + b[1]) * scale) >> shift);
    frame++;
  }

  void put(qvModulePlayer* p, const Mixed& m) {
    int32_t s[2];
    finish(p, m, stereo, s);
    if (half) {
      frame_of(s1, s);
    } else {
      s1[0] = s[0];
      s1[1] = s[1];
    }
    half = !half;
  }

  void put_block(const Block& b, int64_t n) {
    int64_t i = 0;
    if (half && n > 0) {
      const int32_t s[2] = {b.left[0], b.right[0]};
      frame_of(s1, s);
      half = false;
      i = 1;
    }
    if (stereo && bits == 16) {
      for (; i + 1 < n; i += 2, frame++) {
        store(first, step, frame, 16, ((b.left[i] + b.left[i + 1]) * scale) >> shift);
        store(second, step, frame, 16, ((b.right[i] + b.right[i + 1]) * scale) >> shift);
      }
    } else {
      for (; i + 1 < n; i += 2) {
        const int32_t a[2] = {b.left[i], b.right[i]}, c[2] = {b.left[i + 1], b.right[i + 1]};
        frame_of(a, c);
      }
    }
    if (i < n) {
      s1[0] = b.left[i];
      s1[1] = b.right[i];
      half = true;
    }
  }
};

Output output_form(const qvModulePlayer* p, void* first, void* second, int32_t step, int32_t bits, int32_t channels) {
  bool stereo = channels >= 2 && second != nullptr;
  // The averaging of two mixing samples and the master volume: 16-bit
  // stereo (s1 + s2) x master >> 9, mono 2 x (s1 + s2) x master >> 10;
  // 8 bits shift 8 further.
  return Output{first, second, step, bits, (stereo ? 9 : 10) + (bits == 8 ? 8 : 0), (stereo ? 1 : 2) * p->master_volume,
                stereo};
}

}  // namespace

void snd_module_mix_plain(qvModulePlayer* player, void* first, void* second, int32_t step, int64_t frames, int32_t bits,
                          int32_t channels) {
  apply_jump(player);
  bool audible = first != nullptr;
  Output out = output_form(player, first, second, step, bits, channels);
  for (int64_t i = 0; i < 2 * frames; i++) {
    Mixed m = mix_one(player, audible);
    if (audible) out.put(player, m);
  }
}

void snd_module_mix(qvModulePlayer* player, void* first, void* second, int32_t step, int64_t frames, int32_t bits,
                    int32_t channels) {
  apply_jump(player);
  bool audible = first != nullptr;
  Output out = output_form(player, first, second, step, bits, channels);
  Block block;
  for (int64_t done = 0, total = 2 * frames; done < total;) {
    // Mixing samples before the one that reaches the next tick.
    int64_t free = int64_t(player->samples_per_tick) - 1 - player->sample_counter;
    int64_t n = 1;
    if (free <= 0) {
      player->sample_counter += 1 - player->samples_per_tick;
      snd_module_tick(player, audible);
    } else {
      n = std::min({free, total - done, kBlock});
      player->sample_counter += int32_t(n);
    }
    mix_block(player, &block, n, audible, out.stereo);
    if (audible) {
      finish_block(player, &block, n, out.stereo);
      out.put_block(block, n);
    }
    done += n;
  }
}

void snd_module_render(qvModulePlayer* player, int16_t* output, int64_t frames) {
  snd_module_mix(player, output, output + 1, 4, frames, 16, 2);
}
