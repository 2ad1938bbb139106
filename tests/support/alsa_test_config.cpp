#include "alsa_test_config.h"

// QV_ALSA_TEST_PCM comes with the test device (tests/CMakeLists.txt); a build
// without libasound has no test device, and a test that plays through it
// does not link.
#ifdef QV_ALSA_TEST_PCM
std::string qv_alsa_test_config(void) {
  return std::string("pcm_type.qvtest { lib \"") + QV_ALSA_TEST_PCM + R"(" }
pcm.nul { type null }
pcm.cap {
  type file
  slave.pcm "nul"
  file { @func getenv vars [ QV_TEST_CAPTURE ] default "/dev/null" }
  format "raw"
}
pcm.paced {
  type qvtest
  file { @func getenv vars [ QV_TEST_RECORD ] default "" }
  speed { @func getenv vars [ QV_TEST_SPEED ] default "1" }
  underrun { @func getenv vars [ QV_TEST_UNDERRUN ] default "0" }
  suspend { @func getenv vars [ QV_TEST_SUSPEND ] default "0" }
  format { @func getenv vars [ QV_TEST_FORMAT ] default "" }
}
pcm.qvsamples {
  @func refer
  name { @func concat strings [ "pcm." { @func getenv vars [ QV_TEST_SAMPLES ] default "paced" } ] }
}
pcm.!default {
  @func refer
  name { @func concat strings [ "pcm." { @func getenv vars [ QV_TEST_DEFAULT ] default "paced" } ] }
}
)";
}
#endif
