// The sample commands: loading, making, mixing, copying, inserting, reading
// back, saving, playing and freeing samples.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "audio/channels/sample.h"
#include "audio/channels/sound_channel.h"
#include "libs/dos/dos_api.h"
#include "libs/memblock/memblock_api.h"
#include "libs/sound/command_args.h"
#include "libs/sound/sound_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "runtime/vfs/vfs_file.h"
#include "vm/vm.h"

namespace {

// Creating, mixing, playing and setting a pitch all refuse values under this bound with
// ERR_LOWFREQ, so 255 fails and 256 passes.
constexpr int32_t kMinPitch = 256;
constexpr int kMaxPlayPairs = 4;
constexpr int kMsgLoadingSample = 681;  // "Loading sample %s"

// Raises a VM error when the lookup fails, so callers use the returned pointer without a null
// check.
qvSample *arg_sample(qvVmState *L, int idx) {
  qvSample *sample = nullptr;
  if (int32_t error = snd_get_sample(rt_arg_object_ref(L, idx), &sample)) vm_raise_error(L, error);
  return sample;
}

// The return value is the command's result count. A nil id means the script let the system name
// the sample, so it gets back a reference made of id 0 and the handle; with an id of its own it
// gets nothing.
int32_t push_new(qvVmState *L, const qvNewObjectId &id, qvSample *sample) {
  if (!id.nil) return 0;
  rt_push_object_ref(L, qvObjectRef{0, sample->header.handle});
  return 1;
}

// The default survives because value starts out as def and is only overwritten when the option is
// read.
int32_t int_field(qvVmState *L, int idx, const char *field, int32_t def) {
  int32_t value = def;
  rt_get_option_int(L, idx, field, &value);
  return value;
}

// The sample's value of an object reference stored in a table field; {0,
// NULL} with *given 0 when the field is absent.
qvObjectRef ref_field(qvVmState *L, int idx, const char *field, bool *given) {
  vm_push_string(L, field);
  // The key just pushed shifts relative indices by one, so a table at -1 is now at -2; absolute
  // indices stay as they are.
  vm_get_table(L, idx < 0 ? idx - 1 : idx);
  *given = vm_type_of(L, -1) != VM_TNIL;
  qvObjectRef ref{0, nullptr};
  if (*given) ref = rt_arg_object_ref(L, vm_get_top(L));
  // The lookup replaced the key with its value, so one pop restores the stack, whether or not the
  // field was there.
  vm_pop(L, 1);
  return ref;
}

void swap16(uint8_t *data, size_t bytes) {
  // Testing i + 1 keeps the pair inside the buffer: with 5 bytes two pairs are swapped and the
  // last byte stays, and with 0 bytes nothing happens.
  for (size_t i = 0; i + 1 < bytes; i += 2) std::swap(data[i], data[i + 1]);
}

// The "pcm" values of a CreateSample table, signed, in the format's width.
int32_t read_pcm_values(qvVmState *L, int idx, int32_t format, int64_t *frames, std::vector<uint8_t> *out) {
  const bool wide = format == SND_FMT_S16_MONO || format == SND_FMT_S16_STEREO;
  const bool stereo = format == SND_FMT_S8_STEREO || format == SND_FMT_S16_STEREO;
  int64_t count = *frames * (stereo ? 2 : 1);
  // A frame count of 0 means the table decides: values are counted from index 0 up to the first
  // nil.
  if (*frames == 0) {
    for (count = 0;; count++) {
      vm_raw_get_index(L, idx, static_cast<int>(count));
      bool nil = vm_type_of(L, -1) == VM_TNIL;
      vm_pop(L, 1);
      if (nil) break;
    }
    // Stereo values come in pairs, so 6 values make 3 frames while 7 are refused, as is an empty
    // table.
    if (count == 0 || (stereo && count % 2 != 0)) return ERR_WRONGUSAGE;
    *frames = stereo ? count / 2 : count;
  }
  const int32_t low = wide ? -32768 : -128;
  const int32_t high = wide ? 32767 : 127;
  out->resize(static_cast<size_t>(count) * (wide ? 2 : 1));
  for (int64_t i = 0; i < count; i++) {
    vm_raw_get_index(L, idx, static_cast<int>(i));
    int type = vm_type_of(L, -1);
    double v = type == VM_TNUMBER ? vm_to_number(L, -1) : 0;
    // Type and value are already taken, so popping here keeps the stack balanced on the error
    // returns below too.
    vm_pop(L, 1);
    // A value that is not a number makes no sample rather than zeros.
    if (type != VM_TNUMBER) return ERR_NUMTABLEARG;
    // The check runs on the double, before the narrowing cast, so it cannot wrap: in 8 bits 127.5
    // is refused, while 1.9 passes and is truncated to 1.
    if (v < low || v > high) return ERR_SMPRANGE;
    if (wide) {
      auto s = static_cast<int16_t>(v);
      std::memcpy(out->data() + i * 2, &s, 2);
    } else {
      (*out)[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<int8_t>(v));
    }
  }
  return 0;
}

// Fills out with exactly the requested number of bytes from a DOS file or a memory block, or
// returns an error code.
int32_t read_source_bytes(qvVmState *L, int idx, const char *source, size_t bytes, std::vector<uint8_t> *out) {
  bool given = false;
  qvObjectRef ref = ref_field(L, idx, "id", &given);
  // Unlike a value table, these sources are not measured, so the script has to give a frame count
  // above 0.
  if (!given || bytes == 0) return ERR_WRONGUSAGE;
  out->resize(bytes);
  if (std::strcmp(source, "file") == 0) {
    qvFile *file = nullptr;
    if (int32_t error = dos_get_file(ref, &file)) return error;
    if (file->access == DOS_ACCESS_WRITE) return ERR_WRITEONLY;
    // There is no seek before this, and a short read counts as an error instead of yielding a
    // partly filled sample.
    if (vfs_read(file->stream, out->data(), bytes) != bytes) return ERR_READ;
    return 0;
  }
  qvMemBlock *block = nullptr;
  if (int32_t error = memblk_get(ref, &block)) return error;
  // Only memory blocks take an offset, counted in bytes; a file source ignores the field.
  int32_t offset = int_field(L, idx, "offset", 0);
  if (offset < 0) return ERR_WRONGUSAGE;
  qvMemView view = memblk_view(block);
  if (view.size != 0 && view.size < static_cast<int64_t>(offset) + static_cast<int64_t>(bytes)) return ERR_MEMRANGE;
  std::memcpy(out->data(), view.data + offset, bytes);
  return 0;
}

void sleep_ms(long ms) {
  struct timespec t {
    ms / 1000, (ms % 1000) * 1000000L
  };
  // Passing t as both request and remainder lets a sleep interrupted by a signal go on with the
  // time that is left.
  while (nanosleep(&t, &t) != 0) {
  }
}

}  // namespace

int32_t sound_cmd_free_sample(qvVmState *L) {
  rt_check_args(L, 1, 1);
  // In silent mode the command succeeds before it even looks at the reference.
  if (snd_silent()) return 0;
  qvObjectRef ref = rt_arg_object_ref(L, 1);
  return snd_free_sample(L, ref);
}

int32_t sound_cmd_load_sample(qvVmState *L) {
  qvOpenFileArgs args{};
  // The replace callback is the same function the other making commands call directly. SND_SILENT
  // is not an error, so it becomes a successful return with no results.
  if (int32_t open = snd_open_file_args(L, kMsgLoadingSample, snd_replace_sample_id, &args))
    return open == SND_SILENT ? 0 : open;
  const qvNewObjectId &id = args.id;
  const qvTextArg &name = args.name;
  const qvLoaderOptions &options = args.options;
  qvSampleBuffer *buffer = nullptr;
  int64_t bytes = 0;
  int32_t rate = 0, format = 0;
  uintptr_t loader = 0;
  int32_t error =
      snd_load_sample_buffer(name.s, options.loader, options.adapter, &buffer, &bytes, &rate, &format, &loader);
  qvSample *sample = nullptr;
  // Appending only runs when loading succeeded; both failures share the exit below, which finishes
  // the progress message before returning the code.
  if (error == 0) error = snd_append_sample(id.id, id.nil != 0, buffer, rate, format, loader, &sample);
  if (error != 0) {
    rt_print_failed();
    return error;
  }
  rt_print_done();
  return push_new(L, id, sample);
}

int32_t sound_cmd_create_sample(qvVmState *L) {
  rt_check_args(L, 3, 5);
  if (snd_state().no_sound) return 0;
  qvNewObjectId id = rt_arg_new_object_id(L, 1);
  int32_t pitch = rt_arg_int(L, 3);
  int32_t script_format = rt_opt_int(L, 4, 0);
  int64_t frames = rt_opt_int64(L, 5, 0);
  int32_t open = snd_ensure_output(L);
  if (open == SND_SILENT) return 0;
  if (open != 0) return open;
  // These checks come before the id is replaced, so a wrong argument here leaves an existing
  // sample under that id alone.
  if (vm_type_of(L, 2) != VM_TTABLE || script_format < 0 || script_format > 3 || frames < 0) return ERR_WRONGUSAGE;
  if (pitch < kMinPitch) return ERR_LOWFREQ;
  // Errors after this point, such as a bad value in the table, come when the id has already been
  // replaced.
  snd_replace_sample_id(L, id.id, id.nil != 0);
  const int32_t format = snd_internal_format(script_format);
  char source[16] = "pcm";
  rt_get_option_string(L, 2, "source", source, sizeof source);
  // Lowers ASCII letters only, without the locale, so "File" matches "file" below.
  for (char *p = source; *p != '\0'; p++) *p = static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p + 32 : *p);
  std::vector<uint8_t> data;
  int32_t error = 0;
  if (std::strcmp(source, "pcm") == 0) {
    error = read_pcm_values(L, 2, format, &frames, &data);
  } else if (std::strcmp(source, "file") == 0 || std::strcmp(source, "memory") == 0) {
    size_t bytes = snd_frame_bytes(frames, snd_bytes_per_frame(format));
    // SIZE_MAX is the marker for a byte count that cannot be represented; it must not reach the
    // resize.
    if (bytes == SIZE_MAX) return ERR_MEM;
    error = read_source_bytes(L, 2, source, bytes, &data);
    // Byte swapping only makes sense for two-byte values, so the option is ignored for the 8-bit
    // formats.
    if (error == 0 && int_field(L, 2, "swap", 0) && (format == SND_FMT_S16_MONO || format == SND_FMT_S16_STEREO))
      swap16(data.data(), data.size());
  } else {
    error = ERR_WRONGUSAGE;
  }
  if (error != 0) return error;
  qvSampleBuffer *buffer = nullptr;
  int32_t made_format = 0;
  // The buffer may end up in another format than asked for; made_format, not format, is what gets
  // recorded with the sample.
  if ((error = snd_new_sample_buffer(data.data(), frames, pitch, format, &buffer, &made_format))) return error;
  qvSample *sample = nullptr;
  if ((error = snd_append_sample(id.id, id.nil != 0, buffer, pitch, made_format, SND_LOADER_INBUILT, &sample)))
    return error;
  return push_new(L, id, sample);
}

int32_t sound_cmd_mix_sample(qvVmState *L) {
  int top = vm_get_top(L);
  rt_check_args(L, 6, -1);
  // Four fixed arguments are followed by pairs of sample and options, so the total is even: 6
  // arguments mix one sample, 8 mix two.
  if (top % 2 != 0) return ERR_WRONGUSAGE;
  qvNewObjectId id = rt_arg_new_object_id(L, 1);
  int64_t frames = rt_arg_int64(L, 2);
  int32_t pitch = rt_arg_int(L, 3);
  int32_t script_format = rt_arg_int(L, 4);
  if (script_format < 0 || script_format > 3) return ERR_WRONGUSAGE;
  if (pitch < kMinPitch) return ERR_LOWFREQ;
  std::vector<qvMixSource> sources;
  for (int i = 5; i < top; i += 2) {
    qvSample *sample = arg_sample(L, i);
    qvMixSource m{sample->buffer, sample->pitch};
    // A second value that is not a table is accepted and ignored; that sample is mixed at its own
    // pitch with the default settings.
    if (vm_type_of(L, i + 1) == VM_TTABLE) {
      m.pitch = int_field(L, i + 1, "pitch", sample->pitch);
      double offset = 0, threshold = 0, length = -1, loop = 1, scale = 1;
      rt_get_option_number(L, i + 1, "offset", &offset);
      rt_get_option_number(L, i + 1, "threshold", &threshold);
      rt_get_option_number(L, i + 1, "length", &length);
      rt_get_option_number(L, i + 1, "loop", &loop);
      rt_get_option_number(L, i + 1, "scale", &scale);
      if (m.pitch < 1) return ERR_WRONGUSAGE;
      // Tested before truncation, so -0.5 is refused although it would become 0.
      if (offset < 0) return ERR_SMPRANGE;
      m.offset = static_cast<int64_t>(offset);
      m.threshold = static_cast<int64_t>(threshold);
      m.length = static_cast<int64_t>(length);
      m.loop = static_cast<int32_t>(loop);
      m.scale = scale;
    }
    sources.push_back(m);
  }
  snd_replace_sample_id(L, id.id, id.nil != 0);
  qvSampleBuffer *buffer = nullptr;
  int32_t made_format = 0;
  if (int32_t error = snd_mix_samples(sources.data(), sources.size(), frames, pitch, snd_internal_format(script_format),
                                      &buffer, &made_format))
    return error;
  qvSample *sample = nullptr;
  if (int32_t error = snd_append_sample(id.id, id.nil != 0, buffer, pitch, made_format, SND_LOADER_INBUILT, &sample))
    return error;
  return push_new(L, id, sample);
}

int32_t sound_cmd_copy_sample(qvVmState *L) {
  rt_check_args(L, 2, 2);
  qvObjectRef source_ref = rt_arg_object_ref(L, 1);
  qvSample *source = arg_sample(L, 1);
  qvNewObjectId id = rt_arg_new_object_id(L, 2);
  // Replacing the target id would remove the source before it was copied, so copying a sample onto
  // its own id is refused.
  if (!id.nil && source_ref.handle == nullptr && source_ref.id == id.id) return ERR_WRONGUSAGE;
  snd_replace_sample_id(L, id.id, id.nil != 0);
  qvObjectData *data = nullptr;
  // The copied object data belongs to this function until it is stored in the new header, so the
  // error exits in between have to free it.
  if (int32_t error = rt_copy_object_data(L, source->header.data, &data)) return error;
  qvSampleBuffer *copy = nullptr;
  if (int32_t error = snd_copy_sample_buffer(source->buffer, &copy)) {
    rt_free_object_data(L, &data);
    return error;
  }
  qvSample *sample = nullptr;
  if (int32_t error =
          snd_append_sample(id.id, id.nil != 0, copy, source->pitch, source->format, source->loader, &sample)) {
    rt_free_object_data(L, &data);
    return error;
  }
  sample->header.data = data;
  // snd_append_sample takes only pitch, format and loader, so the remaining settings are carried
  // over by hand.
  sample->volume = source->volume;
  sample->panning = source->panning;
  sample->bytes = source->bytes;
  return push_new(L, id, sample);
}

// Builds a new block from the destination's head, the rendered source range and the destination's
// tail, then swaps it in. The destination stays unchanged until everything has succeeded.
int32_t sound_cmd_insert_sample(qvVmState *L) {
  rt_check_args(L, 3, 5);
  qvObjectRef a = rt_arg_object_ref(L, 1);
  qvObjectRef b = rt_arg_object_ref(L, 2);
  if (a.id == b.id && a.handle == b.handle) return ERR_WRONGUSAGE;
  qvSample *source = arg_sample(L, 1);
  qvSample *dest = arg_sample(L, 2);
  int64_t position = rt_arg_int64(L, 3);
  int64_t n = rt_opt_int64(L, 4, 0);
  qvRenderOptions options;
  if (vm_get_top(L) >= 5) {
    if (vm_type_of(L, 5) != VM_TTABLE) return ERR_WRONGUSAGE;
    double offset = 0, start = 0, end = 0, loop = 1;
    rt_get_option_number(L, 5, "offset", &offset);
    rt_get_option_number(L, 5, "start", &start);
    rt_get_option_number(L, 5, "end", &end);
    rt_get_option_number(L, 5, "loop", &loop);
    options.offset = static_cast<int64_t>(offset);
    options.start = static_cast<int64_t>(start);
    options.end = static_cast<int64_t>(end);
    options.loop = static_cast<int32_t>(loop);
  }
  // The PCM data is replaced at the end, which must not happen while a channel is still playing
  // from it.
  if (snd_is_sample_playing(dest->buffer)) return ERR_MODIFYPSMP;
  qvSampleBuffer *d = dest->buffer;
  // A missing, zero, negative or too large count means the whole length of the source.
  if (n <= 0 || n > source->buffer->length) n = source->buffer->length;
  if (position < 0) position = 0;
  // A position past the end is pulled back to it, which turns the insertion into an append.
  if (position > d->length) position = d->length;
  const size_t bpf = static_cast<size_t>(d->bytes_per_frame);
  size_t total = snd_frame_bytes(d->length + n, d->bytes_per_frame);
  if (total == SIZE_MAX) return ERR_MEM;
  // At least one byte is requested because malloc(0) may return NULL, which would look like
  // running out of memory.
  auto *data = static_cast<uint8_t *>(std::malloc(total > 0 ? total : 1));
  if (data == nullptr) return ERR_MEM;
  const size_t head = static_cast<size_t>(position) * bpf;
  std::memcpy(data, d->data, head);
  // With 1000 frames of 4 bytes, position 300 and n 200, the head is 1200 bytes, the tail's 2800
  // bytes go to offset 2000, and the block ends at 4800.
  std::memcpy(data + head + static_cast<size_t>(n) * bpf, d->data + head, static_cast<size_t>(d->length) * bpf - head);
  // Rendering writes into the gap in the destination's format, so the source may have a different
  // one.
  if (int32_t error = snd_render_sample_range(source->buffer, options, data + head, n, d->format)) {
    std::free(data);
    return error;
  }
  // The new block is handed over here and must not be freed afterwards.
  snd_replace_pcm_data(d, data, d->length + n, d->rate);
  dest->bytes = static_cast<int64_t>(total);
  return 0;
}

// Returns a table indexed from 0 and the frame count. Values are signed whatever the storage, and
// stereo gives two per frame, so the table then holds twice as many entries as the second result.
int32_t sound_cmd_get_sample_data(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvSample *sample = arg_sample(L, 1);
  const qvSampleBuffer *b = sample->buffer;
  const int64_t values = b->length * b->channels;
  vm_new_table(L);
  const uint8_t *p = snd_get_pcm_data(b);
  for (int64_t i = 0; i < values; i++) {
    double v;
    if (b->bits == 16) {
      // Bytes are joined by the buffer's own order, then reinterpreted as signed: FF FE in big
      // endian is 65534, which becomes -2.
      uint16_t raw = snd_pcm_is_big_endian(b) ? static_cast<uint16_t>(p[i * 2] << 8 | p[i * 2 + 1])
                                              : static_cast<uint16_t>(p[i * 2 + 1] << 8 | p[i * 2]);
      v = static_cast<int16_t>(raw);
    } else if (b->flags & SND_FLAG_SIGNED) {
      v = static_cast<int8_t>(p[i]);
    } else {
      // Unsigned 8-bit data rests at 128, so 0 becomes -128, 128 becomes 0 and 255 becomes 127.
      v = static_cast<int>(p[i]) - 128;
    }
    vm_push_number(L, v);
    vm_raw_set_index(L, -2, static_cast<int>(i));
  }
  vm_push_number(L, static_cast<double>(b->length));
  return 2;
}

int32_t sound_cmd_save_sample(qvVmState *L) {
  rt_check_args(L, 2, 3);
  qvSample *sample = arg_sample(L, 1);
  qvTextArg name = rt_arg_text(L, 2, RT_MODE_BYTES);
  int32_t format = rt_opt_int(L, 3, SND_SAVE_WAVE);
  // The sample's current pitch is passed, so an earlier pitch change carries into the save.
  return snd_save_sample(sample->buffer, sample->pitch, name.s, format);
}

int32_t sound_cmd_is_sample(qvVmState *L) {
  rt_check_args(L, 1, 2);
  qvTextArg name = rt_arg_text(L, 1, RT_MODE_BYTES);
  qvLoaderOptions options = snd_arg_loader_options(L, 2);
  qvSoundSource *source = nullptr;
  uintptr_t loader = 0;
  int result = 0;
  // A file that cannot be opened is an answer of 0, not an error; the source is closed only if
  // opening succeeded.
  if (snd_open_source(name.s, options.loader, options.adapter, 0, &source, &loader) == 0) {
    result = source->data_size != 0 && source->bytes_per_frame != 0 && source->bits != 0;
    snd_close_source(source);
  }
  vm_push_number(L, result);
  return 1;
}

int32_t sound_cmd_play_sample(qvVmState *L) {
  const int top = vm_get_top(L);
  rt_check_args(L, 1, -1);
  if (snd_silent()) return 0;
  // The last sample may come without options, so the count rounds up: 7 or 8 arguments are four
  // pairs, 9 would be a fifth.
  if ((top + 1) / 2 > kMaxPlayPairs) return ERR_WRONGUSAGE;
  int32_t error = 0;
  for (int i = 1; i <= top && error == 0; i += 2) {
    // -1 marks a setting as not given. Volume, pitch and panning then fall back to the sample's
    // own values, while time is passed on as -1.
    int32_t times = 1, time = -1, volume = -1, pitch = -1, panning = -1, channel = 0;
    if (i + 1 <= top && vm_type_of(L, i + 1) == VM_TTABLE) {
      int given = 0;
      double t = 0;
      if (rt_get_option_number(L, i + 1, "time", &t, &given) && t < 1) error = ERR_WRONGUSAGE;
      if (given) time = static_cast<int32_t>(t);
      // Clamping to 0 to 64 also keeps a negative volume from being mistaken for the -1 marker.
      if (rt_get_option_int(L, i + 1, "volume", &volume)) volume = volume < 0 ? 0 : volume > 64 ? 64 : volume;
      int32_t pan = 0;
      if (rt_get_option_int(L, i + 1, "panning", &pan)) panning = snd_map_panning(pan);
      // Read after the time option so that a repeat count wins when both are given.
      if (rt_get_option_int(L, i + 1, "times", &times)) time = -1;
      rt_get_option_int(L, i + 1, "pitch", &pitch);
      rt_get_option_int(L, i + 1, "channel", &channel);
    } else if (i + 1 <= top) {
      times = rt_arg_int(L, i + 1);
    }
    if (error != 0) break;
    qvSample *sample = nullptr;
    if ((error = snd_get_sample(rt_arg_object_ref(L, i), &sample))) break;
    if (pitch == -1) pitch = sample->pitch;
    if (volume == -1) volume = sample->volume;
    if (panning == -1) panning = sample->panning;
    // Checked after the fallback, so a stored pitch that is too low is refused as well.
    if (pitch < kMinPitch) {
      error = ERR_LOWFREQ;
      break;
    }
    // Scripts count channels from 1; the default of 0 becomes -1, meaning no particular channel
    // was asked for.
    error = snd_play_sample_channel(L, sample->buffer, qvObjectRef{sample->header.id, sample->header.handle},
                                    sample->buffer->length, pitch, volume, panning, time, times, channel - 1);
  }
  // A failed command leaves nothing prepared behind it.
  if (error != 0) {
    snd_drop_prepared_channels();
    return error;
  }
  // The loop only prepares channels; starting them in one call afterwards lets the samples of one
  // command begin together. While the display is being recorded they are not started here.
  if (!snd_state().display_recording()) snd_start_prepared_channels();
  return 0;
}

int32_t sound_cmd_stop_sample(qvVmState *L) {
  rt_check_args(L, 1, 1);
  // With no output open the command returns before checking the argument, so even an unknown
  // sample raises no error.
  if (!snd_state().output_open) return 0;
  qvSample *sample = arg_sample(L, 1);
  snd_stop_sample_channels(sample->buffer, -1);
  return 0;
}

int32_t sound_cmd_is_sample_playing(qvVmState *L) {
  rt_check_args(L, 1, 1);
  int playing = 0;
  // The sample is looked up only when output is open; otherwise the answer is simply 0.
  if (snd_state().output_open) playing = snd_is_sample_playing(arg_sample(L, 1)->buffer);
  vm_push_number(L, playing);
  return 1;
}

int32_t sound_cmd_wait_sample_end(qvVmState *L) {
  rt_check_args(L, 1, 1);
  if (snd_state().modal_forbidden()) return ERR_FORBIDMODAL;
  if (!snd_state().output_open) return 0;
  qvSample *sample = arg_sample(L, 1);
  while (snd_is_sample_playing(sample->buffer)) {
    if (snd_state().poll_events != nullptr) {
      // An error from event handling ends the wait early and becomes the command's result.
      if (int32_t error = snd_state().poll_events(L)) return error;
    }
    snd_reap_finished_channels();
    // The pause keeps the loop from using a whole processor core, at the cost of noticing the end
    // some 10 ms late.
    sleep_ms(10);
  }
  return 0;
}

int32_t sound_cmd_set_volume(qvVmState *L) {
  rt_check_args(L, 2, 2);
  if (!snd_state().output_open) return 0;
  qvSample *sample = arg_sample(L, 1);
  double v = rt_arg_number_or_percent(L, 2, 64, 0, nullptr);
  // Limited to 0 to 64 and truncated, so 70 gives 64 and 12.9 gives 12. The stored value is also
  // the default for later plays.
  sample->volume = v < 0 ? 0 : v > 64 ? 64 : static_cast<int32_t>(v);
  // The pitch argument is -1 because only volume and panning are to be applied.
  snd_set_sample_channel_attrs(sample->buffer, -1, sample->volume, sample->panning, -1);
  return 0;
}

int32_t sound_cmd_set_pitch(qvVmState *L) {
  rt_check_args(L, 2, 2);
  if (!snd_state().output_open) return 0;
  qvSample *sample = arg_sample(L, 1);
  int32_t pitch = rt_arg_int(L, 2);
  if (pitch < kMinPitch) return ERR_LOWFREQ;
  sample->pitch = pitch;
  // Here the pitch is passed on, so channels already playing this buffer follow the change as well
  // as later plays.
  snd_set_sample_channel_attrs(sample->buffer, pitch, sample->volume, sample->panning, -1);
  return 0;
}

int32_t sound_cmd_set_panning(qvVmState *L) {
  rt_check_args(L, 2, 2);
  if (!snd_state().output_open) return 0;
  qvSample *sample = arg_sample(L, 1);
  // Stored already mapped, so playing uses the field directly and only maps a panning given in its
  // options.
  sample->panning = snd_map_panning(rt_arg_int64(L, 2));
  snd_set_sample_channel_attrs(sample->buffer, -1, sample->volume, sample->panning, -1);
  return 0;
}
