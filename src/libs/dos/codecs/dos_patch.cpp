// Applying a patch, a buffer at a time.
#include "libs/dos/codecs/dos_patch.h"

#include <algorithm>
#include <vector>

#include "platform/platform_services.h"
#include "quorvanta/error_codes.h"
#include "runtime/vfs/vfs_file.h"

int32_t dos_apply_patch(qvVmState *L, qvVfsFile *source, qvVfsFile *patch, qvVfsFile *destination, qvPatchReport report,
                        void *user) {
  const int64_t size = vfs_size(source);
  int64_t patch_left = vfs_size(patch);  // -1: read the patch to its end
  if (size == 0) return 0;
  std::vector<uint8_t> data(DOS_PATCH_POLL_BYTES);
  std::vector<uint8_t> diff(DOS_PATCH_POLL_BYTES);
  int64_t done = 0;
  int32_t percent = 0;
  bool patch_ended = patch_left == 0;
  for (;;) {
    const size_t want = size < 0 ? data.size() : static_cast<size_t>(std::min<int64_t>(size - done, data.size()));
    if (want == 0) break;
    const size_t n = vfs_read(source, data.data(), want);
    if (size >= 0 && n != want) return ERR_READ;
    if (n == 0) break;
    size_t have = 0;
    if (!patch_ended) {
      const size_t ask = patch_left < 0 ? n : static_cast<size_t>(std::min<int64_t>(patch_left, n));
      have = vfs_read(patch, diff.data(), ask);
      if (patch_left >= 0) {
        if (have != ask) return ERR_READ;
        patch_left -= static_cast<int64_t>(have);
        patch_ended = patch_left == 0;
      } else {
        patch_ended = have < ask;
      }
    }
    for (size_t i = 0; i < n; ++i) data[i] ^= i < have ? diff[i] : 0xFF;
    if (vfs_write(destination, data.data(), n) != n) return ERR_WRITE;
    done += static_cast<int64_t>(n);
    // A report each time floor(100 * count / size) changes, as a walk
    // byte by byte sees it: the next change is at the first count past the
    // current percentage's range.
    while (report != nullptr && size > 0) {
      const int64_t at = ((static_cast<int64_t>(percent) + 1) * size + 99) / 100;
      if (at > done) break;
      percent = static_cast<int32_t>(at * 100 / size);
      if (int32_t rc = report(L, user, percent)) return rc;
    }
    int code = 0;
    if (os_services()->event_poll(L, 2, &code) != 0) return code;
    if (size < 0 && n < want) break;
  }
  return 0;
}
