// The path list, the command stream and the drawing state.
#include "vector/vector_path.h"

#include <cstdlib>
#include <cstring>

#include "quorvanta/error_codes.h"

namespace {

// Keeps the paths as byte streams of items, together with the drawing state that new paths take a
// snapshot of. vec_add_item looks up the path, reserves room, writes the fields and sets an end
// mark behind them; vec_item_size gives a reader the step to the next item, or 0 to stop. `used`
// does not count the 4 bytes of the end mark, so each reservation has to leave room for them. The
// state and the list are globals used without a lock.
int32_t free_path_record(qvVmState *, qvPath *path);

qvVectorLibState lib_state{{0, 0, 0.0, 0, nullptr, 0, 10.0}, false};
qvObjectListOf<qvPath, free_path_record> paths;

int32_t free_path_record(qvVmState *, qvPath *path) {
  // The stream and style may still be null when a path is given up half made; free and
  // vec_free_style both accept that.
  std::free(path->stream);
  vec_free_style(path->style);
  std::free(path);
  return 0;
}

constexpr size_t kReserveStep = 1024;
// Room for the fixed fields of one item and the end mark. The largest fixed size in vec_item_size
// is 56 bytes, so 60 would be needed; text is added on top.
constexpr size_t kItemRoom = 128;

void write_int(uint8_t *p, int32_t v) { std::memcpy(p, &v, sizeof v); }

// Because `used` stays as it is, the next item overwrites this mark.
void write_end(qvPath *path) { write_int(path->stream + path->used, 0); }

}  // namespace

qvVectorLibState &vec_lib_state() { return lib_state; }

void vec_reset_style() {
  // This must come before the assignment, which would otherwise lose the pointer to the array.
  vec_free_dash(&lib_state.style);
  lib_state.style = {JOINMITER, CAPBUTT, 0.0, 0, nullptr, FILLRULEWINDING, 10.0};
  lib_state.force_paths = false;
}

// ---------------------------------------------------------------- the list

qvPath **vec_path_list_head() { return paths.head(); }

int32_t vec_get_path(qvObjectRef ref, qvPath **out) { return paths.get(ref, ERR_FINDPATH, out); }

int32_t vec_free_path_ref(qvVmState *L, qvObjectRef ref) {
  qvPath *path = nullptr;
  if (int32_t rc = vec_get_path(ref, &path)) return rc;
  return paths.free(L, path);
}

void vec_free_all_paths(qvVmState *L) { paths.free_all(L); }

qvPath *vec_new_path(int32_t id, bool automatic) {
  auto *path = static_cast<qvPath *>(std::calloc(1, sizeof(qvPath)));
  if (path == nullptr) return nullptr;
  rt_list_init(&path->header, VECTORPATH, id, automatic);
  paths.append(path);
  return path;
}

namespace {

qvPathSnapshot *take_snapshot() {
  // Only borrows the state's dash array; vec_copy_style makes a copy of it, so this local needs no
  // clean-up.
  qvPathSnapshot current{lib_state.style, *draw_style_defaults()};
  return vec_copy_style(&current);
}

}  // namespace

int32_t vec_start_path(qvVmState *L, int32_t id, bool automatic, qvPath **out) {
  *out = nullptr;
  if (!automatic) paths.replace_id(L, id);
  qvPath *path = vec_new_path(id, automatic);
  if (path == nullptr) return ERR_MEM;
  path->style = take_snapshot();
  if (path->style == nullptr) {
    // The path is already in the list, so it has to be removed through the list and not just
    // freed.
    paths.free(L, path);
    return ERR_MEM;
  }
  *out = path;
  return 0;
}

int32_t vec_copy_path(qvVmState *L, qvObjectRef source_ref, int32_t id, bool automatic, qvPath **out) {
  *out = nullptr;
  qvPath *source = nullptr;
  if (int32_t rc = vec_get_path(source_ref, &source)) return rc;
  // Refuses a copy onto itself when the source is named by id. A source named by handle passes
  // this test, but its data is fully copied before replace_id runs.
  if (source_ref.handle == nullptr && !automatic && source_ref.id == id) return ERR_WRONGUSAGE;
  // Building the copy first keeps the source and the list untouched when
  // memory runs out.
  auto *copy = static_cast<qvPath *>(std::calloc(1, sizeof(qvPath)));
  if (copy == nullptr) return ERR_MEM;
  if (source->stream != nullptr) {
    copy->stream = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(source->capacity)));
    if (copy->stream == nullptr) {
      std::free(copy);
      return ERR_MEM;
    }
    // The 4 extra bytes are the end mark; the rest of the buffer is left unset.
    std::memcpy(copy->stream, source->stream, source->used + 4);
    copy->capacity = source->capacity;
    copy->used = source->used;
  }
  copy->style = source->style != nullptr ? vec_copy_style(source->style) : nullptr;
  if (source->style != nullptr && copy->style == nullptr) {
    std::free(copy->stream);
    std::free(copy);
    return ERR_MEM;
  }
  // The source must not be read from here on, as it may be the path being replaced.
  if (!automatic) paths.replace_id(L, id);
  rt_list_init(&copy->header, VECTORPATH, id, automatic);
  paths.append(copy);
  *out = copy;
  return 0;
}

int32_t vec_append_path(qvObjectRef destination_ref, qvObjectRef source_ref) {
  qvPath *destination = nullptr, *source = nullptr;
  if (int32_t rc = vec_get_path(destination_ref, &destination)) return rc;
  if (int32_t rc = vec_get_path(source_ref, &source)) return rc;
  if (destination == source) return ERR_WRONGUSAGE;
  // Nothing to add, so a destination without a stream stays without one.
  if (source->stream == nullptr || source->used == 0) return 0;
  if (int32_t rc = vec_reserve_stream(destination, source->used + 4)) return rc;
  // Overwrites the destination's end mark with the first item. Only items are taken over; the
  // destination keeps its own style.
  std::memcpy(destination->stream + destination->used, source->stream, source->used);
  destination->used += source->used;
  write_end(destination);
  return 0;
}

// The style, the id and the place in the list remain, so the path can be filled again.
void vec_clear_path(qvPath *path) {
  std::free(path->stream);
  path->stream = nullptr;
  path->capacity = 0;
  path->used = 0;
}

// ---------------------------------------------------------------- the stream

int32_t vec_reserve_stream(qvPath *path, size_t bytes) {
  const size_t capacity = static_cast<size_t>(path->capacity);
  // With a capacity of 1024 and 1000 bytes used, a request for 128 does not fit into the 24 left
  // and the buffer grows to 2048. A request above 1024 grows it by its own size.
  if (path->stream != nullptr && capacity - path->used >= bytes) return 0;
  const size_t step = bytes < kReserveStep ? kReserveStep : bytes;
  const size_t grown = (path->stream != nullptr ? capacity : 0) + step;
  if (grown > INT32_MAX) return ERR_MEM;
  auto *stream = static_cast<uint8_t *>(std::malloc(grown));
  if (stream == nullptr) return ERR_MEM;
  // Only the used bytes move, not the end mark, so a caller has to write that again. If the
  // allocation fails, the old buffer is still in place.
  if (path->stream != nullptr) std::memcpy(stream, path->stream, path->used);
  std::free(path->stream);
  path->stream = stream;
  path->capacity = static_cast<int32_t>(grown);
  return 0;
}

int32_t vec_add_item(qvObjectRef ref, int32_t code, std::initializer_list<qvPathField> fields) {
  qvPath *path = nullptr;
  if (int32_t rc = vec_get_path(ref, &path)) return rc;
  size_t need = kItemRoom;
  for (const qvPathField &f : fields)
    if (f.kind == qvPathField::Text) need += vec_text_field_size(f.length);
  if (int32_t rc = vec_reserve_stream(path, need)) return rc;
  // Taken after the reservation, which may have moved the buffer.
  uint8_t *p = path->stream + path->used;
  write_int(p, code);
  p += 4;
  for (const qvPathField &f : fields) {
    switch (f.kind) {
      case qvPathField::Int:
        write_int(p, f.i);
        p += 4;
        break;
      case qvPathField::Double:
        vec_write_double(p, f.d);
        p += 8;
        break;
      case qvPathField::Text: {
        // The padding is zeroed: readers may look at every byte of the field.
        const size_t size = vec_text_field_size(f.length);
        std::memset(p, 0, size);
        std::memcpy(p, f.text, f.length);
        p += size;
        break;
      }
      case qvPathField::Word:
        std::memcpy(p, &f.word, sizeof f.word);
        p += sizeof f.word;
        break;
    }
  }
  // Advanced once all fields are in place, since write_end puts its mark at this position.
  path->used = static_cast<size_t>(p - path->stream);
  write_end(path);
  return 0;
}

size_t vec_item_size(const uint8_t *item, size_t limit) {
  // Too few bytes for even the item's code reads as the end.
  if (limit < 4) return 0;
  size_t size = 0;
  switch (vec_read_int(item)) {
    case VEC_ITEM_END:
      return 0;
    case VEC_ITEM_MOVETO:
    case VEC_ITEM_LINETO:
      size = 24;
      break;
    case VEC_ITEM_CURVETO:
    case VEC_ITEM_ARC:
      size = 56;
      break;
    case VEC_ITEM_BOX:
      size = 52;
      break;
    case VEC_ITEM_TEXT: {
      if (limit < 12) return 0;
      // The search for the text's end stops at the limit, so text without a terminator is not read
      // past the stream.
      const size_t n = strnlen(reinterpret_cast<const char *>(item + 12), limit - 12);
      size = 12 + vec_text_field_size(n);
      break;
    }
    default:
      size = 4;
      break;
  }
  // An item that would reach beyond the limit gives 0 like the end mark, so a reader stops in
  // front of it.
  return size <= limit ? size : 0;
}

int32_t vec_read_int(const uint8_t *p) {
  int32_t v;
  // Copied bytewise because the position need not be aligned: a field behind the 4-byte code can
  // be a double.
  std::memcpy(&v, p, sizeof v);
  return v;
}

double vec_read_double(const uint8_t *p) {
  double v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void vec_write_double(uint8_t *p, double v) { std::memcpy(p, &v, sizeof v); }

// ---------------------------------------------------------------- styles

int vec_copy_dash(const qvPathStyle *source, qvPathStyle *destination) {
  // The old pointer is cleared and not freed: callers have just copied the whole struct, so it
  // still belongs to the source. For the same reason the count is not set here.
  destination->dashes = nullptr;
  // No dashes counts as success; 0 is returned only when memory runs out.
  if (source->dashes == nullptr || source->dashcount <= 0) return 1;
  const size_t bytes = static_cast<size_t>(source->dashcount) * sizeof(double);
  destination->dashes = static_cast<double *>(std::malloc(bytes));
  if (destination->dashes == nullptr) return 0;
  std::memcpy(destination->dashes, source->dashes, bytes);
  return 1;
}

qvPathSnapshot *vec_copy_style(const qvPathSnapshot *snapshot) {
  auto *copy = static_cast<qvPathSnapshot *>(std::malloc(sizeof(qvPathSnapshot)));
  if (copy == nullptr) return nullptr;
  *copy = *snapshot;
  if (vec_copy_dash(&snapshot->path, &copy->path) == 0) {
    // The dash copy failed and left a null pointer, so the struct is all there is to free.
    std::free(copy);
    return nullptr;
  }
  return copy;
}

void vec_free_style(qvPathSnapshot *snapshot) {
  if (snapshot == nullptr) return;
  vec_free_dash(&snapshot->path);
  std::free(snapshot);
}

void vec_free_dash(qvPathStyle *style) {
  std::free(style->dashes);
  // Makes a second call harmless. The count is not reset, so code that reads the dashes has to
  // test the pointer as well.
  style->dashes = nullptr;
}

int32_t vec_set_dash(double offset, const double *lengths, int32_t count) {
  qvPathStyle &style = lib_state.style;
  // The old dashes go first, so when memory runs out the state is left without any.
  vec_free_dash(&style);
  style.dashcount = 0;
  style.dashoffset = 0;
  // A count of zero or less, or a negative first length, clears the dashes. The count is tested
  // first, so `lengths` is not read when there are none.
  if (count <= 0 || lengths[0] < 0) return 0;
  style.dashes = static_cast<double *>(std::malloc(static_cast<size_t>(count) * sizeof(double)));
  if (style.dashes == nullptr) return ERR_MEM;
  std::memcpy(style.dashes, lengths, static_cast<size_t>(count) * sizeof(double));
  style.dashcount = count;
  style.dashoffset = offset;
  return 0;
}
