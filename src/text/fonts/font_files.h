// The font file registry: every face found in the font directories, read
// from the 'name' table of each TrueType and OpenType file, each member of
// a collection and each face of a resource-fork font, and the sizes listed
// in Amiga ".font" contents files. Fonts are asked for by family or by full
// name (the family followed by its style words); font_find_file answers
// with the file to open, extracting a collection member into a temporary
// file when needed.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct qvVfsFile;

// One registered face; one allocation holds the node, its strings and data.
struct qvFontFileEntry {
  qvFontFileEntry *next;
  char *fullname;  // the family, then each style word it lacks
  char *family;
  char *path;
  int32_t weight;             // FONTWEIGHT_* value, 80 when no style word names one
  int32_t slant;              // FONTSLANT_* value, 0 when none names one
  int32_t member_offset;      // resource-fork fonts: where the face's data starts
  int32_t member_length;      // and how long it is
  int32_t collection_offset;  // collection members: their table directory
  int32_t bitmap;             // an Amiga contents file of 0x0F00 or 0x0F02
  int32_t datalength;
  uint8_t *data;  // bitmap fonts: the heights, once each, in file order
};

// Whether a style name means the plain face: none, "regular", "plain",
// "normal", "book" or "roman" (without case).
bool font_is_regular_style(const char *style);

// Scans the user font paths, then the system and home directories and the
// "Fonts" folders. With `listing` 0 a regular face is registered a second
// time under its family alone, so that the family name finds it.
void font_tt_scan_all(int32_t listing);
// Registers the faces of one directory: 0, or ERR_LOCK2 with the directory
// recorded when it cannot be locked or scanned.
int32_t font_tt_scan_dir(const char *directory, int32_t listing);
// font_tt_scan_all when the registry is empty.
void font_tt_ensure_scanned(int32_t listing);
// Reads the family (name id 1) and style (name id 2) of the face whose
// table directory starts at `base`: 1 when a 'name' table was read, else 0.
// Every offset and length is checked against the file first.
int32_t font_tt_read_names(qvVfsFile *file, char *family, size_t family_size, char *style, size_t style_size,
                           int64_t base);
// Adds a node unless its full name (without case) is registered already.
void font_tt_register(const char *path, const char *family, const char *style, int32_t bitmap, int32_t member_offset,
                      int32_t member_length, int32_t collection_offset, const uint8_t *data, int32_t data_length);
// The file to open for a face: by full name (weight -1) or by family with
// weight and slant. A collection member is extracted into a temporary file
// (*temporary set; the caller deletes it) unless `noextract` is set, which
// passes over collection and resource-fork members. The name is a static
// buffer valid until the next extraction. NULL when nothing matches.
const char *font_find_file(const char *name, int32_t weight, int32_t slant, int32_t noextract, intptr_t *member_offset,
                           intptr_t *member_length, intptr_t *temporary);
void font_tt_free_registry(void);

// The registry's first node (NULL when empty), for listing.
const qvFontFileEntry *font_tt_registry(void);
