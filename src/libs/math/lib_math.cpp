// Registration of the math library: its command table, its constants and
// the seeding of the pseudo-random generators.
#include <ctime>
#include <limits>

#include "libs/math/lib_math.h"
#include "libs/math/math_commands.h"
#include "libs/math/math_ops.h"
#include "vm/vm_name_keys.h"

// Everything here runs once, when math_register enters the library into the VM. The command table
// pairs script names with the functions of math_commands.cpp, the constant table pairs names with
// numbers, and both end in an entry with a null name. The extern declarations in lib_math.h give
// these constexpr tables external linkage. A new command needs its row before the null entry,
// since anything after it lies behind the terminator.
constexpr qvCommandEntry lib_math_commands[] = {
    {"Abs", math_cmd_abs},
    {"Sin", math_cmd_sin},
    {"Cos", math_cmd_cos},
    {"Tan", math_cmd_tan},
    {"ASin", math_cmd_a_sin},
    {"ACos", math_cmd_a_cos},
    {"ATan", math_cmd_a_tan},
    {"ATan2", math_cmd_a_tan2},
    {"Ceil", math_cmd_ceil},
    {"Floor", math_cmd_floor},
    {"Mod", math_cmd_mod},
    {"FrExp", math_cmd_fr_exp},
    {"LdExp", math_cmd_ld_exp},
    {"Sqrt", math_cmd_sqrt},
    {"Min", math_cmd_min},
    {"Max", math_cmd_max},
    {"Log", math_cmd_log},
    {"Ld", math_cmd_ld},
    {"Ln", math_cmd_ln},
    {"Exp", math_cmd_exp},
    {"Deg", math_cmd_deg},
    {"Pow", math_cmd_pow},
    {"Rad", math_cmd_rad},
    {"Rnd", math_cmd_rnd},
    {"RndF", math_cmd_rnd_f},
    {"Add", math_cmd_add},
    {"Sub", math_cmd_sub},
    {"Div", math_cmd_div},
    {"Mul", math_cmd_mul},
    {"Round", math_cmd_round},
    {"Int", math_cmd_int},
    {"Frac", math_cmd_frac},
    {"Shr", math_cmd_shr},
    {"Shl", math_cmd_shl},
    {"Rt", math_cmd_rt},
    {"Wrap", math_cmd_wrap},
    {"Limit", math_cmd_limit},
    {"BitSet", math_cmd_bit_set},
    {"BitTest", math_cmd_bit_test},
    {"BitClear", math_cmd_bit_clear},
    {"BitXor", math_cmd_bit_xor},
    {"BitComplement", math_cmd_bit_complement},
    {"Sgn", math_cmd_sgn},
    {"Sar", math_cmd_sar},
    {"Ror", math_cmd_ror},
    {"Rol", math_cmd_rol},
    {"Cast", math_cmd_cast},
    {"Hypot", math_cmd_hypot},
    {"EndianSwap", math_cmd_endian_swap},
    {"RndStrong", math_cmd_rnd_strong},
    {"IsNan", math_cmd_is_nan},
    {"IsInf", math_cmd_is_inf},
    {"IsFinite", math_cmd_is_finite},
    {"RawDiv", math_cmd_raw_div},
    {"Pi", math_cmd_pi},
    {nullptr, nullptr},
};

// quiet_NaN is the IEEE quiet NaN 0x7FF8000000000000, known at compile
// time, so the table needs no writing at registration.
constexpr qvConstantEntry lib_math_constants[] = {
    {"PI", nullptr, 3.141592653589793},
    {"NAN", nullptr, std::numeric_limits<double>::quiet_NaN()},
    {"INF", nullptr, std::numeric_limits<double>::infinity()},
    {nullptr, nullptr, 0},
};

// Registration has no failing path of its own: the results of the two VM calls are not looked at
// and 0 is returned.
int32_t math_register(qvVmState* L) {
  vm_register_library(L, nullptr, lib_math_commands, 0, VM_NAME_KEYS(lib_math_commands));
  vm_register_constants(L, VM_NAME_KEYS(lib_math_constants), VM_CONSTANT_VALUES(lib_math_constants));
  // The same second yields the same Rnd and RndF sequence. RndStrong does not depend on this seed,
  // because it draws from the byte source in math_random.cpp.
  math_seed_random(static_cast<uint64_t>(std::time(nullptr)));
  return 0;
}

// The seed state belongs to the C library and the strong generator keeps only a function pointer,
// so L goes unused.
void math_free_all(qvVmState* L) { (void)L; }
