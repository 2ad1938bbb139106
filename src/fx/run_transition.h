// The effect runner: one transition from the command's request to its end.
// It checks that the display allows a transition, resolves random and
// reversed effects, fetches the object's image, makes it opaque where the
// effect needs that, captures the picture under it for the effects that
// move or show it, decides how drawing reaches the screen, and runs the
// renderer frame by frame, polling events between frames.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvImage;
struct qvLayer;
struct qvTransition;

// Runs the request (the caller's record; only its `restart` is written
// back): 0 when a synchronous run ended (or there was nothing to draw on),
// 1 when an asynchronous job was made (its handle in *job, for the command
// to push), else an error code. The heap copy the run works on is freed
// exactly once on every path: by the run, or by the job's free step.
int32_t fx_run_transition(qvTransition *request, void **job = nullptr);

// Whether a synchronous picture transition runs: the display's refresh then
// leaves the window to it.
bool fx_bgpic_transition_active(void);

// The layer's image set for a transition (RGB or palette pixels, mask,
// alpha, palette, depth and pen, size) into the record's `image`, with the
// ownership flags of what was made for it: the part a BRUSHPART, BGPICPART
// or VIDEO layer shows, or the whole rendered image. 0 or an error code.
int32_t fx_fetch_layer_image(qvTransition *t, qvLayer *layer);
// A TEXTOUT layer shown up to one of its text frames (not the whole text).
bool fx_layer_at_text_frame(const qvLayer *layer);
// The box of what such a layer's image shows (its mask or alpha); false
// when nothing shows.
bool fx_text_frame_bounds(const qvImage &image, int32_t *x, int32_t *y, int32_t *width, int32_t *height);

// The layer-mode preparation of a layer run whose image was fetched: the
// border's part settled, the work set installed and shown; with "bgpicemu"
// the image composed from the emulated picture. 0 or an allocation error.
int32_t fx_prepare_layer_mode(qvTransition *t);
// A layer that stands for a picture change: the emulated picture's change
// mark cleared, the layer marked for old-picture effects, the picture
// fitted to a display that scales layers. 0 or the fit's error.
int32_t fx_prepare_bgpicemu(qvTransition *t);
