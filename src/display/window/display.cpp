// The display list, the current display, creation, freeing and selection.
#include "display/window/display.h"

#include <cstdlib>
#include <cstring>

#include "display/display_services.h"
#include "display/pictures/bgpic.h"
#include "display/pictures/fill_style.h"
#include "display/pictures/palette_fetch.h"
#include "display/window/bgpic_select.h"
#include "display/window/display_geometry.h"
#include "display/window/display_monitors.h"
#include "display/window/display_open.h"
#include "display/window/display_present.h"
#include "display/window/display_refresh.h"
#include "display/window/display_route.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/clip_region.h"
#include "gfx/store/gfx_state.h"
#include "platform/x11/x11_services.h"
#include "platform/x11/x11_window.h"
#include "plugins/image_source.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/events/input_queue.h"
#include "vm/vm.h"

namespace {

// The one instance of the module's shared state, handed out by reference through disp_globals():
// the display list with its mutex, the current display, the output picture and the adapter.
qvDisplayGlobals globals;

constexpr int32_t kCenter = -100000;

// The driver's view of the list.
qvDisplay *first_display(void) { return globals.list.first(); }
qvDisplay *next_display(qvDisplay *display) { return decltype(globals.list)::next(display); }
qvX11DisplayFields *fields_of(qvDisplay *display) { return &display->x11; }

// Holds the list mutex for a scope. Without a mutex, before disp_init or after disp_shutdown, it
// does nothing; since the destructor tests the pointer again, the mutex must not be created or
// freed while a lock is held.
struct qvListLock {
  qvListLock() {
    if (globals.list_mutex != nullptr) os_lock_mutex(globals.list_mutex);
  }
  ~qvListLock() {
    if (globals.list_mutex != nullptr) os_unlock_mutex(globals.list_mutex);
  }
};

// The fill of a display's own picture, from the display's fill fields.
qvFillStyle own_fill(const qvDisplay *display) {
  qvFillStyle fill{};
  fill.fill_type = display->fill_type;
  fill.color = display->fill_color;
  fill.gradient = display->fill_gradient;
  fill.texture = display->fill_texture;
  fill.texture_x = display->fill_texture_x;
  fill.texture_y = display->fill_texture_y;
  fill.fill_defined = 1;
  return fill;
}

// The bitmaps of a display's own picture filled with its fill. A texture
// brush of palette pixels, or a "palette" option, makes a palette picture,
// which takes no other fill than its pen and palette textures. During
// start-up preloading no display is open yet, so an RGB picture waits for
// the first one: a gradient or texture in an image source that it is
// painted into, a plain colour as the colour alone.
int32_t make_own_bitmaps(qvDisplay *display, const qvDisplayCreate *create, qvFillStyle *fill, bool preloading,
                         int32_t width, int32_t height, qvBGPic **out) {
  // Stays empty unless the fill is a texture, so the tests of brush.pixels below also mean
  // "textured with a palette brush".
  qvImage brush{};
  if (fill->fill_type == FILLTEXTURE)
    if (int32_t rc = bgpic_brush_image(fill->texture, &brush)) return rc;
  const bool palette_option = create->palette_given != 0;
  if (brush.pixels != nullptr || palette_option) {
    if (display->mode.desktop != 0) return ERR_DISPLAYDESKTOPPAL;
    uint32_t fetched_colors[256];
    const uint32_t *colors = brush.palette;
    // A brush without a depth of its own counts as 8 bits deep.
    int32_t depth = brush.depth > 0 ? brush.depth : 8;
    if (palette_option) {
      if (fill->fill_type != FILLCOLOR && brush.pixels == nullptr) return ERR_PALETTEFILL;
      qvPaletteFetch fetched{};
      fetched.transparentpen = -1;
      const auto pen = static_cast<int32_t>(display->fill_color);
      if (int32_t rc = disp_palette_fetch(create->palette, fetched_colors, pen, false, &fetched)) return rc;
      // The brush's pens have to fit the given palette: a brush of depth 8 with a palette of depth
      // 4 is refused, the other way round is accepted.
      if (brush.pixels != nullptr && fetched.depth < depth) return ERR_DEPTHMISMATCH;
      colors = fetched_colors;
      depth = fetched.depth;
    }
    qvBitmap *pixels = bmp_alloc_palette(width, height, 0);
    if (pixels == nullptr) return ERR_ALLOCCHUNKY;
    auto *palette = static_cast<uint32_t *>(std::malloc(256 * sizeof(uint32_t)));
    // The palette is allocated before the picture is made, so nothing can fail once bgpic_new has
    // succeeded; until then the pixels and the palette are freed here on an error.
    int32_t rc = palette == nullptr ? ERR_MEM : disp_fill_picture(fill, nullptr, pixels, nullptr, width, height, true);
    if (rc == 0) rc = bgpic_new(nullptr, pixels, width, height, out);
    if (rc != 0) {
      std::free(palette);
      bmp_free_palette(pixels);
      return rc;
    }
    // Copies the colours because `colors` points at the local array or at the brush's palette, and
    // the picture needs a block of its own.
    std::memcpy(palette, colors, 256 * sizeof(uint32_t));
    (*out)->palette = palette;
    (*out)->depth = depth;
    return 0;
  }
  if (preloading) {
    // Gradients and textures paint over a source filled with the display's
    // colour; a plain colour waits as the colour alone.
    const bool painted = fill->fill_type == FILLGRADIENT || fill->fill_type == FILLTEXTURE;
    // From here on *out is set even if the painting below fails; make_own_picture frees the record
    // in that case.
    if (int32_t rc = bgpic_new_deferred(width, height, display->fill_color, painted, out)) return rc;
    if (!painted) return 0;
    return disp_fill_picture(fill, nullptr, nullptr, plugin_image_pixels((*out)->image_source), width, height, true);
  }
  qvBitmap *rgb = bmp_alloc_rgb(width, height, 0, nullptr);
  if (rgb == nullptr) return ERR_BITMAP;
  int32_t rc = disp_fill_picture(fill, rgb, nullptr, nullptr, width, height, true);
  if (rc == 0) rc = bgpic_new(rgb, nullptr, width, height, out);
  if (rc != 0) bmp_free_rgb(rgb);
  return rc;
}

// A picture of the display's size covered by its fill; display 1's
// picture made at start-up is BGPic 1.
int32_t make_own_picture(qvVmState *L, qvDisplay *display, const qvDisplayCreate *create, int32_t id, int32_t width,
                         int32_t height) {
  // Nonzero during start-up preloading, which makes the bitmaps wait and lets display 1 claim
  // BGPic 1.
  const bool preloading = rt_get_attr(L, RT_ATTR_PRELOAD, 0) != 0;
  qvFillStyle fill = own_fill(display);
  qvBGPic *pic = nullptr;
  // On failure the fill is still held by this function and is freed separately; the picture exists
  // only if the error came after it was made.
  if (int32_t rc = make_own_bitmaps(display, create, &fill, preloading, width, height, &pic)) {
    bgpic_fill_free(&fill);
    if (pic != nullptr) bgpic_free_record(pic);
    return rc;
  }
  // The picture carries the fill from here, so the error path below frees the record alone.
  pic->fill = fill;
  pic->fill_color = display->fill_color;
  const bool as_bgpic1 = preloading && id == 1;
  // Passes the fixed id 1 for the start-up picture of display 1, otherwise id 0 with the last
  // argument true. A display created with nil arrives here with id 0 and so never takes number 1.
  if (int32_t rc = bgpic_insert(L, pic, as_bgpic1 ? 1 : 0, !as_bgpic1)) {
    bgpic_free_record(pic);
    return rc;
  }
  display->bgpic = pic;
  // Tells disp_free_resources to free the picture along with the display; a picture supplied by
  // the caller leaves this 0.
  display->owns_bgpic = 1;
  return 0;
}

// Only takes the display off the list, under the lock; its resources and memory remain for the
// caller to free.
void unlink_display(qvDisplay *display) {
  qvListLock lock;
  globals.list.unlink(display);
}

}  // namespace

qvGfxOutput disp_output_view(void) {
  qvGfxOutput out{};
  const qvBGPic *pic = globals.output;
  // Prefers the shown size to the base size. With no output picture, or one with neither, width
  // and height stay 0.
  const qvImage *set = pic == nullptr ? nullptr : pic->shown != nullptr ? pic->shown : pic->base;
  if (set != nullptr) {
    out.width = set->width;
    out.height = set->height;
  }
  if (const qvClipRegion *clip = pic != nullptr ? pic->clip : nullptr; clip != nullptr) {
    out.clipped = 1;
    out.clip_x = clip->x;
    out.clip_y = clip->y;
    out.clip_width = clip->width;
    out.clip_height = clip->height;
  }
  return out;
}

void *disp_adapter_handle(qvDisplay *display) { return display != nullptr ? display->x11.window : nullptr; }

// Gives the X11 driver its way into this module as a table of functions, so it can walk the
// displays and reach their X11 fields through calls. The two list walkers take no lock themselves.
qvX11DisplayLayer disp_driver_layer(void) {
  qvX11DisplayLayer layer{};
  layer.first_display = first_display;
  layer.next_display = next_display;
  layer.fields = fields_of;
  layer.flush_async_updates = disp_flush_async_updates;
  layer.open_display = disp_layer_open_display;
  layer.resize_display = disp_layer_resize_display;
  layer.monitor_is_free = disp_monitor_is_free;
  layer.reset_input_state = disp_reset_input_state;
  return layer;
}

void disp_refresh_after_expose(qvVmState *L, qvDisplay *display, int mode) {
  gfx_refresh_display(L, display, static_cast<uint32_t>(mode));
}

qvDisplayGlobals &disp_globals(void) { return globals; }

const qvDisplayScaleFlags *disp_scale_flags(const qvDisplay *display) {
  return display != nullptr ? &display->scale_flags : nullptr;
}

void disp_reset(void) { globals = qvDisplayGlobals{}; }

// Can be called again: an existing mutex is kept.
int32_t disp_init(void) {
  if (globals.list_mutex == nullptr) {
    globals.list_mutex = os_new_mutex();
    if (globals.list_mutex == nullptr) return ERR_SEMAPHORE;
  }
  return 0;
}

// Takes the head of the list anew each round, as every display is unlinked before it is freed. The
// mutex goes last because unlinking locks it.
void disp_shutdown(qvVmState *L) {
  while (qvDisplay *display = globals.list.first()) {
    unlink_display(display);
    disp_free_resources(L, display, false);
    std::free(display);
  }
  globals.current = nullptr;
  globals.output = nullptr;
  bgpic_collect_detached();
  disp_free_scaled_cache();
  os_free_mutex(globals.list_mutex);
  globals.list_mutex = nullptr;
}

// Starts from zeroed memory and sets just the fields whose default is not 0. The display is not on
// the list yet and has no picture, window or lock; disp_finish_create adds those.
int32_t disp_new(qvDisplay **out) {
  auto *display = static_cast<qvDisplay *>(std::calloc(1, sizeof(qvDisplay)));
  if (display == nullptr) return ERR_MEM;
  display->header.type = DISPLAY_TYPE;
  display->x11.x = kCenter;
  display->x11.y = kCenter;
  display->x11.width = 640;
  display->x11.height = 480;
  display->x11.drop_handler = -1;
  display->x11.clipboard_handler = -1;
  display->target_type = DISPLAY_TYPE;
  display->scale_x = display->scale_y = 1.0;
  display->scale_factor = display->user_scale_factor = 1.0;
  display->x_pending = display->y_pending = 1;
  display->fill_type = 1;
  std::strcpy(display->x11.title, "Quorvanta");
  for (qvHandlerSlot &slot : display->handlers) slot = qvHandlerSlot{-1, -1};
  display->mode.mode = 1;
  *out = display;
  return 0;
}

// Completes a display from disp_new whose fields the caller has filled in: settles scaling, finds
// or makes the picture, gets the window record and lock, and appends it to the list last. On an
// error the display itself is freed, so the caller must not touch it again.
int32_t disp_finish_create(qvVmState *L, qvDisplay *display, const qvDisplayCreate *create, int32_t id, bool nil) {
  qvX11DisplayFields &f = display->x11;
  int32_t rc = 0;
  if (display->scale_factor != 1.0) {
    // A factor of 1.5 on a 640x480 display gives 960x720. Without the layer flag a factor turns on
    // autoscaling.
    display->scale_width = static_cast<int32_t>(display->scale_factor * f.width);
    display->scale_height = static_cast<int32_t>(display->scale_factor * f.height);
    if ((f.flags & DISP_SCALE_LAYER) == 0) {
      display->scale_flags.autoscale = 1;
      f.flags |= DISP_SCALE_AUTO;
    }
    display->scale_flags.scalefactor_on = 1;
  } else if (create->scalefactor_given != 0) {
    display->scale_flags.scalefactor_on = 1;
  }
  if ((f.flags & DISP_SCALE_AUTO) != 0 && (f.flags & DISP_SCALE_LAYER) == 0) display->scale_flags.autoscale = 1;
  if ((f.flags & DISP_SCALE_LAYER) != 0) display->scale_flags.layerscale = 1;
  // A negative size is a percentage of the unscaled display size: -50 with a width of 640 gives 50
  // * 640 / 100 = 320. The 64-bit product cannot overflow, and this has to run before f.width
  // takes the scaled size below.
  if (display->restore_width < 0)
    display->restore_width = static_cast<int32_t>(-static_cast<int64_t>(display->restore_width) * f.width / 100);
  if (display->restore_height < 0)
    display->restore_height = static_cast<int32_t>(-static_cast<int64_t>(display->restore_height) * f.height / 100);
  if (display->is_backfill != 0 || display->is_resource_monitor != 0) f.flags |= DISP_HIDEFROMTASKBAR;
  if (rc == 0) rc = disp_swap_window_state(display);
  display->layers_on = (display->scale_flags.layerscale != 0 || (f.flags & DISP_LAYERS) != 0) ? 1 : 0;
  const bool scaling = display->scale_flags.autoscale != 0 || display->scale_flags.layerscale != 0;
  // Clears leftover sizes and margins, so that a scale size above 0 goes with active scaling.
  if (!scaling) {
    display->scale_width = display->scale_height = 0;
    display->margin_left = display->margin_top = display->margin_right = display->margin_bottom = 0;
  }
  if (create->bgpic != nullptr) {
    display->bgpic = create->bgpic;
  } else {
    // The picture is made at the unscaled size; only afterwards do f.width and f.height become the
    // scaled size. With a factor of 2, a 640x480 picture gets a 1280x960 window.
    rc = make_own_picture(L, display, create, nil ? 0 : id, f.width, f.height);
  }
  if (rc == 0 && scaling && display->scale_width != 0 && display->scale_height != 0) {
    f.width = display->scale_width;
    f.height = display->scale_height;
  }
  if (rc == 0 && rt_get_attr(L, RT_ATTR_PRELOAD, 0) == 0) rc = disp_fit_after_open(L, display);
  if (rc == 0) {
    // The margin is the last usable column, 639 for a picture 640 wide.
    display->text_margin_right = display->bgpic->shown->width - 1;
    // The window record; the adapter keeps its own when one serves.
    if (globals.adapter == nullptr) rc = x11_alloc_window(L, display);
  }
  if (rc == 0) {
    x11_get_screen_dpi(&display->dpi_x, &display->dpi_y);
    display->lock = os_new_mutex();
    if (display->lock == nullptr) rc = ERR_SEMAPHORE;
  }
  if (rc != 0) {
    // The display was never linked, so no unlinking is needed. A picture supplied by the caller
    // survives, because owns_bgpic is still 0 for it.
    disp_free_record(display);
    return rc;
  }
  // Other users of the list meet the display only once it is complete; the lock covers just this
  // publishing step.
  qvListLock lock;
  rt_list_init(&display->header, DISPLAY_TYPE, id, nil);
  globals.list.append(display);
  return 0;
}

// Releases what the display holds but not the record itself. Pointers are cleared as they are
// freed, so a second call finds nothing to free twice, and with `keep_bgpic` the display keeps its
// picture. L may be null, as when creation failed; handler references and object data are then
// left alone.
void disp_free_resources(qvVmState *L, qvDisplay *display, bool keep_bgpic) {
  if (!keep_bgpic && display->owns_bgpic != 0 && display->bgpic != nullptr) {
    // The display lets go of the picture before it is freed, so nothing reached through the
    // display names it during the call.
    qvBGPic *own = display->bgpic;
    display->bgpic = nullptr;
    display->owns_bgpic = 0;
    bgpic_free(L, own);
  }
  bgpic_free_display_background(display);
  img_free(&display->back);
  img_free(&display->back2);
  img_free(&display->shape);
  std::free(display->placement);
  display->placement = nullptr;
  display->placement_len = 0;
  // With an adapter present the window record belongs to the adapter and is not freed here.
  if (globals.adapter == nullptr && display->x11.window != nullptr) x11_free_window(display);
  for (qvHandlerSlot &slot : display->handlers) {
    if (L != nullptr) {
      vm_unref_value(L, VM_REGISTRY_INDEX, slot.handler);
      vm_unref_value(L, VM_REGISTRY_INDEX, slot.user_data);
    }
    slot = qvHandlerSlot{-1, -1};
  }
  bgpic_free_record(display->target_wrapper);
  bgpic_free_record(display->dbuf_bgpic);
  display->target_wrapper = display->dbuf_bgpic = nullptr;
  std::free(display->dirty.boxes);
  display->dirty = qvBoxList{};
  std::free(display->menu_states);
  display->menu_states = nullptr;
  // Video threads fill `pending` under the display's own mutex.
  if (display->lock != nullptr) {
    // The pending entries go while the mutex still exists. A display whose creation failed early
    // has no lock and skips both steps.
    disp_drop_pending(display);
    os_free_mutex(display->lock);
    display->lock = nullptr;
  }
  disp_free_chain(display->listeners);
  display->listeners = nullptr;
  if (L != nullptr) rt_free_object_data(L, &display->header.data);
}

void disp_free_record(qvDisplay *display) {
  disp_free_resources(nullptr, display, false);
  std::free(display);
}

// Frees a linked list of any record type whose first member is the pointer to the next; that
// pointer is read before its record is freed. Null is an empty chain.
void disp_free_chain(void *first) {
  while (first != nullptr) {
    void *next = *static_cast<void **>(first);
    std::free(first);
    first = next;
  }
}

void bgpic_free_display_background(qvDisplay *display) {
  img_free(&display->pic);
  img_free(&display->pic2);
  // Nothing is left to recompose the marked sprite boxes into.
  display->sprite_boxes.count = 0;
}

int32_t disp_find(qvObjectRef ref, qvDisplay **out) { return globals.list.get(ref, ERR_FINDDISPLAY, out); }

// Unlinks first, so that nobody walking the list meets a half-freed display, and drops the
// display's queued events before the memory they refer to goes away.
void disp_remove(qvVmState *L, qvDisplay *display) {
  unlink_display(display);
  disp_free_resources(L, display, false);
  rt_forget_display_events(display);
  std::free(display);
  bgpic_collect_detached();
}

// Makes the display current and points the output at what drawing should reach: the double-buffer
// picture while double buffering is on and has one, otherwise its own picture. An active selection
// on the previous display is ended while that one is still current, but not when it is double
// buffering. Choosing the current display again changes nothing, not even the output.
int32_t disp_select(qvVmState *, qvDisplay *display, bool no_activate) {
  if (display == globals.current) return 0;
  // A selection belongs to the display it was made on.
  if (globals.current != nullptr && globals.current->target_type != DISPLAY_TYPE && globals.current->dbuf_on == 0)
    bgpic_end_select(globals.current, false);
  if (!no_activate && display->state == DISPSTATE_OPEN) disp_activate_window(display, 1);
  globals.current = display;
  globals.output = display->dbuf_on != 0 && display->dbuf_bgpic != nullptr ? display->dbuf_bgpic : display->bgpic;
  return 0;
}

void disp_set_title(qvDisplay *display, const char *title) {
  // strncpy writes no terminator when the title has DISP_TITLE_MAX characters or more, hence the
  // explicit one below; longer titles are cut.
  std::strncpy(display->x11.title, title, DISP_TITLE_MAX);
  display->x11.title[DISP_TITLE_MAX] = '\0';
}

bool disp_shows_bgpic(const qvBGPic *pic) {
  for (const qvDisplay &d : globals.list)
    if (d.bgpic == pic) return true;
  return false;
}

// Stores the text cursor, margins and layer switch, then resets them for a target of the given
// width, such as a right margin of 319 for 320. Only the first call saves: until
// disp_restore_draw_state clears the flag, further calls return at once, so the display's own
// values are not overwritten by those of a selection.
void disp_save_draw_state(qvDisplay *display, int32_t kind, int32_t width) {
  if (display->draw_saved != 0) return;
  display->saved_text_x = display->text_x;
  display->saved_text_y = display->text_y;
  display->saved_text_margin_left = display->text_margin_left;
  display->saved_text_margin_right = display->text_margin_right;
  display->saved_layers_on = display->layers_on;
  display->draw_saved = 1;
  // Layers stay as they are for kind 1, a picture selected in layer mode, and are off for the
  // other kinds.
  if (kind != 1) display->layers_on = 0;
  display->text_x = display->text_y = display->text_margin_left = 0;
  display->text_margin_right = width - 1;
}

// Does not test draw_saved, so it has to follow a save; otherwise it would copy old or zero values
// over the live ones.
void disp_restore_draw_state(qvDisplay *display) {
  display->text_x = display->saved_text_x;
  display->text_y = display->saved_text_y;
  display->text_margin_left = display->saved_text_margin_left;
  display->text_margin_right = display->saved_text_margin_right;
  display->layers_on = display->saved_layers_on;
  display->draw_saved = 0;
}

bool disp_get_scaleswitch(const qvDisplay *display) { return (display->flags2 & 0x2) != 0; }
