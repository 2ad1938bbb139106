/*
 * Deletes a display in stages: lookup and refusals first, then closing an open window, purging
 * queued events and removing the record.
 */
#include "display/events/display_delete.h"

#include "display/display_services.h"
#include "display/events/event.h"
#include "display/window/display.h"
#include "display/window/display_open.h"
#include "quorvanta/error_codes.h"

int32_t disp_delete(qvVmState *L, qvObjectRef ref, bool must_exist) {
  qvDisplay *display = nullptr;
  if (int32_t rc = disp_find(ref, &display)) return must_exist ? rc : 0;
  if (display == disp_globals().current) return ERR_FREEADISPLAY;
  if (display->listeners != nullptr) return ERR_SATFREEDISP;
  if (disp_services()->media.videos_busy(display, false, true)) return ERR_VIDATTACHED;
  if (display->state != DISPSTATE_CLOSED)
    if (int32_t rc = disp_close_window(L, display, nullptr, DISP_CLOSE_BACKFILL | DISP_CLOSE_WINDOWED)) return rc;
  // Queued events hold a raw display pointer, so they must go before the record does; purging
  // after the close also catches any queued while closing.
  evt_purge_queue(L, EVT_PURGE_DISPLAY, display);
  disp_remove(L, display);
  return 0;
}
