// The calls the command libraries make to libraries above or beside them
// in the order of their dependencies: the system library's waits, layer
// data, garbage collection and clipboard pictures, the brush library's
// palette pens, path brushes and conversions to and from background
// pictures, the pens the graphics library reports for displays, and the
// clipboard and bell of the text library's line input.
//
// A library reaches a library it does not link only through this table, so
// each builds and runs without the others. Every slot always holds a
// function: its default, named beside it, is what happens when the library
// that fills it is absent. The program's wiring installs the table once at
// start-up; tests install a copy of lib_default_services() (or of
// lib_services()) with their slots changed and call lib_services_reset()
// after. Main thread only.
#pragma once

#include <cstdint>

#include "libs/system/system_requesters.h"
#include "runtime/registry/registry.h"

struct qvBGPic;
struct qvNewObjectId;
struct qvVmState;
struct qvClipboardData;
struct qvObjectData;
struct qvBrushPaletteRequest;
struct qvDrawingPens;

// A wait of `milliseconds` that services the displays' events: 0, or the
// code that ended it (1003 when the run is ending).
using qvSysDelayFn = int32_t (*)(qvVmState *L, uint32_t milliseconds);
// The user-data list of the layer named by the argument at `idx` (a
// position or a layer name of the current background picture): 0 with
// *out set, or ERR_NOLAYERS (layers off), ERR_FINDLAYER, ERR_LAYERRANGE.
using qvSysLayerDataFn = int32_t (*)(qvVmState *L, int idx, qvObjectData ***out);
// Frees the objects that only layers still hold (CollectGarbage).
using qvSysCollectFn = void (*)(qvVmState *L);
// One palette-pen request of a brush command (libs/brush/brush_palette.h):
// 0 or an error code; BRUSH_PALOP_GET_PEN writes the colour to *out.
using qvBrushPaletteOpFn = int32_t (*)(qvVmState *L, const qvBrushPaletteRequest &request, int32_t *out);
// A path brush (ConvertToBrush of type 49): the path items of the table at
// `table_arg` made into a brush under the reference. 0 or an error code.
using qvPathBrushFn = int32_t (*)(qvVmState *L, qvObjectRef *new_ref, int table_arg);
// Overwrites the display's drawing settings (libs/graphics/get_attribute.h)
// with the ones kept by the library that keeps them.
using qvDrawingPensFn = void (*)(qvDrawingPens *out);

// The desktop as the text library's line input meets it: a paste reads the
// clipboard (as x11_read_clipboard: 0 with the content and its kind, or the
// clipboard's error), and an empty or failed paste rings the bell.
struct qvTextInputCalls {
  int (*read_clipboard)(qvVmState *L, qvClipboardData *data, int *out_kind);
  void (*beep)(void);
};

// The conversions between pictures and brushes of BrushToBGPic and
// BGPicToBrush, which need the brush records. Each frees the object of a
// numbered id first and makes the new one: 0 or an error code.
struct qvBGPicBrushConverters {
  int32_t (*brush_to_bgpic)(qvVmState *L, qvObjectRef brush, const qvNewObjectId &id, qvBGPic **out);
  int32_t (*bgpic_to_brush)(qvVmState *L, qvBGPic *pic, const qvNewObjectId &id, qvObjectRef *out);
};

struct qvLibraryServices {
  // The system library's requesters, notifications and clipboard pictures
  // (see qvSysDesktopCalls). Defaults: the platform's requesters and
  // notifications; no brush library, so a picture becomes no brush (1358
  // with "clipboard" as the error's name) and a brush gives no picture
  // (1277).
  qvSysDesktopCalls desktop;
  // The delay of every wait of the system library. Default: sleeps in short
  // steps and watches the abort flag (1003), servicing nothing.
  qvSysDelayFn delay;
  // The user data of a layer for the object-data commands. Default:
  // ERR_NOLAYERS, as no display has layers without the layers library.
  qvSysLayerDataFn layer_data;
  // Frees what only layers still hold after a garbage collection. Default:
  // nothing, no layer holds anything.
  qvSysCollectFn collect_layer_sources;
  // The brush palette-pen commands' operation. Default: ERR_UNSUPPORTEDFEAT.
  qvBrushPaletteOpFn brush_palette_op;
  // Brushes from vector paths. Default: ERR_WRONGUSAGE.
  qvPathBrushFn path_brush;
  // The brush library's side of the bgpic library's conversions. Defaults:
  // no brush library, so every brush is unknown, ERR_FINDBRUSH.
  qvBGPicBrushConverters brush_pictures;
  // The pens, palette and dither mode a display's attributes report.
  // Default: nothing changed, the settings' start values stay.
  qvDrawingPensFn drawing_pens;
  // The line input's clipboard and bell. Defaults: the platform's, which the
  // program keeps; tests put a scripted clipboard here.
  qvTextInputCalls line_input;
};

// Installs a whole table: take a copy of lib_services() (or of the
// defaults), change your slots and install it, so that installing one slot
// never resets another. A NULL slot (a desktop call too) takes its
// default.
void lib_install_services(const qvLibraryServices *services);
// The table in force; every slot holds a function.
const qvLibraryServices *lib_services(void);
// The defaults of every slot.
const qvLibraryServices *lib_default_services(void);
// Puts the default of every slot back (tests call it after their case).
void lib_services_reset(void);
