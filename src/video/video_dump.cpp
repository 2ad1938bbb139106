// The dump mode: every frame of the stream read in turn, drawn and saved
// as a picture file, and the sound written as a RIFF WAVE file, with the
// event pump run between packets so that the script can end it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/files/wave_header.h"
#include "display/events/event.h"
#include "display/window/display.h"
#include "display/window/display_present.h"
#include "gfx/kernels/yuv.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "media/pictures/picture_save.h"
#include "quorvanta/error_codes.h"
#include "runtime/vfs/vfs_file.h"
#include "video/video_engine.h"

namespace {

// Decodes a whole stream as fast as it can be read, without the playback workers, and writes
// numbered pictures and one sound file. video_engine_dump takes packets from the engine's driver
// one by one: sound goes to dump_sound, and pictures go through the engine's plane fields to
// dump_frame. A Dump on the stack owns the sound file and the pixel buffer, so an early return
// cleans up by itself. The sound header is first written with zero sizes, and finish_wave puts the
// real ones in at the end.
constexpr int32_t kReadRetries = 1000;
constexpr int32_t kDumpQuality = 90;

struct Dump {
  qvVideoEngine *e;
  qvVfsFile *wave = nullptr;
  uint32_t *frame = nullptr;  // source size, pitch width + 64, slot byte order
  // Bytes of sound written after the header, without the final padding.
  uint32_t data_bytes = 0;
  // Number in the next picture's name; it also advances for frames that are only drawn.
  int32_t counter = 0;
  // A sound file not finished is dropped: the one it was to replace stays.
  ~Dump() {
    // finish_wave sets wave to null once it has closed the file, so a completed file is not
    // discarded here.
    if (wave != nullptr) vfs_discard(wave);
    os_free(frame);
  }
};

// One video frame: drawn, and saved with a base name.
int32_t dump_frame(Dump &d, qvDisplay *display, int32_t x, int32_t y, const char *base, int32_t format,
                   const char *extension) {
  qvVideoEngine *e = d.e;
  const int32_t sw = e->source_width, sh = e->source_height;
  // A driver's 32-bit frame keeps the driver's pitch.
  const int32_t pitch = e->rgb_frames && e->pitches[0] > 0 ? e->pitches[0] / 4 : sw + 64;
  // A 32-bit frame needs no conversion: the driver decoded it straight into d.frame, which the
  // dump loop put in plane 0.
  if (!e->rgb_frames) {
    const qvYuvPlanes planes{e->planes[0], e->planes[1], e->planes[2], e->pitches[0], e->pitches[1], e->pitches[2]};
    gfx_yuv420_to_rgb(planes, d.frame, pitch, PIXFMT_BGRA32, 4, sw, sh);
  }
  qvBitmap *bitmap = video_bitmap_of(d.frame, pitch, sw, sh);
  if (bitmap == nullptr) return ERR_BITMAP;
  if (display != nullptr) {
    int32_t sx = 0, sy = 0, dx = x, dy = y, width = sw, height = sh;
    // A negative position skips that much of the source: x = -10 with a 320 pixel frame gives sx =
    // 10, dx = 0 and a width of 310.
    if (dx < 0) {
      sx = -dx;
      width += dx;
      dx = 0;
    }
    if (dy < 0) {
      sy = -dy;
      height += dy;
      dy = 0;
    }
    // The limit is the window less both margins and the offset: 640 wide with margins of 4 and 4
    // and dx = 400 leaves 232.
    width = std::min(width, display->x11.width - display->margin_left - display->margin_right - dx);
    height = std::min(height, display->x11.height - display->margin_top - display->margin_bottom - dy);
    // A frame wholly outside the window is not drawn but is still saved below.
    if (width > 0 && height > 0) disp_present_clipped(bitmap, sx, sy, display, dx, dy, width, height);
  }
  int32_t error = 0;
  if (base != nullptr) {
    // Base "shot", counter 7 and extension "png" give "shot7.png"; the number is not zero-padded.
    const std::string file = std::string(base) + std::to_string(d.counter) + "." + extension;
    qvSaveImage image{};
    image.format = format;
    image.source = img_of_planes(bitmap, nullptr, nullptr, nullptr);
    image.source.width = sw;
    image.source.height = sh;
    image.source.depth = 24;
    image.file = file.c_str();
    image.transparent = -1;
    image.depth = 24;
    image.fill = -1;
    image.quality = kDumpQuality;
    error = gfx_save_image(image);
  }
  // The error is held until here so that a failed save still releases the bitmap.
  bmp_free_rgb(bitmap);
  d.counter++;
  return error;
}

int32_t dump_sound(Dump &d, void *packet) {
  qvVideoEngine *e = d.e;
  // One packet can hold more sound than the buffer takes, so it is decoded again until the driver
  // reports it finished or produces nothing. The second test ends the loop for a driver that never
  // sets finished.
  for (;;) {
    qvVideoAudioOut out{};
    out.buffer = e->audio_data;
    out.capacity = VIDEO_AUDIO_BUFFER_BYTES;
    video_drv_decode_audio(e->driver, packet, &out);
    if (out.produced > 0) {
      if (vfs_write(d.wave, e->audio_data, static_cast<size_t>(out.produced)) != static_cast<size_t>(out.produced))
        return ERR_WRITEFILE;
      d.data_bytes += static_cast<uint32_t>(out.produced);
    }
    if (out.finished || out.produced <= 0) return 0;
  }
}

int32_t finish_wave(Dump &d) {
  if (d.wave == nullptr) return 0;
  // Rounds up to a multiple of 4: 10 bytes of sound become 12, with 2 zero bytes added.
  const uint32_t padded = (d.data_bytes + 3) / 4 * 4;
  const uint8_t zeros[4] = {};
  if (padded > d.data_bytes && vfs_write(d.wave, zeros, padded - d.data_bytes) != padded - d.data_bytes)
    return ERR_WRITEFILE;
  uint8_t header[SND_WAVE_HEADER_BYTES];
  // The RIFF size counts the padding and the 36 header bytes that follow the size field, while the
  // data size does not count the padding: 10 bytes of sound give 48 and 10.
  snd_wave_header(header, static_cast<uint32_t>(d.e->audio_channels), 16, static_cast<uint32_t>(d.e->audio_rate),
                  padded + 36, d.data_bytes);
  if (vfs_seek(d.wave, 0, VFS_SEEK_BEGIN) < 0 || vfs_write(d.wave, header, sizeof header) != sizeof header)
    return ERR_WRITEFILE;
  const int closed = vfs_close(d.wave);
  // Cleared whether or not the close succeeded, so that ~Dump does not touch a closed file.
  d.wave = nullptr;
  return closed != 0 ? 0 : ERR_WRITEFILE;
}

}  // namespace

int32_t video_engine_dump(qvVmState *L, qvVideoHandle *handle, qvDisplay *display, int32_t x, int32_t y,
                          const char *base, int32_t format, const char *extension) {
  qvVideoEngine *e = handle->engine;
  // The workers read from the same driver, so they must be gone before this loop uses it.
  if (e->playing.load()) video_engine_stop(handle, false);
  Dump d{e};
  d.frame = static_cast<uint32_t *>(
      os_alloc(static_cast<size_t>(e->source_width + 64) * static_cast<size_t>(e->source_height) * 4, 1));
  if (d.frame == nullptr) return ERR_BITMAP;
  const bool sound = base != nullptr && !e->no_audio;
  if (sound) {
    const std::string name = std::string(base) + ".wav";
    // Written beside the old file, which it replaces once it is whole.
    d.wave = vfs_open(name.c_str(), VFS_OPEN_WRITE | VFS_OPEN_REPLACE, nullptr);
    if (d.wave == nullptr) return ERR_WRITEFILE;
    uint8_t header[SND_WAVE_HEADER_BYTES];
    snd_wave_header(header, static_cast<uint32_t>(e->audio_channels), 16, static_cast<uint32_t>(e->audio_rate), 0, 0);
    if (vfs_write(d.wave, header, sizeof header) != sizeof header) return ERR_WRITEFILE;
  }
  // Tells the next video_engine_start that the driver no longer stands at the start and has to be
  // reset.
  e->grab_moved_driver = 1;
  for (int32_t failures = 0; failures < kReadRetries;) {
    qvVideoPacketInfo packet;
    const int32_t r = video_drv_next_packet(e->driver, &packet);
    if (r == -1) break;
    // Failures are counted over the whole dump, not in a row; at 1000 the loop ends and the files
    // are finished as at the end of the stream.
    if (r < 0 || packet.packet == nullptr) {
      failures++;
      continue;
    }
    int32_t error = 0;
    if (packet.audio) {
      if (sound) error = dump_sound(d, packet.packet);
    } else {
      uint8_t *planes[4] = {};
      int32_t pitches[4] = {};
      if (e->rgb_frames) planes[0] = reinterpret_cast<uint8_t *>(d.frame);
      qvVideoFrameInfo frame{};
      frame.planes = planes;
      frame.pitches = pitches;
      if (video_drv_decode_video(e->driver, packet.packet, &frame) == 0) {
        for (int i = 0; i < 4; i++) {
          // dump_frame reads the planes from the engine, so they are copied there first.
          e->planes[i] = planes[i];
          e->pitches[i] = pitches[i];
        }
        error = dump_frame(d, display, x, y, base, format, extension);
      }
    }
    // Freed after the planes were used and before the error check, so no return below leaks the
    // packet.
    video_drv_free_packet(e->driver, packet.packet);
    if (error != 0) return error;
    int stop_error = 0;
    if (L != nullptr && evt_poll(L, 0, &stop_error) != 0) {
      // The script ended: a plain end finishes the dump, an error ends it.
      if (stop_error != 0) return stop_error;
      break;
    }
  }
  return finish_wave(d);
}
