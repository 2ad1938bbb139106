/*
 * Reads a table of draw tags over freshly loaded built-in options and style, then stores both as
 * the new defaults; when reading fails, the defaults in force stay as they were.
 */
#include "display/layers/draw_tag_reader.h"
#include "gfx/image/draw_tags.h"
#include "libs/graphics/graphics_commands.h"
#include "runtime/commands.h"
#include "vm/vm.h"

int32_t graphics_cmd_set_draw_tags_default(qvVmState *L) {
  rt_check_args(L, 1, 1);
  vm_check_table(L, 1);
  qvDisplayOptions options;
  qvDisplayStyle style;
  gfx_default_display_options(&options);
  gfx_default_display_style(&style);
  // Width and height are never read, so they never become defaults.
  if (int32_t rc = disp_read_display_options(L, 1, 0, 0, 0, 0, 0, &options, &style, DRAWTAGS_NO_SIZE)) return rc;
  gfx_set_draw_tag_defaults(options, style);
  return 0;
}
