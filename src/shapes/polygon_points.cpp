// The point table of the Polygon command.
#include <algorithm>
#include <cmath>

#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "shapes/shape_geometry.h"
#include "vm/vm.h"
#include "vm/vm_number.h"

namespace {

// Value i of the table as a number: 1 read, 0 missing, or an error code.
int32_t table_number(qvVmState *L, int idx, int32_t i, double *out) {
  // The value is popped again before any return, so the stack is level on errors too. The type is
  // tested strictly: a string holding a number is refused.
  vm_raw_get_index(L, idx, i);
  const int type = vm_type_of(L, -1);
  *out = type == VM_TNUMBER ? vm_to_number(L, -1) : 0;
  vm_pop(L, 1);
  if (type == VM_TNUMBER) return 1;
  if (type == VM_TNIL) return 0;
  vm_services.set_error_name("polygon");
  return ERR_NUMTABLEARG;
}

}  // namespace

int32_t draw_read_polygon_points(qvVmState *L, int idx, int32_t count, std::vector<qvPointD> *out, int32_t *min_x,
                                 int32_t *min_y, int32_t *width, int32_t *height) {
  out->clear();
  // Point i sits at indices 2i and 2i + 1, starting from 0. A count of 0 reads on until an x is
  // missing.
  for (int32_t i = 0; count == 0 || i < count; ++i) {
    double x = 0, y = 0;
    int32_t rx = table_number(L, idx, 2 * i, &x);
    if (rx == 0 && count == 0) break;
    if (rx == 1) rx = table_number(L, idx, 2 * i + 1, &y);
    if (rx != 1) {
      // table_number has already set the name for a wrong type; only a missing value still needs
      // it.
      if (rx == 0) vm_services.set_error_name("polygon");
      return ERR_NUMTABLEARG;
    }
    // Tested after reading, so exactly DRAW_MAX_POINTS points pass and one more fails.
    if (count == 0 && i == DRAW_MAX_POINTS) return ERR_INTERNAL;
    out->push_back({x, y});
  }
  if (out->empty()) {
    *min_x = *min_y = *width = *height = 0;
    return 0;
  }
  // The exact minimum shifts the points, while rounded values make the box: x from 1.4 to 3.6
  // gives min_x 1, width 4 and shifted points from 0 to 2.2.
  double x0 = out->front().x, y0 = out->front().y;
  int64_t rx0 = INT64_MAX, ry0 = INT64_MAX, rx1 = INT64_MIN, ry1 = INT64_MIN;
  for (const qvPointD &p : *out) {
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
    // Whole pixels within 32 bits, so the sizes below cannot overflow.
    const int64_t px = vm_double_to_int32(std::floor(p.x + 0.5)), py = vm_double_to_int32(std::floor(p.y + 0.5));
    rx0 = std::min(rx0, px), ry0 = std::min(ry0, py), rx1 = std::max(rx1, px), ry1 = std::max(ry1, py);
  }
  // The full 32-bit span plus 1 is 2^32, so sizes are computed in 64 bits and clamped.
  auto clamp32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  *min_x = clamp32(rx0), *min_y = clamp32(ry0);
  *width = clamp32(rx1 - rx0 + 1), *height = clamp32(ry1 - ry0 + 1);
  // Closing comes before the shift so that the added point moves too; a single point is not
  // doubled.
  if (out->back() != out->front()) out->push_back(out->front());
  for (qvPointD &p : *out) p = {p.x - x0, p.y - y0};
  return 0;
}
