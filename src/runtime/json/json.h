// The built-in table serializer ("default"), which writes and reads JSON.
// It has the four entry points of a serializer plugin: the caller walks the
// table and hands over (or receives) one item at a time; the serializer only
// formats and parses. Its plugin record is made at start-up and found by the
// plugin manager under the name "default".
//
// Faults mended on the way: an integral number outside the 64-bit range is
// written with "%.17g" (never converted out of range); NaN and infinities
// are refused so that what is written can always be read back; the reader
// limits the nesting depth.
//
// Main thread only; one stream serves either writing or reading.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quorvanta/plugin.h"
#include "runtime/registry/tag_item.h"
#include "vm/vm.h"

struct qvJsonStream;

// Deepest nesting the reader accepts (the root counts as 1).
constexpr int32_t RT_JSON_MAX_DEPTH = 512;

// The serializer record: a zero-filled plugin record whose serializer words
// hold the four entry points. 0 or ERR_MEM.
int32_t rt_json_create_record(void);
// The record, or NULL before start-up made it.
qvPluginBase *rt_json_get_serializer(void);
void rt_json_free_record(void);

// InitSerializer: tag 1 sets the source encoding, tag 2 the target encoding
// (RT_ENCODING_*), both the current text mode by default. NULL when memory
// runs out.
qvJsonStream *rt_json_open(qvSerialWriteFn write, qvSerialReadFn read, void *user, const qvTagItem *tags);
// FreeSerializer: finishes the output of a writing stream and frees the
// state; false when a final write failed.
bool rt_json_close(qvJsonStream *stream);
// SerializeItem: false when the item is refused or a write failed.
bool rt_json_write_item(qvJsonStream *stream, const qvSerialKey *key, const qvSerialValue *value, uint32_t flags);
// DeserializeItem: the next item; *done is set (and true returned) once the
// root container closed and only white space followed. Texts returned stay
// valid until the next call on the same stream.
bool rt_json_read_item(qvJsonStream *stream, qvSerialKey *key, qvSerialValue *value, int *done, uint32_t flags);

// True when a string must travel as Base64: it holds a NUL; in ISO-8859-1 a
// control byte other than tab, line feed and carriage return; in UTF-8 an
// invalid sequence.
bool rt_json_needs_base64(const void *bytes, size_t length, int source_encoding);

// Base64 (RFC 4648 alphabet, with padding). Encoding writes 4 * ceil(n / 3)
// characters and a terminator into `out`. Decoding writes at most
// 3 * length / 4 bytes and returns false on a character outside the
// alphabet, misplaced padding or a length that is not a multiple of 4.
void rt_json_base64_encode(const void *bytes, size_t length, char *out);
bool rt_json_base64_decode(const char *text, size_t length, void *out, size_t *out_length);

// Turns the bytes of a function item (" f") into a script function pushed
// on the stack, always through the VM's chunk loader and its verifier: 0 or
// the loader's error code, nothing pushed then.
int32_t rt_json_load_function(qvVmState *L, const void *bytes, size_t length, const char *name);
