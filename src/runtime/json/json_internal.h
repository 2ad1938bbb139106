// The state of one JSON serializer stream, shared by the writer, the reader
// and the entry points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/json/json.h"

// One open container.
struct qvJsonContainer {
  char kind;      // '{' or '['
  int32_t items;  // items written or read so far
  bool pending;   // writer: opened by a table-begin item, nothing written yet
  bool empty;     // writer: closed before its first item
};

struct qvJsonStream {
  qvSerialWriteFn write;
  qvSerialReadFn read;
  void *user;
  std::vector<qvJsonContainer> open;  // the innermost last
  int32_t depth;                      // writer: indent level of the current items
  bool wrote;                         // writer: the root was opened
  int32_t source_encoding;
  int32_t target_encoding;

  // Reader.
  std::vector<char> buffer;  // QV_SERIAL_READ_SIZE bytes
  int32_t position;
  int32_t count;
  int32_t pushed;  // pushed-back character, -1 none
  bool at_end;
  bool started;
  bool finished;
  std::string key_text;
  std::string value_text;
  double key_number;
  double value_number;
};

// Writer helpers (json_write.cpp) used by the close entry point.
bool rt_json_finish_output(qvJsonStream *stream);
