// The collation matrices as the program carries them: packed in "QVPK"
// containers at build time (tools/pack_qvpk.py) from the matrices that
// tools/gen_charset_tables.py designs. Internal to the character-set layer.
#pragma once

#include <cstddef>

// Both matrices are 592 x 592 bytes: entry [a * 592 + b] is 1 when
// character a sorts before b, 2 when they sort equal, 3 when a sorts after.
constexpr size_t RT_COLLATION_CHARS = 592;
constexpr size_t RT_COLLATION_MATRIX_SIZE = RT_COLLATION_CHARS * RT_COLLATION_CHARS;

extern const unsigned char rt_collation_case_qvpk[];
extern const size_t rt_collation_case_qvpk_size;
extern const unsigned char rt_collation_nocase_qvpk[];
extern const size_t rt_collation_nocase_qvpk_size;
