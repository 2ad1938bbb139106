// The applet loader: finds the applet in its file (or behind the program's
// own code), inflates a compressed one into a temporary file, and reads the
// section stream until the main chunk and the icon block behind it.
#include <strings.h>

#include <cstring>
#include <string>

#include "platform/os/os_file.h"
#include "platform/os/os_system.h"
#include "platform/os/os_thread.h"
#include "platform/platform_services.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet_load_internal.h"
#include "runtime/applet/decl_records.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/registry.h"
#include "runtime/text/text_util.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_names.h"

namespace {

constexpr char kPlainMagic[4] = {'Q', 'V', 'A', '\0'};
constexpr char kCompressedMagic[4] = {'Q', 'V', 'Z', '\0'};
constexpr int kMsgOpeningScript = 97;
constexpr int kMsgLoadingApplet = 287;
constexpr char kNoScript[] = ":none:";

// The open applet file, closed on every way out.
struct qvOpenFile {
  qvVfsFile *file = nullptr;
  ~qvOpenFile() { close(); }
  void close() {
    if (file != nullptr) vfs_close(file);
    file = nullptr;
  }
};

int32_t open_applet_file(const char *path, qvOpenFile *out) {
  out->close();
  out->file = vfs_open(path, VFS_OPEN_READ, nullptr);
  if (out->file == nullptr) {
    rt_set_error_name(path);
    return ERR_READFILE;
  }
  return 0;
}

// Reads the magic at `offset` when more than four bytes lie behind it; the
// file is left after the magic. False when there is none to read.
bool read_magic(qvVfsFile *file, int64_t offset, char magic[4]) {
  int64_t size = vfs_size(file);
  if (size < 0 || size - offset <= 4 || vfs_seek(file, offset, VFS_SEEK_BEGIN) < 0) return false;
  return vfs_read(file, magic, 4) == 4;
}

bool is_qva_name(const char *path) {
  size_t n = std::strlen(path);
  return n > 4 && strcasecmp(path + n - 4, ".qva") == 0;
}

// Changes into the applet's directory unless the options forbid it,
// remembering the previous one for start-up.
int32_t enter_applet_dir(const char *path) {
  if (rt_run_options()->no_chdir) return 0;
  std::string dir(path, static_cast<size_t>(rt_path_part_end(path) - path));
  if (dir.empty()) return 0;
  char *old_dir = nullptr;
  int32_t rc = os_change_dir(dir.c_str(), &old_dir);
  if (rc != 0) return rc;
  qvAppletSettings *settings = rt_applet_settings();
  if (settings->previous_dir == nullptr)
    settings->previous_dir = old_dir;
  else
    os_free(old_dir);
  return 0;
}

// Inflates the container into a new temporary file, which becomes the
// applet; the file then holds a plain applet from its first byte.
int32_t inflate_container(qvAppletLoad *load, qvOpenFile *file, int64_t offset) {
  char temp[RT_PATH_FIELD];
  if (os_make_temp_name(temp, sizeof temp) != 0) {
    rt_set_error_name(os_services()->temp_dir());
    return ERR_WRITEFILE;
  }
  if (int32_t rc = rt_add_temp_file(temp)) return rc;
  int64_t stored = 0;
  if (int32_t rc = rt_inflate_applet(file->file, offset, temp, &stored)) return rc;
  qvAppletSettings *settings = rt_applet_settings();
  rt_copy_string(settings->container_path, sizeof settings->container_path, load->config->applet_path);
  settings->icon_block = offset + stored;
  rt_copy_string(load->config->applet_path, sizeof load->config->applet_path, temp);
  rt_run_options()->linked_offset = 0;
  return open_applet_file(temp, file);
}

int32_t read_sections(qvAppletLoad *load, bool compressed) {
  qvAppletReader *r = &load->reader;
  while (!load->chunk_read) {
    if (rt_reader_left(r) == 0) return r->error != 0 ? r->error : ERR_UNEXPECTEDEOF;
    int32_t tag = rt_read_byte(r);
    if (r->error != 0) return r->error;
    if (int32_t rc = rt_read_applet_section(load, tag)) return rc;
  }
  if (!compressed) return rt_read_icon_block(load);
  qvAppletSettings *settings = rt_applet_settings();
  return rt_read_container_icons(load, settings->container_path, settings->icon_block);
}

// The files linked into the loaded applet, for the file layer's name
// lookup: their offsets count from where the applet begins in its file.
int applet_linked_files(qvVmState *state, qvVfsLinkedSet *out) {
  const qvApplet *applet = rt_get_applet_record(state);
  if (applet == nullptr || !applet->applet_loaded) return 0;
  const qvConfig *config = rt_get_config(state);
  out->first = applet->linked_files;
  out->base_offset = rt_run_options()->linked_offset;
  out->program_path = config != nullptr ? config->program_path : nullptr;
  return 1;
}

int32_t count_decls(const qvApplet *applet) {
  int32_t n = 0;
  for (const qvResourceDecl *d = applet->decls; d != nullptr; d = d->next) n++;
  return n;
}

}  // namespace

int32_t rt_load_applet(qvVmState *state, qvConfig *config, qvApplet *applet) {
  qvRunOptions *options = rt_run_options();
  char full[RT_PATH_FIELD];
  os_full_path(config->applet_path, full, sizeof full);
  rt_copy_string(config->applet_path, sizeof config->applet_path, full);
  rt_copy_string(config->applet_full_path, sizeof config->applet_full_path, full);
  if (!vfs_exists(config->applet_path, nullptr)) {
    rt_set_error_name(config->applet_path);
    return ERR_FILEEXIST;
  }
  if (int32_t rc = enter_applet_dir(config->applet_path)) return rc;

  bool quiet = config->quiet != 0;
  if (!quiet) {
    int id = is_qva_name(config->applet_path) ? kMsgLoadingApplet : kMsgOpeningScript;
    rt_print_progress(rt_get_message(id), config->applet_path, 1);
  }

  qvOpenFile file;
  if (int32_t rc = open_applet_file(config->applet_path, &file)) return rc;
  int64_t offset = options->linked_offset;
  char magic[4] = {};
  bool have_magic = read_magic(file.file, offset, magic);
  bool compressed = have_magic && std::memcmp(magic, kCompressedMagic, 4) == 0;

  qvAppletLoad load{};
  load.state = state;
  load.config = config;
  load.applet = applet;
  if (compressed) {
    if (int32_t rc = inflate_container(&load, &file, offset)) return rc;
    offset = 0;
    have_magic = read_magic(file.file, offset, magic);
  }
  config->is_applet = have_magic && std::memcmp(magic, kPlainMagic, 4) == 0 ? 1 : 0;
  if (!config->is_applet) {
    rt_set_error_name(vfs_display_name(config->applet_path));
    return ERR_NOAPPLET;
  }

  applet->applet_loaded = 1;
  vfs_set_linked_source(applet_linked_files);
  if (int32_t rc = rt_reader_init(&load.reader, file.file, offset)) return rc;
  if (int32_t rc = read_sections(&load, compressed)) return rc;
  if (!quiet) rt_print_done();
  file.close();

  const qvAppletHooks *hooks = rt_applet_hooks();
  hooks->set_script_name(state, kNoScript, 0);
  if (!options->linked && !quiet) return hooks->progress(count_decls(applet));
  return 0;
}
