#include "vm/vm_services.h"

#include <cstdio>
#include <cstring>

#include "vm/vm_block_cache.h"
#include "vm/vm_throw.h"

// Defaults: what the VM does while the neighbouring subsystem is absent.
namespace {

// Plain byte order: what the character-set layer does in ISO-8859-1 mode.
int default_strcoll(const char* a, const char* b) { return std::strcmp(a, b); }

// ASCII only: letters outside it keep their case until the character-set
// layer takes over.
void default_strlower(char* text) {
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<unsigned char>(*p + ('a' - 'A'));
}

// Exit-on-error behaviour: a failed command ends at the innermost protected run.
void default_error_hook(qvVmState* L, int32_t code) { vm_throw(L, code); }

void default_set_error_line(int32_t) {}

void default_capture_error_context(qvVmState*) {}

void default_console_write(const char* text) { std::fputs(text, stdout); }

int default_error_handler_ready(qvVmState*) { return 0; }

int32_t default_call_error_handler(qvVmState*, int32_t code) { return code; }

int default_plugin_error(qvVmState*, int32_t, int32_t*) { return 0; }

void default_line_hook(qvVmState*, qvVmDebugInfo*, int32_t* error) { *error = 0; }

void default_set_error_name(const char*) {}

void default_set_error_arg(int32_t) {}

constexpr qvVmServices defaults = {
    vm_block_cache_alloc,
    default_strcoll,
    default_strlower,
    default_error_hook,
    default_set_error_line,
    default_capture_error_context,
    vm_default_trace_enabled,
    default_console_write,
    default_error_handler_ready,
    default_call_error_handler,
    vm_default_plugin_intercept,
    default_plugin_error,
    default_line_hook,
    default_set_error_name,
    vm_default_command_starting,
    default_set_error_arg,
};

}  // namespace

int vm_default_trace_enabled() { return 0; }

void vm_default_command_starting(qvVmState*, qvVmCFunction) {}

int vm_default_plugin_intercept(qvVmState*, qvVmCFunction, int32_t*) { return 0; }

qvVmServices vm_services = defaults;

void vm_services_reset() { vm_services = defaults; }
