// Host examination, the walk stack, callbacks and single deletions shared
// by the copy, move and delete operations.
#include "libs/dos/files/dos_file_walk.h"

#include <dirent.h>
#include <unistd.h>

#include <cstring>

#include "platform/os/os_file.h"
#include "platform/os/os_thread.h"
#include "platform/platform_services.h"
#include "quorvanta/error_codes.h"
#include "vm/vm.h"

// Supplies the steps from which the copy, move and delete operations build their tree walks.
// Script paths are turned into host paths before the system calls here, and a path that cannot be
// turned counts as a failure. The walk stack holds the locks of the directories being visited and
// gives them back as it shrinks. dos_delete_one examines an object without following links, then
// uses dos_ask_callback to let the script unprotect, observe, stop or retry the deletion.
bool dos_host_stat(const std::string &path, struct stat *st, bool follow) {
  char host[OS_PATH_SIZE];
  if (!os_to_host_path(path.c_str(), host, sizeof host, 1)) return false;
  return (follow ? stat(host, st) : lstat(host, st)) == 0;
}

bool dos_cut_trailing_separator(std::string &path) {
  bool cut = false;
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) {
    path.pop_back();
    cut = true;
  }
  return cut;
}

bool dos_read_entry_names(const std::string &path, std::vector<std::string> *out) {
  char host[OS_PATH_SIZE];
  if (!os_to_host_path(path.c_str(), host, sizeof host, 1)) return false;
  DIR *dir = opendir(host);
  if (dir == nullptr) return false;
  while (const dirent *entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    // In Latin-1 mode names are converted to the script's text; a name that yields no conversion
    // is left out of the list.
    if (!os_latin1_mode()) {
      out->emplace_back(entry->d_name);
      continue;
    }
    char *name = os_services()->utf8_to_latin1(entry->d_name, 0);
    if (name != nullptr) out->emplace_back(name);
    os_free(name);
  }
  closedir(dir);
  return true;
}

bool qvWalkStack::contains(dev_t device, ino_t inode) const {
  for (const qvWalkNode &node : nodes) {
    // Both numbers are needed, since inode numbers repeat between file systems.
    if (node.device == device && node.inode == inode) return true;
  }
  return false;
}

void qvWalkStack::pop() {
  // The node keeps only a plain pointer, so the lock has to be released before the node goes. The
  // stack must not be empty.
  if (nodes.back().lock != nullptr) os_unlock(nodes.back().lock);
  nodes.pop_back();
}

void qvWalkStack::clear() {
  while (!nodes.empty()) pop();
}

int32_t dos_ask_callback(qvVmState *L, const qvFileOpCommon &common, int32_t action,
                         std::initializer_list<qvCallbackField> fields, bool copy_stage, int32_t *answer) {
  *answer = 0;
  vm_new_table(L);
  rt_set_field_int(L, "action", action);
  for (const qvCallbackField &field : fields) {
    if (field.text != nullptr) {
      rt_set_field_string(L, field.key, field.text);
    } else {
      rt_set_field_number(L, field.key, field.number);
    }
  }
  // A reference of -1 means the script gave no user data, and the table then lacks the field. With
  // key and value pushed, the table lies at -3.
  if (common.userdata_ref != -1) {
    vm_push_string(L, "userdata");
    vm_raw_get_index(L, VM_REGISTRY_INDEX, common.userdata_ref);
    vm_set_table(L, -3);
  }
  double value = 0;
  bool is_number = false;
  if (int32_t rc = xfer_call_callback(L, common.callback_ref, &value, &is_number)) return rc;
  // Outside the copy stage a callback that returns nothing numeric leaves the answer at 0.
  if (!is_number) return copy_stage ? ERR_NUMCALLBACK : 0;
  *answer = vm_double_to_int32(value);
  return 0;
}

int32_t dos_delete_one(qvVmState *L, const qvFileOpCommon &common, const qvDeleteActions &actions,
                       const std::string &path) {
  struct stat st;
  if (!dos_host_stat(path, &st, false)) return common.fail_on_error ? ERR_DELETEFILE : 0;
  const bool callback = common.callback_ref != -1;
  const char *name = path.c_str();
  // Links skip this step because their own mode bits do not decide whether they can be removed.
  if (!S_ISLNK(st.st_mode) && (os_mode_to_protection(st.st_mode) & OS_PROT_OWNER_WRITE) == 0) {
    if (!common.force) {
      if (!callback) return 0;
      int32_t answer = 0;
      if (int32_t rc = dos_ask_callback(L, common, actions.unprotect, {{"file", name, 0}}, false, &answer)) return rc;
      // For this question 0 skips the object, -1 stops the operation and other answers lift the
      // protection. The stop value differs from the two later questions, where it is 1.
      if (answer == 0) return 0;
      if (answer == -1) return ERR_USERABORT;
    }
    os_set_protection(name, OS_PROT_DEFAULT);
  }
  if (callback) {
    int32_t answer = 0;
    if (int32_t rc = dos_ask_callback(L, common, actions.status, {{"file", name, 0}}, false, &answer)) return rc;
    if (answer == 1) return ERR_USERABORT;
  }
  // Goes round again only when the failure callback answers -1; 1 stops, and other answers skip
  // the object with result 0. The mode comes from lstat, so a link to a directory is unlinked and
  // its target is left alone.
  for (;;) {
    char host[OS_PATH_SIZE];
    if (os_to_host_path(name, host, sizeof host, 1) && (S_ISDIR(st.st_mode) ? rmdir(host) : unlink(host)) == 0) {
      return 0;
    }
    if (common.fail_on_error) return ERR_DELETEFILE;
    if (!callback) return 0;
    int32_t answer = 0;
    if (int32_t rc = dos_ask_callback(L, common, actions.failed, {{"file", name, 0}}, false, &answer)) return rc;
    if (answer == 1) return ERR_USERABORT;
    if (answer != -1) return 0;
  }
}
