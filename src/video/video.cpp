// Video records: the list with its mutex, the loader preference, lookup,
// opening, closing and freeing, the detached instances the layers keep,
// and the image the registry's slot of type 50 lends.
#include "video/video.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "display/layers/layer.h"
#include "display/window/display_present.h"
#include "display/window/picture_walk.h"
#include "gfx/image/object_image.h"
#include "platform/os/os_thread.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/object_attributes.h"
#include "runtime/registry/registry.h"

namespace {

constexpr int kLoadingMessage = 604;
constexpr int32_t kDriverOwn = 1;

// Declared ahead of its body because the list type below takes this function as a template
// argument.
int32_t free_record(qvVmState *L, qvVideo *video);

struct qvVideoGlobals {
  qvObjectListOf<qvVideo, free_record> list;
  qvMutex *mutex = nullptr;
  char loaders[VIDEO_LIST_MAX + 1] = "";
};

// The state is a function-local static, built on the first call, so code that asks for the list
// early still finds an empty list, a null mutex and an empty preference.
qvVideoGlobals &globals() {
  static qvVideoGlobals g;
  return g;
}

// Null becomes an empty text and longer text is cut to size - 1 characters: the 257-byte loader
// list keeps up to 256, a record's 256-byte adapter list up to 255.
void copy_text(char *to, size_t size, const char *from) { std::snprintf(to, size, "%s", from != nullptr ? from : ""); }

// The kernel's free of a record already stopped and unlinked.
int32_t free_record(qvVmState *, qvVideo *video) {
  if (video->engine != nullptr) video_engine_free(video->engine);
  if (video->adapter_frame != nullptr) {
    img_free(&video->adapter_frame->frame);
    delete video->adapter_frame;
  }
  img_free(&video->picture);
  delete video;
  return 0;
}

// Layers name a video by its reference; a detached one by its handle.
bool layer_shows(const qvLayer &l, const qvVideo *video) {
  if (l.type != LAYER_VIDEO) return false;
  // A layer that holds a handle is matched by it alone and its id is ignored. Otherwise the ids
  // decide, and only for a video without a handle: a layer with {5, null} finds the video opened
  // under id 5, but not one that has since been detached.
  if (l.object.handle != nullptr) return l.object.handle == video->header.handle;
  return video->header.handle == nullptr && !video->detached && l.object.id == video->header.id;
}

void stop_if_active(qvVmState *L, qvVideo *video, bool refresh) {
  if (video_is_active(video)) video_stop(L, video, refresh, true, nullptr);
}

}  // namespace

int32_t video_init(void) {
  qvVideoGlobals &g = globals();
  // A repeated call keeps the existing mutex. After video_shutdown the pointer is null again, so a
  // later call makes a new one.
  if (g.mutex == nullptr) g.mutex = os_new_mutex();
  return g.mutex != nullptr ? 0 : ERR_SEMAPHORE;
}

qvVideo *video_first(void) { return globals().list.first(); }
qvVideo **video_list_head(void) { return globals().list.head(); }

// Without a mutex, before video_init or after shutdown, locking and unlocking do nothing.
void video_lock(void) {
  if (globals().mutex != nullptr) os_lock_mutex(globals().mutex);
}

void video_unlock(void) {
  if (globals().mutex != nullptr) os_unlock_mutex(globals().mutex);
}

const char *video_loader_preference(void) { return globals().loaders; }

void video_set_loader_preference(const char *loaders) {
  copy_text(globals().loaders, sizeof globals().loaders, loaders);
}

bool video_is_active(const qvVideo *video) {
  // The state is read once because the refresh thread may change it between the comparisons. An
  // ended video counts as active, so video_free still stops it before freeing it.
  const int32_t s = video->state.load();
  return s == VIDEO_STATE_PLAYING || s == VIDEO_STATE_PAUSED || s == VIDEO_STATE_ENDED;
}

int32_t video_get(qvObjectRef ref, qvVideo **out, int32_t flags) {
  *out = nullptr;
  for (qvVideo &v : globals().list) {
    if (v.header.id != ref.id || v.header.handle != ref.handle) continue;
    // A detached video that the flags do not admit is passed over as if absent, so the caller gets
    // the ordinary lookup error.
    if (v.detached != 0 && (flags & VIDEO_GET_DETACHED) == 0) continue;
    *out = &v;
    return 0;
  }
  if (ref.handle != nullptr) return ERR_FINDARRAY;
  rt_set_error_arg(ref.id);
  return ERR_FINDVIDEO;
}

int32_t video_open(qvVmState *L, qvObjectRef ref, const char *file, const char *loaders, const char *adapters,
                   bool detached, qvVideo **out) {
  if (out != nullptr) *out = nullptr;
  if (!detached && ref.handle == nullptr) {
    // The old video goes before the new file is tried, so a failed open leaves the id unused
    // rather than still naming the old video. When the id is free the lookup fails, which is no
    // error here.
    qvVideo *old = nullptr;
    if (video_get(ref, &old, 0) == 0) video_close(L, ref);
  }
  rt_print_progress(rt_get_message(kLoadingMessage), file, 1);
  qvVideoHandle *engine = nullptr;
  int32_t width = 0, height = 0, duration = 0, seekable = 0;
  qvPluginBase *backend = nullptr;
  const char *walk = loaders != nullptr && loaders[0] != '\0' ? loaders : nullptr;
  if (int32_t rc = video_engine_open(file, walk, adapters, &engine, &width, &height, &duration, &seekable, &backend)) {
    rt_print_failed();
    return rc;
  }
  auto *video = new (std::nothrow) qvVideo{};
  if (video == nullptr) {
    // No record owns the engine yet, so it has to be freed here.
    video_engine_free(engine);
    rt_print_failed();
    return ERR_MEM;
  }
  video->header.type = VIDEO_TYPE;
  video->header.id = detached ? 0 : ref.id;
  // The handle is the record's own address. Opening under {5, null} gives id 5 and no handle; a
  // reference with a handle only asks for one, and its value is not kept; a detached video gets id
  // 0 and its handle.
  video->header.handle = detached || ref.handle != nullptr ? video : nullptr;
  video->engine = engine;
  video->source_width = video->requested_width = video->shown_width = width;
  video->source_height = video->requested_height = video->shown_height = height;
  video->volume = 64;
  video->detached = detached ? 1 : 0;
  video->duration = duration;
  video->seekable = seekable;
  video->backend = backend;
  video->state = VIDEO_STATE_STOPPED;
  copy_text(video->adapters, sizeof video->adapters, adapters);
  copy_text(video->file, sizeof video->file, file);
  // The hook gets the record as its owner and looks it up in the list, so a state reported before
  // the append below would be dropped.
  video_set_state_hook(engine, video_state_hook, video);
  // The record is filled in before it is linked, so a thread walking the list under the mutex does
  // not meet a half-filled one.
  video_lock();
  globals().list.append(video);
  video_unlock();
  rt_print_done();
  if (out != nullptr) *out = video;
  return 0;
}

void video_state_hook(void *owner, int32_t state) {
  // The record outlives its refresh thread: it is stopped before it is
  // unlinked. The lookup only guards against an owner that was never one.
  video_lock();
  for (qvVideo &v : globals().list)
    if (&v == owner) v.state.store(state);
  video_unlock();
}

bool video_shown_by_layer(const qvVideo *video, const qvLayer *skip, qvLayer **out) {
  qvLayer *found = nullptr;
  bgpic_for_each_picture([&](qvBGPic *pic) {
    for (qvLayer &l : layer_walk(pic))
      if (&l != skip && layer_shows(l, video)) {
        found = &l;
        return true;
      }
    return false;
  });
  // Written even when no layer was found, so the caller then gets null and not an old value.
  if (out != nullptr) *out = found;
  return found != nullptr;
}

qvVideo *video_of_layer(const qvLayer *layer) {
  if (layer == nullptr || layer->type != LAYER_VIDEO) return nullptr;
  // Walked without the mutex: only the main thread links and unlinks records, and this runs there.
  for (qvVideo &v : globals().list)
    if (layer_shows(*layer, &v)) return &v;
  return nullptr;
}

void video_free(qvVmState *L, qvVideo *video) {
  // Stopping joins the workers, so the mutex must not be held yet: the refresh thread takes it in
  // video_state_hook, and the join would wait for a thread that waits for the mutex.
  stop_if_active(L, video, true);
  // The workers are joined: the record can leave the list.
  video_lock();
  globals().list.unlink(video);
  video_unlock();
  rt_free_object_data(L, &video->header.data);
  free_record(L, video);
}

// Frees the video without asking whether a layer shows it; video_close is the call that keeps a
// shown one.
int32_t video_free_by_id(qvVmState *L, qvObjectRef ref) {
  qvVideo *video = nullptr;
  if (int32_t rc = video_get(ref, &video, 0)) return rc;
  video_free(L, video);
  return 0;
}

int32_t video_close(qvVmState *L, qvObjectRef ref) {
  qvVideo *video = nullptr;
  if (int32_t rc = video_get(ref, &video, 0)) return rc;
  if (!video_shown_by_layer(video)) {
    video_free(L, video);
    return 0;
  }
  // The layers keep showing it under its handle; the id is free at once.
  bgpic_for_each_picture([&](qvBGPic *pic) {
    // The layers change over before the record does, because layer_shows compares them with the
    // record's present name. For video 5, layers holding {5, null} are found and given {0, video};
    // had the record been renamed first, none of them would match.
    for (qvLayer &l : layer_walk(pic))
      if (layer_shows(l, video)) l.object = l.source = qvObjectRef{0, video};
    return false;
  });
  globals().list.rename(video, qvObjectRef{0, video});
  // From here video_get hides the record unless asked for detached ones, and video_free_detached
  // may take it. Playback is not stopped on this path.
  video->detached = 1;
  return 0;
}

void video_free_detached(qvVmState *L) {
  // Freeing a record unlinks the one the inner loop stands on, so the walk starts over after each.
  // With three records to free it runs four times, the last finding nothing.
  for (bool again = true; again;) {
    again = false;
    for (qvVideo &v : globals().list) {
      if (v.detached == 0 || video_shown_by_layer(&v)) continue;
      video_free(L, &v);
      again = true;
      break;
    }
  }
}

void video_shutdown(qvVmState *L) {
  qvVideoGlobals &g = globals();
  while (qvVideo *v = g.list.first()) video_free(L, v);
  // The mutex goes last, since each video_free above still locks it to unlink its record.
  os_free_mutex(g.mutex);
  g.mutex = nullptr;
  g.loaders[0] = '\0';
}

int32_t video_attribute(qvVideo *video, int32_t attribute, qvVideoAttribute *out) {
  *out = qvVideoAttribute{};
  // Fetched before the attribute is looked at, so the record needs its engine even for values
  // stored in the record itself.
  qvVideoDriverInstance *driver = video_engine_of(video->engine)->driver;
  switch (attribute) {
    case ATTR_WIDTH:
      out->number = video->source_width;
      return 0;
    case ATTR_HEIGHT:
      out->number = video->source_height;
      return 0;
    case ATTR_NUMFRAMES:
      out->number = video_frame_count(driver);
      return 0;
    case ATTR_DURATION:
      out->number = video->duration;
      return 0;
    case ATTR_POSITION:
      out->number = video_position(video);
      return 0;
    case ATTR_FORMAT:
      out->text = video_format_name(driver);
      // A null text would tell the caller that the answer is the number, so a missing name becomes
      // an empty text.
      if (out->text == nullptr) out->text = "";
      return 0;
    case ATTR_SCALEMODE:
      out->number = video->smooth;
      return 0;
    case ATTR_SCALEWIDTH:
      // The size asked for, which is kept apart from the shown size.
      out->number = video->requested_width;
      return 0;
    case ATTR_SCALEHEIGHT:
      out->number = video->requested_height;
      return 0;
    case ATTR_CANSEEK:
      out->number = video->seekable;
      return 0;
    case ATTR_DRIVER:
      // Every back end of this platform is the system's own: no video
      // opens through the operating system's.
      out->number = kDriverOwn;
      return 0;
    case ATTR_PLAYING:
      // An ended video answers 0 here and to the paused attribute as well.
      out->number = video->state.load() == VIDEO_STATE_PLAYING ? 1 : 0;
      return 0;
    case ATTR_PAUSED:
      out->number = video->state.load() == VIDEO_STATE_PAUSED ? 1 : 0;
      return 0;
    case ATTR_LOADER:
      out->text = plugin_loader_name(reinterpret_cast<uintptr_t>(video->backend));
      return 0;
    default:
      return ERR_UNKNOWNATTR;
  }
}

int32_t video_object_image(qvObjectHeader *object, int32_t flags, int32_t, qvShownImage *out) {
  // A detached video is named by its handle alone: the layers that show
  // it find it whatever they ask with.
  (void)flags;
  auto *video = reinterpret_cast<qvVideo *>(object);
  out->object = video;
  // The record's own picture comes before the adapter's frame; the latter is lent only when the
  // former is empty.
  if (!img_is_empty(video->picture)) {
    out->image = video->picture;
  } else if (video->adapter_frame != nullptr && !img_is_empty(video->adapter_frame->frame)) {
    out->image = video->adapter_frame->frame;
  } else {
    // Nothing to lend: the size only, for the callers that ask for it.
    out->image.width = video->shown_width;
    out->image.height = video->shown_height;
    return 0;
  }
  // The lent copy gives up its claim to the palette, which stays with the record's image.
  out->image.owns_palette = false;
  return 0;
}
