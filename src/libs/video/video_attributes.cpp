// GetAttribute of videos.
#include "display/layers/layer.h"
#include "display/layers/layer_content.h"
#include "libs/video/video_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/registry/object_attributes.h"
#include "video/video.h"
#include "vm/vm.h"
#include "vm/vm_api.h"

namespace {

// Answers the command's result directly: 1 for the one value pushed, or the error code with
// nothing pushed.
int32_t push_answer(qvVmState *L, qvVideo *video, int32_t attribute) {
  qvVideoAttribute answer{};
  if (int32_t rc = video_attribute(video, attribute, &answer)) return rc;
  // A non-NULL text decides the type: the script then gets a string and the number is ignored.
  if (answer.text != nullptr) {
    vm_push_string(L, answer.text);
  } else {
    vm_push_number(L, answer.number);
  }
  return 1;
}

int32_t video_row(qvVmState *L, const qvAttributeQuery &q) {
  qvVideo *video = nullptr;
  if (int32_t rc = video_get(rt_arg_object_ref(L, q.ref_index), &video, 0)) return rc;
  return push_answer(L, video, q.attribute);
}

// The rows a video layer answers as its video does; the others are every
// layer's.
int32_t video_layer_row(qvVmState *L, const qvLayer *layer, int32_t attribute) {
  // A listed attribute on a layer without a video gives ERR_BADLAYERTYPE, an unlisted one
  // ERR_UNKNOWNATTR, so the two cases stay distinct.
  switch (attribute) {
    case ATTR_NUMFRAMES:
    case ATTR_DURATION:
    case ATTR_POSITION:
    case ATTR_FORMAT:
    case ATTR_CANSEEK:
    case ATTR_PLAYING:
    case ATTR_PAUSED: {
      qvVideo *video = video_of_layer(layer);
      return video != nullptr ? push_answer(L, video, attribute) : ERR_BADLAYERTYPE;
    }
    default:
      return ERR_UNKNOWNATTR;
  }
}

}  // namespace

// Registration calls this with true and clean-up with false.
void video_install_attributes(bool on) {
  rt_set_attribute_handler(VIDEO_TYPE, on ? video_row : nullptr);
  // When off, the layer kind is registered again with these empty operations, which takes the
  // place of the row installed before.
  qvLayerKindOps ops{};
  if (on) ops.attribute = video_layer_row;
  layer_register_kind(LAYER_VIDEO, ops);
}
