// ApplyPatch: a new file from an old one and a byte-wise difference file.
// The result has the source's length; byte i is the source's XOR the
// patch's byte i, or the source's complement past the patch's end.
#pragma once

#include <cstdint>

struct qvVfsFile;
struct qvVmState;

// Polls events once per this many bytes (a stop request takes effect
// within them).
constexpr int64_t DOS_PATCH_POLL_BYTES = 64 * 1024;

// Progress reports go to `report` (when given) each time the whole
// percentage floor(100 * done / size) changes; a size the stream cannot
// tell is read to its end without reports. 0; ERR_READ for a short read,
// ERR_WRITE for a short write; the error of a report or of the event poll.
using qvPatchReport = int32_t (*)(qvVmState *L, void *user, int32_t percent);
int32_t dos_apply_patch(qvVmState *L, qvVfsFile *source, qvVfsFile *patch, qvVfsFile *destination, qvPatchReport report,
                        void *user);
