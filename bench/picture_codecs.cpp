// The built-in PNG and JPEG codecs beside the libraries called directly on
// the same 1920x1080 picture: JPEG decoding through the picture loader from
// a file against libjpeg-turbo from memory into RGB (target 1.15x), JPEG
// encoding against jpeg_mem_dest at quality 90 (1.1x), PNG decoding of an
// RGBA file against libpng's simplified API (1.15x) and PNG saving against
// png_image_write_to_file (1.1x), both at libpng's default compression.
// stb_image's decoders are reported beside them when libstb is installed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "bench_pictures.h"
#include "media/jpeg_codec.h"
#include "media/picture_codecs.h"
#include "media/png_codec.h"
#include "runtime/vfs/vfs_file.h"

#ifdef QV_HAVE_STB
#include <stb/stb_image.h>
#endif

namespace {

// Times encoding and decoding of one generated picture, pairing each codec run with a direct
// library run on the same pixels or file. The picture and the two encoded files are built on first
// use and kept in function-local statics, so the rows share them whatever subset is run. The files
// come from the codecs under test, which means that the library decoders read the codecs' own
// output. Buffers and input read into memory are prepared ahead of the timed loops, while library
// state is set up and torn down in each pass.
constexpr int kWidth = 1920, kHeight = 1080;

// A photograph-like picture: smooth gradients with a little noise, and an
// alpha ramp for the RGBA file.
const std::vector<uint32_t> &picture() {
  // Built on the first call only; the vector never changes afterwards, so pointers into it stay
  // valid in the jobs that hold them.
  static const std::vector<uint32_t> pixels = [] {
    std::vector<uint32_t> p(static_cast<size_t>(kWidth) * kHeight);
    uint32_t seed = 53;
    for (int y = 0; y < kHeight; y++) {
      for (int x = 0; x < kWidth; x++) {
        // The seed is fixed, so each run gets the same picture; the top three bits give noise of 0
        // to 7.
        seed = seed * 1664525 + 1013904223;
        const uint32_t n = seed >> 29;
        // The masks keep a sum from spilling into the next channel: at x = 1919 red is 254 before
        // noise, and noise 7 makes 261, which wraps to 5. Alpha rises by one every 8 pixels, up to
        // 239.
        const uint32_t r = (x * 255 / kWidth + n) & 0xFF, g = (y * 255 / kHeight + n) & 0xFF,
                       b = ((x + y) * 127 / (kWidth + kHeight) + n) & 0xFF, a = (x / 8) & 0xFF;
        p[static_cast<size_t>(y) * kWidth + x] = a << 24 | r << 16 | g << 8 | b;
      }
    }
    return p;
  }();
  return pixels;
}

// Returns an empty string when the file can't be opened.
std::string read_all(const std::string &path) {
  std::string bytes;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

// The picture encoded at quality 90.
qvJpegEncodeJob encoded(void) {
  qvJpegEncodeJob job{};
  job.pixels = picture().data();
  job.pitch = kWidth * 4;
  job.width = kWidth;
  job.height = kHeight;
  job.quality = 90;
  // The caller must hand job.result to codec_free_jpeg_data once it has finished with job.data.
  codec_encode_jpeg(&job);
  return job;
}

const std::string &jpeg_file() {
  static const std::string path = [] {
    qvJpegEncodeJob job = encoded();
    const std::string name = bench_temp_name(".jpg");
    if (FILE *f = std::fopen(name.c_str(), "wb")) {
      std::fwrite(job.data, 1, job.size, f);
      std::fclose(f);
    }
    // Released only after fwrite has read job.data.
    codec_free_jpeg_data(job.result);
    return name;
  }();
  return path;
}

// The job keeps a pointer into `file`, so that string must outlive the job and stay unchanged; a
// temporary would leave it dangling.
qvPngSaveJob png_job(const std::string &file) {
  qvPngSaveJob job{};
  job.file = file.c_str();
  job.argb = picture().data();
  job.argb_pitch = kWidth * 4;
  job.pen = -1;
  job.width = kWidth;
  job.height = kHeight;
  job.alpha = true;
  return job;
}

const std::string &png_file() {
  static const std::string path = [] {
    const std::string name = bench_temp_name(".png");
    qvPngSaveJob job = png_job(name);
    codec_save_png(&job);
    return name;
  }();
  return path;
}

void BM_JpegDecodeLoader(benchmark::State &state) { bench_load_through_codec(state, jpeg_file()); }

struct JpegError {
  // Must stay the first member: jpeg_fail casts the jpeg_error_mgr pointer back to JpegError.
  jpeg_error_mgr pub;
  jmp_buf back;
};
// libjpeg requires error_exit not to return, and its default ends the process; this jumps to the
// caller's setjmp instead.
void jpeg_fail(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError *>(cinfo->err)->back, 1); }

void BM_JpegDecodeLibjpeg(benchmark::State &state) {
  const std::string bytes = read_all(jpeg_file());
  std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    // jpeg_std_error fills in every handler, so error_exit can be replaced only after it.
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpeg_fail;
    // Gives 0 when armed and 1 when jpeg_fail jumps here. The vectors are declared outside the
    // loop, so leaving by break still frees them.
    if (setjmp(err.back)) {
      jpeg_destroy_decompress(&cinfo);
      state.SkipWithError("libjpeg failed");
      break;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    // jpeg_read_header sets a default output space, so the choice belongs after it and before
    // jpeg_start_decompress.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
      // output_scanline advances with each row read; row 2 starts at byte 2 * 1920 * 3 = 11520.
      JSAMPROW row = rgb.data() + static_cast<size_t>(cinfo.output_scanline) * kWidth * 3;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(rgb.data());
  }
}

void BM_JpegEncodeCodec(benchmark::State &state) {
  for (auto _ : state) {
    qvJpegEncodeJob job = encoded();
    benchmark::DoNotOptimize(job.data);
    // Freed in the loop, so the release is timed here as it is in the libjpeg run.
    codec_free_jpeg_data(job.result);
  }
}

void BM_JpegEncodeLibjpeg(benchmark::State &state) {
  std::vector<uint8_t> row(kWidth * 3);
  for (auto _ : state) {
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpeg_fail;
    // A null buffer and zero size make jpeg_mem_dest allocate and grow its own.
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space set first, and resets the quality, so jpeg_set_quality follows it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // The same conversion from ARGB words as the codec's.
    while (cinfo.next_scanline < cinfo.image_height) {
      const uint32_t *src = picture().data() + static_cast<size_t>(cinfo.next_scanline) * kWidth;
      for (int x = 0; x < kWidth; x++) {
        // Alpha is dropped: 0x80112233 becomes 11 22 33.
        row[3 * x] = static_cast<uint8_t>(src[x] >> 16);
        row[3 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(src[x]);
      }
      JSAMPROW rows[1] = {row.data()};
      jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    benchmark::DoNotOptimize(out);
    // jpeg_destroy_compress leaves the output buffer to the caller, who releases it with free;
    // `out` is final only after jpeg_finish_compress.
    std::free(out);
  }
}

void BM_PngDecodeLoader(benchmark::State &state) { bench_load_through_codec(state, png_file()); }

void BM_PngDecodeSimplified(benchmark::State &state) {
  std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, png_file().c_str()) == 0) {
      state.SkipWithError("libpng failed");
      break;
    }
    // Beginning the read fills in the file's own format; setting another before the finish asks
    // libpng to convert.
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 means tightly packed rows, here 7680 bytes, which matches the size of
    // rgba.
    png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr);
    benchmark::DoNotOptimize(rgba.data());
  }
}

void BM_PngSaveCodec(benchmark::State &state) {
  const std::string name = bench_temp_name(".png");
  for (auto _ : state) {
    // A fresh job each pass starts with error at 0; the same file is overwritten every time.
    qvPngSaveJob job = png_job(name);
    codec_save_png(&job);
    if (job.error != 0) state.SkipWithError("save failed");
  }
  std::remove(name.c_str());
}

void BM_PngSaveSimplified(benchmark::State &state) {
  const std::string name = bench_temp_name(".png");
  std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
  // Reordered before the timed loop, so only libpng's own work is measured: 0x80112233 becomes the
  // bytes 11 22 33 80.
  for (size_t i = 0; i < picture().size(); i++) {
    const uint32_t p = picture()[i];
    rgba[4 * i] = static_cast<uint8_t>(p >> 16);
    rgba[4 * i + 1] = static_cast<uint8_t>(p >> 8);
    rgba[4 * i + 2] = static_cast<uint8_t>(p);
    rgba[4 * i + 3] = static_cast<uint8_t>(p >> 24);
  }
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_RGBA;
    png_image_write_to_file(&image, name.c_str(), 0, rgba.data(), 0, nullptr);
  }
  std::remove(name.c_str());
}

#ifdef QV_HAVE_STB
void stb_decode(benchmark::State &state, const std::string &path) {
  const std::string bytes = read_all(path);
  for (auto _ : state) {
    int w = 0, h = 0, n = 0;
    // The final 4 asks for four channels whatever the file holds, so a JPEG is expanded too; n
    // receives the file's own count. The pixels are allocated and freed in each pass.
    stbi_uc *pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc *>(bytes.data()),
                                            static_cast<int>(bytes.size()), &w, &h, &n, 4);
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
  }
}
void BM_JpegDecodeStb(benchmark::State &state) { stb_decode(state, jpeg_file()); }
void BM_PngDecodeStb(benchmark::State &state) { stb_decode(state, png_file()); }
BENCHMARK(BM_JpegDecodeStb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodeStb)->Unit(benchmark::kMillisecond);
#endif

// Rows run in the order registered, so each codec is followed directly by its library.
BENCHMARK(BM_JpegDecodeLoader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecodeLibjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegEncodeCodec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegEncodeLibjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodeLoader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodeSimplified)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngSaveCodec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngSaveSimplified)->Unit(benchmark::kMillisecond);

}  // namespace
