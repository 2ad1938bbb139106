// The catalog record shared by the reader (catalog.cpp) and the decoders of
// the two file formats (catalog_decode.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct qvCatalog {
  bool iff;
  // IFF: the whole file, and the offset of the first "STRS" entry.
  std::vector<uint8_t> data;
  size_t strings_pos;
  // Text: every string NUL-terminated one after the other, and where each
  // begins.
  std::string decoded;
  std::vector<size_t> offsets;
  // Copies and conversions handed out, by id and text mode (see
  // catalog_cache_key); node-based, so their texts never move.
  std::unordered_map<uint64_t, std::string> cache;
};

// Files up to this long are never taken as IFF.
constexpr size_t RT_CATALOG_MIN_IFF = 101;

// Fills an empty record from the file bytes: false when they are refused
// (malformed IFF, a text without strings). Throws std::bad_alloc.
bool rt_catalog_decode(qvCatalog *catalog, const uint8_t *data, size_t length);

// The entry of an IFF catalog for the id: its text and stated length (the
// text is not necessarily NUL-terminated within it). False when the walk
// meets the end marker or the end of the data first.
bool rt_catalog_iff_entry(const qvCatalog *catalog, uint32_t id, const char **out_text, size_t *out_length);

inline uint64_t catalog_cache_key(uint32_t id, int mode) { return (static_cast<uint64_t>(id) << 1) | (mode & 1); }
