// The program's wiring: the layers below reach the layers above only
// through the slots and hooks they offer, and this is the one place that
// fills them for the program. Calling it again changes nothing, so a test
// that builds a library stack may install it as often as it likes.
#pragma once

// Installs the plugin manager, the host tables, the picture codecs, the
// audio steps of shutdown and the hooks through which libraries that do not
// link each other meet; an opener of the initial displays installed before
// (by a program embedding the runtime) stays.
void qv_install_program_wiring(void);
