// The platform's Sleep: a wait that keeps servicing events until a bare
// one-shot timer says the time is up.
#include "platform/os/os_errors.h"
#include "platform/os/os_timer_internal.h"
#include "platform/platform_services.h"

namespace {

uint64_t g_last_wait_generation = 0;  // main thread only: waits do not nest

}  // namespace

int os_wait_ms(qvVmState *state, uint32_t milliseconds) {
  if (milliseconds == 0) return 0;
  uint64_t generation = (++g_last_wait_generation & ~OS_BARE_TIMER_BIT) | OS_BARE_TIMER_BIT;
  os_wait_elapsed.store(0);
  void *timer = nullptr;
  if (!os_create_posix_timer(0, milliseconds, generation, &timer)) {
    // Without a timer to end the event wait, still honour the time asked for.
    os_sleep_ms(milliseconds);
    return 0;
  }

  const qvPlatformServices *services = os_services();
  int code = 0;
  for (;;) {
    code = services->event_wait(state, 0);
    if (code != 0 || os_wait_elapsed.load() == generation) break;
    int poll_code = 0;
    if (services->event_poll(state, 2, &poll_code)) {
      code = poll_code != 0 ? poll_code : ERR_USERABORT;
      break;
    }
    if (os_wait_elapsed.load() == generation) break;
  }
  os_delete_posix_timer(timer);
  return code;
}
