// DownloadFile and UploadFile: their options, form items and callback.
#include <cstring>
#include <new>

#include "libs/network/network_commands.h"
#include "net/network/net_transfer.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_names.h"
#include "vm/vm.h"

namespace {

// Builds a transfer from script arguments and hands it to the transfer engine. Two objects are
// filled side by side: the request, a local that describes what to send or fetch, and the heap
// record, which holds the form items, the callback references and the failure policy. Options are
// read first, then the callback and userdata, then the upload's form items. Once the options are
// read, the record ends either in the failure path at the bottom or in the start call.
constexpr size_t FIELD_SIZE = 256;
constexpr size_t FILE_FIELD_SIZE = 1024;

// A text of any length (bytes kept), raising like the other readers.
bool bytes_option(qvVmState *L, int idx, const char *field, std::string *out) {
  char *text = nullptr;
  size_t length = 0;
  // The reader allocates the text and reports its length, so zero bytes inside it survive the
  // copy; the allocation is released here. An absent field leaves the output untouched.
  if (rt_get_option_strdup(L, idx, field, 0, &text, &length) == 0) return false;
  out->assign(text, length);
  os_free(text);
  return true;
}

void read_options(qvVmState *L, int idx, bool upload, qvTransferRequest *r, qvTransfer *t, std::string *file) {
  rt_get_option_int(L, idx, "transfermode", &r->transfer_mode);
  t->has_file = rt_get_option_text(L, idx, "file", FILE_FIELD_SIZE, file) != 0;
  r->encoded = rt_get_option_flag(L, idx, "encoded", false);
  // The request already holds the library's protocol setting when this runs.
  rt_get_option_int(L, idx, "protocol", &r->protocol);
  r->ssl = rt_get_option_flag(L, idx, "ssl", false);
  r->async = rt_get_option_flag(L, idx, "async", false);
  r->verbose = rt_get_option_flag(L, idx, "verbose", false);
  rt_get_option_text(L, idx, "adapter", FIELD_SIZE, &r->adapter);
  r->has_proxy = rt_get_option_text(L, idx, "proxy", FIELD_SIZE, &r->proxy) != 0;
  t->silentfail = rt_get_option_flag(L, idx, "silentfail", false);
  r->has_headers = bytes_option(L, idx, "customheaders", &r->custom_headers);
  // The fields after this block apply to downloads alone, and an upload never looks at them.
  if (upload) {
    r->has_data = bytes_option(L, idx, "data", &r->data);
    return;
  }
  t->fail404 = rt_get_option_flag(L, idx, "fail404", false);
  t->redirect = rt_get_option_flag(L, idx, "redirect", true);
  r->has_post = bytes_option(L, idx, "post", &r->post);
  rt_get_option_text(L, idx, "posttype", FIELD_SIZE, &r->post_type);
  r->has_user_agent = rt_get_option_text(L, idx, "useragent", FIELD_SIZE, &r->user_agent) != 0;
}

// A text field of a form item: 0 absent, 1 read, or ERR_STRINGEXPECTED.
int32_t item_text(qvVmState *L, const char *field, std::string *out, int32_t *rc) {
  // Expects the item table on the stack top; pushing the key moves it to -2. The single pop at the
  // end restores the stack whatever type was found.
  vm_push_string(L, field);
  vm_get_table(L, -2);
  const int type = vm_type_of(L, -1);
  int found = 0;
  if (type == VM_TSTRING || type == VM_TNUMBER) {
    // Numbers are accepted as text, and the explicit length keeps embedded zero bytes.
    out->assign(vm_to_string(L, -1), vm_string_length(L, -1));
    found = 1;
  } else if (type != VM_TNIL) {
    *rc = ERR_STRINGEXPECTED;
  }
  vm_pop(L, 1);
  return found;
}

// The item on the stack top, into `item`: 0 or an error code.
int32_t read_item(qvVmState *L, qvTransferItem *item) {
  // Shared by the five reads below: a later good field does not clear an error set by an earlier
  // one, so one test after them is enough.
  int32_t rc = 0;
  std::string file;
  const bool has_name = item_text(L, "name", &item->name, &rc) != 0;
  const bool has_file = item_text(L, "file", &file, &rc) != 0;
  const bool has_data = item_text(L, "data", &item->data, &rc) != 0;
  item->has_mime_type = item_text(L, "mimetype", &item->mime_type, &rc) != 0;
  item->has_alias = item_text(L, "filealias", &item->file_alias, &rc) != 0;
  if (rc != 0) return rc;
  if (!has_name) {
    rt_set_error_name("Name");
    return ERR_MISSINGFIELD;
  }
  // An item takes its content from a file or from data, never both; the next test refuses neither.
  if (item->name.empty() || (has_file && has_data)) return ERR_WRONGUSAGE;
  if (!has_file && !has_data) {
    rt_set_error_name("Data");
    return ERR_MISSINGFIELD;
  }
  if (item->has_mime_type && item->mime_type.empty()) return ERR_WRONGUSAGE;
  // A file given without type and alias gets both filled in. With only one of them given, the
  // pairing tests below refuse the item.
  if (has_file && !item->has_mime_type && !item->has_alias) {
    item->has_mime_type = item->has_alias = true;
    item->mime_type = "application/octet-stream";
    item->file_alias = vfs_display_name(file.c_str());
  }
  if (item->has_alias && !item->has_mime_type) {
    rt_set_error_name("MIMEType");
    return ERR_MISSINGFIELD;
  }
  // Data items may omit both fields, but for them too one demands the other.
  if (item->has_mime_type && !item->has_alias) {
    rt_set_error_name("FileAlias");
    return ERR_MISSINGFIELD;
  }
  // Data items finish here, so no file is opened for them.
  if (has_data) {
    if (item->data.empty()) return ERR_WRONGUSAGE;
    item->size = static_cast<int64_t>(item->data.size());
    return 0;
  }
  item->file = vfs_open(file.c_str(), VFS_OPEN_READ | VFS_OPEN_ADAPTERS, nullptr);
  if (item->file == nullptr) {
    rt_set_error_name(file.c_str());
    return ERR_READFILE;
  }
  // A negative size is a failed query and an empty file is refused, just as empty data is.
  item->size = vfs_size(item->file);
  if (item->size < 0) return ERR_FILESIZE;
  return item->size == 0 ? ERR_WRONGUSAGE : 0;
}

// "formdata": items from index 0 until a nil.
int32_t read_form(qvVmState *L, int idx, qvTransfer *t) {
  vm_push_string(L, "formdata");
  // idx must be an absolute position, since the pushed key has already shifted the relative ones.
  vm_get_table(L, idx);
  int32_t rc = 0;
  if (vm_type_of(L, -1) == VM_TTABLE) {
    // A gap ends the list: with items at 0, 1 and 3, the last one is not read.
    for (int i = 0; rc == 0; ++i) {
      vm_raw_get_index(L, -1, i);
      const int type = vm_type_of(L, -1);
      if (type == VM_TNIL) {
        vm_pop(L, 1);
        break;
      }
      if (type != VM_TTABLE) {
        rt_set_error_name("formdata");
        rc = ERR_TABEXPECTED2;
      } else {
        // The item joins the record before it is read, so a file opened for it already belongs to
        // the record if a later check fails.
        t->items.emplace_back();
        rc = read_item(L, &t->items.back());
      }
      vm_pop(L, 1);
    }
  } else if (vm_type_of(L, -1) != VM_TNIL) {
    rt_set_error_name("formdata");
    rc = ERR_TABEXPECTED2;
  }
  vm_pop(L, 1);
  return rc;
}

int32_t transfer_command(qvVmState *L, bool upload) {
  rt_check_args(L, upload ? 2 : 1, 4);
  qvTransferRequest request;
  request.url = vm_check_string(L, 1, nullptr);
  request.upload = upload;
  request.protocol = net_settings().protocol;
  auto *t = new (std::nothrow) qvTransfer();
  if (t == nullptr) return ERR_MEM;
  t->upload = upload;
  // A second argument that is not a table is ignored and the defaults stay.
  const bool has_options = vm_get_top(L) >= 2 && vm_type_of(L, 2) == VM_TTABLE;
  int32_t rc = 0;
  // The readers raise: the record holds nothing to free until they ran.
  struct Guard {
    qvTransfer *t;
    ~Guard() { delete t; }
  } guard{t};
  if (has_options) read_options(L, 2, upload, &request, t, &t->file);
  // From here on the record may hold references and open files, which a plain delete would not be
  // told to release, so the guard lets go.
  guard.t = nullptr;
  const int top = vm_get_top(L);
  if (top >= 3 && vm_type_of(L, 3) == VM_TFUNCTION) {
    // The registry reference keeps the function reachable after the command's own stack is gone.
    vm_push_copy(L, 3);
    t->callback_ref = vm_ref_value(L, VM_REGISTRY_INDEX);
  }
  if (top >= 4) {
    vm_push_copy(L, 4);
    t->userdata_ref = vm_ref_value(L, VM_REGISTRY_INDEX);
  }
  if (upload) {
    // The content of an upload has one source, so data and file exclude each other, and empty data
    // is refused like an empty post on a download.
    if (request.has_data && t->has_file) rc = ERR_WRONGUSAGE;
    if (rc == 0 && request.has_data && request.data.empty()) rc = ERR_WRONGUSAGE;
    if (rc == 0 && has_options) rc = read_form(L, 2, t);
    request.has_source_file = t->has_file;
    request.source_file = t->file;
    t->has_file = false;  // an upload's "file" is its source: FTP sends it, HTTP takes only form items
  } else if (request.has_post && request.post.empty()) {
    rc = ERR_WRONGUSAGE;
  }
  if (rc != 0) {
    net_transfer_free(L, t);
    // Copied out before the record is destroyed, because the failure report still needs it.
    const bool silent = t->silentfail;
    net_transfer_destroy(t);
    return net_transfer_fail(L, silent, rc);
  }
  return net_transfer_start(L, t, request);
}

}  // namespace

int32_t network_cmd_download_file(qvVmState *L) { return transfer_command(L, false); }

int32_t network_cmd_upload_file(qvVmState *L) { return transfer_command(L, true); }
