// The ALSA device the audio benchmarks play through, defined by a
// configuration of our own (ALSA_CONFIG_PATH) as both "default" and the
// sample device "qvsamples": the paced test device, which plays in real
// time as a card would (its buffer fills and a write into it waits), or,
// where it was not built, libasound's file PCM over a null one, which takes
// data at once and is held to real time by the write cap.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/channels/sound_channel.h"
#include "platform/dynlib/desktop_libs.h"
#include "platform/os/os_worker_queue.h"
#include "runtime/options/config.h"

inline const char *bench_audio_device_name(void) {
#ifdef QV_PACED_PCM
  return "paced";
#else
  return "file";
#endif
}

inline bool bench_open_audio_output(void) {
  static std::string config = [] {
    char path[] = "/tmp/qv_bench_alsa_XXXXXX";
    int fd = mkstemp(path);
#ifdef QV_PACED_PCM
    const std::string text = std::string("pcm_type.qvtest { lib \"") + QV_PACED_PCM +
                             "\" }\n"
                             "pcm.qvsamples { type qvtest }\n"
                             "pcm.!default \"qvsamples\"\n";
#else
    const std::string text =
        "pcm.nul { type null }\n"
        "pcm.qvsamples { type file slave.pcm \"nul\" file \"/dev/null\" format \"raw\" }\n"
        "pcm.!default \"qvsamples\"\n";
#endif
    if (fd >= 0) {
      if (write(fd, text.data(), text.size()) < 0) path[0] = '\0';
      close(fd);
    }
    return std::string(path);
  }();
  setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  std::snprintf(rt_run_options()->audio_device, sizeof rt_run_options()->audio_device, "qvsamples");
  os_bind_optional_libraries();
  os_init_worker_queue();
  return snd_init_driver() == 0 && snd_open_audio(nullptr) == 0;
}

inline void bench_close_audio_output(void) {
  snd_close_audio();
  snd_free_driver();
  os_free_worker_queue();
}
