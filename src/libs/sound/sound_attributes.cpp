// GetAttribute of samples and music, asked through the runtime attribute
// service with one tag per attribute (the way plugins ask too).
#include "libs/sound/sound_attr_tags.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/registry/object_attributes.h"
#include "runtime/registry/registry.h"
#include "vm/vm.h"

namespace {

// Answers GetAttribute for samples and music by turning each question into a request to the
// runtime attribute service. Two tables pair a script attribute with its tag, and the two handlers
// pass their own table and not-found code to one shared routine. That routine reads the object
// reference from the script's arguments, finds the matching row, sends a query record by address
// and pushes what comes back. A handler returns the number of values it pushed or an error code.
// The handlers take effect once the install function has run.
struct TagOf {
  int32_t attribute;
  uint32_t tag;
  bool text;
};

// ATTR_TYPE asks for the sample's format. The last field of a row tells whether the answer is read
// from the query's text or its value, so it must fit what the tag delivers.
constexpr TagOf kSampleTags[] = {
    {ATTR_TYPE, kTagSampleFormat, false},       {ATTR_NUMFRAMES, kTagSampleFrames, false},
    {ATTR_DURATION, kTagSampleDuration, false}, {ATTR_PITCH, kTagSamplePitch, false},
    {ATTR_PLAYING, kTagSamplePlaying, false},   {ATTR_LOADER, kTagSampleLoader, true},
    {ATTR_POSITION, kTagSamplePosition, false},
};

// ATTR_PITCH is answered through the rate tag, and ATTR_TYPE and ATTR_FORMAT are separate
// questions: the first yields a number, the second a text.
constexpr TagOf kMusicTags[] = {
    {ATTR_TYPE, kTagMusicFormat, false},        {ATTR_DURATION, kTagMusicDuration, false},
    {ATTR_PITCH, kTagMusicRate, false},         {ATTR_POSITION, kTagMusicPosition, false},
    {ATTR_FORMAT, kTagMusicFormatName, true},   {ATTR_BITRATE, kTagMusicBitrate, false},
    {ATTR_CANSEEK, kTagMusicSeekable, false},   {ATTR_NUMSUBSONGS, kTagMusicSubsongs, false},
    {ATTR_CURSUBSONG, kTagMusicSubsong, false}, {ATTR_PLAYING, kTagMusicPlaying, false},
    {ATTR_PAUSED, kTagMusicPaused, false},      {ATTR_LOADER, kTagMusicLoader, true},
};

// The array is taken by reference so that its length N is deduced and the loop covers the whole
// table without an end marker. The first row with the asked attribute decides the result.
template <size_t N>
int32_t ask(qvVmState *L, const qvAttributeQuery &q, const TagOf (&tags)[N], int32_t not_found) {
  const qvObjectRef ref = rt_arg_object_ref(L, q.ref_index);
  for (const TagOf &t : tags) {
    if (t.attribute != q.attribute) continue;
    qvAttrObjectQuery query{ref, 0, 0, nullptr};
    if (rt_get_attrs(L, {{t.tag, reinterpret_cast<intptr_t *>(&query)}}) == 0) {
      // An object named by handle has no number to report, so only the numeric case records the id
      // for the error message before returning the caller's own code.
      if (ref.handle != nullptr) return ERR_FINDARRAY;
      rt_set_error_arg(ref.id);
      return not_found;
    }
    if (t.text) {
      vm_push_string(L, query.text != nullptr ? query.text : "");
      return 1;
    }
    vm_push_number(L, static_cast<double>(query.value));
    // A sample's position comes with its pass through the loop.
    if (t.tag == kTagSamplePosition) {
      vm_push_number(L, static_cast<double>(query.value2));
      return 2;
    }
    return 1;
  }
  // No row matched, so nothing was asked of the service and nothing was pushed.
  return ERR_UNKNOWNATTR;
}

int32_t sample_attribute(qvVmState *L, const qvAttributeQuery &q) { return ask(L, q, kSampleTags, ERR_FINDSAMPLE); }
int32_t music_attribute(qvVmState *L, const qvAttributeQuery &q) { return ask(L, q, kMusicTags, ERR_FINDMUSIC); }

}  // namespace

void snd_install_attributes(void) {
  rt_set_attribute_handler(ATTR_TYPE_SAMPLE, sample_attribute);
  rt_set_attribute_handler(ATTR_TYPE_MUSIC, music_attribute);
}
