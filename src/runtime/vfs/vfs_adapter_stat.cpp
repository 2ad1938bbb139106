// Adapter stat records: presetting them before an adapter fills them, and
// turning them into the platform's file information.
#include <cstring>

#include "runtime/events/input_queue.h"
#include "runtime/text/text_util.h"
#include "runtime/vfs/vfs_adapter.h"

void vfs_start_date_time(qvOsDateTime *out) {
  int64_t start = static_cast<int64_t>(rt_runtime_start_date());
  os_local_time(&start, out, 0);
}

void vfs_adapter_stat_preset(qvAdapterStat *stat) {
  std::memset(stat, 0, sizeof *stat);
  qvOsDateTime start;
  vfs_start_date_time(&start);
  for (auto &time : stat->times) time = start;
}

void vfs_adapter_stat_to_info(const qvAdapterStat *stat, qvFileInfo *info) {
  std::memset(info, 0, sizeof *info);
  info->is_directory = stat->type == 1 ? 1 : 0;
  info->size = stat->size;
  info->protection = stat->protection;
  if (stat->comment != nullptr) rt_copy_string(info->comment, sizeof info->comment, stat->comment);
  info->name = stat->name;
  info->extra[0] = stat->extra[0];
  info->extra[1] = stat->extra[1];
  // A date that cannot be represented stays 0, the epoch.
  os_make_time(&stat->times[0], info->dates, 1);
  os_make_time(&stat->times[1], info->dates, 0);
}
