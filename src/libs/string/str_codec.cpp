// The string commands that encode through the dos library: MD5 digests,
// Base64, byte images of values and table serialization.
#include <string>
#include <vector>

#include "libs/dos/dos_api.h"
#include "libs/memblock/memblock_api.h"
#include "libs/string/str_args.h"
#include "libs/string/string_commands.h"
#include "runtime/commands.h"

// Each command here reads its arguments from the VM stack, lets a helper of the dos or memory
// block library do the encoding, and pushes the result. A return of 1 means one value was pushed,
// while an ERR_ code returned before any push reports failure. The commands share no state and can
// run in any order. Byte strings travel with an explicit length, so zero bytes survive; only the
// hex digest is pushed as terminated text.
int32_t string_cmd_md5_str(qvVmState* L) {
  rt_check_args(L, 1, 1);
  size_t len;
  const char* s = vm_check_string(L, 1, &len);
  if (len == 0) return ERR_WRONGUSAGE;
  qvMd5Context ctx;
  uint8_t digest[16];
  // Sixteen digest bytes become 32 hex digits, and the last element holds the terminator that
  // vm_push_string relies on.
  char hex[33];
  xfer_md5_init(&ctx);
  xfer_md5_update(&ctx, s, len);
  xfer_md5_final(&ctx, digest);
  xfer_md5_hex(digest, hex);
  vm_push_string(L, hex);
  return 1;
}

int32_t string_cmd_base64_str(qvVmState* L) {
  rt_check_args(L, 2, 2);
  size_t len;
  const char* s = vm_check_string(L, 1, &len);
  if (!rt_opt_flag(L, 2, 0)) {
    qvVmBuffer b;
    vm_buffer_init(L, &b);
    xfer_base64_encode_buffer(&b, s, len);
    vm_buffer_push_result(&b);
    return 1;
  }
  std::string out;
  // Decoding goes through a std::string, so a failure can return its code with nothing pushed.
  const int32_t code = xfer_base64_decode_string(s, len, out);
  if (code != 0) return code;
  vm_push_bytes(L, out.data(), out.size());
  return 1;
}

int32_t string_cmd_serialize_table(qvVmState* L) {
  rt_check_args(L, 1, 2);
  vm_check_table(L, 1);
  const char* adapter = vm_opt_string(L, 2, "default", nullptr);
  std::vector<uint8_t> memory;
  const int32_t code = dos_serialize_table(L, 1, nullptr, &memory, adapter);
  if (code != 0) return code;
  vm_push_bytes(L, reinterpret_cast<const char*>(memory.data()), memory.size());
  return 1;
}

int32_t string_cmd_deserialize_table(qvVmState* L) {
  rt_check_args(L, 1, 2);
  size_t len;
  const char* text = vm_check_string(L, 1, &len);
  const char* adapter = vm_opt_string(L, 2, "default", nullptr);
  const int32_t code = dos_deserialize_table(L, nullptr, reinterpret_cast<const uint8_t*>(text), len, adapter);
  // The returned 1 hands the top of the stack to the script, so dos_deserialize_table has to leave
  // its result there; nothing is pushed here.
  if (code != 0) return code;
  return 1;
}

int32_t string_cmd_byte_val(qvVmState* L) {
  rt_check_args(L, 1, 3);
  size_t len;
  const char* s = vm_check_string(L, 1, &len);
  const int64_t type = rt_opt_int64(L, 2, 1);
  const int64_t order = rt_opt_int64(L, 3, 0);
  // The range is tested before the cast to int. Without that, a type such as 4294967297 could
  // shrink to 1 and pass as valid.
  const size_t width = type < 0 || type > 255 ? 0 : memblk_type_size(static_cast<int>(type));
  if (width == 0) return ERR_WRONGUSAGE;
  // The string must hold at least one whole value; longer input is accepted, and reading starts at
  // offset 0.
  if (len < width) return ERR_MEMRANGE;
  double value = 0;
  if (int32_t code = memblk_read_scalar(reinterpret_cast<const uint8_t*>(s), static_cast<int64_t>(len),
                                        static_cast<int>(type), 0, false, order != 0, &value))
    return code;
  vm_push_number(L, value);
  return 1;
}

int32_t string_cmd_byte_str_str(qvVmState* L) {
  rt_check_args(L, 1, 3);
  const double value = vm_check_number(L, 1);
  // The same argument is read a second time as 32 bits, so memblk_write_scalar receives a float, a
  // double and an integer pattern of it.
  const uint32_t pattern = vm_check_unsigned(L, 1);
  const int64_t type = rt_opt_int64(L, 2, 1);
  const int64_t order = rt_opt_int64(L, 3, 0);
  const size_t width = type < 0 || type > 255 ? 0 : memblk_type_size(static_cast<int>(type));
  if (width == 0) return ERR_WRONGUSAGE;
  uint8_t bytes[8] = {0};
  const int32_t code = memblk_write_scalar(bytes, static_cast<int64_t>(width), static_cast<int>(type), 0,
                                           static_cast<float>(value), value, pattern, false, order != 0);
  if (code != 0) return code;
  vm_push_bytes(L, reinterpret_cast<const char*>(bytes), width);
  return 1;
}
