// A sprite on a background picture's screen: one entry of the picture's
// list of sprites on screen, drawn after its layers in list order (the
// first entry first, later ones over it). Drawing consults the list to
// keep sprites on top; the compositor draws each entry's frame, asked from
// the registry's image slot of its object type. An entry of a playing
// video stands for the video's current picture and stays at the list's end.
//
// The entries are display records: the sprite core makes and reorders
// them, the display and picture code frees a list with its picture.
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/registry/registry.h"

struct qvBGPic;

struct qvScreenSprite {
  qvScreenSprite *next;
  qvObjectRef ref;              // the sprite (or video) as it was shown
  int32_t x, y, width, height;  // the box on the picture
  int32_t frame;                // shown, 1-based
  void *sprite;                 // the sprite record; NULL for a video entry
  void *video;                  // the video an entry of a video stands for
  int32_t marker;               // -1 never composed; 0 left out by sprite-only passes
  int32_t mask_mode;            // the draw settings in force when it was shown
  int32_t alpha_intensity;      //
  int32_t dither_mode;          //
};

// The kinds of entries the compositor asks the registry's image slot for.
enum : int32_t {
  SCREEN_SPRITE_TYPE = 32,
  SCREEN_VIDEO_TYPE = 50,
};

// Frees every entry of the picture's list.
void sprite_free_screen_list(qvBGPic *pic);
// Sprite entries are found by reference through an index kept beside the
// lists, so that a move among many sprites does not walk them all: the
// code that links a sprite entry into a picture's list or unlinks it tells
// the index. An entry the index was not told of is still found by a walk.
void sprite_index_add(const qvBGPic *pic, qvScreenSprite *entry);
void sprite_index_remove(const qvBGPic *pic, const qvScreenSprite *entry);
// Forgets every entry (tests, between cases).
void sprite_index_reset(void);
// The entries that are no video entries.
int32_t sprite_count_on_screen(const qvBGPic *pic);
// The sprite entry of the picture's list that shows the reference, and its
// 0-based position: ERR_SPRITEONSCREEN2 for a handle, else
// ERR_SPRITEONSCREEN with the id.
int32_t sprite_find_screen_entry(const qvBGPic *pic, qvObjectRef ref, qvScreenSprite **out, int32_t *position);
