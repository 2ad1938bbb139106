/* The test plugins, one source built once per plugin with compile
 * switches:
 *   TP_ID          the file name without ".qvp" (marker file prefix)
 *   TP_MODULE      the module name the plugin announces
 *   TP_LIBRARY     a command library with base name TP_BASE ("" = globals)
 *   TP_LAZY        version 1.9, deferred library, RequirePlugin
 *   TP_INIT_FAILS  InitPlugin returns 0
 *   TP_HOST_REVISION  the host revision required (version 9)
 *   TP_CAPS        a capability word to announce instead
 *   TP_NO_CONSTANTS   the library lacks GetConstants
 *   TP_EXTENSION_ONLY only PLUGINCAPS_EXTENSION
 *   TP_FOREIGN     declares the foreign calling convention
 *   TP_LATIN1_AUTHOR  an author text in ISO-8859-1 bytes
 * Marker files "<TP_ID>.<event>" go to $QV_TEST_MARKERS so that tests can
 * see which entry points ran. */
#include <stdio.h>
#include <stdlib.h>

#include "quorvanta/plugin.h"

#define EXPORT __attribute__((visibility("default")))

static const qvHostRoot *host;

static void mark(const char *event) {
  const char *dir = getenv("QV_TEST_MARKERS");
  if (dir == NULL) return;
  char path[1024];
  snprintf(path, sizeof path, "%s/%s.%s", dir, TP_ID, event);
  FILE *f = fopen(path, "a");
  if (f != NULL) {
    fputs("x", f);
    fclose(f);
  }
}

/* The VM table slots these commands use. */
#define VM(slot) (((const void *const *)host->tables[QV_HOST_TABLE_VM])[slot])
typedef double (*CheckNumberFn)(qvVmState *, int);
typedef void (*PushNumberFn)(qvVmState *, double);
typedef const char *(*CheckStringFn)(qvVmState *, int, size_t *);
typedef void (*PushBytesFn)(qvVmState *, const char *, size_t);
typedef int32_t (*RaiseFn)(qvVmState *, int32_t);
typedef double (*ToNumberFn)(qvVmState *, int);

EXPORT int InitPlugin(qvPluginBase *r, const qvHostRoot *root, const char *path) {
  (void)path;
  host = root;
  mark("init");
#ifdef TP_INIT_FAILS
  return 0;
#endif
  r->w[QVPW_NAME] = (uintptr_t) "Test plugin " TP_ID;
  r->w[QVPW_MODULENAME] = (uintptr_t)TP_MODULE;
  r->w[QVPW_VERSION] = 1;
  r->w[QVPW_REVISION] = 0;
#ifdef TP_LATIN1_AUTHOR
  r->w[QVPW_AUTHOR] = (uintptr_t) "J\xfcrgen M\xf8ller";
#endif
#ifdef TP_FOREIGN
  r->w[QVPW_ABI] = QV_PLUGIN_ABI_FOREIGN;
#endif
#ifdef TP_HOST_REVISION
  r->w[QVPW_HOST_REVISION] = TP_HOST_REVISION;
#endif
#if defined(TP_CAPS)
  r->w[QVPW_CAPABILITIES] = TP_CAPS;
#elif defined(TP_EXTENSION_ONLY)
  r->w[QVPW_CAPABILITIES] = PLUGINCAPS_EXTENSION;
#elif defined(TP_LAZY)
  r->w[QVPW_VERSION] = 1;
  r->w[QVPW_REVISION] = 9;
  r->w[QVPW_CAPABILITIES] = PLUGINCAPS_LIBRARY | PLUGINCAPS_EXTENSION | PLUGINCAPS_REQUIRE;
#elif defined(TP_LIBRARY)
  r->w[QVPW_CAPABILITIES] = PLUGINCAPS_LIBRARY | PLUGINCAPS_EXTENSION;
#endif
  return 1;
}

EXPORT void ClosePlugin(void) { mark("closed"); }

EXPORT uint32_t GetExtensions(uint32_t capability, uint32_t reserved) {
  (void)reserved;
#if defined(TP_LAZY)
  return capability == PLUGINCAPS_LIBRARY ? PLUGINEXT_LIBRARY_DEFERRED : 0;
#else
  /* Libraries share one upvalue. */
  return capability == PLUGINCAPS_LIBRARY ? 0x8u : 0;
#endif
}

#if defined(TP_LIBRARY) || defined(TP_LAZY)

static int32_t cmd_add(qvVmState *L) {
  double a = ((CheckNumberFn)VM(QV_VM_CHECK_NUMBER))(L, 1);
  double b = ((CheckNumberFn)VM(QV_VM_CHECK_NUMBER))(L, 2);
  ((PushNumberFn)VM(QV_VM_PUSH_NUMBER))(L, a + b);
  return 1;
}

static int32_t cmd_echo(qvVmState *L) {
  size_t n = 0;
  const char *s = ((CheckStringFn)VM(QV_VM_CHECK_STRING))(L, 1, &n);
  ((PushBytesFn)VM(QV_VM_PUSH_BYTES))(L, s, n);
  return 1;
}

/* Raises through the host table; never returns here. */
static int32_t cmd_fail(qvVmState *L) { return ((RaiseFn)VM(QV_VM_RAISE_ERROR))(L, 1055); }

/* The library's shared upvalue. */
static int32_t cmd_upvalue(qvVmState *L) {
  double v = ((ToNumberFn)VM(QV_VM_TO_NUMBER))(L, -10001 - 1);
  ((PushNumberFn)VM(QV_VM_PUSH_NUMBER))(L, v);
  return 1;
}

/* Prints its string argument (numbers convert) on a line of its own. */
static int32_t cmd_print(qvVmState *L) {
  size_t n = 0;
  const char *s = ((CheckStringFn)VM(QV_VM_CHECK_STRING))(L, 1, &n);
  fwrite(s, 1, n, stdout);
  fputc('\n', stdout);
  fflush(stdout);
  return 0;
}

static const qvCommandEntry commands[] = {{"Add", cmd_add},         {"Echo", cmd_echo},   {"Fail", cmd_fail},
                                          {"Upvalue", cmd_upvalue}, {"Print", cmd_print}, {NULL, NULL}};

EXPORT const char *GetBaseTable(void) {
  const char *base = TP_BASE;
  return base[0] != '\0' ? base : NULL;
}
EXPORT const qvCommandEntry *GetCommands(void) { return commands; }
#ifndef TP_NO_CONSTANTS
static const qvConstantEntry constants[] = {{"TLIB_ANSWER", NULL, 42}, {NULL, NULL, 0}};
EXPORT const qvConstantEntry *GetConstants(void) { return constants; }
#endif
EXPORT int InitLibrary(qvVmState *L) {
  (void)L;
  mark("library");
  return 0;
}
EXPORT void FreeLibrary(qvVmState *L) {
  (void)L;
  mark("freed");
}
EXPORT int PushUpvalues(qvVmState *L) {
  ((PushNumberFn)VM(QV_VM_PUSH_NUMBER))(L, 100);
  return 1;
}
#endif

#ifdef TP_LAZY
EXPORT int RequirePlugin(qvVmState *L, int version, int revision, uint32_t flags, const qvTagItem *tags) {
  (void)L;
  (void)version;
  (void)revision;
  (void)flags;
  mark("required");
  for (; tags != NULL && tags->tag != 0; tags++) {
    if (tags->tag == QV_REQUIRE_TAG_RESULT) *(int32_t *)tags->value = 7;
  }
  return 0;
}
#endif
