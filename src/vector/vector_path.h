// Vector paths: the path record with its packed command stream, the
// drawing state that applies when a path is drawn, the style snapshot a
// path takes when it starts, and the library-wide path list.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "runtime/registry/registry.h"
#include "shapes/draw_style.h"

constexpr int32_t VECTORPATH = 49;

// Item codes of the command stream; every item starts with its 32-bit code
// and the stream ends with a zero word.
enum : int32_t {
  VEC_ITEM_END = 0,
  VEC_ITEM_MOVETO = 1,
  VEC_ITEM_LINETO = 2,
  VEC_ITEM_CURVETO = 3,
  VEC_ITEM_NEWSUBPATH = 5,
  VEC_ITEM_CLOSEPATH = 6,
  VEC_ITEM_ARC = 7,
  VEC_ITEM_BOX = 8,
  VEC_ITEM_TEXT = 9,
};

enum : int32_t { JOINMITER = 0, JOINROUND = 1, JOINBEVEL = 2 };
enum : int32_t { CAPBUTT = 0, CAPROUND = 1, CAPSQUARE = 2 };
enum : int32_t { FILLRULEWINDING = 0, FILLRULEEVENODD = 1 };

struct qvPathStyle {
  int32_t join;
  int32_t cap;
  double dashoffset;
  int32_t dashcount;  // 0: solid
  double *dashes;     // owned by the record that holds the style
  int32_t fillrule;
  double miterlimit;
};

// What StartPath takes: the drawing state and the draw library's style.
struct qvPathSnapshot {
  qvPathStyle path;
  qvDrawStyle draw;
};

struct qvPath {
  qvObjectHeader header;
  uint8_t *stream;  // NULL while empty
  int32_t capacity;
  size_t used;  // bytes of items, without the terminating zero word
  qvPathSnapshot *style;
};

// The library's run-wide state.
struct qvVectorLibState {
  qvPathStyle style;  // the current drawing state
  bool force_paths;   // ForcePathUse
};
qvVectorLibState &vec_lib_state();
// The drawing state back to its start values (dash lengths freed).
void vec_reset_style();

// ---------------------------------------------------------------- the list

qvPath **vec_path_list_head();
// 0 and the path; ERR_FINDARRAY for a handle, else ERR_FINDPATH with the id.
int32_t vec_get_path(qvObjectRef ref, qvPath **out);
int32_t vec_free_path_ref(qvVmState *L, qvObjectRef ref);
void vec_free_all_paths(qvVmState *L);
// A zero-filled record of the id (or an automatic one) at the tail of the
// list, or NULL. Its id is set before it is linked: the list's index files
// it under that id.
qvPath *vec_new_path(int32_t id, bool automatic);

// StartPath: 0, or ERR_MEM.
int32_t vec_start_path(qvVmState *L, int32_t id, bool automatic, qvPath **out);
// CopyPath: 0, ERR_WRONGUSAGE (same numeric id), the lookup error, ERR_MEM.
int32_t vec_copy_path(qvVmState *L, qvObjectRef source, int32_t id, bool automatic, qvPath **out);
// AppendPath: 0, ERR_WRONGUSAGE (the same path), the lookup error, ERR_MEM.
int32_t vec_append_path(qvObjectRef destination, qvObjectRef source);
void vec_clear_path(qvPath *path);

// ---------------------------------------------------------------- the stream

// Room for `bytes` more after the used bytes: 0 or ERR_MEM.
int32_t vec_reserve_stream(qvPath *path, size_t bytes);

// One typed field of an item.
struct qvPathField {
  enum Kind { Int, Double, Text, Word } kind;
  int32_t i = 0;
  double d = 0;
  const char *text = nullptr;  // Text: `length` bytes, a zero added
  size_t length = 0;
  uintptr_t word = 0;

  static qvPathField of_int(int32_t v) { return {Int, v}; }
  static qvPathField of_double(double v) { return {Double, 0, v}; }
  static qvPathField of_text(const char *s, size_t n) { return {Text, 0, 0, s, n}; }
  static qvPathField of_word(uintptr_t w) { return {Word, 0, 0, nullptr, 0, w}; }
};

// The bytes a text of `n` bytes takes in a Text item: the text and its zero,
// rounded down to 4 bytes, plus 4.
constexpr size_t vec_text_field_size(size_t n) { return 4 * ((n + 1) / 4 + 1); }

// Looks the path up and appends one item: 0, the lookup error or ERR_MEM
// (the stream then stays as it was).
int32_t vec_add_item(qvObjectRef ref, int32_t code, std::initializer_list<qvPathField> fields);

// The size of the item at `item` of a stream whose items end `limit`
// bytes later (0 for the end word or an item that does not fit).
size_t vec_item_size(const uint8_t *item, size_t limit);

// Unaligned field access inside a stream.
int32_t vec_read_int(const uint8_t *p);
double vec_read_double(const uint8_t *p);
void vec_write_double(uint8_t *p, double v);

// ---------------------------------------------------------------- styles

// The destination holds a byte copy of the source; gives it its own dash
// lengths. Non-zero on success; 0 when out of memory (dashes then NULL).
int vec_copy_dash(const qvPathStyle *source, qvPathStyle *destination);
qvPathSnapshot *vec_copy_style(const qvPathSnapshot *snapshot);
void vec_free_style(qvPathSnapshot *snapshot);
void vec_free_dash(qvPathStyle *style);
// SetDash: a negative first length switches dashing off; 0 or ERR_MEM.
int32_t vec_set_dash(double offset, const double *lengths, int32_t count);
