// The calls the audio core makes to the layers above it: the event
// library's "FillMusicBuffer" handler and "OnMusicEnd" queue for custom
// music streams, and the video library's sound of playing videos.
//
// The audio core reaches the layers above it only through this one table,
// so it builds and runs without them. Every slot always holds a function:
// its default, named beside it, is what the sound commands do when that
// library is absent. The program's wiring installs the table once at
// start-up; tests install a copy of snd_services() with their slots changed
// and call snd_services_reset() between cases.
//
// Main thread only; install before the audio threads start (the table is
// read without a lock).
#pragma once

#include "audio/channels/music.h"
#include "audio/channels/sound_channel.h"

struct qvAudioServices {
  // The event library's side of custom music streams. Defaults: no
  // "FillMusicBuffer" handler (0), so a request is never made (0); nothing
  // is marked.
  qvMusicEventHooks music_events;
  // The video library's videos. Defaults: no video plays, so stopping or
  // setting a volume does nothing.
  qvSoundVideoHooks video;
};

// Installs a whole table: take a copy of snd_services(), change your slots
// and install it, so that installing one slot never resets another. A NULL
// slot takes its default.
void snd_install_services(const qvAudioServices *services);
// The table in force; every slot holds a function.
const qvAudioServices *snd_services(void);
// Puts the default of every slot back (tests call it between cases).
void snd_services_reset(void);
