// The ALSA configuration the audio and end-to-end tests play through,
// named by ALSA_CONFIG_PATH. It replaces ALSA's whole configuration, so no
// system or user configuration (~/.asoundrc) leaks in, and it needs no
// sound hardware and no kernel module, on a developer's machine as in CI.
//
// Two devices:
// - "paced": the test device of alsa_test_pcm.c, which plays in real time
//   (or QV_TEST_SPEED times faster), records every open into
//   QV_TEST_RECORD.<n> with a line in QV_TEST_RECORD.log, and injects an
//   underrun (QV_TEST_UNDERRUN frames) or a suspend (QV_TEST_SUSPEND) or
//   accepts one format only (QV_TEST_FORMAT, ALSA's name);
// - "cap": libasound's built-in "file" PCM over a "null" one, which takes
//   data at once and records exactly the bytes written into QV_TEST_CAPTURE
//   (its last period when the PCM closes).
// "qvsamples" (the sample device, the AUDIODEVICE option) is the device
// QV_TEST_SAMPLES names and "default" the one QV_TEST_DEFAULT names, the
// paced device when unset; libasound reads them at every open.
#pragma once

#include <string>

// The configuration's text. The plugin's path is the build's own, so it is
// compiled into alsa_test_config.cpp alone: a test object that carried it
// would differ from one clone of the tree to the next and never come from
// the compiler cache.
std::string qv_alsa_test_config(void);
