// Helpers for the chunk loader, verifier and dumper tests: an in-memory
// reader that hands a chunk over in blocks of a chosen size, a collecting
// writer, and loading/dumping through them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "asm/qvasm.h"
#include "vm/vm.h"
#include "vm/vm_func.h"
#include "vm/vm_state.h"

struct qvTestChunkSource {
  const std::vector<uint8_t>* bytes;
  size_t pos = 0;
  size_t block = 0;  // 0: the whole rest at once
  int calls = 0;
};

inline const char* test_chunk_reader(qvVmState* L, void* data, size_t* size) {
  EXPECT_EQ(L, nullptr);  // readers never see a state
  auto* src = static_cast<qvTestChunkSource*>(data);
  src->calls++;
  size_t left = src->bytes->size() - src->pos;
  size_t n = src->block == 0 ? left : std::min(left, src->block);
  *size = n;
  if (n == 0) return nullptr;
  const char* p = reinterpret_cast<const char*>(src->bytes->data()) + src->pos;
  src->pos += n;
  return p;
}

// Loads bytes handed over in blocks of `block` bytes (0: all at once).
inline int32_t test_load(qvVmState* L, const std::vector<uint8_t>& bytes, size_t block = 0) {
  qvTestChunkSource src{&bytes, 0, block, 0};
  return vm_load_chunk(L, test_chunk_reader, &src, "=test");
}

inline int32_t test_load_text(qvVmState* L, const char* text) { return test_load(L, qvasm_bytes(text)); }

struct qvTestChunkSink {
  std::vector<uint8_t> bytes;
  int writes = 0;
  int fail_at = -1;  // the write (from 0) that is refused; -1: none
};

inline int test_chunk_writer(qvVmState*, const void* block, size_t size, void* data) {
  auto* sink = static_cast<qvTestChunkSink*>(data);
  if (sink->writes++ == sink->fail_at) return 0;
  const auto* p = static_cast<const uint8_t*>(block);
  sink->bytes.insert(sink->bytes.end(), p, p + size);
  return 1;
}

// Dumps the value at the index; the status goes to *status.
inline std::vector<uint8_t> test_dump(qvVmState* L, int idx, int32_t* status = nullptr) {
  qvTestChunkSink sink;
  int32_t s = vm_dump(L, idx, test_chunk_writer, &sink);
  if (status != nullptr) *status = s;
  return sink.bytes;
}

// The prototype of the loaded closure on the top.
inline qvVmProto* test_top_proto(qvVmState* L) {
  const qvValue* top = L->top - 1;
  if (top->tag != VM_TFUNCTION) return nullptr;
  return vm_val_closure(top)->p;
}

inline std::string test_hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}
