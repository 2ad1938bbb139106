/*
 * Builds message text in two ways: printf-like formatting that ends as a string on the VM stack,
 * and chunk names written into a caller's array. Formatting gathers its pieces in the state's
 * shared work buffer through text_append, then makes one string from them. A failed append is
 * remembered, so the format loop needs no checks and the failure is tested once at its end.
 */
#include "vm/vm_format.h"

#include <cstring>

#include "vm/vm_convert.h"
#include "vm/vm_memory.h"
#include "vm/vm_state.h"
#include "vm/vm_string.h"
#include "vm/vm_throw.h"

namespace {

// Appends bytes to the text gathered in the work buffer.
struct qvFormatText {
  qvVmState* L;
  size_t len;
  // Once false it stays false, and later appends do nothing.
  bool ok;
};

void text_append(qvFormatText* t, const char* bytes, size_t n) {
  if (!t->ok || n == 0) return;
  // Asks for the whole length, not just the addition, because the buffer may move; the pointer is
  // therefore fetched anew for each append.
  char* buf = vm_work_buffer(t->L, t->len + n);
  if (buf == nullptr) {
    t->ok = false;
    return;
  }
  std::memcpy(buf + t->len, bytes, n);
  t->len += n;
}

void text_number(qvFormatText* t, double n) {
  char buf[VM_NUMBER_TEXT_SIZE];
  size_t len = vm_number_to_text(n, buf);
  text_append(t, buf, len);
}

}  // namespace

const char* vm_format_push(qvVmState* L, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const char* s = vm_format_push_v(L, fmt, args);
  va_end(args);
  return s;
}

const char* vm_format_push_v(qvVmState* L, const char* fmt, va_list args) {
  if (L->top > L->stack_last) {
    vm_raise_error(L, ERR_STACK);
    return nullptr;
  }
  qvFormatText text{L, 0, true};
  const char* p = fmt;
  while (const char* e = std::strchr(p, '%')) {
    text_append(&text, p, static_cast<size_t>(e - p));
    switch (e[1]) {
      case 's': {
        const char* s = va_arg(args, const char*);
        if (s == nullptr) s = "(null)";
        text_append(&text, s, std::strlen(s));
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(args, int));
        text_append(&text, &c, 1);
        break;
      }
      case 'd':
        text_number(&text, va_arg(args, int));
        break;
      case 'f':
        text_number(&text, va_arg(args, double));
        break;
      case '%':
        text_append(&text, "%", 1);
        break;
      case '\0':
        // A lone per-cent sign at the end stays as it is.
        text_append(&text, "%", 1);
        // Steps back so that p = e + 2 lands on the terminator instead of one past it.
        e--;
        break;
      default:
        text_append(&text, e, 2);
        break;
    }
    p = e + 2;
  }
  text_append(&text, p, std::strlen(p));
  if (!text.ok) return nullptr;
  // With no text the buffer may never have been requested, so an empty literal stands in.
  qvVmString* s = vm_new_string(L, text.len > 0 ? L->g->buff : "", text.len);
  if (s == nullptr) return nullptr;
  vm_val_set_object(L->top, s);
  L->top++;
  return vm_string_bytes(s);
}

void vm_chunk_id(char* out, const char* source, size_t size) {
  if (size == 0) return;
  size_t used = 0;
  auto put = [&](const char* bytes, size_t n) {
    // One byte stays reserved for the terminator, so used never exceeds size - 1 and the
    // subtraction cannot wrap.
    size_t room = size - 1 - used;
    if (n > room) n = room;
    std::memcpy(out + used, bytes, n);
    used += n;
  };
  if (source[0] == '=') {
    put(source + 1, std::strlen(source + 1));
  } else if (source[0] == '@') {
    const char* name = source + 1;
    size_t len = std::strlen(name);
    size_t keep = size > 8 ? size - 8 : 0;  // room for "..." and the frame
    if (len > keep) {
      put("...", 3);
      // Keeps the end of the name: with size 60, a 100-character name loses its first 48.
      name += len - keep;
      len = keep;
    }
    put(name, len);
  } else {
    size_t len = std::strcspn(source, "\n");
    size_t keep = size > 17 ? size - 17 : 0;  // room for [string "..."]
    if (len > keep) len = keep;
    put("[string \"", 9);
    put(source, len);
    // True both for a cut line and for one that ended at a newline: "x=1\ny=2" gives [string
    // "x=1..."].
    if (source[len] != '\0') put("...", 3);
    put("\"]", 2);
  }
  out[used] = '\0';
}
