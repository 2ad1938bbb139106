// A test audio adapter: hands out channels whose fill callback the test
// pulls itself, and logs every call made into it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "audio/output/audio_adapter.h"
#include "plugins/plugins.h"

namespace test_audio_adapter {

// One channel the test adapter handed out.
struct AdapterChannel {
  qvAudioFillFn fill;
  void *user;
  int32_t format, rate, volume;
  bool freed = false;
};

// The test adapter: answers or refuses, logs its calls.
struct TestAdapter {
  std::mutex mutex;
  std::vector<std::string> log;
  std::vector<AdapterChannel *> channels;
  bool refuse_open = false;
  bool refuse_alloc = false;
  void note(const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(line);
  }
  int count(const std::string &prefix) {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const std::string &l : log) n += l.rfind(prefix, 0) == 0;
    return n;
  }
};

inline TestAdapter *g_adapter = nullptr;
inline int g_audio_handle = 0;

inline void *t_open(intptr_t a, intptr_t b) {
  g_adapter->note("OpenAudio " + std::to_string(a) + " " + std::to_string(b));
  return g_adapter->refuse_open ? nullptr : &g_audio_handle;
}
inline void t_close(void *audio) { g_adapter->note(audio == &g_audio_handle ? "CloseAudio" : "CloseAudio ?"); }
inline void *t_alloc(void *audio, int32_t format, int32_t rate, int32_t volume, qvAudioFillFn fill, intptr_t zero1,
                     void *user, intptr_t zero2) {
  g_adapter->note("AllocAudioChannel " + std::to_string(format) + " " + std::to_string(rate) + " " +
                  std::to_string(volume) + (fill == snd_adapter_fill ? " fill" : " ?") +
                  (audio == &g_audio_handle && zero1 == 0 && zero2 == 0 && user != nullptr ? "" : " ?"));
  if (g_adapter->refuse_alloc) return nullptr;
  auto *c = new AdapterChannel{fill, user, format, rate, volume};
  std::lock_guard<std::mutex> lock(g_adapter->mutex);
  g_adapter->channels.push_back(c);
  return c;
}
// Marked under the adapter's mutex, which its own puller holds while it
// pulls: no pull of this channel runs once this returns.
inline void t_free(void *, void *channel) {
  {
    std::lock_guard<std::mutex> lock(g_adapter->mutex);
    static_cast<AdapterChannel *>(channel)->freed = true;
  }
  g_adapter->note("FreeAudioChannel");
}
inline void t_attributes(void *, void *, const qvTagItem *tags) {
  std::string line = "SetChannelAttributes";
  for (const qvTagItem *t = tags; t->tag != 0; ++t)
    line += " " + std::to_string(t->tag) + "=" + std::to_string(t->value);
  g_adapter->note(line);
}

inline qvPluginBase adapter_record(void) {
  qvPluginBase r{};
  r.w[QVPW_CAPABILITIES] = PLUGINCAPS_AUDIOADAPTER;
  r.w[QVPW_OpenAudio] = reinterpret_cast<uintptr_t>(&t_open);
  r.w[QVPW_CloseAudio] = reinterpret_cast<uintptr_t>(&t_close);
  r.w[QVPW_AllocAudioChannel] = reinterpret_cast<uintptr_t>(&t_alloc);
  r.w[QVPW_FreeAudioChannel] = reinterpret_cast<uintptr_t>(&t_free);
  r.w[QVPW_SetChannelAttributes] = reinterpret_cast<uintptr_t>(&t_attributes);
  return r;
}

}  // namespace test_audio_adapter
