/* hostprobe.qvp: a command library whose commands call the host tables
 * through the root record and report what they answered. Commands are
 * globals named Hp*. Built with exceptions enabled: the VM table's raising
 * slots unwind through these frames. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "quorvanta/plugin.h"

#define EXPORT __attribute__((visibility("default")))

static const qvHostRoot *host;
static qvPluginBase *self;

#define SLOT(table, slot) (((const void *const *)host->tables[table])[slot])
#define VM(slot) SLOT(QV_HOST_TABLE_VM, slot)

typedef double (*CheckNumberFn)(qvVmState *, int);
typedef double (*OptNumberFn)(qvVmState *, int, double);
typedef const char *(*CheckStringFn)(qvVmState *, int, size_t *);
typedef const char *(*ToStringFn)(qvVmState *, int, size_t *);
typedef void (*PushNumberFn)(qvVmState *, double);
typedef void (*PushStringFn)(qvVmState *, const char *);
typedef void (*PushBytesFn)(qvVmState *, const char *, size_t);
typedef void (*PushNilFn)(qvVmState *);
typedef int32_t (*RaiseFn)(qvVmState *, int32_t);
typedef void (*ObjectRefFn)(qvVmState *, int, uintptr_t *);
typedef void (*CallFn)(qvVmState *, int, int);
typedef void (*GetTableFn)(qvVmState *, int);
typedef int (*FindConstantFn)(qvVmState *, const char *, double *, const char **);
typedef int (*TypeOfFn)(qvVmState *, int);
typedef qvVmCFunction (*ToCFunctionFn)(qvVmState *, int);
typedef void (*SetTopFn)(qvVmState *, int);

static double num(qvVmState *L, int i) { return ((CheckNumberFn)VM(QV_VM_CHECK_NUMBER))(L, i); }
static const char *str(qvVmState *L, int i, size_t *n) { return ((CheckStringFn)VM(QV_VM_CHECK_STRING))(L, i, n); }
static void push_num(qvVmState *L, double v) { ((PushNumberFn)VM(QV_VM_PUSH_NUMBER))(L, v); }
static void push_str(qvVmState *L, const char *s) { ((PushStringFn)VM(QV_VM_PUSH_STRING))(L, s); }
static void push_nil(qvVmState *L) { ((PushNilFn)VM(QV_VM_PUSH_NIL))(L); }
static int type_of(qvVmState *L, int i) { return ((TypeOfFn)VM(QV_VM_TYPE_OF))(L, i); }
static const char *opt_str(qvVmState *L, int i) {
  return type_of(L, i) > 0 ? ((ToStringFn)VM(QV_VM_TO_STRING))(L, i, NULL) : NULL;
}

EXPORT int InitPlugin(qvPluginBase *r, const qvHostRoot *root, const char *path) {
  (void)path;
  host = root;
  self = r;
  r->w[QVPW_NAME] = (uintptr_t) "Host table probe";
  r->w[QVPW_MODULENAME] = (uintptr_t) "hostprobe";
  r->w[QVPW_VERSION] = 1;
  r->w[QVPW_CAPABILITIES] = PLUGINCAPS_LIBRARY | PLUGINCAPS_REQUIRE | PLUGINCAPS_IPCADAPTER | PLUGINCAPS_TIMERADAPTER;
  return 1;
}

/* ------------------------------------------------------------ the IPC adapter */

/* Required, the probe registers itself as IPC adapter through system slot
 * 56, and with the require item "Timer" as timer adapter through slot 39
 * (its timers never fire); its ports log every call into `ipc_log` for
 * HpIpcLog. */
typedef int32_t (*SetAdapterFn)(qvPluginBase *, uint32_t, const qvTagItem *);
static int32_t registered = -1;
static char ipc_log[1024];
static char port_name[64];

static void log_call(const char *text) {
  size_t used = strlen(ipc_log);
  snprintf(ipc_log + used, sizeof ipc_log - used, "%s%s", used != 0 ? ";" : "", text);
}

EXPORT int RequirePlugin(qvVmState *L, int version, int revision, uint32_t flags, const qvTagItem *tags) {
  (void)L;
  (void)version;
  (void)revision;
  (void)flags;
  const void *const *system = (const void *const *)host->tables[QV_HOST_TABLE_SYSTEM];
  registered = ((SetAdapterFn)system[QV_SYS_SET_IPC_ADAPTER])(self, 0, NULL);
  for (; tags != NULL && tags->tag != 0; tags++) {
    if (tags->tag != QV_REQUIRE_TAG_VALUE) continue;
    for (const qvRequireTagItem *item = (const qvRequireTagItem *)tags->value; item != NULL; item = item->next) {
      if (item->key != NULL && strcmp(item->key, "Timer") == 0 && registered == 0)
        registered = ((SetAdapterFn)system[QV_SYS_SET_TIMER_ADAPTER])(self, 0, NULL);
    }
  }
  return 0;
}

static int timers;

EXPORT void *RegisterTimer(qvVmState *L, intptr_t milliseconds, intptr_t one_shot) {
  (void)L;
  (void)milliseconds;
  (void)one_shot;
  return &timers;
}

EXPORT void FreeTimer(void *timer) { (void)timer; }

EXPORT void *CreateIPCPort(const char *name, intptr_t flags) {
  char text[128];
  snprintf(text, sizeof text, "create %s %d", name, (int)flags);
  log_call(text);
  snprintf(port_name, sizeof port_name, "%s", name);
  return port_name;
}

EXPORT void FreeIPCPort(void *port) {
  char text[128];
  snprintf(text, sizeof text, "free %s", (const char *)port);
  log_call(text);
}

EXPORT intptr_t SendIPCMessage(const char *port, const char *text, intptr_t size, intptr_t flags) {
  char line[256];
  snprintf(line, sizeof line, "send %s [%s] %d %d", port, text, (int)size, (int)flags);
  log_call(line);
  return 1;
}

EXPORT void ClosePlugin(void) {}

/* ------------------------------------------------------------ the root */

/* Version, revision and how many tables are set. */
static int32_t hp_root(qvVmState *L) {
  int set = 0;
  for (int i = 0; i < QV_HOST_TABLES; i++) set += host->tables[i] != NULL;
  push_num(L, host->version);
  push_num(L, host->revision);
  push_num(L, set);
  return 3;
}

static int32_t hp_constant(qvVmState *L) {
  double n = 0;
  const char *s = NULL;
  if (((FindConstantFn)VM(QV_VM_FIND_CONSTANT))(L, str(L, 1, NULL), &n, &s))
    push_num(L, n);
  else
    push_nil(L);
  return 1;
}

/* The sum of two numbers: the plugin side of the call benchmark. */
static int32_t hp_add(qvVmState *L) {
  push_num(L, num(L, 1) + num(L, 2));
  return 1;
}

/* ------------------------------------------------------------ raising slots */

/* How often a raising probe carried on after its slot. */
static int carried;

static int32_t hp_opt(qvVmState *L) {
  double v = ((OptNumberFn)VM(QV_VM_OPT_NUMBER))(L, 1, 0);
  carried++;
  push_num(L, v);
  return 1;
}

static int32_t hp_object(qvVmState *L) {
  uintptr_t pair[2] = {0, 0};
  ((ObjectRefFn)VM(QV_VM_GET_OBJECT_REF))(L, 1, pair);
  carried++;
  push_num(L, (double)(intptr_t)pair[0]);
  return 1;
}

/* Calls its argument, a function, without arguments. */
static int32_t hp_call(qvVmState *L) {
  ((SetTopFn)VM(QV_VM_SET_TOP))(L, 1);
  ((CallFn)VM(QV_VM_CALL))(L, 0, 0);
  carried++;
  return 0;
}

/* Indexes its argument: a metamethod get on a value that is no table. */
static int32_t hp_index(qvVmState *L) {
  ((SetTopFn)VM(QV_VM_SET_TOP))(L, 1);
  push_str(L, "field");
  ((GetTableFn)VM(QV_VM_GET_TABLE))(L, 1);
  carried++;
  return 1;
}

static int32_t hp_carried(qvVmState *L) {
  push_num(L, carried);
  return 1;
}

/* ------------------------------------------------------------ table 0 */

typedef qvPluginTm *(*TimeFn)(const time_t *);
typedef int (*StatFn)(const char *, qvPluginStat *);
typedef FILE *(*FopenFn)(const char *, const char *);
typedef int (*FcloseFn)(FILE *);
typedef void (*FreeFn)(void *);

/* The first word of localtime's record, whether a second call gave the
 * same record, and the year it holds after that call. */
static int32_t hp_localtime(qvVmState *L) {
  time_t first = (time_t)num(L, 1), second = (time_t)num(L, 2);
  qvPluginTm *a = ((TimeFn)SLOT(QV_HOST_TABLE_STDLIB, QV_STD_LOCALTIME))(&first);
  int size = a != NULL ? a->size : -1;
  qvPluginTm *b = ((TimeFn)SLOT(QV_HOST_TABLE_STDLIB, QV_STD_LOCALTIME))(&second);
  push_num(L, size);
  push_num(L, a == b);
  push_num(L, a != NULL ? a->tm_year + 1900 : -1);
  return 3;
}

static int32_t hp_stat_null(qvVmState *L) {
  push_num(L, ((StatFn)SLOT(QV_HOST_TABLE_STDLIB, QV_STD_STAT))(str(L, 1, NULL), NULL));
  return 1;
}

static int32_t hp_fopen(qvVmState *L) {
  FILE *f = ((FopenFn)SLOT(QV_HOST_TABLE_STDLIB, QV_STD_FOPEN))(str(L, 1, NULL), "rb");
  push_num(L, f != NULL);
  if (f != NULL) ((FcloseFn)SLOT(QV_HOST_TABLE_STDLIB, QV_STD_FCLOSE))(f);
  return 1;
}

/* ------------------------------------------------------------ tables 10 and 13 */

typedef void (*B64EncodeFn)(const void *, int32_t, char *, int32_t *);
typedef int (*B64DecodeFn)(const char *, int32_t, void *, int32_t *);
typedef int32_t (*CrcFn)(const void *, int32_t);
typedef void (*Md5Fn)(const void *, int32_t, char *);
typedef int (*CompressFn)(unsigned char *, unsigned long *, const unsigned char *, unsigned long);

static int32_t hp_crc(qvVmState *L) {
  size_t n = 0;
  const char *s = str(L, 1, &n);
  push_num(L, ((CrcFn)SLOT(QV_HOST_TABLE_CHECKSUMS, QV_SUM_CRC32))(s, (int32_t)n));
  return 1;
}

static int32_t hp_md5(qvVmState *L) {
  size_t n = 0;
  const char *s = str(L, 1, &n);
  char hex[33] = "";
  ((Md5Fn)SLOT(QV_HOST_TABLE_CHECKSUMS, QV_SUM_MD5))(s, (int32_t)n, hex);
  push_str(L, hex);
  return 1;
}

/* n bytes through Base64 and back: 1 when they match, and the text length. */
static int32_t hp_base64(qvVmState *L) {
  int32_t n = (int32_t)num(L, 1), text_length = 0, back_length = 0;
  unsigned char *data = malloc((size_t)n), *back = malloc((size_t)n + 3);
  char *text = malloc((size_t)n * 2 + 8);
  for (int32_t i = 0; i < n; i++) data[i] = (unsigned char)(i * 37 + 11);
  ((B64EncodeFn)SLOT(QV_HOST_TABLE_CHECKSUMS, QV_SUM_BASE64_ENCODE))(data, n, text, &text_length);
  int ok = ((B64DecodeFn)SLOT(QV_HOST_TABLE_CHECKSUMS, QV_SUM_BASE64_DECODE))(text, text_length, back, &back_length);
  int same = ok && back_length == n && memcmp(data, back, (size_t)n) == 0;
  free(data);
  free(back);
  free(text);
  push_num(L, same);
  push_num(L, text_length);
  return 2;
}

static int32_t hp_zlib(qvVmState *L) {
  int32_t n = (int32_t)num(L, 1);
  unsigned char *data = malloc((size_t)n), *packed = malloc((size_t)n * 2 + 64), *back = malloc((size_t)n);
  for (int32_t i = 0; i < n; i++) data[i] = (unsigned char)(i % 7);
  unsigned long packed_length = (unsigned long)n * 2 + 64, back_length = (unsigned long)n;
  int rc = ((CompressFn)SLOT(QV_HOST_TABLE_ZLIB, QV_ZLIB_COMPRESS))(packed, &packed_length, data, (unsigned long)n);
  if (rc == 0)
    rc = ((CompressFn)SLOT(QV_HOST_TABLE_ZLIB, QV_ZLIB_UNCOMPRESS))(back, &back_length, packed, packed_length);
  push_num(L, rc == 0 && back_length == (unsigned long)n && memcmp(data, back, (size_t)n) == 0);
  free(data);
  free(packed);
  free(back);
  return 1;
}

/* ------------------------------------------------------------ table 2 */

typedef void *(*OpenFn)(const char *, uint32_t);
typedef int (*CloseFn)(void *);
typedef char *(*SplitFn)(const char *, int64_t *, int64_t *);
typedef void (*UnlockFn)(void *);
typedef int64_t (*SeekFn)(void *, int64_t, int);

static int32_t hp_split(qvVmState *L) {
  int64_t offset = 0, size = 0;
  char *copy = ((SplitFn)SLOT(QV_HOST_TABLE_FILES, QV_FILES_SPLIT_NAME))(str(L, 1, NULL), &offset, &size);
  push_str(L, copy != NULL ? copy : "");
  push_num(L, (double)offset);
  push_num(L, (double)size);
  ((FreeFn)SLOT(QV_HOST_TABLE_STDLIB, QV_STD_FREE))(copy);
  return 3;
}

static int32_t hp_open(qvVmState *L) {
  void *f = ((OpenFn)SLOT(QV_HOST_TABLE_FILES, QV_FILES_OPEN))(str(L, 1, NULL), (uint32_t)num(L, 2));
  push_num(L, f != NULL);
  if (f != NULL) ((CloseFn)SLOT(QV_HOST_TABLE_FILES, QV_FILES_CLOSE))(f);
  return 1;
}

static int32_t hp_lock(qvVmState *L) {
  void *lock = ((OpenFn)SLOT(QV_HOST_TABLE_FILES, QV_FILES_LOCK))(str(L, 1, NULL), (uint32_t)num(L, 2));
  push_num(L, lock != NULL);
  if (lock != NULL) ((UnlockFn)SLOT(QV_HOST_TABLE_FILES, QV_FILES_UNLOCK))(lock);
  return 1;
}

/* The chunk record slots: HpParseChunk(name) -> answer, own name,
 * container, offset, size, whether data in memory came with it (29). */
typedef int (*ParseChunkFn)(const char *, qvPluginChunk *);
typedef char *(*VirtualNameFn)(const qvPluginChunk *, int32_t, const char *);
typedef int32_t (*WriteFileFn)(const char *, uint32_t, const void *, int64_t);
typedef void *(*OpenTagsFn)(const char *, uint32_t, const qvTagItem *);
typedef size_t (*ReadFn)(void *, void *, size_t);
typedef size_t (*WriteFn)(void *, const void *, size_t);
typedef void *(*DefineStringFn)(const void *, int32_t, char *);
typedef const void *(*StringDataFn)(void *, int64_t *);
typedef int32_t (*FreeStringFn)(void *);

static int32_t hp_parse_chunk(qvVmState *L) {
  char name[64] = "", container[256] = "";
  qvPluginChunk chunk = {name, sizeof name, container, sizeof container, NULL, -7, -7};
  int ok = ((ParseChunkFn)SLOT(QV_HOST_TABLE_FILES, QV_FILES_PARSE_CHUNK))(str(L, 1, NULL), &chunk);
  push_num(L, ok);
  push_str(L, name);
  push_str(L, container);
  push_num(L, (double)chunk.offset);
  push_num(L, (double)chunk.size);
  push_num(L, chunk.data != NULL);
  return 6;
}

/* The bytes of a file opened through files slot 0, as a string ("" when
 * it cannot be opened). */
static void push_file_bytes(qvVmState *L, const char *name) {
  char buffer[512];
  size_t got = 0;
  void *f = ((OpenFn)SLOT(QV_HOST_TABLE_FILES, QV_FILES_OPEN))(name, 0);
  if (f != NULL) {
    got = ((ReadFn)SLOT(QV_HOST_TABLE_FILES, QV_FILES_READ))(f, buffer, sizeof buffer);
    ((CloseFn)SLOT(QV_HOST_TABLE_FILES, QV_FILES_CLOSE))(f);
  }
  ((PushBytesFn)VM(22))(L, buffer, got);
}

/* HpVirtualName(kind, container or bytes, offset, size, extension): the
 * name slot 34 made for a chunk of the container (kind 1), and the bytes
 * read back through it; for kind 0 a memory descriptor over the given
 * bytes, and the bytes read back. */
static int32_t hp_virtual_name(qvVmState *L) {
  int32_t kind = (int32_t)num(L, 1);
  size_t n = 0;
  const char *text = str(L, 2, &n);
  qvPluginChunk chunk = {NULL, 0, (char *)text, 0, text, (int64_t)num(L, 3), (int64_t)num(L, 4)};
  if (kind == QV_VNAME_MEMORY) chunk.size = (int64_t)n;
  char *name = ((VirtualNameFn)SLOT(QV_HOST_TABLE_FILES, QV_FILES_MAKE_VIRTUAL_NAME))(&chunk, kind, opt_str(L, 5));
  if (name == NULL) {
    push_nil(L);
    return 1;
  }
  push_str(L, kind == QV_VNAME_MEMORY ? "" : name);
  push_file_bytes(L, name);
  ((FreeFn)SLOT(QV_HOST_TABLE_STDLIB, QV_STD_FREE))(name);
  return 2;
}

/* HpWriteChunk(target, container, offset, size): slot 28's chunk form. */
static int32_t hp_write_chunk(qvVmState *L) {
  qvPluginChunk chunk = {NULL, 0, (char *)str(L, 2, NULL), 0, NULL, (int64_t)num(L, 3), (int64_t)num(L, 4)};
  push_num(L, ((WriteFileFn)SLOT(QV_HOST_TABLE_FILES, QV_FILES_WRITE_FILE))(str(L, 1, NULL), 0, &chunk, -1));
  return 1;
}

/* HpOpenTags(name, adapters): whether slot 32 opened it with that list. */
static int32_t hp_open_tags(qvVmState *L) {
  qvTagItem tags[2] = {{QV_FILES_OPENTAG_ADAPTERS, (uintptr_t)str(L, 2, NULL)}, {0, 0}};
  void *f = ((OpenTagsFn)SLOT(QV_HOST_TABLE_FILES, QV_FILES_OPEN_TAGS))(str(L, 1, NULL), 0, tags);
  push_num(L, f != NULL);
  if (f != NULL) ((CloseFn)SLOT(QV_HOST_TABLE_FILES, QV_FILES_CLOSE))(f);
  return 1;
}

/* HpStringFile(data, more): a virtual string file over the data (slot
 * 36), `more` appended through its name (slots 0 and 4), then what slot 37
 * reports of it (size and bytes), freed (slot 38); then slot 37 again on
 * the freed record (its size). */
static int32_t hp_string_file(qvVmState *L) {
  size_t n = 0, more_n = 0;
  const char *data = str(L, 1, &n), *more = str(L, 2, &more_n);
  char name[1024];
  void *record = ((DefineStringFn)SLOT(QV_HOST_TABLE_FILES, QV_FILES_DEFINE_STRING))(data, (int32_t)n, name);
  if (record == NULL) return 0;
  void *f = ((OpenFn)SLOT(QV_HOST_TABLE_FILES, QV_FILES_OPEN))(name, QV_FILES_OPEN_UPDATE);
  if (f != NULL) {
    ((SeekFn)SLOT(QV_HOST_TABLE_FILES, QV_FILES_SEEK64))(f, 0, SEEK_END);
    ((WriteFn)SLOT(QV_HOST_TABLE_FILES, QV_FILES_WRITE))(f, more, more_n);
    ((CloseFn)SLOT(QV_HOST_TABLE_FILES, QV_FILES_CLOSE))(f);
  }
  int64_t size = -1;
  const char *bytes = ((StringDataFn)SLOT(QV_HOST_TABLE_FILES, QV_FILES_STRING_DATA))(record, &size);
  push_num(L, (double)size);
  ((PushBytesFn)VM(22))(L, bytes != NULL ? bytes : "", bytes != NULL ? (size_t)size : 0);
  ((FreeStringFn)SLOT(QV_HOST_TABLE_FILES, QV_FILES_FREE_STRING))(record);
  size = -1;
  bytes = ((StringDataFn)SLOT(QV_HOST_TABLE_FILES, QV_FILES_STRING_DATA))(record, &size);
  push_num(L, bytes == NULL ? (double)size : -1);
  return 3;
}

/* ------------------------------------------------------------ table 1 */

typedef int32_t (*AttributesFn)(qvTagItem *);
typedef void *(*AddHookFnT)(int32_t, void (*)(void), void *);
typedef void (*SetWordFn)(void *, intptr_t);
typedef intptr_t (*GetWordFn)(void *);
typedef void (*RemoveFn)(void *);

/* HpAttr(tag, value): slot 0 with one tag; the count it answered and,
 * for tag 32, the word it stored. */
static int32_t hp_attr(qvVmState *L) {
  int32_t word = -1;
  uint32_t tag = (uint32_t)num(L, 1);
  qvTagItem tags[2] = {{tag, tag == QV_SYSATTR_GTK_THREAD ? (uintptr_t)&word : (uintptr_t)(intptr_t)num(L, 2)}, {0, 0}};
  push_num(L, ((AttributesFn)SLOT(QV_HOST_TABLE_SYSTEM, QV_SYS_ATTRIBUTES))(tags));
  push_num(L, word);
  return 2;
}

/* A poll hook (type 1) of slot 13 that counts its calls. */
static int polls;
static void *poll_hook;

static int32_t count_poll(qvVmState *L, void *user) {
  (void)L;
  (void)user;
  polls++;
  return 0;
}

/* HpPollHook(kind, disabled): the hook (made once) gets the calling kind
 * (slot 24) and the disabled flag (slot 26); answers the kind slot 25
 * reads and the calls counted since the last time. HpPollHook() removes
 * it (slot 35). */
static int32_t hp_poll_hook(qvVmState *L) {
  if (type_of(L, 1) <= 0) {
    ((RemoveFn)SLOT(QV_HOST_TABLE_SYSTEM, QV_SYS_REMOVE_HOOK))(poll_hook);
    poll_hook = NULL;
    return 0;
  }
  if (poll_hook == NULL)
    poll_hook = ((AddHookFnT)SLOT(QV_HOST_TABLE_SYSTEM, QV_SYS_ADD_HOOK))(1, (void (*)(void))count_poll, NULL);
  ((SetWordFn)SLOT(QV_HOST_TABLE_SYSTEM, QV_SYS_SET_HOOK_KIND))(poll_hook, (intptr_t)num(L, 1));
  ((SetWordFn)SLOT(QV_HOST_TABLE_SYSTEM, QV_SYS_SET_HOOK_DISABLED))(poll_hook, (intptr_t)num(L, 2));
  push_num(L, (double)((GetWordFn)SLOT(QV_HOST_TABLE_SYSTEM, QV_SYS_HOOK_KIND))(poll_hook));
  push_num(L, polls);
  polls = 0;
  return 2;
}

/* ------------------------------------------------------------ table 3 */

typedef void *(*LoadFn)(const char *, const qvTagItem *, int32_t *, int32_t *, int32_t *, int32_t *);
typedef unsigned char *(*PixelsFn)(void *);
typedef void (*ReleaseFn)(void *);
typedef uint32_t (*ConvFn)(uint32_t, int32_t);
typedef void *(*FindDisplayFn)(int32_t, void *);
typedef int32_t (*CopyRectFn)(const qvPluginPixels *, int32_t, int32_t, const qvPluginPixels *, int32_t, int32_t,
                              int32_t, int32_t, int32_t, uint32_t);

/* The error, or 0 with width, height, alpha flag and the first pixel's
 * four bytes. */
static int32_t hp_load(qvVmState *L) {
  const char *loaders = opt_str(L, 2);
  qvTagItem tags[2] = {{QV_LOADTAG_LOADERS, (uintptr_t)loaders}, {0, 0}};
  int32_t w = 0, h = 0, alpha = 0, error = 0;
  void *source = ((LoadFn)SLOT(QV_HOST_TABLE_GRAPHICS, QV_GFX_LOAD_PICTURE))(str(L, 1, NULL), loaders ? tags : NULL, &w,
                                                                             &h, &alpha, &error);
  push_num(L, error);
  if (source == NULL) return 1;
  const unsigned char *p = ((PixelsFn)SLOT(QV_HOST_TABLE_GRAPHICS, QV_GFX_IMAGE_PIXELS))(source);
  push_num(L, w);
  push_num(L, h);
  push_num(L, alpha);
  for (int i = 0; i < 4; i++) push_num(L, p[i]);
  ((ReleaseFn)SLOT(QV_HOST_TABLE_GRAPHICS, QV_GFX_IMAGE_RELEASE))(source);
  return 8;
}

static int32_t hp_to_pixel(qvVmState *L) {
  push_num(L, ((ConvFn)SLOT(QV_HOST_TABLE_GRAPHICS, QV_GFX_ARGB_TO_PIXEL))((uint32_t)num(L, 1), (int32_t)num(L, 2)));
  return 1;
}

static int32_t hp_to_argb(qvVmState *L) {
  push_num(L, ((ConvFn)SLOT(QV_HOST_TABLE_GRAPHICS, QV_GFX_PIXEL_TO_ARGB))((uint32_t)num(L, 1), (int32_t)num(L, 2)));
  return 1;
}

static int32_t hp_find_display(qvVmState *L) {
  push_num(L, ((FindDisplayFn)SLOT(QV_HOST_TABLE_GRAPHICS, QV_GFX_FIND_DISPLAY))((int32_t)num(L, 1), NULL) != NULL);
  return 1;
}

/* Copies a 4x4 block at (-2, -2) of a 4x4 source to (3, 3) of a 5x5
 * target: only the source's pixel (2, 2) lands, at (3, 3). Returns the
 * target's pixel sum and its value at (3, 3). */
static int32_t hp_copy_rect(qvVmState *L) {
  uint32_t src[16], dst[25] = {0};
  for (int i = 0; i < 16; i++) src[i] = 0xFF000000u | (uint32_t)(i + 1);
  qvPluginPixels s = {src, 4, 4, 4, 10}, d = {dst, 5, 5, 5, 10};
  int32_t rc = ((CopyRectFn)SLOT(QV_HOST_TABLE_GRAPHICS, QV_GFX_COPY_RECT))(&s, 0, 0, &d, 1, 1, 4, 4, 0, 0);
  double sum = 0;
  for (int i = 0; i < 25; i++) sum += dst[i] & 0xFFFFFF;
  push_num(L, rc);
  push_num(L, sum);
  push_num(L, dst[3 * 5 + 3] & 0xFFFFFF);
  return 3;
}

/* ------------------------------------------------------------ icons */

typedef qvIconImage *(*AppIconsFn)(void);
typedef void (*FreeIconsFn)(qvIconImage *);
typedef qvIconImage *(*IconImagesFn)(int32_t, void *, const qvTagItem *);
typedef qvIconImage *(*IconScaledFn)(int32_t, void *, const double *, uint32_t, intptr_t);

static int count_images(const qvIconImage *i) {
  int n = 0;
  for (; i != NULL; i = i->next) n++;
  return n;
}

/* HpIcons(id, scale): the application's image count (slots 14, 15), icon
 * id's image count with palette images (slots 32, 15), and the width,
 * height and first pixel of its image for the scale (slots 33, 34; -1
 * when there is none). */
static int32_t hp_icons(qvVmState *L) {
  qvIconImage *app = ((AppIconsFn)SLOT(QV_HOST_TABLE_GRAPHICS, QV_GFX_APP_ICON_IMAGES))();
  push_num(L, count_images(app));
  ((FreeIconsFn)SLOT(QV_HOST_TABLE_GRAPHICS, QV_GFX_FREE_ICON_IMAGES))(app);
  const int32_t id = (int32_t)num(L, 1);
  const qvTagItem with_palette[] = {{1, 1}, {0, 0}};
  qvIconImage *list = ((IconImagesFn)SLOT(QV_HOST_TABLE_GRAPHICS, QV_GFX_ICON_IMAGES))(id, NULL, with_palette);
  push_num(L, count_images(list));
  ((FreeIconsFn)SLOT(QV_HOST_TABLE_GRAPHICS, QV_GFX_FREE_ICON_IMAGES))(list);
  const double scale = num(L, 2);
  qvIconImage *one = ((IconScaledFn)SLOT(QV_HOST_TABLE_GRAPHICS, QV_GFX_ICON_SCALED_IMAGE))(id, NULL, &scale, 0, 0);
  push_num(L, one != NULL ? one->width : -1);
  push_num(L, one != NULL ? one->height : -1);
  push_num(L, one != NULL ? (double)one->pixels[0] : -1);
  ((FreeIconsFn)SLOT(QV_HOST_TABLE_GRAPHICS, QV_GFX_FREE_ICON_IMAGE))(one);
  return 5;
}

/* HpDraw(): a 6x4 ARGB buffer: a tag fill of the whole buffer cut by a
 * clip to columns 1..2, then a line from (-3, 3) to (9, 3); the buffer's
 * rows as numbers of one digit a pixel (0 empty, 1 fill, 2 line). */
typedef int32_t (*FillTagsFn)(int32_t, int32_t, int32_t, int32_t, uint32_t, const qvTagItem *);
typedef int32_t (*LineFn)(const qvPluginPixels *, int32_t, int32_t, int32_t, int32_t, uint32_t);

static int32_t hp_draw(qvVmState *L) {
  uint32_t pixels[24] = {0};
  qvPluginPixels buffer = {pixels, 6, 6, 4, 10};
  qvPluginRect clip = {1, 0, 2, 4};
  qvTagItem tags[] = {{QV_FILLTAG_TARGET, (uintptr_t)&buffer}, {QV_FILLTAG_CLIP, (uintptr_t)&clip}, {0, 0}};
  int32_t rc = ((FillTagsFn)SLOT(QV_HOST_TABLE_GRAPHICS, QV_GFX_FILL_RECT_TAGS))(0, 0, 6, 4, 0xFF000001u, tags);
  if (rc == 0) rc = ((LineFn)SLOT(QV_HOST_TABLE_GRAPHICS, QV_GFX_LINE))(&buffer, -3, 3, 9, 3, 0xFF000002u);
  push_num(L, rc);
  for (int y = 0; y < 4; y++) {
    double row = 0;
    for (int x = 0; x < 6; x++) row = row * 10 + (pixels[y * 6 + x] & 0xFF);
    push_num(L, row);
  }
  return 5;
}

/* ------------------------------------------------------------ command hooks */

typedef qvCommandHook *(*AddHookFn)(intptr_t, intptr_t, qvHookRunFn, qvHookErrorFn, void *);
typedef void (*RemoveHookFn)(qvCommandHook *);
typedef int (*HookCommandFn)(qvCommandHook *, qvVmCFunction);

static qvCommandHook *hooks[8];
static int taken_by; /* the user tag of the hook that last ran */

static int32_t run_hook(qvCommandHook *hook, qvVmState *L, qvVmCFunction command, void *user) {
  (void)hook;
  taken_by = (int)(intptr_t)user;
  return command(L);
}

static int32_t answer_error(qvCommandHook *hook, qvVmState *L, int32_t code, void *user) {
  (void)hook;
  (void)L;
  (void)user;
  return code + 1;
}

/* HpHook(slot, tag, command [, with error callback]): a new hook in
 * hooks[slot] over the command function. */
static int32_t hp_hook(qvVmState *L) {
  int slot = (int)num(L, 1);
  intptr_t tag = (intptr_t)num(L, 2);
  qvVmCFunction command = ((ToCFunctionFn)VM(17))(L, 3);
  int with_error = type_of(L, 4) > 0;
  hooks[slot] = ((AddHookFn)SLOT(QV_HOST_TABLE_SYSTEM, QV_SYS_ADD_COMMAND_HOOK))(
      0, 0, run_hook, with_error ? answer_error : NULL, (void *)tag);
  int ok = ((HookCommandFn)SLOT(QV_HOST_TABLE_SYSTEM, QV_SYS_HOOK_COMMAND))(hooks[slot], command);
  push_num(L, hooks[slot] != NULL && ok);
  return 1;
}

static int32_t hp_unhook(qvVmState *L) {
  int slot = (int)num(L, 1);
  ((RemoveHookFn)SLOT(QV_HOST_TABLE_SYSTEM, QV_SYS_REMOVE_COMMAND_HOOK))(hooks[slot]);
  hooks[slot] = NULL;
  return 0;
}

static int32_t hp_taken_by(qvVmState *L) {
  push_num(L, taken_by);
  taken_by = 0;
  return 1;
}

/* Raises 1055 through slot 44; inside a hook with an error callback the
 * raise returns the callback's answer, which this command keeps and
 * pushes. The run still ends with the code stored by the raise. */
static int32_t last_answer;

static int32_t hp_raise(qvVmState *L) {
  last_answer = 0;
  last_answer = ((RaiseFn)VM(QV_VM_RAISE_ERROR))(L, 1055);
  push_num(L, last_answer);
  return 1;
}

/* What the last raise of HpRaise returned (0: it did not return). */
static int32_t hp_last_answer(qvVmState *L) {
  push_num(L, last_answer);
  return 1;
}

/* What RequirePlugin's registration answered (-1: not required yet) and
 * the port calls so far; the log is emptied. */
static int32_t hp_ipc_log(qvVmState *L) {
  push_num(L, registered);
  push_str(L, ipc_log);
  ipc_log[0] = 0;
  return 2;
}

/* ------------------------------------------------------------ the library */

static const qvCommandEntry commands[] = {{"HpRoot", hp_root},
                                          {"HpConstant", hp_constant},
                                          {"HpOpt", hp_opt},
                                          {"HpObject", hp_object},
                                          {"HpCall", hp_call},
                                          {"HpIndex", hp_index},
                                          {"HpCarried", hp_carried},
                                          {"HpLocaltime", hp_localtime},
                                          {"HpStatNull", hp_stat_null},
                                          {"HpFopen", hp_fopen},
                                          {"HpCrc", hp_crc},
                                          {"HpMd5", hp_md5},
                                          {"HpBase64", hp_base64},
                                          {"HpZlib", hp_zlib},
                                          {"HpSplit", hp_split},
                                          {"HpOpen", hp_open},
                                          {"HpLock", hp_lock},
                                          {"HpLoad", hp_load},
                                          {"HpToPixel", hp_to_pixel},
                                          {"HpToArgb", hp_to_argb},
                                          {"HpFindDisplay", hp_find_display},
                                          {"HpCopyRect", hp_copy_rect},
                                          {"HpIcons", hp_icons},
                                          {"HpDraw", hp_draw},
                                          {"HpHook", hp_hook},
                                          {"HpUnhook", hp_unhook},
                                          {"HpTakenBy", hp_taken_by},
                                          {"HpRaise", hp_raise},
                                          {"HpAdd", hp_add},
                                          {"HpLastAnswer", hp_last_answer},
                                          {"HpIpcLog", hp_ipc_log},
                                          {"HpParseChunk", hp_parse_chunk},
                                          {"HpVirtualName", hp_virtual_name},
                                          {"HpWriteChunk", hp_write_chunk},
                                          {"HpOpenTags", hp_open_tags},
                                          {"HpStringFile", hp_string_file},
                                          {"HpAttr", hp_attr},
                                          {"HpPollHook", hp_poll_hook},
                                          {NULL, NULL}};

EXPORT const char *GetBaseTable(void) { return NULL; }
EXPORT const qvCommandEntry *GetCommands(void) { return commands; }
EXPORT const qvConstantEntry *GetConstants(void) {
  static const qvConstantEntry none[] = {{NULL, NULL, 0}};
  return none;
}
EXPORT int InitLibrary(qvVmState *L) {
  (void)L;
  return 0;
}
EXPORT void FreeLibrary(qvVmState *L) { (void)L; }
