// What the sound library's commands read alike: whether sound is off, and
// the {loader, adapter} options of the commands that open files.
#pragma once

#include <cstddef>

struct qvVmState;

constexpr size_t SND_NAME_FIELD = 256;

struct qvLoaderOptions {
  char loader[SND_NAME_FIELD] = "";
  char adapter[SND_NAME_FIELD] = "";
};

// Sound is off (no-sound set, or the output failed to open and stayed
// closed): the commands then give no results.
bool snd_silent(void);
// The options table at `idx`, when there is one.
qvLoaderOptions snd_arg_loader_options(qvVmState *L, int idx);
