// The command libraries' services table and its defaults.
#include "libs/system/library_services.h"

#include <algorithm>

#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_selection.h"
#include "quorvanta/error_codes.h"
#include "vm/vm.h"

namespace {

// The default delay sleeps in steps this long, so that an abort ends it soon.
constexpr uint32_t DELAY_STEP_MS = 5;

// Widens the seconds to 64 bits before multiplying, since a 32-bit product would overflow after
// about 35 minutes of clock time.
int64_t now_us() {
  qvTimeVal t;
  os_get_monotonic_time(&t);
  return static_cast<int64_t>(t.seconds) * 1000000 + t.microseconds;
}

// Fixes the end time once and measures what is left on every turn, so that sleeps which run over
// do not add up across a long wait.
int32_t sleep_delay(qvVmState *, uint32_t milliseconds) {
  const int64_t until = now_us() + static_cast<int64_t>(milliseconds) * 1000;
  for (;;) {
    // Tested before the time left, so that even a wait of 0 ms reports an abort that is already
    // pending.
    if (vm_words.abort.load() != 0) return ERR_USERABORT;
    const int64_t left = until - now_us();
    if (left <= 0) return 0;
    // Rounds the rest up to whole milliseconds: 300 us left sleeps 1 ms, where rounding down would
    // give 0 and spin until the end. 12300 us rounds to 13 and is capped to 5.
    os_sleep_ms(static_cast<uint32_t>(std::min<int64_t>((left + 999) / 1000, DELAY_STEP_MS)));
  }
}

// The defaults that fail leave their out parameters unwritten, so a caller must test the code
// before it reads the result.
int32_t no_layer_data(qvVmState *, int, qvObjectData ***) { return ERR_NOLAYERS; }
void nothing_to_collect(qvVmState *) {}
int32_t no_palette_op(qvVmState *, const qvBrushPaletteRequest &, int32_t *) { return ERR_UNSUPPORTEDFEAT; }
int32_t no_path_brush(qvVmState *, qvObjectRef *, int) { return ERR_WRONGUSAGE; }
int32_t no_brush_to_bgpic(qvVmState *, qvObjectRef, const qvNewObjectId &, qvBGPic **) { return ERR_FINDBRUSH; }
int32_t no_bgpic_to_brush(qvVmState *, qvBGPic *, const qvNewObjectId &, qvObjectRef *) { return ERR_FINDBRUSH; }
void start_pens(qvDrawingPens *) {}

// Built on the first call, so it can be asked for during static initialisation, as
// services_in_force does below.
const qvLibraryServices &defaults() {
  // The entries are matched to the fields of qvLibraryServices by position, so both orders must
  // change together. The desktop calls are copied in from the platform's table.
  static const qvLibraryServices table = {*sys_desktop_defaults(),
                                          sleep_delay,
                                          no_layer_data,
                                          nothing_to_collect,
                                          no_palette_op,
                                          no_path_brush,
                                          {no_brush_to_bgpic, no_bgpic_to_brush},
                                          start_pens,
                                          {x11_read_clipboard, os_beep}};
  return table;
}

// Starts as a full copy of the defaults, so that lib_services() has a function in every slot
// before anything is installed.
qvLibraryServices services_in_force = defaults();

// F is deduced from all three arguments, so a slot paired with a function of another signature
// does not compile.
template <class F>
void take(F *slot, F given, F fallback) {
  *slot = given != nullptr ? given : fallback;
}

}  // namespace

// Copies slot by slot, so the caller's table need not outlive the call, and passing the table in
// force itself changes nothing. A slot added to qvLibraryServices needs its own line here, or
// installing it has no effect.
void lib_install_services(const qvLibraryServices *given) {
  const qvLibraryServices &d = defaults();
  if (given == nullptr) given = &d;
  qvSysDesktopCalls &desk = services_in_force.desktop;
  take(&desk.system_request, given->desktop.system_request, d.desktop.system_request);
  take(&desk.string_request, given->desktop.string_request, d.desktop.string_request);
  take(&desk.list_request, given->desktop.list_request, d.desktop.list_request);
  take(&desk.file_request, given->desktop.file_request, d.desktop.file_request);
  take(&desk.path_request, given->desktop.path_request, d.desktop.path_request);
  take(&desk.font_request, given->desktop.font_request, d.desktop.font_request);
  take(&desk.color_request, given->desktop.color_request, d.desktop.color_request);
  take(&desk.show_notification, given->desktop.show_notification, d.desktop.show_notification);
  take(&desk.brush_insert, given->desktop.brush_insert, d.desktop.brush_insert);
  take(&desk.brush_image, given->desktop.brush_image, d.desktop.brush_image);
  take(&services_in_force.delay, given->delay, d.delay);
  take(&services_in_force.layer_data, given->layer_data, d.layer_data);
  take(&services_in_force.collect_layer_sources, given->collect_layer_sources, d.collect_layer_sources);
  take(&services_in_force.brush_palette_op, given->brush_palette_op, d.brush_palette_op);
  take(&services_in_force.path_brush, given->path_brush, d.path_brush);
  qvBGPicBrushConverters &pictures = services_in_force.brush_pictures;
  take(&pictures.brush_to_bgpic, given->brush_pictures.brush_to_bgpic, d.brush_pictures.brush_to_bgpic);
  take(&pictures.bgpic_to_brush, given->brush_pictures.bgpic_to_brush, d.brush_pictures.bgpic_to_brush);
  take(&services_in_force.drawing_pens, given->drawing_pens, d.drawing_pens);
  take(&services_in_force.line_input.read_clipboard, given->line_input.read_clipboard, d.line_input.read_clipboard);
  take(&services_in_force.line_input.beep, given->line_input.beep, d.line_input.beep);
}

// The address stays the same across installs: a caller that keeps the pointer sees the new slots
// after the next install.
const qvLibraryServices *lib_services(void) { return &services_in_force; }

const qvLibraryServices *lib_default_services(void) { return &defaults(); }

void lib_services_reset(void) { lib_install_services(nullptr); }
