/* The records that the runtime and its plugins both use: tag items and the
 * entries of command and constant tables. The runtime's own headers and the
 * public plugin header include this one, so each record has one definition.
 *
 * Usable from C and C++. */
#ifndef QUORVANTA_PLUGIN_TYPES_H
#define QUORVANTA_PLUGIN_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qvVmState qvVmState;
/* A script command: takes the state and returns 0-999 results, an error
 * code (1000 and up, or -4 and below), -1/-2 for a label jump or -3 for a
 * yield. */
typedef int32_t (*qvVmCFunction)(qvVmState *L);

/* One {tag, value} item of a tag list ended by tag 0. */
typedef struct qvTagItem {
  uint32_t tag;
  uintptr_t value;
} qvTagItem;

/* One command of a command table; the table ends with a NULL name. */
typedef struct qvCommandEntry {
  const char *name;
  qvVmCFunction func;
} qvCommandEntry;

/* One constant of a constant table; the table ends with a NULL name. A
 * string value makes a string constant, otherwise the number is the value. */
typedef struct qvConstantEntry {
  const char *name;
  const char *str;
  double num;
} qvConstantEntry;

#ifdef __cplusplus
}
#endif

#endif
