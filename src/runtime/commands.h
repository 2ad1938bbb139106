// The runtime's face to the command libraries: the one header a library's
// commands include beside vm/vm.h. It brings the argument counts and the
// object registry with its object-list kernel (registry/registry.h), the
// shared argument readers (registry/readers.h), the error name and argument
// and the message texts (errors/error_messages.h), and the text mode with
// the character-set conversions (text/charset.h). Services a library needs
// beyond these (virtual files, the console, options) are included from their
// own folders.
#pragma once

#include "runtime/errors/error_messages.h"
#include "runtime/registry/readers.h"
#include "runtime/registry/registry.h"
#include "runtime/text/charset.h"
