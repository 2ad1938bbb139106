/* The binary interface between the runtime and its plugins (".qvp" shared
 * objects). A plugin includes only this header: it receives a zero-filled
 * plugin record (qvPluginBase) and the host root (qvHostRoot) in InitPlugin,
 * writes its descriptive words, and from then on calls the runtime only
 * through the root's function tables.
 *
 * The record is an array of pointer-sized words with fixed indices, so that
 * every word can hold an address on x86_64. The entry points that each
 * capability requires are listed once, in QV_PLUGIN_ENTRY_POINTS; the word
 * indices below and the loader's symbol walk are both generated from it.
 *
 * Usable from C and C++. */
#ifndef QUORVANTA_PLUGIN_H
#define QUORVANTA_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#include "quorvanta/plugin_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------ shared records */

/* qvVmState, qvVmCFunction, qvTagItem, qvCommandEntry, qvConstantEntry. */
/* ------------------------------------------------------------ capabilities */

#define PLUGINCAPS_CONVERT 0x1u
#define PLUGINCAPS_LIBRARY 0x2u
#define PLUGINCAPS_IMAGE 0x4u
#define PLUGINCAPS_ANIM 0x8u
#define PLUGINCAPS_SOUND 0x10u
#define PLUGINCAPS_VECTOR 0x20u
#define PLUGINCAPS_VIDEO 0x40u
#define PLUGINCAPS_SAVEIMAGE 0x80u
#define PLUGINCAPS_SAVEANIM 0x100u
#define PLUGINCAPS_SAVESAMPLE 0x200u
#define PLUGINCAPS_REQUIRE 0x400u
#define PLUGINCAPS_DISPLAYADAPTER 0x800u
#define PLUGINCAPS_TIMERADAPTER 0x1000u
#define PLUGINCAPS_REQUESTERADAPTER 0x2000u
#define PLUGINCAPS_FILEADAPTER 0x4000u
#define PLUGINCAPS_DIRADAPTER 0x8000u
#define PLUGINCAPS_AUDIOADAPTER 0x10000u
#define PLUGINCAPS_EXTENSION 0x20000u
#define PLUGINCAPS_NETWORKADAPTER 0x40000u
#define PLUGINCAPS_SERIALIZE 0x80000u
#define PLUGINCAPS_ICON 0x100000u
#define PLUGINCAPS_SAVEICON 0x200000u
#define PLUGINCAPS_IPCADAPTER 0x400000u
/* Every capability the runtime knows. */
#define PLUGINCAPS_KNOWN 0x7FFFFFu

/* Extension bits that change how the runtime treats a capability. */
#define PLUGINEXT_NAMED_ONLY 0x1u       /* loaders: tried only when a list names the plugin */
#define PLUGINEXT_LIBRARY_DEFERRED 0x2u /* library: registered when a script requires it */
#define PLUGINEXT_FILE_VIRTUAL 0x1u     /* file adapter: also serves linked and memory files */

/* The host version a plugin may require at most. */
#define QV_HOST_VERSION 9
#define QV_HOST_REVISION 1

/* ------------------------------------------------------------ entry points */

/* X(name, record word, capability, extension bit (0: always), place in the
 * capability's resolution order). Resolution follows the place, which is
 * the word order except for the display adapter. */
#define QV_PLUGIN_ENTRY_POINTS(X)                                   \
  X(IsImage, 74, PLUGINCAPS_IMAGE, 0, 0)                            \
  X(LoadImage, 75, PLUGINCAPS_IMAGE, 0, 1)                          \
  X(GetImage, 76, PLUGINCAPS_IMAGE, 0, 2)                           \
  X(FreeImage, 77, PLUGINCAPS_IMAGE, 0, 3)                          \
  X(TransformImage, 78, PLUGINCAPS_IMAGE, 0, 4)                     \
  X(OpenAnim, 79, PLUGINCAPS_ANIM, 0, 0)                            \
  X(LoadFrame, 80, PLUGINCAPS_ANIM, 0, 1)                           \
  X(FreeFrame, 81, PLUGINCAPS_ANIM, 0, 2)                           \
  X(GetFrameDelay, 82, PLUGINCAPS_ANIM, 0, 3)                       \
  X(CloseAnim, 83, PLUGINCAPS_ANIM, 0, 4)                           \
  X(GetFrame, 84, PLUGINCAPS_ANIM, 0x2, 5)                          \
  X(TransformFrame, 85, PLUGINCAPS_ANIM, 0x2, 6)                    \
  X(FreeVectorFrame, 86, PLUGINCAPS_ANIM, 0x2, 7)                   \
  X(OpenStream, 87, PLUGINCAPS_SOUND, 0, 0)                         \
  X(CloseStream, 88, PLUGINCAPS_SOUND, 0, 1)                        \
  X(SeekStream, 89, PLUGINCAPS_SOUND, 0, 2)                         \
  X(StreamSamples, 90, PLUGINCAPS_SOUND, 0, 3)                      \
  X(GetFormatName, 91, PLUGINCAPS_SOUND, 0, 4)                      \
  X(GetPathExtents, 92, PLUGINCAPS_VECTOR, 0, 0)                    \
  X(DrawPath, 93, PLUGINCAPS_VECTOR, 0, 1)                          \
  X(TranslatePath, 94, PLUGINCAPS_VECTOR, 0, 2)                     \
  X(GetCurrentPoint, 95, PLUGINCAPS_VECTOR, 0, 3)                   \
  X(CreateVectorFont, 96, PLUGINCAPS_VECTOR, 0, 4)                  \
  X(FreeVectorFont, 97, PLUGINCAPS_VECTOR, 0, 5)                    \
  X(OpenFont, 98, PLUGINCAPS_VECTOR, 0, 6)                          \
  X(CloseFont, 99, PLUGINCAPS_VECTOR, 0, 7)                         \
  X(OpenVideo, 100, PLUGINCAPS_VIDEO, 0, 0)                         \
  X(CloseVideo, 101, PLUGINCAPS_VIDEO, 0, 1)                        \
  X(NextPacket, 102, PLUGINCAPS_VIDEO, 0, 2)                        \
  X(FreePacket, 103, PLUGINCAPS_VIDEO, 0, 3)                        \
  X(DecodeVideoFrame, 104, PLUGINCAPS_VIDEO, 0, 4)                  \
  X(DecodeAudioFrame, 105, PLUGINCAPS_VIDEO, 0, 5)                  \
  X(SeekVideo, 106, PLUGINCAPS_VIDEO, 0, 6)                         \
  X(FlushAudio, 107, PLUGINCAPS_VIDEO, 0, 7)                        \
  X(FlushVideo, 108, PLUGINCAPS_VIDEO, 0, 8)                        \
  X(GetVideoFrames, 109, PLUGINCAPS_VIDEO, 0, 9)                    \
  X(GetVideoFormat, 110, PLUGINCAPS_VIDEO, 0, 10)                   \
  X(GetBaseTable, 111, PLUGINCAPS_LIBRARY, 0, 0)                    \
  X(GetCommands, 112, PLUGINCAPS_LIBRARY, 0, 1)                     \
  X(GetConstants, 113, PLUGINCAPS_LIBRARY, 0, 2)                    \
  X(InitLibrary, 114, PLUGINCAPS_LIBRARY, 0, 3)                     \
  X(FreeLibrary, 115, PLUGINCAPS_LIBRARY, 0, 4)                     \
  X(GetLibraryCount, 116, PLUGINCAPS_LIBRARY, 0x1, 5)               \
  X(SetCurrentLibrary, 117, PLUGINCAPS_LIBRARY, 0x1, 6)             \
  X(GetHelpStrings, 118, PLUGINCAPS_LIBRARY, 0x4, 7)                \
  X(PushUpvalues, 119, PLUGINCAPS_LIBRARY, 0x8, 8)                  \
  X(GetScript, 120, PLUGINCAPS_CONVERT, 0, 0)                       \
  X(FreeScript, 121, PLUGINCAPS_CONVERT, 0, 1)                      \
  X(RegisterImageSaver, 122, PLUGINCAPS_SAVEIMAGE, 0, 0)            \
  X(SaveImage, 123, PLUGINCAPS_SAVEIMAGE, 0, 1)                     \
  X(RegisterAnimSaver, 125, PLUGINCAPS_SAVEANIM, 0, 0)              \
  X(BeginAnimStream, 126, PLUGINCAPS_SAVEANIM, 0, 1)                \
  X(WriteAnimFrame, 127, PLUGINCAPS_SAVEANIM, 0, 2)                 \
  X(FinishAnimStream, 128, PLUGINCAPS_SAVEANIM, 0, 3)               \
  X(RegisterSampleSaver, 130, PLUGINCAPS_SAVESAMPLE, 0, 0)          \
  X(SaveSample, 131, PLUGINCAPS_SAVESAMPLE, 0, 1)                   \
  X(RequirePlugin, 133, PLUGINCAPS_REQUIRE, 0, 0)                   \
  X(HandleEvents, 134, PLUGINCAPS_DISPLAYADAPTER, 0, 0)             \
  X(WaitEvents, 135, PLUGINCAPS_DISPLAYADAPTER, 0, 1)               \
  X(ForceEventLoopIteration, 136, PLUGINCAPS_DISPLAYADAPTER, 0, 2)  \
  X(Sleep, 137, PLUGINCAPS_DISPLAYADAPTER, 0, 42)                   \
  X(VWait, 138, PLUGINCAPS_DISPLAYADAPTER, 0, 23)                   \
  X(DetermineBorderSizes, 139, PLUGINCAPS_DISPLAYADAPTER, 0, 3)     \
  X(OpenDisplay, 140, PLUGINCAPS_DISPLAYADAPTER, 0, 4)              \
  X(CloseDisplay, 141, PLUGINCAPS_DISPLAYADAPTER, 0, 5)             \
  X(ChangeBufferSize, 142, PLUGINCAPS_DISPLAYADAPTER, 0, 6)         \
  X(ShowHideDisplay, 143, PLUGINCAPS_DISPLAYADAPTER, 0, 7)          \
  X(SizeMoveDisplay, 144, PLUGINCAPS_DISPLAYADAPTER, 0, 8)          \
  X(SetDisplayTitle, 145, PLUGINCAPS_DISPLAYADAPTER, 0, 9)          \
  X(ActivateDisplay, 146, PLUGINCAPS_DISPLAYADAPTER, 0, 10)         \
  X(SetDisplayAttributes, 147, PLUGINCAPS_DISPLAYADAPTER, 0, 11)    \
  X(CreatePointer, 148, PLUGINCAPS_DISPLAYADAPTER, 0, 12)           \
  X(FreePointer, 149, PLUGINCAPS_DISPLAYADAPTER, 0, 13)             \
  X(SetPointer, 150, PLUGINCAPS_DISPLAYADAPTER, 0, 14)              \
  X(ShowHidePointer, 151, PLUGINCAPS_DISPLAYADAPTER, 0, 15)         \
  X(MovePointer, 152, PLUGINCAPS_DISPLAYADAPTER, 0, 16)             \
  X(GetMousePos, 153, PLUGINCAPS_DISPLAYADAPTER, 0, 17)             \
  X(GetQualifiers, 154, PLUGINCAPS_DISPLAYADAPTER, 0, 18)           \
  X(BltBitMap, 155, PLUGINCAPS_DISPLAYADAPTER, 0, 19)               \
  X(RectFill, 156, PLUGINCAPS_DISPLAYADAPTER, 0, 20)                \
  X(WritePixel, 157, PLUGINCAPS_DISPLAYADAPTER, 0, 21)              \
  X(Line, 158, PLUGINCAPS_DISPLAYADAPTER, 0, 22)                    \
  X(GetMonitorInfo, 159, PLUGINCAPS_DISPLAYADAPTER, 0, 24)          \
  X(FreeMonitorInfo, 160, PLUGINCAPS_DISPLAYADAPTER, 0, 25)         \
  X(GrabScreenPixels, 161, PLUGINCAPS_DISPLAYADAPTER, 0, 26)        \
  X(FreeGrabScreenPixels, 162, PLUGINCAPS_DISPLAYADAPTER, 0, 27)    \
  X(AdapterMainLoop, 163, PLUGINCAPS_DISPLAYADAPTER, 0x1, 43)       \
  X(SetPalette, 164, PLUGINCAPS_DISPLAYADAPTER, 0x2, 44)            \
  X(SetMenuBar, 165, PLUGINCAPS_DISPLAYADAPTER, 0x4, 45)            \
  X(SetMenuAttributes, 166, PLUGINCAPS_DISPLAYADAPTER, 0x4, 46)     \
  X(GetMenuAttributes, 167, PLUGINCAPS_DISPLAYADAPTER, 0x4, 47)     \
  X(SetTrayIcon, 168, PLUGINCAPS_DISPLAYADAPTER, 0x8, 48)           \
  X(BeginDoubleBuffer, 169, PLUGINCAPS_DISPLAYADAPTER, 0, 33)       \
  X(EndDoubleBuffer, 170, PLUGINCAPS_DISPLAYADAPTER, 0, 34)         \
  X(Flip, 171, PLUGINCAPS_DISPLAYADAPTER, 0, 35)                    \
  X(Cls, 172, PLUGINCAPS_DISPLAYADAPTER, 0, 36)                     \
  X(AllocVideoBitMap, 173, PLUGINCAPS_DISPLAYADAPTER, 0, 28)        \
  X(FreeVideoBitMap, 174, PLUGINCAPS_DISPLAYADAPTER, 0, 29)         \
  X(ReadVideoPixels, 175, PLUGINCAPS_DISPLAYADAPTER, 0, 30)         \
  X(FreeVideoPixels, 176, PLUGINCAPS_DISPLAYADAPTER, 0, 31)         \
  X(DoVideoBitMapMethod, 177, PLUGINCAPS_DISPLAYADAPTER, 0, 32)     \
  X(AllocBitMap, 178, PLUGINCAPS_DISPLAYADAPTER, 0, 37)             \
  X(FreeBitMap, 179, PLUGINCAPS_DISPLAYADAPTER, 0, 38)              \
  X(LockBitMap, 180, PLUGINCAPS_DISPLAYADAPTER, 0, 39)              \
  X(UnLockBitMap, 181, PLUGINCAPS_DISPLAYADAPTER, 0, 40)            \
  X(GetBitMapAttr, 182, PLUGINCAPS_DISPLAYADAPTER, 0, 41)           \
  X(RegisterTimer, 183, PLUGINCAPS_TIMERADAPTER, 0, 0)              \
  X(FreeTimer, 184, PLUGINCAPS_TIMERADAPTER, 0, 1)                  \
  X(SystemRequest, 185, PLUGINCAPS_REQUESTERADAPTER, 0, 0)          \
  X(FileRequest, 186, PLUGINCAPS_REQUESTERADAPTER, 0, 1)            \
  X(PathRequest, 187, PLUGINCAPS_REQUESTERADAPTER, 0, 2)            \
  X(StringRequest, 188, PLUGINCAPS_REQUESTERADAPTER, 0, 3)          \
  X(ListRequest, 189, PLUGINCAPS_REQUESTERADAPTER, 0, 4)            \
  X(FontRequest, 190, PLUGINCAPS_REQUESTERADAPTER, 0, 5)            \
  X(ColorRequest, 191, PLUGINCAPS_REQUESTERADAPTER, 0, 6)           \
  X(FreeRequest, 192, PLUGINCAPS_REQUESTERADAPTER, 0, 7)            \
  X(FOpen, 193, PLUGINCAPS_FILEADAPTER, 0, 0)                       \
  X(FClose, 194, PLUGINCAPS_FILEADAPTER, 0, 1)                      \
  X(FRead, 195, PLUGINCAPS_FILEADAPTER, 0, 2)                       \
  X(FGetC, 196, PLUGINCAPS_FILEADAPTER, 0, 3)                       \
  X(FWrite, 197, PLUGINCAPS_FILEADAPTER, 0, 4)                      \
  X(FPutC, 198, PLUGINCAPS_FILEADAPTER, 0, 5)                       \
  X(FSeek, 199, PLUGINCAPS_FILEADAPTER, 0, 6)                       \
  X(FFlush, 200, PLUGINCAPS_FILEADAPTER, 0, 7)                      \
  X(FEof, 201, PLUGINCAPS_FILEADAPTER, 0, 8)                        \
  X(FStat, 202, PLUGINCAPS_FILEADAPTER, 0, 9)                       \
  X(Stat, 203, PLUGINCAPS_FILEADAPTER, 0, 10)                       \
  X(OpenDir, 204, PLUGINCAPS_DIRADAPTER, 0, 0)                      \
  X(CloseDir, 205, PLUGINCAPS_DIRADAPTER, 0, 1)                     \
  X(NextDirEntry, 206, PLUGINCAPS_DIRADAPTER, 0, 2)                 \
  X(RewindDir, 207, PLUGINCAPS_DIRADAPTER, 0x1, 3)                  \
  X(StatDir, 208, PLUGINCAPS_DIRADAPTER, 0x2, 4)                    \
  X(OpenAudio, 209, PLUGINCAPS_AUDIOADAPTER, 0, 0)                  \
  X(CloseAudio, 210, PLUGINCAPS_AUDIOADAPTER, 0, 1)                 \
  X(AllocAudioChannel, 211, PLUGINCAPS_AUDIOADAPTER, 0, 2)          \
  X(FreeAudioChannel, 212, PLUGINCAPS_AUDIOADAPTER, 0, 3)           \
  X(SetChannelAttributes, 213, PLUGINCAPS_AUDIOADAPTER, 0, 4)       \
  X(GetExtensions, 214, PLUGINCAPS_EXTENSION, 0, 0)                 \
  X(OpenConnection, 215, PLUGINCAPS_NETWORKADAPTER, 0, 0)           \
  X(CloseConnection, 216, PLUGINCAPS_NETWORKADAPTER, 0, 1)          \
  X(GetConnectionInfo, 217, PLUGINCAPS_NETWORKADAPTER, 0, 2)        \
  X(ReceiveData, 218, PLUGINCAPS_NETWORKADAPTER, 0, 3)              \
  X(SendData, 219, PLUGINCAPS_NETWORKADAPTER, 0, 4)                 \
  X(InitSerializer, 220, PLUGINCAPS_SERIALIZE, 0, 0)                \
  X(FreeSerializer, 221, PLUGINCAPS_SERIALIZE, 0, 1)                \
  X(SerializeItem, 222, PLUGINCAPS_SERIALIZE, 0, 2)                 \
  X(DeserializeItem, 223, PLUGINCAPS_SERIALIZE, 0, 3)               \
  X(LoadIcon, 224, PLUGINCAPS_ICON, 0, 0)                           \
  X(GetIconImages, 225, PLUGINCAPS_ICON, 0, 1)                      \
  X(FreeIcon, 226, PLUGINCAPS_ICON, 0, 2)                           \
  X(RegisterIconSaver, 227, PLUGINCAPS_SAVEICON, 0, 0)              \
  X(SaveIcon, 228, PLUGINCAPS_SAVEICON, 0, 1)                       \
  X(CreateIPCPort, 230, PLUGINCAPS_IPCADAPTER, 0, 0)                \
  X(FreeIPCPort, 231, PLUGINCAPS_IPCADAPTER, 0, 1)                  \
  X(SendIPCMessage, 232, PLUGINCAPS_IPCADAPTER, 0, 2)

/* ------------------------------------------------------------ record words */

enum {
  QVPW_CAPABILITIES = 0,
  QVPW_VERSION = 1,
  QVPW_REVISION = 2,
  QVPW_HOST_VERSION = 3,  /* pre-set to 9; the plugin may raise it */
  QVPW_HOST_REVISION = 4, /* pre-set to 1 */
  QVPW_NAME = 5,          /* texts: owned by the plugin */
  QVPW_MODULENAME = 6,    /* must equal the file name */
  QVPW_AUTHOR = 7,
  QVPW_DESCRIPTION = 8,
  QVPW_COPYRIGHT = 9,
  QVPW_URL = 10,
  QVPW_DATE = 11,
  QVPW_SETTINGS = 12,
  QVPW_HELPFILE = 13,
  QVPW_ABI = 14, /* QV_PLUGIN_ABI_FOREIGN: a foreign calling convention */
  QVPW_FILE_TYPES = 15,
  QVPW_ADAPTER_BITMAP_FEATURES = 16,
  QVPW_ADAPTER_PIXEL_FORMAT = 17,
  QVPW_DISABLED = 18,
  QVPW_USER_WORD = 19,
  QVPW_ADAPTER_OPERATIONS = 20,
  QVPW_RESERVED = 21,
  QVPW_AUDIO_ADAPTER_VALUE = 22,
  QVPW_AUDIO_ADAPTER_CHANNELS = 23,
  QVPW_AUDIO_ADAPTER_POINTER = QVPW_AUDIO_ADAPTER_CHANNELS, /* the word's earlier name */
  QVPW_DISPLAY_ADAPTER_FLAGS = 24,
  QVPW_REQUESTER_ADAPTER_FLAGS = 25,
  QVPW_TIMER_ADAPTER_FLAGS = 26,
  QVPW_AUDIO_ADAPTER_FLAGS = 27,
  /* Walk flags of 0x4000, 0x8000, 0x4, 0x8, 0x10, 0x40, 0x40000, 0x100000. */
  QVPW_WALK_FLAGS = 28,
  QVPW_IPC_ADAPTER_FLAGS = 36,
  QVPW_EXTENSIONS = 37, /* word 37 + n: extension word of capability bit n */
  QVPW_NAMED_ONLY = 69,
  QVPW_LIBRARY_REGISTERED = 70,
  QVPW_REQUIRED = 71,
  QVPW_InitPlugin = 72,
  QVPW_ClosePlugin = 73,
#define QV_PLUGIN_WORD_ENUM(name, word, cap, ext, order) QVPW_##name = word,
  QV_PLUGIN_ENTRY_POINTS(QV_PLUGIN_WORD_ENUM)
#undef QV_PLUGIN_WORD_ENUM
  QVPW_IMAGE_SAVER_FORMATS = 124,
  QVPW_ANIM_SAVER_FORMATS = 129,
  QVPW_SAMPLE_SAVER_FORMATS = 132,
  QVPW_ICON_SAVER_FORMATS = 229,
  QV_PLUGIN_WORDS = 233
};

#define QV_PLUGIN_ABI_FOREIGN 2

/* The plugin record, allocated zero-filled by the runtime. */
typedef struct qvPluginBase {
  uintptr_t w[QV_PLUGIN_WORDS];
} qvPluginBase;

/* ------------------------------------------------------------ display adapter */

/* Operation mask (word QVPW_ADAPTER_OPERATIONS): the drawing an adapter
 * takes over from the software kernels. */
#define QV_ADAPTER_OP_COPY 0x1u
#define QV_ADAPTER_OP_MASKED_COPY 0x2u
#define QV_ADAPTER_OP_ALPHA_COPY 0x4u
#define QV_ADAPTER_OP_RECT_FILL 0x8u
#define QV_ADAPTER_OP_WRITE_PIXEL 0x10u
#define QV_ADAPTER_OP_LINE 0x20u
#define QV_ADAPTER_OP_PALETTE_COPY 0x40u

/* Feature flags (word QVPW_DISPLAY_ADAPTER_FLAGS). */
#define QV_ADAPTER_FIXED 0x1u           /* cannot be replaced */
#define QV_ADAPTER_GRANTS_0x20 0x2u     /* grants bitmap flag 0x20 */
#define QV_ADAPTER_UPLOAD_FALLBACK 0x4u /* a refused upload falls back to software */
#define QV_ADAPTER_VIDEO_BITMAPS 0x10u
#define QV_ADAPTER_OWNS_BITMAPS 0x20u
#define QV_ADAPTER_INVERTED_ALPHA 0x80u
#define QV_ADAPTER_PALETTE_BLIT 0x2000u
#define QV_ADAPTER_PALETTE_KIND 0x4000u /* palette bitmaps are allocated as kind 3 */
#define QV_ADAPTER_SET_PALETTE 0x10000u /* shows new colours of a palette-mode display (SetPalette) */

/* The parameter block of BltBitMap. Positions and sizes are 32-bit words at
 * offsets 0-28; the handles, the transform and the palette can be addresses
 * and are pointer-sized. Fields a copy does not use are 0. */
typedef struct qvBltBitMapBlock {
  int32_t src_x, src_y, dst_x, dst_y, width, height;
  int32_t scaled_width, scaled_height; /* the size to scale to, 0 none */
  int32_t smooth;                      /* scale with interpolation */
  int32_t transform_word;              /* extra word of the transform, or -1 */
  uintptr_t mask;                      /* masked and palette copies */
  uintptr_t alpha;                     /* alpha copies */
  const double *transform;             /* 2x2 matrix and 16 zero bytes, or NULL */
  double transform_value;
  uint8_t transform_bytes[8];
  const uint32_t *palette; /* palette copies: 256 entries */
  int32_t pen;             /* palette copies: transparent pen, -1 none */
  int32_t reserved3;
} qvBltBitMapBlock;

/* BltBitMap operation bits of a present. */
#define QV_BLT_VIDEO_SOURCE 0x1u
#define QV_BLT_SCALED_COPY 0x20u
#define QV_BLT_PALETTE_SOURCE 0x40u

/* What a display satellite gets for one present (notification kind 0). */
typedef struct qvSatellitePresent {
  uintptr_t pixels; /* locked pixels or an adapter bitmap handle */
  int32_t kind;     /* 1 RGB pixels, 2 video bitmap, 3 adapter handle, 4 palette pixels */
  int32_t width, height;
  int32_t pitch;  /* kinds 1 and 4 */
  int32_t format; /* kind 1: the bitmap's format; kind 4: 14 */
  int32_t reserved1;
  uintptr_t overlay_mask; /* 1-bit mask of directly played videos, or 0 */
  int32_t overlay_pitch;
  int32_t src_x, src_y, dst_x, dst_y, update_width, update_height;
  int32_t reserved2;
  const uint32_t *palette; /* palette pictures */
} qvSatellitePresent;

/* What LockBitMap fills: the pitch is in pixels. */
typedef struct qvAdapterBitmapLock {
  void *pixels;
  int32_t pitch;
  int32_t pixel_format;
  int32_t bytes_per_pixel;
  int32_t width;
  int32_t height;
  int32_t reserved;
} qvAdapterBitmapLock;

/* Bitmap entry points of a display adapter. Handles are the adapter's own. */
typedef intptr_t (*qvBltBitMapFn)(void *src, void *dst, qvBltBitMapBlock *block, uint32_t mode, intptr_t reserved);
typedef intptr_t (*qvRectFillFn)(void *bitmap, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                                 uint32_t mode, intptr_t reserved);
typedef intptr_t (*qvWritePixelFn)(void *bitmap, int32_t x, int32_t y, uint32_t colour, uint32_t mode,
                                   intptr_t reserved);
typedef intptr_t (*qvLineFn)(void *bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                             uint32_t mode, intptr_t reserved);
typedef void *(*qvAllocBitMapFn)(int32_t kind, int32_t width, int32_t height, int32_t clear, const qvTagItem *tags);
typedef void (*qvFreeBitMapFn)(void *bitmap);
typedef intptr_t (*qvLockBitMapFn)(void *bitmap, int32_t read, qvAdapterBitmapLock *lock, intptr_t reserved);
typedef void (*qvUnLockBitMapFn)(intptr_t lock);
typedef intptr_t (*qvGetBitMapAttrFn)(void *bitmap, int32_t id, intptr_t reserved);
typedef void *(*qvAllocVideoBitMapFn)(int32_t width, int32_t height, uint32_t flags, const qvTagItem *tags);
typedef void (*qvFreeVideoBitMapFn)(void *bitmap);
typedef intptr_t (*qvDoVideoBitMapMethodFn)(void *bitmap, int32_t method, intptr_t value);
/* Tags: 1 the place of an int alpha flag, 2 the place of an int pixel format. */
typedef void *(*qvReadVideoPixelsFn)(void *bitmap, const qvTagItem *tags);
typedef void (*qvFreeVideoPixelsFn)(void *pixels);

/* The extension word of one capability bit (0 without PLUGINCAPS_EXTENSION). */
#define QV_PLUGIN_EXTENSION(record, capbit) ((record)->w[QVPW_EXTENSIONS + qv_plugin_bit_index(capbit)])
static inline int qv_plugin_bit_index(uint32_t bit) {
  int n = 0;
  while (n < 32 && !(bit & (1u << n))) n++;
  return n;
}

/* One entry of the file-type list at word 15. */
typedef struct qvPluginFileType {
  struct qvPluginFileType *next;
  int32_t type;
  int32_t padding;
  const char *name;
  const char *mimetype; /* or NULL */
  const char *extensions;
  int32_t formatid; /* only with flags bit 0x1, else 0 */
  uint32_t flags;
} qvPluginFileType;

/* One entry of a saver's format list; the list ends with an all-zero entry. */
typedef struct qvSaverFormat {
  uint32_t flags;
  int32_t formatid;
  const char *name;
} qvSaverFormat;

/* The root record that InitPlugin receives: version 9, revision 1 and the
 * sixteen function tables, none NULL. Table 9 holds data pointers and sizes,
 * the others function pointers in the slot order below.
 *
 * Calling the tables:
 * - Main thread only. Plugin threads may only post input and events (system
 *   slots 15, 16 and 27). The time slots of table 0 return one static record
 *   each, and files slots 24 and 27 may fill static buffers: each call
 *   overwrites what the last one left.
 * - Slots of tables 0-7 and 9-15 never raise. Table 8 follows the command
 *   interface: its argument checkers, allocating slots, metamethod slots and
 *   slots 44, 56, 68, 69 and 74 raise the script's error as a C++ exception
 *   that unwinds through the plugin's frames (a non-local exit). A plugin
 *   that calls table 8 is therefore built with exceptions enabled
 *   (-fexceptions for C; the default for C++) and holds no resources across
 *   such a call. Inside a command hook with an error callback the raise
 *   calls that callback and returns its answer to the caller instead, so
 *   code a hook reaches carries on after such a return. */
enum {
  QV_HOST_TABLE_STDLIB = 0,
  QV_HOST_TABLE_SYSTEM = 1,
  QV_HOST_TABLE_FILES = 2,
  QV_HOST_TABLE_GRAPHICS = 3,
  QV_HOST_TABLE_AUDIO = 4,
  QV_HOST_TABLE_REQUESTERS = 5,
  QV_HOST_TABLE_FONTS = 6,
  QV_HOST_TABLE_FREETYPE = 7,
  QV_HOST_TABLE_VM = 8,
  QV_HOST_TABLE_BUILTIN_FONTS = 9,
  QV_HOST_TABLE_ZLIB = 10,
  QV_HOST_TABLE_JPEG = 11,
  QV_HOST_TABLE_PLUGINS = 12,
  QV_HOST_TABLE_CHECKSUMS = 13,
  QV_HOST_TABLE_UNICODE = 14,
  QV_HOST_TABLE_LOCALE = 15,
  QV_HOST_TABLES = 16
};

/* Slot 0 of the fonts table (table 6): finds the file of an installed
 * face by full name (weight -1) or by family, weight and slant. A member of
 * a font collection is written to a temporary file unless noextract is
 * set; *temporary is then 1 and the caller owns (and deletes) that file.
 * *member_offset and *member_length locate a face inside a resource-fork
 * font (0 for plain files). The returned name is a static buffer of the
 * host, valid until the next call; main thread only. NULL: not found. */
typedef const char *(*qvFontFindFileFn)(const char *name, int32_t weight, int32_t slant, int32_t noextract,
                                        intptr_t *member_offset, intptr_t *member_length, intptr_t *temporary);
#define QV_FONTS_FIND_FILE 0

typedef struct qvHostRoot {
  int32_t version;
  int32_t revision;
  const void *tables[QV_HOST_TABLES];
} qvHostRoot;

/* Slots of the VM table (table 8) a command needs most. */
enum {
  QV_VM_GET_TOP = 0,
  QV_VM_SET_TOP = 1,
  QV_VM_PUSH_COPY = 2,
  QV_VM_TYPE_OF = 10,
  QV_VM_TO_NUMBER = 14,
  QV_VM_TO_STRING = 15,
  QV_VM_PUSH_NIL = 20,
  QV_VM_PUSH_NUMBER = 21,
  QV_VM_PUSH_BYTES = 22,
  QV_VM_PUSH_STRING = 23,
  QV_VM_GET_TABLE = 26,
  QV_VM_NEW_TABLE = 29,
  QV_VM_RAISE_ERROR = 44,
  QV_VM_CHECK_STRING = 45,
  QV_VM_CHECK_NUMBER = 47,
  QV_VM_OPT_NUMBER = 48,
  QV_VM_GET_OBJECT_REF = 56,
  QV_VM_CALL = 74,
  QV_VM_FIND_CONSTANT = 78,
  QV_VM_TABLE_SLOTS = 79
};

/* The lengths of the other tables (table 9: words). */
enum {
  QV_STDLIB_TABLE_SLOTS = 59,
  QV_SYSTEM_TABLE_SLOTS = 57,
  QV_FILES_TABLE_SLOTS = 39,
  QV_GRAPHICS_TABLE_SLOTS = 39,
  QV_AUDIO_TABLE_SLOTS = 3,
  QV_REQUESTER_TABLE_SLOTS = 4,
  QV_FONTS_TABLE_SLOTS = 1,
  QV_FREETYPE_TABLE_SLOTS = 38,
  QV_BUILTIN_FONTS_WORDS = 6,
  QV_ZLIB_TABLE_SLOTS = 15,
  QV_JPEG_TABLE_SLOTS = 25,
  QV_PLUGINS_TABLE_SLOTS = 5,
  QV_CHECKSUM_TABLE_SLOTS = 4,
  QV_UNICODE_TABLE_SLOTS = 21,
  QV_LOCALE_TABLE_SLOTS = 6
};

/* Slots of the standard library table (table 0). */
enum {
  QV_STD_MALLOC = 0,
  QV_STD_FREE = 3,
  QV_STD_FOPEN = 5,
  QV_STD_FCLOSE = 6,
  QV_STD_FREAD = 9,
  QV_STD_LOCALTIME = 32,
  QV_STD_GMTIME = 33,
  QV_STD_MKTIME = 36,
  QV_STD_STRFTIME = 37,
  QV_STD_FSTAT = 43,
  QV_STD_STAT = 44,
  QV_STD_FORMAT_DOUBLE = 58
};

/* Slots of the system table (table 1). */
enum {
  QV_SYS_ATTRIBUTES = 0,
  QV_SYS_ADD_ERROR = 1,
  QV_SYS_ALLOC = 11,
  QV_SYS_FREE = 12,
  QV_SYS_ADD_HOOK = 13, /* void *add(int32_t type, void (*callback)(void), void *user_data): a typed hook */
  QV_SYS_ADD_COMMAND_HOOK = 21,
  QV_SYS_REMOVE_COMMAND_HOOK = 22,
  QV_SYS_HOOK_COMMAND = 23,
  QV_SYS_SET_HOOK_KIND = 24, /* system 24-26: words of a typed hook of slot 13 (below) */
  QV_SYS_HOOK_KIND = 25,
  QV_SYS_SET_HOOK_DISABLED = 26,
  QV_SYS_REMOVE_HOOK = 35,
  QV_SYS_SET_TIMER_ADAPTER = 39,
  QV_SYS_DATE_NOW = 40, /* six int32_t: second, minute, hour, day, month 0-11, full year */
  QV_SYS_ERROR_POSITION = 47,
  QV_SYS_TEXT_MODE = 49,
  QV_SYS_SET_IPC_ADAPTER = 56
};

/* Tags of system slot 0 (the rest are listed with the slot). */
#define QV_SYSATTR_MAIN_STATE 45
#define QV_SYSATTR_NO_WAIT 39 /* nonzero: CheckEvent and CheckEvents do nothing */
#define QV_SYSATTR_FORBID_MODAL 48
#define QV_SYSATTR_GTK_THREAD 32        /* int32_t *: 1 while the GTK requester thread runs */
#define QV_SYSATTR_NO_LINE_HOOK 33      /* nonzero: the per-line hook services no events */
#define QV_SYSATTR_PUMP_BREAK 38        /* 1: every event handler ends with 1003 */
#define QV_SYSATTR_CLEAR_BREAK 40       /* clears tag 38's switch and the error position */
#define QV_SYSATTR_NO_ERROR_FUNCTION 43 /* nonzero: failed commands skip the script's error function */

/* Slots of the files table (table 2). */
enum {
  QV_FILES_OPEN = 0,
  QV_FILES_CLOSE = 1,
  QV_FILES_READ = 3,
  QV_FILES_WRITE = 4,
  QV_FILES_LOCK = 9,
  QV_FILES_UNLOCK = 10,
  QV_FILES_SPLIT_NAME = 23,
  QV_FILES_ATTRIBUTES = 24,
  QV_FILES_SEEK64 = 25,
  QV_FILES_WRITE_FILE = 28,
  QV_FILES_PARSE_CHUNK = 29,
  QV_FILES_OPEN_TAGS = 32,
  QV_FILES_MAKE_VIRTUAL_NAME = 34,
  QV_FILES_DEFINE_STRING = 36,
  QV_FILES_STRING_DATA = 37,
  QV_FILES_FREE_STRING = 38
};
/* Files slot 28's flag: n bytes of memory (else a chunk's bytes) to the
 * file; slot 32's tag: the file-adapter preference list of the open. */
#define QV_FILES_WRITE_MEMORY 0x1u
#define QV_FILES_OPENTAG_ADAPTERS 1
/* Files slot 34's kinds. */
#define QV_VNAME_MEMORY 0
#define QV_VNAME_CHUNK 1

/* A byte range of a container file, or bytes in memory: what files slot 29
 * fills from a ":::chunk" name, and what slots 28 (chunk form) and 34 read.
 * Buffers and their sizes are the caller's. */
typedef struct qvPluginChunk {
  char *name; /* 29: the chunk's own file name (as linked, with its folders) */
  int32_t name_size;
  char *container; /* 29: the container's path (empty for data in memory); 28, 34: read */
  int32_t container_size;
  const void *data; /* 29: the bytes of a chunk held in memory, else NULL; 34 kind 0: read */
  int64_t offset;   /* of the range in the container (0 for data in memory) */
  int64_t size;
} qvPluginChunk;
/* Open flags of files slot 0 and lock flags of slot 9. */
#define QV_FILES_OPEN_WRITE 0x1u
#define QV_FILES_OPEN_UPDATE 0x2u
#define QV_FILES_OPEN_NO_ADAPTERS 0x8u
#define QV_FILES_OPEN_EMULATE_SEEK 0x10u
#define QV_FILES_OPEN_UTF8_NAME 0x20u
#define QV_FILES_LOCK_EXCLUSIVE 0x1u
#define QV_FILES_LOCK_NO_ADAPTERS 0x4u

/* Slots of the graphics table (table 3). */
enum {
  QV_GFX_PROBE_PICTURE = 0,
  QV_GFX_LOAD_PICTURE = 1,
  QV_GFX_IMAGE_PIXELS = 2,
  QV_GFX_IMAGE_RELEASE = 3,
  QV_GFX_LOCK_BRUSH = 4,
  QV_GFX_UNLOCK_BRUSH = 5,
  QV_GFX_BRUSH_ARGB = 6,
  QV_GFX_FREE_ARGB = 7,
  QV_GFX_CHANGE_LISTENER = 11,
  QV_GFX_BRUSH_FROM_PIXELS = 12,
  QV_GFX_SET_DISPLAY_ADAPTER = 13,
  QV_GFX_APP_ICON_IMAGES = 14,
  QV_GFX_FREE_ICON_IMAGES = 15,
  QV_GFX_FIND_DISPLAY = 20,
  QV_GFX_COPY_RECT = 21,
  QV_GFX_FILL_RECT = 22,
  QV_GFX_FILL_RECT_TAGS = 23,
  QV_GFX_LINE = 24,
  QV_GFX_BITMAP_ARGB = 25,
  QV_GFX_BITMAP_ATTR = 26,
  QV_GFX_ARGB_TO_PIXEL = 27,
  QV_GFX_PIXEL_TO_ARGB = 28,
  QV_GFX_OBJECT_BRUSH = 30,
  QV_GFX_FILL_POLYGON = 31,
  QV_GFX_ICON_IMAGES = 32,
  QV_GFX_ICON_SCALED_IMAGE = 33,
  QV_GFX_FREE_ICON_IMAGE = 34,
  QV_GFX_SCALE_PIXELS = 35,
  QV_GFX_REDUCE_TO_PALETTE = 37,
  QV_GFX_SPECIAL_COORDINATE = 38
};
/* Tags of graphics slot 1. */
#define QV_LOADTAG_RAW_ARGB 1
#define QV_LOADTAG_SCALE 2
#define QV_LOADTAG_LOADERS 5

/* A pixel buffer the graphics slots 21, 22 and 31 draw in: pitch in
 * pixels, format as in the pixel-format list (4 RGB565, 10 ARGB32 ...). */
typedef struct qvPluginPixels {
  void *pixels;
  int32_t pitch;
  int32_t width;
  int32_t height;
  int32_t format;
} qvPluginPixels;
/* What graphics slot 4 fills when it locks a brush: its RGB (or palette)
 * pixels and its alpha channel or mask (plane NULL without one); depth
 * only with tag 3. */
typedef struct qvPluginBrushLock {
  void *pixels;
  int32_t pitch; /* in pixels */
  int32_t format;
  int32_t bytes_per_pixel;
  int32_t depth;
  void *plane;
  int32_t plane_pitch; /* in bytes */
  int32_t plane_is_alpha;
} qvPluginBrushLock;
/* Modes of graphics slot 21. */
#define QV_COPYRECT_COPY 0
#define QV_COPYRECT_MASKED 1 /* the source pixels equal to `key` stay out */
#define QV_COPYRECT_BLEND 2  /* the source's alpha bytes mix it in (32-bit) */
/* Tags of graphics slot 31. */
#define QV_POLYTAG_TARGET 2

/* Graphics slot 6: tags 1, 2 and 3 point to int32_t words that receive the
 * width, the height and 1 when the brush has neither mask nor alpha
 * channel; tag 4 holds the flags below. The array (0xAARRGGBB, 0xFF
 * opaque) is freed with slot 7. */
#define QV_BRUSHARGB_WIDTH 1
#define QV_BRUSHARGB_HEIGHT 2
#define QV_BRUSHARGB_OPAQUE 3
#define QV_BRUSHARGB_FLAGS 4
#define QV_BRUSHARGB_SYSTEM_SCALE 0x1u
#define QV_BRUSHARGB_SMOOTH 0x2u

/* Tags of graphics slot 12: the brush's pixels (ARGB words, or one pen a
 * byte with QV_BRUSHPIX_PALETTE) or none for a blank brush, the bytes from
 * one row to the next (default width x 4, or width for pens), the flags
 * below, the transparent colour or pen (with QV_BRUSHPIX_TRANSPARENT), and
 * for a vector brush the callback that draws it at any size with its user
 * data (which slot 30 finds the brush by), natural size and the free
 * callback of the user data; the depth (1..8) and 256-word palette of
 * pens. */
#define QV_BRUSHPIX_PIXELS 1
#define QV_BRUSHPIX_PITCH 2
#define QV_BRUSHPIX_FLAGS 3
#define QV_BRUSHPIX_TRANSPARENT_COLOR 4
#define QV_BRUSHPIX_RENDER 5
#define QV_BRUSHPIX_USER 6
#define QV_BRUSHPIX_NATURAL_WIDTH 7
#define QV_BRUSHPIX_NATURAL_HEIGHT 8
#define QV_BRUSHPIX_DEPTH 9
#define QV_BRUSHPIX_PALETTE_WORDS 10
#define QV_BRUSHPIX_FREE 11
#define QV_BRUSHPIX_ALPHA 0x1u       /* an alpha channel from the top bytes */
#define QV_BRUSHPIX_TRANSPARENT 0x2u /* tag 4 is valid */
#define QV_BRUSHPIX_VECTOR 0x4u      /* drawn by the tag-5 callback */
#define QV_BRUSHPIX_PALETTE 0x8u     /* pens with tags 9 and 10 */
/* The vector callback of slot 12: draws the brush at width x height
 * (transform NULL: unscaled) into ARGB pixels it allocates with table 0,
 * and tells their pitch and whether they carry alpha; 0 on success. The
 * free callback gets the user data back when the brush goes. */
typedef int32_t (*qvBrushRenderFn)(void *user, const double *transform, int32_t width, int32_t height,
                                   uint32_t **out_pixels, int32_t *out_pitch, int32_t *out_alpha);
typedef void (*qvBrushUserFreeFn)(void *user, void *source);

/* Tags of graphics slot 23: 1 the pixel format (default the buffer's),
 * 2 the target qvPluginPixels (required), 3 a clip rectangle
 * (qvPluginRect *) inside which the fill stays. */
#define QV_FILLTAG_FORMAT 1
#define QV_FILLTAG_TARGET 2
#define QV_FILLTAG_CLIP 3
typedef struct qvPluginRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
} qvPluginRect;

/* Tags of graphics slot 25: a mask (1), alpha channel (2) or palette
 * pixels (3) beside the RGB bitmap (any may be NULL, the RGB bitmap too
 * when palette pixels are given), the 256-word palette of palette pixels
 * (4), the transparent pen (5, default -1) and the value transparent
 * pixels get (6, default -1: their colour with alpha 0). Bitmaps are the
 * wrappers of the display's buffers and of brush locks. The array
 * (0xAARRGGBB, 0xFF opaque) is freed with slot 7. */
#define QV_ARGBTAG_MASK 1
#define QV_ARGBTAG_ALPHA 2
#define QV_ARGBTAG_PENS 3
#define QV_ARGBTAG_PALETTE 4
#define QV_ARGBTAG_PEN 5
#define QV_ARGBTAG_REPLACEMENT 6

/* Graphics slot 35: scales a rectangle of a pixel array (pitches in
 * pixels; format 14 for one byte a pixel) into `dst`, or into a new array
 * of new_width x new_height (free it with slot 7) when `dst` is NULL. */
typedef struct qvPluginScale {
  const void *src;
  int32_t x, y, width, height;
  int32_t src_pitch;
  void *dst;
  int32_t dx, dy;
  int32_t dst_pitch;
  int32_t new_width, new_height;
  int32_t format;
  int32_t smooth;
} qvPluginScale;

/* Tags of graphics slot 37: dither (1), map onto the palette passed in
 * instead of building one (2), reserve a transparent pen for pixels whose
 * alpha is at or below the threshold (3, the pen used is stored through
 * the int32_t pointer of tag 5), the alpha threshold (4, default 128). */
#define QV_REDUCETAG_DITHER 1
#define QV_REDUCETAG_REMAP 2
#define QV_REDUCETAG_TRANSPARENT 3
#define QV_REDUCETAG_THRESHOLD 4
#define QV_REDUCETAG_PEN_OUT 5

/* Audio slot 0 (sample id, handle, flags, out record) -> a handle for
 * slot 1, NULL when there is no such sample. The data is the sample's own
 * PCM, or with flag 0x1 a copy that goes with the handle. Audio slot 1
 * (handle, data or NULL, frames) puts new PCM of the same format into the
 * sample (refused with 1055 while it plays) and frees the handle. */
typedef struct qvPluginSampleData {
  void *data;
  int64_t frames;
  int32_t bits; /* 16 for 16-bit samples, else 8 */
  int32_t channels;
  int32_t rate;
  int32_t big_endian;
} qvPluginSampleData;
#define QV_AUDIO_SAMPLE_DATA 0
#define QV_AUDIO_PUT_BACK 1

/* Slot 2 of the audio table and slot 3 of the requester table register
 * adapters; slot 0 of the fonts table finds a font file. */
#define QV_AUDIO_SET_ADAPTER 2
#define QV_REQ_SET_ADAPTER 3

/* Slots of the zlib (10), checksum (13) and Unicode (14) tables. */
#define QV_ZLIB_COMPRESS 13
#define QV_ZLIB_UNCOMPRESS 14
#define QV_SUM_BASE64_ENCODE 0
#define QV_SUM_BASE64_DECODE 1
#define QV_SUM_CRC32 2
#define QV_SUM_MD5 3
#define QV_UNI_VALIDATE 16

/* Argument shapes of the slots whose records or tags are this interface's
 * own (the others take the arguments of the functions they are named after):
 *   files 0     qvFile *open(const char *name, uint32_t flags)   (QV_FILES_OPEN_*)
 *   files 2/25  seek(file, int32_t or int64_t offset, int mode)
 *   files 9     lock(const char *name, uint32_t flags)           (QV_FILES_LOCK_*)
 *   files 12    int examine_lock(lock, qvPluginDirEntry *)       1 or 0
 *   files 15    const char *next_entry(lock, qvPluginDirEntry *) NULL at the end
 *   files 23    char *split(const char *name, int64_t *offset, int64_t *size): a copy, free it with table 0 slot 3
 *   files 24/27 int attributes(name or file, qvPluginFileAttrs *, uint32_t flags)
 *   files 28    int32_t write_file(const char *name, uint32_t flags, const void *data, int64_t size): with
 *               QV_FILES_WRITE_MEMORY `size` bytes at `data`; else `data` is a qvPluginChunk whose range of its
 *               container is copied (`size` unused); 0, 1052, 1005, 1045 (container unreadable) or 1055
 *   files 29    int parse_chunk(const char *name, qvPluginChunk *out)  1, or 0 for another name or a failed parse
 *   files 32    qvFile *open_tags(const char *name, uint32_t flags, const qvTagItem *tags)  (QV_FILES_OPENTAG_*)
 *   files 34    char *virtual_name(const qvPluginChunk *chunk, int32_t kind, const char *extension): a new
 *               name (free it with table 0 slot 3): QV_VNAME_MEMORY a ":::memory" descriptor over
 *               chunk->data and chunk->size; QV_VNAME_CHUNK a ":::chunk" name of the range of
 *               chunk->container whose own name is "foo.<extension>"; NULL on failure
 *   files 37    const void *string_data(string file, int64_t *out_size)  the data of a file of slot 36 and
 *               its size; NULL (size 0) when it is not defined (any more)
 *   files 36    define_string(const void *data, int32_t length, char name_out[1024])
 *   system 0    int32_t attributes(qvTagItem *tags)              how many tags were answered
 *   system 24   void set_hook_kind(hook, intptr_t kind)  the calling kind of a typed hook of slot 13 (its
 *               third word: 0 native, QV_PLUGIN_ABI_FOREIGN never called; slot 13 makes native hooks);
 *               25 intptr_t hook_kind(hook); 26 void set_hook_disabled(hook, intptr_t)  its fifth word, as 34
 *   system 15   int32_t post(int32_t type, const intptr_t record[5]); 27 and 46 take the VM state first
 *   system 47   void error_position(qvPluginErrorPos *)
 *   system 49   int text_mode(const qvTagItem *tags)
 *   graphics 0  int probe(const char *file, int32_t *width, int32_t *height, int32_t *depth)
 *   graphics 1  void *load(const char *file, const qvTagItem *tags, int32_t *width, int32_t *height,
 *                          int32_t *alpha, int32_t *error)  (QV_LOADTAG_*; slot 2 gives the pixels, 3 releases)
 *   graphics 4  intptr_t lock_brush(int32_t id, void *handle, const qvTagItem *tags, qvPluginBrushLock *)
 *   graphics 8  void *add_listener(int32_t id, void *handle, callback, void *user_data, const qvTagItem *tags)
 *   graphics 16 intptr_t lock_bitmap(void *bitmap, const qvTagItem *tags, record of
 *                                    {void *pixels; int32_t pitch, format, bytes_per_pixel, width, height})
 *   graphics 19 int32_t refresh(int32_t id); 20 void *find_display(int32_t id, void *handle)
 *   graphics 21 int32_t copy_rect(const qvPluginPixels *src, int32_t sx, int32_t sy, const qvPluginPixels *dst,
 *                                 int32_t dx, int32_t dy, int32_t width, int32_t height, int32_t mode, uint32_t key)
 *   graphics 22 int32_t fill_rect(const qvPluginPixels *dst, int32_t x, int32_t y, int32_t width, int32_t height,
 *                                 uint32_t argb)
 *   graphics 27/28 uint32_t convert(uint32_t colour, int32_t format)
 *   graphics 29 int32_t free_brush(int32_t id, void *handle)
 *   graphics 31 int32_t fill_polygon(const int32_t *xy, int32_t count, uint32_t argb, uint32_t flags (0x1
 *                                    anti-aliased), const qvTagItem *tags)  (tag QV_POLYTAG_TARGET)
 *   graphics 36 int32_t save(const char *file, const uint32_t *argb, int32_t width, int32_t height,
 *                            int32_t format, const qvTagItem *tags)
 *   graphics 6  uint32_t *brush_argb(int32_t id, void *handle, const qvTagItem *tags)  (QV_BRUSHARGB_*) NULL on failure
 *   graphics 7  void free_argb(void *array)   arrays of slots 6, 25 and 35
 *   graphics 11 int32_t change_listener(listener, int32_t width, int32_t height, const qvTagItem *tags): resizes
 *                                       the listener's display (tags 1 and 2 the scaled size); 0, 1344 or the error
 *   graphics 12 int32_t brush_from_pixels(int32_t id, void **handle, int32_t width, int32_t height,
 *                                         const qvTagItem *tags)  (QV_BRUSHPIX_*): with a handle pointer a
 *                                         new handle brush whose handle is stored there; else brush `id`, replaced
 *   graphics 14 qvIconImage *app_icon_images(void); 15 void free_icon_images(qvIconImage *)
 *   graphics 23 int32_t fill_rect_tags(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t argb,
 *                                      const qvTagItem *tags)  (QV_FILLTAG_*)
 *   graphics 24 int32_t line(const qvPluginPixels *dst, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
 *                            uint32_t argb)  one pixel wide, clipped to the buffer
 *   graphics 25 uint32_t *bitmap_argb(void *rgb, int32_t x, int32_t y, int32_t width, int32_t height,
 *                                     const qvTagItem *tags)  (QV_ARGBTAG_*) NULL on failure
 *   graphics 26 intptr_t bitmap_attr(void *bitmap, int32_t id)  the attribute query of bitmap wrappers
 *   graphics 30 void *object_brush(const void *object, int32_t *out_id, void **out_handle): the brush made
 *                                  by slot 12 with `object` as its vector user data, NULL when none
 *   graphics 32 qvIconImage *icon_images(int32_t id, void *handle, const qvTagItem *tags)  (tag 1 palette images)
 *   graphics 33 qvIconImage *icon_scaled(int32_t id, void *handle, const double *scale, uint32_t flags,
 *                                        intptr_t reserved); 34 void free_icon_image(qvIconImage *)
 *   graphics 35 void *scale(const qvPluginScale *)  the destination, NULL when memory runs out
 *   graphics 37 int32_t reduce(const uint32_t *argb, int32_t width, int32_t height, uint8_t *pens,
 *                              uint32_t palette[256], int32_t *colours, const qvTagItem *tags)  (QV_REDUCETAG_*):
 *                              colours in: the pens allowed (1..256), out: the pens used; 0 or an error code
 *   graphics 38 int32_t special(int32_t coordinate, int32_t size, int32_t reference, int32_t is_y)  CENTER,
 *                               LEFT ... against the reference size (0: the current output)
 *   requesters 0 int32_t system_request(const char *title, const char *text, const char *buttons) the button
 *   requesters 1 int32_t file_request(const char *title, const char *pattern, const char *initial, char *buffer,
 *                                     int32_t size)  1 chosen (folder and file joined), 0 cancelled
 *   requesters 2 int32_t path_request(const char *title, const char *initial, char *buffer, int32_t size)  1 or 0
 *   checksums 0 void base64_encode(const void *data, int32_t n, char *out, int32_t *out_length)
 *   checksums 1 int base64_decode(const char *text, int32_t n, void *out, int32_t *out_length)
 *   checksums 2 int32_t crc32(const void *data, int32_t n); 3 void md5(const void *data, int32_t n, char out[33])
 *   fonts 0     const char *find_font_file(const char *name, int32_t weight, int32_t slant, int32_t no_extract,
 *                                          int64_t *member_offset, int64_t *member_length, int32_t *temporary) */

/* The broken-down time of table 0's time slots. The first word holds the
 * record's size: 56 on x86_64 (the offset is a long and the zone a pointer),
 * not the 48 of a 32-bit machine; a plugin compares it with sizeof. */
typedef struct qvPluginTm {
  int32_t size;
  int32_t tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
  long tm_gmtoff;
  const char *tm_zone;
} qvPluginTm;

/* What the stat slots fill. Word 0 is left as the caller set it. The times
 * are 64-bit seconds since the epoch. */
typedef struct qvPluginStat {
  int32_t reserved;
  uint32_t flags; /* 0x20000 directory; 0x1/0x2/0x8 owner, 0x200.. group, 0x1000.. others r/w/x */
  int64_t size;
  int64_t atime, mtime, ctime;
} qvPluginStat;

/* Files slots 12 and 15: pointer-sized words (the name is a pointer). */
typedef struct qvPluginDirEntry {
  intptr_t reserved;
  const char *name; /* slot 15; NULL for slot 12 */
  intptr_t is_directory;
  intptr_t size; /* low 32 bits */
  intptr_t protection;
} qvPluginDirEntry;

/* Files slots 24 and 27. */
typedef struct qvPluginFileAttrs {
  int32_t type; /* 1 directory, 0 file, or the adapter's type */
  int32_t reserved;
  int64_t size;
  int32_t protection;
  int32_t dates[3][6]; /* {second, minute, hour, day, month 0-11, full year} */
  char *path;
  char *comment;
} qvPluginFileAttrs;

/* System slot 47. */
typedef struct qvPluginErrorPos {
  intptr_t line;
  const char *command;
  const char *file;
} qvPluginErrorPos;

/* Command hooks (system slots 21-23). The run callback replaces the
 * command: its answer is the command's result. The error callback receives
 * every error raised while the hook runs and answers in place of it. */
typedef struct qvCommandHook qvCommandHook;
typedef int32_t (*qvHookRunFn)(qvCommandHook *hook, qvVmState *L, qvVmCFunction command, void *user_data);
typedef int32_t (*qvHookErrorFn)(qvCommandHook *hook, qvVmState *L, int32_t code, void *user_data);
typedef qvCommandHook *(*qvAddCommandHookFn)(intptr_t unused1, intptr_t unused2, qvHookRunFn run, qvHookErrorFn error,
                                             void *user_data);
typedef void (*qvRemoveCommandHookFn)(qvCommandHook *hook);
typedef int (*qvHookCommandFn)(qvCommandHook *hook, qvVmCFunction command);

/* The adapter registrations (graphics 13, system 39 and 56, audio 2,
 * requesters 3): 0, 1055 without the capability, 1518 outside
 * RequirePlugin or over a fixed adapter. */
typedef int32_t (*qvSetAdapterFn)(qvPluginBase *record, uint32_t flags, const qvTagItem *tags);

/* ------------------------------------------------------------ entry types */

typedef int (*qvInitPluginFn)(qvPluginBase *record, const qvHostRoot *root, const char *path);
typedef void (*qvClosePluginFn)(void);
typedef uint32_t (*qvGetExtensionsFn)(uint32_t capability, uint32_t reserved);
typedef const char *(*qvGetBaseTableFn)(void);
typedef const qvCommandEntry *(*qvGetCommandsFn)(void);
typedef const qvConstantEntry *(*qvGetConstantsFn)(void);
typedef int (*qvInitLibraryFn)(qvVmState *L);
typedef void (*qvFreeLibraryFn)(qvVmState *L);
typedef int (*qvGetLibraryCountFn)(void);
typedef void (*qvSetCurrentLibraryFn)(int index);
typedef int (*qvPushUpvaluesFn)(qvVmState *L);
typedef int (*qvRequirePluginFn)(qvVmState *L, int version, int revision, uint32_t flags, const qvTagItem *tags);
typedef int (*qvRegisterSaverFn)(qvSaverFormat *format);

/* Tags of RequirePlugin's list. */
#define QV_REQUIRE_TAG_RESULT 1 /* address of an int the plugin may fill */
#define QV_REQUIRE_TAG_VALUE 2  /* the first qvRequireTagItem given for the plugin */

/* One KEY=value item that the applet's plugin declaration or the
 * REQUIRETAGS option gives a plugin; string is NULL for a number. */
typedef struct qvRequireTagItem {
  struct qvRequireTagItem *next;
  char *key;
  char *string;
  double number;
} qvRequireTagItem;

/* ------------------------------------------------------------ network adapters */

/* Tags of OpenConnection's list, in the order the runtime builds it. */
#define QV_NET_TAG_SSL 1           /* the script asked for TLS */
#define QV_NET_TAG_TIMEOUT 2       /* the network time-out in milliseconds */
#define QV_NET_TAG_URL 3           /* transfers: the URL as the script gave it */
#define QV_NET_TAG_PROTOCOL_WORD 4 /* int32_t *: nonzero when the adapter runs the URL's protocol */
#define QV_NET_TAG_UPLOAD 5
#define QV_NET_TAG_UPLOAD_SIZE 6 /* int64_t *: the upload's size */
#define QV_NET_TAG_USER 7
#define QV_NET_TAG_PASSWORD 8
#define QV_NET_TAG_FOLLOW_REDIRECTS 9
#define QV_NET_TAG_ASCII 10
#define QV_NET_TAG_FORM_ITEMS 11 /* the first qvFormItem */
#define QV_NET_TAG_PROXY 12
#define QV_NET_TAG_USER_AGENT 13
#define QV_NET_TAG_HEADERS 14
#define QV_NET_TAG_VERBOSE 15
#define QV_NET_TAG_POST_DATA 16
#define QV_NET_TAG_POST_SIZE 17 /* int64_t *: the post data's size */
#define QV_NET_TAG_POST_TYPE 18
#define QV_NET_TAG_FAIL_ON_404 19
#define QV_NET_TAG_URL_ENCODED 20

/* Tags of GetConnectionInfo: out-pointers. Addresses go into text buffers
 * of QV_NET_ADDRESS_SIZE bytes, ports into int32_t, sizes into int64_t. */
#define QV_NET_INFO_LOCAL_ADDRESS 1
#define QV_NET_INFO_LOCAL_PORT 2
#define QV_NET_INFO_PEER_ADDRESS 3
#define QV_NET_INFO_PEER_PORT 4
#define QV_NET_INFO_DOWNLOAD_SIZE 5
#define QV_NET_INFO_UPLOAD_SIZE 7
#define QV_NET_INFO_UPLOAD_SENT 8
#define QV_NET_ADDRESS_SIZE 260

/* Results of ReceiveData and SendData besides 0. */
#define QV_NET_NO_DATA 1422
#define QV_NET_PEER_CLOSED 1423
#define QV_NET_SEND_TIMED_OUT 1623

/* One item of an upload's form, as tag 11 hands it (a copy that lives for
 * the one OpenConnection call). */
typedef struct qvFormItem {
  struct qvFormItem *next;
  const char *name;
  const char *mime_type; /* or NULL */
  const char *file_alias; /* or NULL */
  const void *data;       /* the item's bytes, or NULL for a file */
  void *file;             /* the open file, or NULL */
  int64_t size;
} qvFormItem;

/* NULL: the adapter does not take the connection. */
typedef void *(*qvNetOpenConnectionFn)(const char *host, int32_t port, const qvTagItem *tags);
typedef void (*qvNetCloseConnectionFn)(void *handle);
/* 0, or an error code the command returns as its own. */
typedef int32_t (*qvNetGetConnectionInfoFn)(void *handle, const qvTagItem *tags);
typedef int32_t (*qvNetReceiveDataFn)(void *handle, void *buffer, int32_t size, int32_t *received, uint32_t flags);
typedef int32_t (*qvNetSendDataFn)(void *handle, const void *data, int32_t length, int32_t *sent, uint32_t flags);
/* ------------------------------------------------------------ audio adapters */

/* An audio adapter (capability PLUGINCAPS_AUDIOADAPTER) registers through
 * audio slot 2 (record, flags, tags) from its RequirePlugin, while the
 * runtime starts up: tag 1 the buffer frames (1 to 48,000; default 2048),
 * tag 2 the channel count (1 or more; default the runtime's). Flags bit 0:
 * the adapter cannot be replaced; bit 1 from the active adapter: only tag 1
 * is taken. Words 22 and 23 hold the buffer frames and channel count.
 *
 * The runtime calls OpenAudio(0, 0) when its output opens (NULL: the output
 * fails), CloseAudio once when it closes, AllocAudioChannel for every sound
 * it plays and FreeAudioChannel when the sound stops or has ended. The
 * adapter pulls a channel's frames through the fill callback from any
 * thread; the callback answers the frames it delivered (fewer than asked at
 * the sound's end, or when a stream's next data are not read yet), in the
 * channel's format (QV_AUDIO_FMT_*, native byte order). An adapter must not
 * call a channel's fill callback once FreeAudioChannel for that channel has
 * returned, nor hold a call of it open across FreeAudioChannel. */
#define QV_AUDIO_FMT_U8_MONO 0
#define QV_AUDIO_FMT_U8_STEREO 1
#define QV_AUDIO_FMT_S8_MONO 2
#define QV_AUDIO_FMT_S8_STEREO 3
#define QV_AUDIO_FMT_S16_MONO 4
#define QV_AUDIO_FMT_S16_STEREO 5
/* Attribute tags of SetChannelAttributes, ended by tag 0. */
#define QV_AUDIO_ATTR_VOLUME 1  /* 0 to 64 */
#define QV_AUDIO_ATTR_PANNING 2 /* 0 to 255 */
#define QV_AUDIO_ATTR_PITCH 3   /* playback rate in Hz */
/* The first two arguments are not used; user_data is what the channel's
 * AllocAudioChannel received. */
typedef int32_t (*qvAudioFillFn)(void *unused1, void *unused2, void *buffer, int32_t frames, void *user_data);
typedef void *(*qvOpenAudioFn)(intptr_t zero1, intptr_t zero2);
typedef void (*qvCloseAudioFn)(void *audio);
typedef void *(*qvAllocAudioChannelFn)(void *audio, int32_t format, int32_t rate, int32_t volume, qvAudioFillFn fill,
                                       intptr_t zero1, void *user_data, intptr_t zero2);
typedef void (*qvFreeAudioChannelFn)(void *audio, void *channel);
typedef void (*qvSetChannelAttributesFn)(void *audio, void *channel, const qvTagItem *tags);

/* ------------------------------------------------------------ image loaders */

/* The record the runtime passes to a loader's IsImage, LoadImage and
 * GetImage, zero-filled first. Every word is pointer-sized; "in" words are
 * the runtime's, "out" words the plugin's. */
typedef struct qvImageLoadInfo {
  intptr_t width;          /* out */
  intptr_t height;         /* out */
  intptr_t pitch;          /* out: pixels from one row to the next */
  intptr_t has_alpha;      /* out */
  intptr_t alpha;          /* out: nonzero when the alpha is meant to be used */
  intptr_t type;           /* out: QV_IMAGE_VECTOR for a picture that re-renders */
  intptr_t flags;          /* in: QV_IMAGEINFO_PEN_WANTED, _PALETTE_WANTED; out: _NATURAL, _PEN */
  intptr_t target_width;   /* in: 0 natural */
  intptr_t target_height;  /* in */
  intptr_t natural_width;  /* out with QV_IMAGEINFO_NATURAL */
  intptr_t natural_height; /* out */
  intptr_t smooth;         /* in */
  const char *adapter;     /* in: the file-adapter preference list, or NULL */
  uint32_t *palette;       /* out: 256 entries when a palette was wanted and there is one */
  intptr_t pen;            /* in -1; out: the transparent pen or colour, -1 none */
  intptr_t depth;          /* out */
} qvImageLoadInfo;

#define QV_IMAGE_VECTOR 1
#define QV_IMAGEINFO_PEN_WANTED 0x2     /* in */
#define QV_IMAGEINFO_PALETTE_WANTED 0x4 /* in: GetImage then hands out 8-bit pens, pitch in bytes */
#define QV_IMAGEINFO_NATURAL 0x1        /* out: natural size in natural_width/height */
#define QV_IMAGEINFO_PEN 0x2            /* out of IsImage: the picture has a transparent pen */

/* Nonzero when the file is one of the plugin's (info filled). */
typedef intptr_t (*qvIsImageFn)(const char *filename, qvImageLoadInfo *info);
/* The plugin's handle, or NULL when the file is not one of its. */
typedef void *(*qvLoadImageFn)(const char *filename, qvImageLoadInfo *info);
/* The pixels of the handle at its current size (owned by the handle):
 * ARGB words, or 8-bit pens when a palette was wanted. They stay valid and
 * writable until FreeImage: the runtime may keep a raster picture's array
 * as a brush's pixels and draw into it. */
typedef void *(*qvGetImageFn)(void *handle, qvImageLoadInfo *info);
typedef void (*qvFreeImageFn)(void *handle);
/* Re-renders the handle through the 2x2 matrix {sx, rx, ry, sy} at the
 * given size; 0 on failure. */
typedef intptr_t (*qvTransformImageFn)(void *handle, const double *transform, int32_t width, int32_t height);

/* ------------------------------------------------------------ anim loaders */

/* Load flags of qvAnimLoadInfo.load_flags and qvAnimFrameInfo.load_flags. */
#define QV_ANIMLOAD_TRANSPARENCY 0x1
#define QV_ANIMLOAD_PALETTE 0x2

/* The record OpenAnim fills, zero-filled first; the runtime gives the
 * file-adapter list and the load flags. The 32-bit words keep their
 * places; the adapter list is a pointer-sized slot. */
typedef struct qvAnimLoadInfo {
  int32_t width;       /* out */
  int32_t height;      /* out */
  int32_t reserved1;   /* not read */
  int32_t frames;      /* out: at least 1 */
  int32_t has_alpha;   /* out */
  int32_t reserved2;   /* not read */
  const char *adapter; /* in: the file-adapter list, or NULL */
  int32_t load_flags;  /* in: QV_ANIMLOAD_* */
  int32_t reserved3[3];
  int32_t vector; /* out: 1 for a vector anim, whose frames render on demand */
  int32_t padding;
} qvAnimLoadInfo;

/* The record LoadFrame fills, zero-filled first with the pen at -1. */
typedef struct qvAnimFrameInfo {
  int32_t reserved1[4]; /* not read */
  int32_t load_alpha;   /* in */
  int32_t has_alpha;    /* out: the transparency is in the alpha bytes */
  int32_t reserved2;    /* not read */
  int32_t load_flags;   /* in: QV_ANIMLOAD_* */
  uint32_t *palette;    /* out: 256 entries 0x00RRGGBB, owned by the plugin */
  int32_t pen;          /* out: the transparent pen, -1 none */
  int32_t depth;        /* out */
  int32_t reserved3;    /* not read */
  int32_t padding;
} qvAnimFrameInfo;

/* The plugin's handle, or NULL when the file is not one of its. */
typedef void *(*qvOpenAnimFn)(const char *filename, qvAnimLoadInfo *info);
/* Frame `index` (0-based): width x height ARGB words, or 8-bit pens with
 * QV_ANIMLOAD_PALETTE, given back through FreeFrame; for a vector anim the
 * frame's own handle, which GetFrame, TransformFrame and FreeVectorFrame
 * take. NULL on failure. */
typedef void *(*qvLoadFrameFn)(void *anim, int32_t index, qvAnimFrameInfo *info);
typedef void (*qvFreeFrameFn)(void *anim, void *data);
/* Milliseconds. */
typedef int32_t (*qvGetFrameDelayFn)(void *anim, int32_t index);
typedef void (*qvCloseAnimFn)(void *anim);
/* The ARGB pixels of a vector frame at its current size (owned by the
 * frame, pitch in pixels in info->pitch, 0 = the width). */
typedef void *(*qvGetFrameFn)(void *frame, qvImageLoadInfo *info);
/* Re-renders a vector frame through the 2x2 matrix {sx, rx, ry, sy} at the
 * given size; 0 on failure. */
typedef intptr_t (*qvTransformFrameFn)(void *frame, const double *transform, int32_t width, int32_t height);
typedef void (*qvFreeVectorFrameFn)(void *frame);

/* ------------------------------------------------------------ image savers */

#define QV_IMAGESAVE_ALPHA 0x1u /* ARGB pixels whose alpha the format stores */
#define QV_IMAGESAVE_PEN 0x2u   /* palette pixels with a transparent pen */

/* What SaveImage receives: ARGB words (palette null) or 8-bit pens with a
 * palette of `colors` entries. */
typedef struct qvImageSaveInfo {
  const void *pixels;
  intptr_t row_bytes;
  int32_t width;
  int32_t height;
  const uint32_t *palette;
  int32_t colors;
  uint32_t flags; /* QV_IMAGESAVE_* */
  int32_t pen;
  int32_t formatid;
  intptr_t quality;
} qvImageSaveInfo;

typedef qvRegisterSaverFn qvRegisterImageSaverFn;
/* Nonzero on success. */
typedef intptr_t (*qvSaveImageFn)(const char *filename, const qvImageSaveInfo *info);

/* ------------------------------------------------------------ anim savers */

/* Format flags of an anim saver's format list (qvSaverFormat.flags). */
#define QV_ANIMSAVE_TRUECOLOR 0x1u /* takes ARGB frames */
#define QV_ANIMSAVE_PALETTE 0x2u   /* takes palette frames */
#define QV_ANIMSAVE_ALPHA 0x4u     /* takes ARGB frames whose alpha it stores */
#define QV_ANIMSAVE_MORE 0x10u     /* RegisterAnimSaver has another entry to give */

/* Flags of qvAnimSaveFrame.flags. */
#define QV_ANIMFRAME_ALPHA 0x1u /* the ARGB values carry alpha */
#define QV_ANIMFRAME_PEN 0x2u   /* the transparent pen is valid */

/* What WriteAnimFrame receives: eight words in their order, the two
 * addresses pointer-sized. Palette frames: one pen a byte, rows of
 * row_bytes, a palette of 256 entries 0x00RRGGBB and colors = 2^depth; ARGB
 * frames: width x height words, rows of width x 4 bytes, no palette and 0
 * colours. The pixels are lent for the call only. */
typedef struct qvAnimSaveFrame {
  const void *pixels;
  const uint32_t *palette;
  int32_t row_bytes;
  int32_t colors;
  int32_t pen;
  int32_t delay; /* milliseconds */
  uint32_t flags; /* QV_ANIMFRAME_* */
  int32_t formatid;
} qvAnimSaveFrame;

typedef qvRegisterSaverFn qvRegisterAnimSaverFn;
/* A stream handle, NULL on failure; palette_mode nonzero: every frame comes
 * as palette pixels. */
typedef void *(*qvBeginAnimStreamFn)(const char *filename, int32_t width, int32_t height, int32_t palette_mode,
                                     int32_t quality, int32_t fps);
/* Nonzero on success. */
typedef int (*qvWriteAnimFrameFn)(void *handle, const qvAnimSaveFrame *frame);
typedef void (*qvFinishAnimStreamFn)(void *handle);

/* ------------------------------------------------------------ sound loaders */

/* Filled by a sound loader's OpenStream: the runtime presets subsongs to 1
 * and gives the wanted subsong and the file-adapter list. */
#define QV_STREAM_BIG_ENDIAN 0x1u /* 16-bit data are big-endian */
#define QV_STREAM_SIGNED 0x2u
#define QV_STREAM_SEEKABLE 0x4u
#define QV_STREAM_ENDLESS 0x8u /* no length: played for ten minutes a pass */

typedef struct qvSoundStreamInfo {
  int64_t length; /* frames */
  int32_t bits;
  int32_t channels;
  int32_t rate;
  uint32_t flags; /* QV_STREAM_* */
  int32_t subsongs;
  int32_t subsong; /* given: the wanted subsong, 1-based */
  const char *adapter; /* given: the file-adapter list, or NULL */
  int32_t bitrate; /* kbit/s, 0: derived from the format */
  int32_t reserved;
} qvSoundStreamInfo;

/* NULL: the file is not one of the plugin's. */
typedef void *(*qvOpenStreamFn)(const char *filename, qvSoundStreamInfo *info);
typedef void (*qvCloseStreamFn)(void *handle);
typedef int (*qvSeekStreamFn)(void *handle, int64_t frame);
/* Fills up to `frames` frames and returns how many it wrote; *done becomes
 * nonzero once the stream has ended. */
typedef int32_t (*qvStreamSamplesFn)(void *handle, void *buffer, int32_t frames, int32_t *done);
typedef const char *(*qvGetFormatNameFn)(void *handle);

/* ------------------------------------------------------------ video plugins */

/* Frame kinds (qvVideoStreamInfo.frame_kind). */
#define QV_VIDEO_FRAMES_YUV420 0 /* Y, U, V planes owned by the driver */
#define QV_VIDEO_FRAMES_RGB32 1  /* 32-bit pixels written into the host's buffer */
#define QV_VIDEO_SEEKABLE 0x1u   /* qvVideoStreamInfo.flags */
/* The stream size the host presets: the driver may store the size or -1. */
#define QV_VIDEO_SIZE_UNSET (-2)
/* The capacity of the sound buffer the host hands to DecodeAudioFrame. */
#define QV_VIDEO_AUDIO_CAPACITY 262144

/* Filled by OpenVideo. The host zero-fills the record, presets the stream
 * size and gives the adapter list; the words up to the stream size keep
 * their 32-bit places, the list is a pointer-sized slot. */
typedef struct qvVideoStreamInfo {
  int32_t width;
  int32_t height;
  int32_t duration; /* milliseconds */
  int32_t audio_rate;
  int32_t audio_channels;   /* 0 none, 1, 2; the host receives 16-bit signed samples */
  int32_t byte_seek;        /* SeekVideo positions are byte offsets, not milliseconds */
  int32_t bytes_per_second; /* to estimate byte offsets */
  int32_t frame_kind;       /* QV_VIDEO_FRAMES_* */
  uint32_t flags;           /* QV_VIDEO_SEEKABLE */
  int32_t reserved;
  double frame_duration; /* seconds; 0 = none */
  int64_t stream_size;   /* bytes, or -1; preset QV_VIDEO_SIZE_UNSET */
  const char *adapter;   /* given: the file-adapter list the script named */
} qvVideoStreamInfo;

/* Filled by NextPacket (the host zero-fills it first). */
typedef struct qvVideoPacketInfo {
  void *packet;
  int32_t audio; /* nonzero: an audio packet */
  int32_t size;  /* bytes */
  int32_t reserved;
  int32_t padding;
  double time; /* presentation time in seconds; -1 = none */
} qvVideoPacketInfo;

/* Passed to DecodeVideoFrame: the host points planes and pitches at arrays
 * of four; for 32-bit frames it stores its buffer in planes[0], for YUV
 * frames the driver stores its planes. The host clears what the driver
 * fills. */
typedef struct qvVideoFrameInfo {
  uint8_t **planes;
  int32_t *pitches; /* out: bytes per row of each plane */
  int32_t repeat;   /* out: the frame lasts 1 + repeat / 2 frame durations */
  int32_t position; /* out: byte position of the frame */
  double packet_time; /* out */
  double frame_time;  /* out; -1 = use the packet time */
} qvVideoFrameInfo;

/* Passed to DecodeAudioFrame: bytes produced 0 = take the next packet,
 * -1 = end of the sound, other negative values = silence. */
typedef struct qvVideoAudioOut {
  void *buffer;     /* 16-bit interleaved samples */
  int32_t capacity; /* bytes */
  int32_t produced; /* out: bytes */
  int32_t finished; /* out: nonzero when the packet is used up and may be freed */
  int32_t reserved;
} qvVideoAudioOut;

/* NULL: the file is not one of the plugin's. */
typedef void *(*qvOpenVideoFn)(const char *filename, qvVideoStreamInfo *info);
typedef void (*qvCloseVideoFn)(void *handle);
/* 0 ok, -1 end or read error, -2 out of memory. */
typedef int32_t (*qvNextPacketFn)(void *handle, qvVideoPacketInfo *packet);
typedef void (*qvFreePacketFn)(void *packet);
/* 0 when a frame was produced. */
typedef int32_t (*qvDecodeVideoFrameFn)(void *handle, void *packet, qvVideoFrameInfo *frame);
/* The result is not used: the bytes-produced field counts. */
typedef int32_t (*qvDecodeAudioFrameFn)(void *handle, void *packet, qvVideoAudioOut *out);
/* Position in milliseconds, or in bytes with byte seeking. 0 ok. */
typedef int32_t (*qvSeekVideoFn)(void *handle, int64_t position, int32_t byte_seek);
typedef void (*qvFlushAudioFn)(void *handle);
typedef void (*qvFlushVideoFn)(void *handle);
typedef int32_t (*qvGetVideoFramesFn)(void *handle);
typedef const char *(*qvGetVideoFormatFn)(void *handle);

/* ------------------------------------------------------------ sample savers */

#define QV_SAMPLE_BIG_ENDIAN 0x1u
#define QV_SAMPLE_SIGNED 0x2u

/* What a sample saver's SaveSample receives. */
typedef struct qvSampleSaveInfo {
  const void *data;
  int64_t frames;
  int32_t channels;
  int32_t bits;
  int32_t rate;   /* the sample's pitch */
  uint32_t flags; /* QV_SAMPLE_* */
  int32_t formatid;
  int32_t reserved;
} qvSampleSaveInfo;

/* Nonzero on success. */
typedef int (*qvSaveSampleFn)(const char *filename, const qvSampleSaveInfo *info);

/* ------------------------------------------------------------ serializers */

/* One item as the caller of a serializer hands it over or receives it. */
enum {
  QV_SERIAL_NUMBER = 0,
  QV_SERIAL_STRING = 1,
  QV_SERIAL_TABLE = 2,    /* value: length 1 begins a nested table, 0 ends it */
  QV_SERIAL_FUNCTION = 3, /* value: the bytes of a dumped function */
};
#define QV_SERIAL_KEYED 3u /* key flags: the container is an object */

typedef struct qvSerialKey {
  int32_t kind;   /* QV_SERIAL_NUMBER or QV_SERIAL_STRING */
  uint32_t flags; /* & QV_SERIAL_KEYED: the container is keyed */
  const void *data; /* a double, or the text */
  size_t length;    /* text bytes */
} qvSerialKey;

typedef struct qvSerialValue {
  int32_t kind;
  int32_t padding;
  const void *data; /* a double, or the bytes */
  size_t length;
} qvSerialValue;

#define QV_SERIAL_READ_SIZE 16384
typedef intptr_t (*qvSerialWriteFn)(const void *bytes, intptr_t count, void *user);
typedef intptr_t (*qvSerialReadFn)(void *buffer, intptr_t size, void *user, void *handle);

/* Tags of InitSerializer. */
#define QV_SERIAL_TAG_SOURCE_ENCODING 1
#define QV_SERIAL_TAG_TARGET_ENCODING 2

typedef void *(*qvInitSerializerFn)(qvSerialWriteFn write, qvSerialReadFn read, void *user, const qvTagItem *tags);
typedef int (*qvFreeSerializerFn)(void *handle);
typedef int (*qvSerializeItemFn)(void *handle, const qvSerialKey *key, const qvSerialValue *value, uint32_t flags);
typedef int (*qvDeserializeItemFn)(void *handle, qvSerialKey *key, qvSerialValue *value, int *done, uint32_t flags);

/* ------------------------------------------------------------ vector engines */

/* A path's command stream is a packed sequence of items (32-bit code, then
 * the fields, doubles unaligned), ended by a zero word. The font field of a
 * Text item (code 9) is a 32-bit key, not the engine's font handle, which
 * is a pointer: the engine turns the key into the handle that its own
 * CreateVectorFont returned through the state's font_handle slot. */
typedef struct qvVectorState {
  int32_t join;     /* 0 miter, 1 round, 2 bevel */
  int32_t cap;      /* 0 butt, 1 round, 2 square */
  int32_t fillrule; /* 0 non-zero winding, 1 even-odd */
  int32_t antialias;
  double dashoffset;
  const double *dashes;
  int32_t dashcount;
  double miterlimit;
  /* The engine's font handle of a Text item's key (NULL when unknown). */
  void *(*font_handle)(const void *engine, uint32_t key);
} qvVectorState;

/* GetPathExtents: the engine writes x1..y2 (the caller's values stay when
 * it cannot). The transform is four doubles {sx, rx, ry, sy}. */
typedef struct qvVectorExtents {
  const uint8_t *stream;
  const qvVectorState *state;
  int32_t fillonly;
  int32_t linewidth;
  double dx, dy;
  double x1, y1, x2, y2;
  const double *transform;
} qvVectorExtents;

/* DrawPath: 8-bit coverage into the buffer, row 0 the smallest y. */
typedef struct qvVectorDrawRequest {
  const uint8_t *stream;
  const qvVectorState *state;
  int32_t fillonly;
  int32_t linewidth;
  int32_t reserved1;
  uint8_t *buffer;
  int32_t pitch;
  int32_t width;
  int32_t height;
  int32_t reserved2;
  double ax, ay; /* offset pair A */
  double bx, by; /* offset pair B */
  const double *transform;
} qvVectorDrawRequest;

/* TranslatePath: the stream is changed in place. */
typedef struct qvVectorTranslate {
  uint8_t *stream;
  uintptr_t unused;
  double dx, dy;
} qvVectorTranslate;

/* Bit 0 of the vector capability's extension word: the engine takes the
 * drawing offset in pair B of a draw request. */
#define QV_VECTOR_OFFSET_IN_B 0x1u

typedef void (*qvGetPathExtentsFn)(qvVectorExtents *request);
typedef int32_t (*qvDrawPathFn)(qvVectorDrawRequest *request);
typedef void (*qvTranslatePathFn)(qvVectorTranslate *request);
typedef void (*qvGetCurrentPointFn)(const uint8_t *stream, const qvVectorState *state, double *x, double *y);
typedef void *(*qvCreateVectorFontFn)(void *face);
typedef void (*qvFreeVectorFontFn)(void *handle);
typedef void *(*qvOpenFontFn)(const void *data, int32_t size);
typedef void (*qvCloseFontFn)(void *face);

#ifdef __cplusplus
static_assert(sizeof(qvVectorState) == 56 && sizeof(qvVectorExtents) == 80 && sizeof(qvVectorDrawRequest) == 96 &&
                  offsetof(qvVectorDrawRequest, buffer) == 32 && offsetof(qvVectorDrawRequest, ax) == 56 &&
                  sizeof(qvVectorTranslate) == 32,
              "vector engine records");
#else
_Static_assert(sizeof(qvVectorState) == 56 && sizeof(qvVectorDrawRequest) == 96, "vector engine records");
#endif

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(qvTagItem) == 16, "tag items are {uint32, pointer-sized}");
static_assert(sizeof(qvPluginBase) == QV_PLUGIN_WORDS * sizeof(uintptr_t), "one word per slot");
static_assert(sizeof(qvHostRoot) == 8 + QV_HOST_TABLES * sizeof(void *), "root record");
static_assert(sizeof(qvSaverFormat) == 16, "saver format");
static_assert(sizeof(qvPluginFileType) == 48, "file type");
static_assert(sizeof(qvSerialKey) == 24 && sizeof(qvSerialValue) == 24, "serial items");
static_assert(sizeof(qvSoundStreamInfo) == 48 && offsetof(qvSoundStreamInfo, adapter) == 32, "stream record");
static_assert(sizeof(qvSampleSaveInfo) == 40 && offsetof(qvSampleSaveInfo, formatid) == 32, "sample save record");
static_assert(sizeof(qvVideoStreamInfo) == 64 && offsetof(qvVideoStreamInfo, flags) == 32 &&
                  offsetof(qvVideoStreamInfo, frame_duration) == 40 && offsetof(qvVideoStreamInfo, stream_size) == 48 &&
                  offsetof(qvVideoStreamInfo, adapter) == 56,
              "video stream record");
static_assert(sizeof(qvVideoPacketInfo) == 32 && offsetof(qvVideoPacketInfo, audio) == 8 &&
                  offsetof(qvVideoPacketInfo, size) == 12 && offsetof(qvVideoPacketInfo, time) == 24,
              "video packet record");
static_assert(sizeof(qvVideoFrameInfo) == 40 && offsetof(qvVideoFrameInfo, pitches) == 8 &&
                  offsetof(qvVideoFrameInfo, repeat) == 16 && offsetof(qvVideoFrameInfo, packet_time) == 24 &&
                  offsetof(qvVideoFrameInfo, frame_time) == 32,
              "video frame record");
static_assert(sizeof(qvVideoAudioOut) == 24 && offsetof(qvVideoAudioOut, capacity) == 8 &&
                  offsetof(qvVideoAudioOut, produced) == 12 && offsetof(qvVideoAudioOut, finished) == 16,
              "video audio record");
static_assert(sizeof(qvImageLoadInfo) == 16 * sizeof(uintptr_t) && offsetof(qvImageLoadInfo, adapter) == 12 * 8 &&
                  offsetof(qvImageLoadInfo, depth) == 15 * 8,
              "image load info: 16 words");
static_assert(sizeof(qvImageSaveInfo) == 56 && offsetof(qvImageSaveInfo, palette) == 24, "image save record");
static_assert(sizeof(qvAnimSaveFrame) == 40 && offsetof(qvAnimSaveFrame, palette) == sizeof(void *) &&
                  offsetof(qvAnimSaveFrame, row_bytes) == 2 * sizeof(void *) &&
                  offsetof(qvAnimSaveFrame, formatid) == 2 * sizeof(void *) + 20,
              "anim save frame: two pointer slots, six 32-bit words");
static_assert(sizeof(qvAnimLoadInfo) == 56 && offsetof(qvAnimLoadInfo, frames) == 12 &&
                  offsetof(qvAnimLoadInfo, adapter) == 24 && offsetof(qvAnimLoadInfo, load_flags) == 32 &&
                  offsetof(qvAnimLoadInfo, vector) == 48,
              "anim load record");
static_assert(sizeof(qvAnimFrameInfo) == 56 && offsetof(qvAnimFrameInfo, load_alpha) == 16 &&
                  offsetof(qvAnimFrameInfo, load_flags) == 28 && offsetof(qvAnimFrameInfo, palette) == 32 &&
                  offsetof(qvAnimFrameInfo, pen) == 40 && offsetof(qvAnimFrameInfo, depth) == 44,
              "anim frame record");
static_assert(sizeof(qvCommandEntry) == 16 && sizeof(qvConstantEntry) == 24, "tables");
static_assert(sizeof(qvBltBitMapBlock) == 96 && offsetof(qvBltBitMapBlock, height) == 20 &&
                  offsetof(qvBltBitMapBlock, scaled_width) == 24 && offsetof(qvBltBitMapBlock, mask) == 40 &&
                  offsetof(qvBltBitMapBlock, transform) == 56 && offsetof(qvBltBitMapBlock, palette) == 80,
              "BltBitMap block");
static_assert(sizeof(qvSatellitePresent) == 80 && offsetof(qvSatellitePresent, overlay_mask) == 32 &&
                  offsetof(qvSatellitePresent, update_height) == 64 && offsetof(qvSatellitePresent, palette) == 72,
              "satellite present block");
static_assert(sizeof(qvFormItem) == 56 && offsetof(qvFormItem, data) == 32 && offsetof(qvFormItem, size) == 48,
              "form item");
#else
_Static_assert(sizeof(qvTagItem) == 16, "tag items are {uint32, pointer-sized}");
_Static_assert(sizeof(qvPluginBase) == QV_PLUGIN_WORDS * sizeof(uintptr_t), "one word per slot");
_Static_assert(sizeof(qvHostRoot) == 8 + QV_HOST_TABLES * sizeof(void *), "root record");
_Static_assert(sizeof(qvSoundStreamInfo) == 48, "stream record");
_Static_assert(sizeof(qvSampleSaveInfo) == 40, "sample save record");
_Static_assert(sizeof(qvVideoStreamInfo) == 64 && offsetof(qvVideoStreamInfo, adapter) == 56, "video stream record");
_Static_assert(sizeof(qvVideoPacketInfo) == 32 && offsetof(qvVideoPacketInfo, time) == 24, "video packet record");
_Static_assert(sizeof(qvVideoFrameInfo) == 40 && offsetof(qvVideoFrameInfo, frame_time) == 32, "video frame record");
_Static_assert(sizeof(qvVideoAudioOut) == 24 && offsetof(qvVideoAudioOut, finished) == 16, "video audio record");
_Static_assert(sizeof(qvFormItem) == 56, "form item");
_Static_assert(sizeof(qvImageLoadInfo) == 16 * sizeof(uintptr_t), "image load info: 16 words");
_Static_assert(sizeof(qvImageSaveInfo) == 56, "image save record");
_Static_assert(sizeof(qvAnimSaveFrame) == 40 && offsetof(qvAnimSaveFrame, formatid) == 36, "anim save frame");
_Static_assert(sizeof(qvAnimLoadInfo) == 56 && offsetof(qvAnimLoadInfo, adapter) == 24, "anim load record");
_Static_assert(sizeof(qvAnimFrameInfo) == 56 && offsetof(qvAnimFrameInfo, palette) == 32, "anim frame record");
#endif

#endif /* QUORVANTA_PLUGIN_H */
