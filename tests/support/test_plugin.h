/* What the test plugins (MODULE libraries built from one C source each)
 * share: the export mark, little-endian words of their toy formats, and
 * the check that a record the host hands them was cleared. */
#ifndef QV_TEST_PLUGIN_H
#define QV_TEST_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#define TP_EXPORT __attribute__((visibility("default")))

static inline int32_t tp_le32(const unsigned char *p) {
  return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

static inline int tp_all_zero(const void *p, size_t n) {
  const uint8_t *b = (const uint8_t *)p;
  for (size_t i = 0; i < n; i++)
    if (b[i] != 0) return 0;
  return 1;
}

#endif
