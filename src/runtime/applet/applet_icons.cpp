// The icon block behind an applet's main chunk and the icon table it fills:
// each icon record's data stays in the file and is reached through a
// ":::chunk" name.
#include <cstdio>
#include <cstring>

#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet_load_internal.h"
#include "runtime/errors/error_messages.h"
#include "runtime/text/text_util.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_names.h"

namespace {

constexpr int kIconBlockMark = 'I';
constexpr int kSelectedTable = 10;  // flag bit 0: the entries whose names end in "s"

int find_icon_entry(const qvApplet *applet, int32_t width, int32_t height, int32_t flags) {
  for (int i = (flags & 0x1) ? kSelectedTable : 0; i < RT_ICON_COUNT; i++)
    if (applet->icons[i].width == width && applet->icons[i].height == height) return i;
  return -1;
}

// Reads the block from the reader's position: padding zeros, the mark and
// two bytes, then records until a width of 0 (or the end of the file).
int32_t read_block(qvAppletReader *r, qvApplet *applet, const char *container) {
  int c;
  while ((c = rt_reader_peek(r)) == 0) rt_reader_skip(r, 1);
  if (c != kIconBlockMark) return r->error;
  rt_reader_skip(r, 3);
  while (r->error == 0 && rt_reader_left(r) > 0) {
    int32_t width = rt_read_be16(r);
    if (width == 0) break;
    int32_t height = rt_read_be16(r);
    int32_t flags = rt_read_byte(r);
    int32_t size = rt_read_length(r);
    int64_t data = r->pos;
    if (!rt_reader_skip(r, size)) break;
    int index = find_icon_entry(applet, width, height, flags);
    if (index < 0) continue;
    char name[32];
    std::snprintf(name, sizeof name, "%dx%d", width, height);
    char path[RT_PATH_FIELD + 64];
    if (!vfs_make_chunk_name(name, path, sizeof path, data, static_cast<uint64_t>(size), 0, container))
      return rt_reader_fail(r, ERR_MEM);
    char *copy = rt_dup_bytes(path, std::strlen(path));
    if (copy == nullptr) return rt_reader_fail(r, ERR_MEM);
    qvAppletIcon &icon = applet->icons[index];
    os_free(icon.path);
    icon.path = copy;
    if (flags & 0x2) icon.selected = 1;
  }
  return r->error;
}

}  // namespace

int32_t rt_read_icon_block(qvAppletLoad *load) {
  return read_block(&load->reader, load->applet, load->config->applet_path);
}

int32_t rt_read_container_icons(qvAppletLoad *load, const char *container, int64_t position) {
  qvVfsFile *file = vfs_open(container, VFS_OPEN_READ, nullptr);
  if (file == nullptr) {
    rt_set_error_name(container);
    return ERR_READFILE;
  }
  qvAppletReader reader;
  int32_t rc = rt_reader_init(&reader, file, 0);
  if (rc == 0 && rt_reader_seek(&reader, position)) rc = read_block(&reader, load->applet, container);
  if (rc == 0) rc = reader.error;
  vfs_close(file);
  return rc;
}
