// The packed-file container: a four-byte magic, four zero bytes, then a
// zlib stream. "QVPK" for CompressFile and DecompressFile, "QVZ\0" for
// compressed applets and "PLPK" for the entries of a plugin pack.
#pragma once

#include <cstddef>
#include <cstdint>

struct qvVfsFile;

constexpr char DOS_PACK_MAGIC[] = "QVPK";
constexpr size_t DOS_PACK_HEADER = 8;
// Both directions move data in pieces of this size.
constexpr size_t DOS_PACK_PIECE = 16384;

struct qvDosInflate {
  const char *magic;        // four bytes compared
  const char *source_name;  // opened (with adapters) when `source` is NULL
  qvVfsFile *source;        // read from its current position; never closed here
  int64_t source_offset;    // where a named source's container starts
  const char *dest_name;    // written when no buffer is given; NULL: drop the data
  void *buffer;             // destination in memory
  size_t buffer_size;
  // Results.
  int64_t decompressed;  // bytes delivered to the file or the buffer
  int64_t consumed;      // container bytes used: 8 + compressed bytes read by zlib
};

struct qvDosDeflate {
  const char *magic;
  const char *source_name;
  const char *dest_name;  // opened when `dest` is NULL
  qvVfsFile *dest;        // written at its current position; never closed here
  int64_t compressed;     // result: bytes written, header included
};

// 0, or ERR_MEM, ERR_READFILE / ERR_WRITEFILE (name recorded), ERR_READ,
// ERR_WRITE, ERR_PAKFORMAT (wrong magic), ERR_ZLIBDATA (damaged or cut
// short), ERR_ZLIBSTREAM, ERR_ZLIBVERSION, ERR_ZLIBIO or ERR_UNKNOWN. A
// named destination replaces the file of that name only when the call
// succeeds; after a failure that file is as it was and nothing of the
// attempt stays beside it.
int32_t dos_inflate_container(qvDosInflate *job);
int32_t dos_deflate_container(qvDosDeflate *job);
