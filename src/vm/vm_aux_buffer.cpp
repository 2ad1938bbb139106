// The string builder. Text gathers in a fixed area; a full area is pushed
// on the stack as a piece, and pieces merge as they go so that only a few
// stay pending, of decreasing length from bottom to top, whatever the
// length of the result.
#include <cstring>

#include "vm/vm_api_index.h"

namespace {

// Pending pieces beyond which the merge takes the next lower piece whatever
// its length.
constexpr int32_t MAX_PIECES = 8;

char* area_end(qvVmBuffer* b) { return b->buffer + VM_BUFFER_SIZE; }

// Pushes the area's text as a piece; false when the area was empty.
bool flush_area(qvVmBuffer* b) {
  const size_t used = static_cast<size_t>(b->p - b->buffer);
  if (used == 0) return false;
  vm_push_bytes(b->L, b->buffer, used);
  b->p = b->buffer;
  b->pieces++;
  return true;
}

// Joins the top pieces: the next lower piece joins while it is not longer
// than the text gathered so far, or while too many pieces would remain.
void merge_pieces(qvVmBuffer* b) {
  if (b->pieces <= 1) return;
  qvVmState* L = b->L;
  int32_t take = 1;
  size_t gathered = vm_string_length(L, -1);
  do {
    const size_t below = vm_string_length(L, -(take + 1));
    if (b->pieces - take + 1 > MAX_PIECES || below <= gathered) {
      gathered += below;
      take++;
    } else {
      break;
    }
  } while (take < b->pieces);
  vm_concat(L, take);
  b->pieces -= take - 1;
}

}  // namespace

void vm_buffer_init(qvVmState* L, qvVmBuffer* b) {
  b->L = L;
  b->p = b->buffer;
  b->pieces = 0;
}

char* vm_buffer_prepare(qvVmBuffer* b) {
  if (flush_area(b)) merge_pieces(b);
  return b->buffer;
}

void vm_buffer_add_bytes(qvVmBuffer* b, const char* bytes, size_t n) {
  while (n > 0) {
    if (b->p == area_end(b)) vm_buffer_prepare(b);
    size_t room = static_cast<size_t>(area_end(b) - b->p);
    const size_t chunk = n < room ? n : room;
    std::memcpy(b->p, bytes, chunk);
    b->p += chunk;
    bytes += chunk;
    n -= chunk;
  }
}

void vm_buffer_add_string(qvVmBuffer* b, const char* text) { vm_buffer_add_bytes(b, text, std::strlen(text)); }

void vm_buffer_add_value(qvVmBuffer* b) {
  qvVmState* L = b->L;
  if (!vm_api_has_values(L, 1)) return;
  const char* s = vm_to_string(L, -1);
  if (s == nullptr) {
    vm_api_fail(L);
    vm_pop(L, 1);
    return;
  }
  const size_t len = vm_string_length(L, -1);
  if (len <= static_cast<size_t>(area_end(b) - b->p)) {
    std::memcpy(b->p, s, len);
    b->p += len;
    vm_pop(L, 1);
    return;
  }
  // Too long for the area: the area's text goes below it, and the value
  // itself is the next piece.
  if (flush_area(b)) vm_insert(L, -2);
  b->pieces++;
  merge_pieces(b);
}

void vm_buffer_push_result(qvVmBuffer* b) {
  flush_area(b);
  vm_concat(b->L, b->pieces);
  b->pieces = 1;
}
