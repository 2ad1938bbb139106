// The ALSA configuration the audio and end-to-end tests play through,
// named by ALSA_CONFIG_PATH. It replaces ALSA's whole configuration, so no
// system or user configuration (~/.asoundrc) leaks in, and it needs no
// sound hardware and no kernel module, on a developer's machine as in CI:
// every device is libasound's built-in "file" PCM over a "null" one. It
// records exactly the bytes written into the file that QV_TEST_CAPTURE
// names (its last period when the PCM closes) and takes data at once, so
// playback there runs as fast as the output's write cap lets it.
// "qvsamples" is the sample device (the AUDIODEVICE option); "default" is
// the same device.
#pragma once

inline constexpr char kQvAlsaTestConfig[] = R"(pcm.nul { type null }
pcm.qvsamples {
  type file
  slave.pcm "nul"
  file { @func getenv vars [ QV_TEST_CAPTURE ] default "/dev/null" }
  format "raw"
}
pcm.!default "qvsamples"
)";
