// Language-aware order of UTF-8 texts over the characters U+0000..U+024F.
//
// Two texts are compared in two strengths at once. The primary strength
// looks at each character's base letter, upper-cased, so that accents and
// case do not matter: "cote" and "Côté" are primary-equal. Among
// primary-equal texts the first pair of characters that the matrix orders
// (an accent, or case in the case-sensitive matrix) decides. The matrices
// and the base map are generated (tools/gen_charset_tables.py); the
// matrices travel packed and are unpacked on first use.
#include <cstring>

#include "platform/os/os_thread.h"
#include "runtime/text/charset.h"
#include "runtime/text/charset_tables.h"
#include "runtime/text/collation_data.h"
#include "runtime/text/qvpk.h"

namespace {
#include "runtime/generated/collation_base_map.inc"

struct qvCollation {
  uint8_t *matrix[2];  // [0] case ignored, [1] case counts
  uint16_t base[RT_COLLATION_CHARS];
  bool base_ready;
};

qvCollation collation;

const uint8_t *load_matrix(int case_sensitive) {
  uint8_t *&slot = collation.matrix[case_sensitive ? 1 : 0];
  if (slot) return slot;
  auto *buffer = static_cast<uint8_t *>(os_alloc(RT_COLLATION_MATRIX_SIZE, 1));
  if (!buffer) return nullptr;
  const unsigned char *packed = case_sensitive ? rt_collation_case_qvpk : rt_collation_nocase_qvpk;
  size_t packed_size = case_sensitive ? rt_collation_case_qvpk_size : rt_collation_nocase_qvpk_size;
  size_t written = 0;
  // A matrix that comes out short would leave entries of 0, which read as
  // "before" for every pair: refuse it as a whole.
  if (rt_qvpk_inflate(packed, packed_size, buffer, RT_COLLATION_MATRIX_SIZE, &written, nullptr) != 0 ||
      written != RT_COLLATION_MATRIX_SIZE) {
    os_free(buffer);
    return nullptr;
  }
  slot = buffer;
  return slot;
}

void build_base_map() {
  if (collation.base_ready) return;
  for (size_t c = 0; c < RT_COLLATION_CHARS; c++) collation.base[c] = static_cast<uint16_t>(c);
  for (const qvBasePair &pair : collation_base_pairs) collation.base[pair.code] = pair.base;
  collation.base_ready = true;
}

// The upper-cased base of a character. A few characters of the range have
// their upper case outside it (U+00B5 has U+039C); they stand for
// themselves.
uint32_t primary_of(uint32_t c) {
  uint32_t base = collation.base[c];
  uint32_t upper = rt_uni_toupper(base);
  return upper < RT_COLLATION_CHARS ? upper : base;
}

}  // namespace

int rt_utf8_collate(const char *a, const char *b, int case_sensitive) {
  size_t len_a = std::strlen(a), len_b = std::strlen(b);
  size_t count_a, count_b;
  if (!rt_utf8_validate(a, len_a, &count_a) || !rt_utf8_validate(b, len_b, &count_b)) return 0;
  const uint8_t *m = load_matrix(case_sensitive);
  if (!m) return 0;
  build_base_map();

  const char *end_a = a + len_a, *end_b = b + len_b;
  size_t pairs = count_a < count_b ? count_a : count_b;
  int secondary = 0;
  for (size_t i = 0; i < pairs; i++) {
    uint32_t ca, cb;
    a += rt_utf8_decode(a, end_a, &ca);
    b += rt_utf8_decode(b, end_b, &cb);
    if (ca >= RT_COLLATION_CHARS || cb >= RT_COLLATION_CHARS) return 0;
    if (ca == cb) continue;
    int primary = m[primary_of(ca) * RT_COLLATION_CHARS + primary_of(cb)] - 2;
    if (primary != 0) return primary;
    if (secondary == 0) secondary = m[ca * RT_COLLATION_CHARS + cb] - 2;
  }
  if (count_a != count_b) return count_a < count_b ? -1 : 1;
  return secondary;
}

void rt_free_collation(void) {
  for (uint8_t *&matrix : collation.matrix) {
    os_free(matrix);
    matrix = nullptr;
  }
}
