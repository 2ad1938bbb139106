// The address sanitizer's defaults for every test executable. libjpeg,
// which the program binds at its first use, keeps thread-local data; the
// leak checker's record of such dynamically allocated TLS blocks can be
// wrong under this glibc, and its scan of one then faults at exit and fails
// a test that passed. Without the interception the leak checker does not
// scan those blocks: libjpeg keeps no heap pointer there, and a pointer
// held only there would show as a leak, never hide one.
extern "C" const char *__asan_default_options() { return "intercept_tls_get_addr=0"; }
