// libFuzzer target for the applet loader: any input, plain or "QVZ", loads or
// fails with one of the loader's codes, and whatever it read is freed again
// (leaks show up through the sanitizers).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/applet/applet.h"
#include "runtime/text/charset.h"
#include "runtime/options/config.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "runtime/text/text_util.h"

namespace {

bool is_loader_result(int32_t code) {
  switch (code) {
    case 0:
    case ERR_MEM:
    case ERR_WRITE:
    case ERR_READ:
    case ERR_READFILE:
    case ERR_WRITEFILE:
    case ERR_UNEXPECTEDEOF:
    case ERR_APPLETVERSION:
    case ERR_UNKNOWNSEC:
    case ERR_NOAPPLET:
    case ERR_ZLIBIO:
    case ERR_ZLIBSTREAM:
    case ERR_ZLIBVERSION:
    case ERR_ZLIBDATA:
    case ERR_MENUCOMPLEXITY:
    case ERR_DEPTHRANGE:
      return true;
    default:
      return false;
  }
}

// A new file for every input, removed afterwards; in memory when the system
// offers it.
std::string write_input(const uint8_t *data, size_t size) {
  std::string path = access("/dev/shm", W_OK) == 0 ? "/dev/shm/qv-fuzz-applet.XXXXXX" : "/tmp/qv-fuzz-applet.XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) std::abort();
  for (size_t done = 0; done < size;) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  close(fd);
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = write_input(data, size);

  rt_run_options()->no_chdir = 1;
  rt_console_set_quiet(1);
  qvConfig config{};
  config.quiet = 1;
  rt_copy_string(config.applet_path, sizeof config.applet_path, path.c_str());
  static qvApplet applet;
  rt_init_applet(&applet);
  int32_t code = rt_load_applet(nullptr, &config, &applet);
  if (!is_loader_result(code)) {
    std::fprintf(stderr, "applet_loader: unexpected result %d\n", code);
    std::abort();
  }
  rt_free_applet(&applet);
  rt_free_extra_options(&config);
  rt_delete_temp_files();
  rt_reset_applet_settings();
  rt_reset_run_options();
  rt_reset_error_state();
  rt_set_text_mode(RT_ENCODING_UTF8);
  unlink(path.c_str());
  return 0;
}
