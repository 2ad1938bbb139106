// Sprites (object type 32): frames shown over the current background
// picture without touching it. The display is composed from the picture,
// its layers and then the picture's list of sprites on screen
// (display/pictures/screen_sprite.h), drawn in list order; a sprite is never
// drawn into the picture itself. A sprite holds equally sized anim frames,
// or is a link sprite whose frames are its members' in turn (the members
// stay sprites of their own).
//
// A sprite keeps no lock count of its own: the moves that read it lock it
// through the registry (rt_lock_object), and a locked sprite refuses to be
// changed or freed with ERR_LOCKEDOBJ.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "anim/anim.h"
#include "runtime/registry/registry.h"

struct qvBGPic;
struct qvDisplay;
struct qvScreenSprite;

constexpr int32_t SPRITE_TYPE = 32;

struct qvSprite {
  qvObjectHeader header;
  qvAnimFrame *frames;  // count of them, owned; NULL for a link sprite
  int32_t width, height;
  int32_t count;                     // a link sprite: the sum of its members' counts
  int32_t detached;                  // kept for the layers that still show it
  std::vector<qvSprite *> *members;  // a link sprite's members in order, or NULL
  qvAnimReader *reader;              // still owns deferred frame pixels, or NULL
};

// sprite_get flags.
enum : int32_t {
  SPRITEGET_MODIFY = 1,    // refuses a locked sprite; layers first take a copy
  SPRITEGET_DETACHED = 2,  // kept-for-layers records too
  SPRITEGET_NO_COPY = 4,   // with MODIFY: no copy for the layers
};

// ------------------------------------------------------------ records

qvSprite **sprite_list_head(void);
qvSprite *sprite_first(void);
// ERR_FINDARRAY for a handle that matches nothing, else ERR_FINDSPRITE
// with the id; ERR_LOCKEDOBJ with SPRITEGET_MODIFY for a locked sprite.
int32_t sprite_get(qvVmState *L, qvObjectRef ref, qvSprite **out, int32_t flags);
// Appends a sprite of the frames (taken over, also on failure) or, when
// `members` is given, a link sprite of those members (copied). A reference
// with a handle gets the record's address in it. 0 or ERR_MEM.
int32_t sprite_insert(qvVmState *L, qvObjectRef *ref, int32_t width, int32_t height, qvAnimReader *reader,
                      qvAnimFrame *frames, int32_t count, const std::vector<qvSprite *> *members, qvSprite **out);
// The frame of a 0-based index: for a link sprite the members in order,
// each covering as many indices as it has frames. NULL outside.
qvAnimFrame *sprite_frame(qvSprite *sprite, int32_t index);
// Whether the sprite is a member of some link sprite.
bool sprite_is_member(const qvSprite *sprite);
// FreeSprite: the sprite and its on-screen entries (redrawn), and first
// every link sprite it is a member of. sprite_get's errors.
int32_t sprite_free_by_id(qvVmState *L, qvObjectRef ref);
// A sprite's id given to a new one: the old one freed when there is one
// (a locked one: ERR_LOCKEDOBJ), its absence no error.
int32_t sprite_free_if_there(qvVmState *L, qvObjectRef ref);
// Every sprite, at shutdown (locked ones too).
void sprite_shutdown(qvVmState *L);
// The registry's image slot of type 32: frame `frame` counted from 1 (0
// is the first too), as the compositor's entries and pointers number them.
int32_t sprite_object_image(qvObjectHeader *object, int32_t flags, int32_t frame, qvShownImage *out);
// Makes the bitmaps of every deferred frame, then lets each sprite's
// reader go. The first failure is returned at once; every frame is then
// either made or still deferred.
int32_t sprite_materialize_frames(void);

// ------------------------------------------------------------ edits

// CopySprite: a new sprite under `ref` (ERR_WRONGUSAGE for the source's
// own id); a link sprite's copy shares the members.
int32_t sprite_copy(qvVmState *L, qvObjectRef source, qvObjectRef *ref);
// FlipSprite: every frame mirrored (the direction as gfx_flip_image takes
// it). ERR_MODIFYSPRITE on screen, ERR_MODIFYSPRITE2 for a link or member.
int32_t sprite_flip(qvVmState *L, qvObjectRef ref, int32_t direction);
// ScaleSprite to width x height (already resolved), bilinear when smooth.
int32_t sprite_scale(qvVmState *L, qvObjectRef ref, int32_t width, int32_t height, bool smooth);
// The checks ScaleSprite and FlipSprite share: the sprite found for
// modification, off screen, no link and no member.
int32_t sprite_get_for_transform(qvVmState *L, qvObjectRef ref, qvSprite **out);

// ------------------------------------------------------------ on screen

// What every command that shows sprites checks first: selections, double
// buffering and layers (ERR_LAYERSOFF).
int32_t sprite_output_check(const qvDisplay *display);
// The entry of the current picture's list that shows the reference, and
// its 0-based position: ERR_SPRITEONSCREEN2 for a handle, else
// ERR_SPRITEONSCREEN with the id.
int32_t sprite_find_on_screen(qvObjectRef ref, qvScreenSprite **out, int32_t *position);
// A new entry: a sprite entry goes before the first video entry, a video
// entry (no sprite) at the end. The frame must suit the output's palette
// depth (ERR_DEPTHMISMATCH); frame 0 is kept as 1. 0 or ERR_MEM.
int32_t sprite_add_screen_instance(qvBGPic *pic, int32_t x, int32_t y, int32_t width, int32_t height, int32_t frame,
                                   qvSprite *sprite, void *video, int32_t marker, qvObjectRef ref,
                                   qvScreenSprite **out);
// DisplaySprite: shows or moves the sprite (x and y resolved against its
// size: CENTER and the other special coordinates; frame 0 the next one,
// wrapping) and marks the boxes that changed on the display, to be
// recomposed and shown with the other marked boxes (disp_mark_sprite_rect):
// a script's frame of moves costs one redraw, not one per move.
int32_t sprite_display_marked(qvVmState *L, qvObjectRef ref, int32_t x, int32_t y, int32_t frame);
// The same, with what changed redrawn at once (the move engine's steps).
int32_t sprite_display_at(qvVmState *L, qvObjectRef ref, int32_t x, int32_t y, int32_t frame);
// RemoveSprite.
int32_t sprite_remove(qvVmState *L, qvObjectRef ref);
// RemoveSprites: with `keep` the sprites' last images stay in the display's
// background.
int32_t sprite_remove_all(qvVmState *L, bool keep);
// Takes the sprite's entries out of every picture's list (the current
// picture's boxes redrawn without it); NULL: every sprite's, nothing
// redrawn (shutdown).
void sprite_remove_entries_everywhere(qvVmState *L, const qvSprite *sprite);
// SetSpriteZPos: 1 drawn first, 0 last.
int32_t sprite_set_zpos(qvVmState *L, qvObjectRef ref, int32_t position);
