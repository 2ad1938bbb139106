// What the sound library's commands read alike: whether sound is off, and
// the {loader, adapter} options of the commands that open files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/commands.h"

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

// The arguments of the commands that open a file as a new object
// (LoadSample, OpenMusic): id, file name, options.
struct qvOpenFileArgs {
  qvNewObjectId id;
  qvTextArg name;
  qvLoaderOptions options;
};

// Reads them (2 or 3 arguments), opens the output on demand, frees the
// object a numeric id names (`replace_id`) and starts the progress line of
// message `message`: 0 to go on, SND_SILENT (no results) or the open error.
int32_t snd_open_file_args(qvVmState *L, int message, void (*replace_id)(qvVmState *, int32_t, bool),
                           qvOpenFileArgs *out);
