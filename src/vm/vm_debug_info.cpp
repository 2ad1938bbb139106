// The debug interface's view of call levels: finding a level, describing
// its function (source, line, name, upvalues) and reading or writing its
// locals.
#include "vm/vm_api_index.h"
#include "vm/vm_debug.h"
#include "vm/vm_func.h"

namespace {

// The call record a debug record names, or NULL for a tail level and for
// an index that no longer names an active record.
const qvVmCallInfo* level_record(qvVmState* L, const qvVmDebugInfo* ar) {
  // Index 0 is both the mark of a tail level and the place of the base record, so the base record
  // is never described as a level. The upper bound follows the current call depth, so an index
  // left over from a deeper stack yields NULL rather than a record past L->ci.
  if (ar->i_ci <= 0 || ar->i_ci > L->ci - L->base_ci) return nullptr;
  return L->base_ci + ar->i_ci;
}

void info_source(qvVmDebugInfo* ar, const qvValue* f) {
  // A null f stands for any level without a record, so a stale index is described as a tail call
  // too.
  if (f == nullptr) {
    ar->source = "=(tail call)";
    ar->linedefined = -1;
    ar->what = "tail";
  } else if (vm_val_closure(f)->is_native) {
    ar->source = "=[C]";
    ar->linedefined = -1;
    ar->what = "C";
  } else {
    const qvVmProto* p = vm_val_closure(f)->p;
    // A chunk may carry no source name.
    ar->source = p->source != nullptr ? vm_string_bytes(p->source) : "=?";
    ar->linedefined = p->line_defined;
    ar->what = p->line_defined == 0 ? "main" : "Quorvanta";
  }
  vm_chunk_id(ar->short_src, ar->source, VM_CHUNK_ID_SIZE);
}

void info_name(qvVmState* L, qvVmDebugInfo* ar, const qvVmCallInfo* ci, const qvValue* f) {
  const char* name = nullptr;
  const char* kind = nullptr;
  if (ci != nullptr) {
    kind = vm_function_name(L, ci, &name);
  } else if (f != nullptr) {
    name = vm_global_name(L, f);
    kind = name != nullptr ? "global" : nullptr;
  }
  // A name is reported only together with its kind; without one, name is NULL and namewhat is "".
  ar->name = kind != nullptr ? name : nullptr;
  ar->namewhat = kind != nullptr ? kind : "";
}

}  // namespace

int vm_get_stack_level(qvVmState* L, int32_t level, qvVmDebugInfo* ar) {
  if (level < 0) return 0;
  qvVmCallInfo* ci = L->ci;
  // Each record counts as one level, and a script record also as the tail calls it absorbed. With
  // tailcalls = 3 on the running function, level 2 drops to 1, then to -2: it lies among the lost
  // calls. Level 4 drops to 3, then to 0, and the walk stops at the caller's record.
  for (; level > 0 && ci > L->base_ci; ci--) {
    level--;
    if (!(ci->state & VM_CI_C)) level -= ci->tailcalls;
  }
  if (level < 0) {
    ar->i_ci = 0;  // inside the tail calls absorbed by the record above
    return 1;
  }
  if (level > 0 || ci == L->base_ci) return 0;
  ar->i_ci = static_cast<int32_t>(ci - L->base_ci);
  return 1;
}

int vm_get_info(qvVmState* L, const char* what, qvVmDebugInfo* ar) {
  const qvVmCallInfo* ci = nullptr;
  qvValue func;
  const qvValue* f = nullptr;
  if (*what == '>') {
    if (!vm_api_has_values(L, 1)) return 0;
    if (!vm_val_is_function(L->top - 1)) {
      vm_raise_error(L, ERR_FUNCEXPECTED);
      return 0;
    }
    // Copied out because the popped slot is free for reuse, for example by the push for "f". ci
    // stays NULL on this path, so "l" gives -1 and "n" can only find a global name.
    func = *--L->top;
    f = &func;
    what++;
  } else if ((ci = level_record(L, ar)) != nullptr) {
    // A frame's function sits in the slot just below its base.
    func = *(ci->base - 1);
    f = &func;
  }
  int status = 1;
  for (; *what != '\0'; what++) {
    switch (*what) {
      case 'S':
        info_source(ar, f);
        break;
      case 'l':
        ar->currentline = ci != nullptr ? vm_current_line(ci) : -1;
        break;
      case 'u':
        ar->nups = f != nullptr ? vm_val_closure(f)->nupvalues : 0;
        break;
      case 'n':
        info_name(L, ar, ci, f);
        break;
      case 'f':
        if (vm_api_room(L)) {
          if (f != nullptr)
            *L->top++ = *f;
          else
            vm_val_set_nil(L->top++);
        }
        break;
      default:
        status = 0;
        break;
    }
  }
  return status;
}

const char* vm_get_local(qvVmState* L, const qvVmDebugInfo* ar, int32_t n) {
  const qvVmCallInfo* ci = level_record(L, ar);
  if (ci == nullptr || (ci->state & VM_CI_C)) return nullptr;
  // The lookup depends on the current pc, since a local is active only over part of the code.
  // Local n lives in register n - 1, so local 1 is at ci->base itself.
  const char* name = vm_local_name(vm_val_closure(ci->base - 1)->p, n, vm_current_pc(ci));
  if (name == nullptr || !vm_api_room(L)) return nullptr;
  *L->top++ = *(ci->base + (n - 1));
  return name;
}

const char* vm_set_local(qvVmState* L, const qvVmDebugInfo* ar, int32_t n) {
  if (!vm_api_has_values(L, 1)) return nullptr;
  const qvVmCallInfo* ci = level_record(L, ar);
  const char* name = nullptr;
  if (ci != nullptr && !(ci->state & VM_CI_C))
    name = vm_local_name(vm_val_closure(ci->base - 1)->p, n, vm_current_pc(ci));
  // Popping only lowers the top; the value stays in its slot and is copied from there below,
  // before anything else is pushed.
  L->top--;
  if (name == nullptr || name[0] == '(') return nullptr;
  *(ci->base + (n - 1)) = *L->top;
  return name;
}
