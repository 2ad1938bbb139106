// IsPicture: asks the picture back ends whether they know a file, without
// decoding it.
#include <string>

#include "libs/graphics/graphics_commands.h"
#include "media/pictures/picture_load.h"
#include "runtime/commands.h"
#include "runtime/vfs/vfs_linked.h"
#include "vm/vm.h"
#include "vm/vm_api.h"

namespace {

constexpr int32_t kFormatUnknown = 8;  // IMGFMT_UNKNOWN

}  // namespace

int32_t graphics_cmd_is_picture(qvVmState *L) {
  rt_check_args(L, 1, 2);
  const std::string file = vfs_resolve_linked_arg(L, 1, 0, nullptr);
  char loaders[256] = "", adapters[256] = "";
  // These marks, not the buffers' contents, decide what the probe gets: an option that was not
  // given goes in as null.
  int loaders_given = 0, adapters_given = 0;
  if (vm_get_top(L) >= 2) {
    rt_get_option_string(L, 2, "loader", loaders, sizeof loaders, &loaders_given);
    rt_get_option_string(L, 2, "adapter", adapters, sizeof adapters, &adapters_given);
  }
  // Starts zeroed, so fields that the probe does not fill are reported as 0.
  qvPictureFacts facts{};
  const int known = plugin_probe_image(file.c_str(), loaders_given != 0 ? loaders : nullptr,
                                       adapters_given != 0 ? adapters : nullptr, &facts);
  vm_push_boolean(L, known);
  vm_new_table(L);
  // An unknown file is no error: the script gets false and a table with every field, its format
  // set to kFormatUnknown whatever the probe left in facts.
  rt_set_field_int(L, "format", known != 0 ? facts.format : kFormatUnknown);
  rt_set_field_int(L, "width", facts.width);
  rt_set_field_int(L, "height", facts.height);
  rt_set_field_int(L, "depth", facts.depth);
  rt_set_field_int(L, "alpha", facts.alpha);
  rt_set_field_int(L, "vector", facts.vector);
  rt_set_field_int(L, "transparency", facts.pen_flag);
  // Two results, in push order: the boolean, then the table.
  return 2;
}
