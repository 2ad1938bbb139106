// The audio core's services table and the defaults that stand in for the
// layers above it.
#include "audio/audio_services.h"

namespace {

int no_fill_handler(qvVmState *) { return 0; }
int32_t no_fill_request(qvVmState *, qvObjectRef, int64_t, int64_t, int) { return 0; }
void no_mark(qvVmState *, qvObjectRef) {}

void no_video_stop_all(qvVmState *) {}
void no_video_stop(qvVmState *, qvObjectRef) {}
void no_video_volume(qvVmState *, qvObjectRef, int32_t, int32_t) {}

// The values are matched to the slots by position alone, so their order must follow the order of
// the struct members.
constexpr qvAudioServices kDefaults = {
    {no_fill_handler, no_fill_request, no_mark},
    {no_video_stop_all, no_video_stop, no_video_volume},
};

// Starts out as the defaults, so snd_services() can be used before anything is installed.
qvAudioServices services_in_force = kDefaults;

// Fills one slot, falling back to the default when the given function is null.
template <typename F>
void take(F *slot, F given, F fallback) {
  *slot = given != nullptr ? given : fallback;
}

}  // namespace

void snd_install_services(const qvAudioServices *given) {
  if (given == nullptr) given = &kDefaults;
  const qvAudioServices &d = kDefaults;
  // Built aside and assigned at the end, so given may even point to the table in force.
  qvAudioServices s{};
  take(&s.music_events.has_fill_handler, given->music_events.has_fill_handler, d.music_events.has_fill_handler);
  take(&s.music_events.fill_request, given->music_events.fill_request, d.music_events.fill_request);
  take(&s.music_events.mark_music_end, given->music_events.mark_music_end, d.music_events.mark_music_end);
  take(&s.video.stop_all, given->video.stop_all, d.video.stop_all);
  take(&s.video.stop_by_ref, given->video.stop_by_ref, d.video.stop_by_ref);
  take(&s.video.set_volume, given->video.set_volume, d.video.set_volume);
  services_in_force = s;
}

// Points at the live table, not a copy: a later install changes what the caller sees through it.
const qvAudioServices *snd_services(void) { return &services_in_force; }

void snd_services_reset(void) { snd_install_services(nullptr); }
