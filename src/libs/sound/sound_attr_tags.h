// The runtime-attribute tags under which the sound library answers
// questions about samples and music (the out pointer of each addresses a
// qvAttrObjectQuery naming the object).
#pragma once

#include <cstdint>

enum : uint32_t {
  kTagSampleFormat = 7,
  kTagSampleDuration = 8,
  kTagSamplePitch = 9,
  kTagSamplePosition = 16,
  kTagSampleFrames = 24,
  kTagSamplePlaying = 30,
  kTagSampleLoader = 31,
  kTagMusicDuration = 14,
  kTagMusicPosition = 15,
  kTagMusicFormatName = 17,
  kTagMusicBitrate = 19,
  kTagMusicRate = 20,
  kTagMusicFormat = 21,
  kTagMusicSeekable = 25,
  kTagMusicSubsongs = 26,
  kTagMusicSubsong = 27,
  kTagMusicPlaying = 28,
  kTagMusicPaused = 29,
  kTagMusicLoader = 32,
};

// Answers GetAttribute for samples and music through these tags.
void snd_install_attributes(void);
