// The clipboard commands over the X11 selection: text both ways, pictures
// as brushes (through the desktop calls' brush slots), the kind of what is
// offered, and taking the clipboard with nothing in it.
#include "libs/system/library_services.h"
#include "libs/system/system_commands.h"
#include "libs/system/system_requesters.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

int32_t system_cmd_clear_clipboard(qvVmState *L) {
  rt_check_args(L, 0, 0);
  return x11_clear_clipboard();
}

int32_t system_cmd_peek_clipboard(qvVmState *L) {
  rt_check_args(L, 0, 0);
  int kind = X11_CLIPBOARD_EMPTY;
  if (int32_t rc = x11_peek_clipboard(L, &kind)) return rc;
  vm_push_number(L, kind);
  return 1;
}

int32_t system_cmd_get_clipboard(qvVmState *L) {
  rt_check_args(L, 0, 0);
  int kind = X11_CLIPBOARD_EMPTY;
  // Without the brush library a picture could be read but not kept: it is
  // refused before anything is decoded.
  if (sys_brush_calls_missing()) {
    if (int32_t rc = x11_peek_clipboard(L, &kind)) return rc;
    qvClipboardData none{};
    qvObjectRef brush{};
    if (kind == X11_CLIPBOARD_IMAGE) return lib_services()->desktop.brush_insert(L, &none, &brush);
  }
  qvClipboardData data{};
  int32_t rc = x11_read_clipboard(L, &data, &kind);
  if (rc != 0) {
    os_free(data.text);
    return rc;
  }
  if (kind == X11_CLIPBOARD_TEXT) {
    vm_push_number(L, kind);
    vm_push_string(L, data.text != nullptr ? data.text : "");
    os_free(data.text);
    return 2;
  }
  if (kind == X11_CLIPBOARD_IMAGE) {
    // The brush takes the parts over, also when it fails.
    qvObjectRef brush{};
    if (int32_t brush_rc = lib_services()->desktop.brush_insert(L, &data, &brush)) return brush_rc;
    vm_push_number(L, kind);
    rt_push_object_ref(L, brush);
    return 2;
  }
  vm_push_number(L, kind);
  return 1;
}

int32_t system_cmd_set_clipboard(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const int32_t kind = rt_arg_int(L, 1);
  qvClipboardData data{};
  if (kind == SYS_CLIPBOARD_TEXT) {
    const char *text = vm_check_string(L, 2, nullptr);
    data.text = const_cast<char *>(text);
    return x11_set_clipboard(X11_CLIPBOARD_TEXT, &data);
  }
  if (kind == SYS_CLIPBOARD_IMAGE) {
    const qvObjectRef brush = rt_arg_object_ref(L, 2);
    if (int32_t rc = lib_services()->desktop.brush_image(L, brush, &data)) return rc;
    return x11_set_clipboard(X11_CLIPBOARD_IMAGE, &data);
  }
  return ERR_WRONGUSAGE;
}
