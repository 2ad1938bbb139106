/*
 * Creates and frees the function records: closures, prototypes and upvalues. Each constructor
 * allocates a block, builds the record in it, links it into the object list and puts its fields in
 * a state the collector can traverse before the caller fills in the rest. The matching free
 * function works out the block size again from the stored counts, so those must not change after
 * allocation.
 */
#include "vm/vm_func.h"

#include <new>

#include "vm/vm_memory.h"
#include "vm/vm_small_blocks.h"

qvVmClosure* vm_new_c_closure(qvVmState* L, int nupvalues) {
  void* block = vm_realloc(L, nullptr, 0, vm_native_closure_size(nupvalues));
  if (block == nullptr) return nullptr;
  qvVmClosure* cl = new (block) qvVmClosure{};
  vm_link_object(L, cl, VM_TFUNCTION);
  cl->is_native = 1;
  // The count must fit in a byte, since vm_free_closure derives the block size from this stored
  // value.
  cl->nupvalues = static_cast<uint8_t>(nupvalues);
  cl->gclist = nullptr;
  cl->f = nullptr;
  vm_val_set_nil(&cl->env);
  qvValue* up = vm_closure_native_upvalues(cl);
  // The initialiser above covers only the record, not the upvalues behind it, and the collector
  // reads each of them.
  for (int i = 0; i < nupvalues; i++) vm_val_set_nil(&up[i]);
  return cl;
}

qvVmClosure* vm_new_script_closure(qvVmState* L, int nupvalues, const qvValue* env) {
  void* block = vm_realloc(L, nullptr, 0, vm_script_closure_size(nupvalues));
  if (block == nullptr) return nullptr;
  qvVmClosure* cl = new (block) qvVmClosure{};
  vm_link_object(L, cl, VM_TFUNCTION);
  cl->is_native = 0;
  cl->nupvalues = static_cast<uint8_t>(nupvalues);
  cl->gclist = nullptr;
  cl->p = nullptr;
  vm_val_copy_all(&cl->env, env);
  // NULL until filled, so that a collection in between finds nothing to
  // follow.
  qvVmUpvalue** up = vm_closure_upvals(cl);
  for (int i = 0; i < nupvalues; i++) up[i] = nullptr;
  return cl;
}

void vm_free_closure(qvVmState* L, qvVmClosure* cl) {
  // The two kinds have trailing elements of different types, so is_native decides the size.
  size_t size = cl->is_native ? vm_native_closure_size(cl->nupvalues) : vm_script_closure_size(cl->nupvalues);
  vm_small_block_free(L, cl, size);
}

qvVmProto* vm_new_proto(qvVmState* L) {
  void* block = vm_realloc(L, nullptr, 0, sizeof(qvVmProto));
  if (block == nullptr) return nullptr;
  qvVmProto* f = new (block) qvVmProto{};
  vm_link_object(L, f, VM_TPROTO);
  return f;
}

void vm_free_proto(qvVmState* L, qvVmProto* f) {
  vm_free(L, f->k, sizeof(qvValue) * static_cast<size_t>(f->sizek));
  vm_free(L, f->code, sizeof(qvVmInstruction) * static_cast<size_t>(f->sizecode));
  vm_free(L, f->p, sizeof(qvVmProto*) * static_cast<size_t>(f->sizep));
  vm_free(L, f->lineinfo, sizeof(int32_t) * static_cast<size_t>(f->sizelineinfo));
  vm_free(L, f->locvars, sizeof(qvVmLocVar) * static_cast<size_t>(f->sizelocvars));
  vm_free(L, f->upvalues, sizeof(qvVmString*) * static_cast<size_t>(f->sizeupvalues));
  // Goes last because the counts used above are read from the record itself.
  vm_free(L, f, sizeof(qvVmProto));
}

qvVmUpvalue* vm_new_closed_upvalue(qvVmState* L) {
  void* block = vm_realloc(L, nullptr, 0, sizeof(qvVmUpvalue));
  if (block == nullptr) return nullptr;
  qvVmUpvalue* uv = new (block) qvVmUpvalue{};
  vm_link_object(L, uv, VM_TUPVAL);
  vm_val_set_nil(&uv->value);
  // Points at its own value, so readers go through v whether the upvalue is open or closed.
  uv->v = &uv->value;
  uv->open_next = nullptr;
  return uv;
}

void vm_free_upvalue(qvVmState* L, qvVmUpvalue* uv) { vm_small_block_free(L, uv, sizeof(qvVmUpvalue)); }

// Counts down n over the locals whose range covers pc. The start order lets the loop stop at the
// first local that begins after pc. With ranges a 0-10, b 2-5 and c 6-10, n = 2 at pc 7 passes a,
// skips the ended b and returns c. An n below 1 finds nothing.
const char* vm_local_name(const qvVmProto* f, int n, int pc) {
  for (int32_t i = 0; i < f->sizelocvars && f->locvars[i].startpc <= pc; i++) {
    if (pc < f->locvars[i].endpc) {
      n--;
      if (n == 0) {
        // A chunk may leave a name out; the local still counts.
        const qvVmString* name = f->locvars[i].name;
        return name != nullptr ? vm_string_bytes(name) : "";
      }
    }
  }
  return nullptr;
}
