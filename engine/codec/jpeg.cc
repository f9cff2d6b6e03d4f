// SPDX-License-Identifier: Apache-2.0
// DCTDecode through libjpeg. libjpeg reports fatal errors by calling a
// function that must not return, so we leave it with longjmp. The setjmp sits
// in small C-style stage functions whose frames, and those of libjpeg below
// them, hold no C++ object with a destructor; the C++ caller above them owns
// the cleanup and is never jumped over.
#include "engine/codec/jpeg.h"

#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "engine/base/limits.h"

namespace engine::codec {
namespace {

// A progressive file may carry any number of scans and each one costs a pass
// over the whole coefficient buffer; real encoders write about a dozen.
constexpr int kMaxScans = 1000;
// libjpeg's own working memory beyond our output: coefficient buffers of a
// progressive image take about twice the output size.
constexpr std::uint64_t kWorkingSlack = 64u << 20;

struct ErrorTrap {
  jpeg_error_mgr mgr;  // first, so libjpeg's pointer to it is a pointer to the trap
  std::jmp_buf jump;
};

// Plain data only: it is live while libjpeg may jump.
struct JpegJob {
  jpeg_decompress_struct cinfo;
  ErrorTrap trap;
  jpeg_progress_mgr progress;
  bool created;
};

void OnError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorTrap*>(cinfo->err)->jump, 1);
}

// Warnings (corrupt entropy data, premature end) are not failures: the image
// decodes as far as it can. Nothing may print.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level < 0) ++cinfo->err->num_warnings;
}

void OnOutput(j_common_ptr) {}

void OnProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) cinfo->err->error_exit(cinfo);
}

// ColorTransform overrides libjpeg's guess from the Adobe and JFIF markers.
bool ChooseColorSpaces(j_decompress_ptr cinfo, int color_transform) {
  switch (cinfo->num_components) {
    case 1:
      cinfo->out_color_space = JCS_GRAYSCALE;
      return true;
    case 3:
      if (color_transform == 0) cinfo->jpeg_color_space = JCS_RGB;
      if (color_transform == 1) cinfo->jpeg_color_space = JCS_YCbCr;
      cinfo->out_color_space = JCS_RGB;
      return true;
    case 4:
      if (color_transform == 0) cinfo->jpeg_color_space = JCS_CMYK;
      if (color_transform == 1) cinfo->jpeg_color_space = JCS_YCCK;
      cinfo->out_color_space = JCS_CMYK;
      return true;
    default:
      return false;
  }
}

void InstallHandlers(JpegJob* job) {
  job->cinfo.err = jpeg_std_error(&job->trap.mgr);
  job->trap.mgr.error_exit = OnError;
  job->trap.mgr.emit_message = OnMessage;
  job->trap.mgr.output_message = OnOutput;
  job->progress.progress_monitor = OnProgress;
}

long MemoryCap(std::size_t max_bytes) {
  std::uint64_t cap = static_cast<std::uint64_t>(max_bytes) * 2 + kWorkingSlack;
  return cap > static_cast<std::uint64_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(cap);
}

// The stages below run with a jump target set by Guarded(); they may be left
// at any libjpeg call.
bool ReadHeaderStage(JpegJob* job, base::ByteSpan data, int color_transform,
                     std::size_t max_bytes) {
  jpeg_create_decompress(&job->cinfo);
  job->created = true;
  job->cinfo.progress = &job->progress;
  job->cinfo.mem->max_memory_to_use = MemoryCap(max_bytes);
  jpeg_mem_src(&job->cinfo, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&job->cinfo, TRUE) != JPEG_HEADER_OK) return false;
  if (!ChooseColorSpaces(&job->cinfo, color_transform)) return false;
  jpeg_calc_output_dimensions(&job->cinfo);
  return true;
}

// Rows go straight into the caller's buffer, sized from the header; the count
// reached stays in cinfo.output_scanline if libjpeg bails out.
bool DecodeRowsStage(JpegJob* job, std::uint8_t* pixels, std::size_t stride, int components) {
  j_decompress_ptr cinfo = &job->cinfo;
  JDIMENSION width = cinfo->output_width;
  JDIMENSION height = cinfo->output_height;
  jpeg_start_decompress(cinfo);
  if (cinfo->output_width != width || cinfo->output_height != height ||
      cinfo->output_components != components) {
    return false;
  }
  while (cinfo->output_scanline < height) {
    JSAMPROW row = pixels + stride * cinfo->output_scanline;
    // A memory source never suspends, so no rows means no progress.
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return false;
  }
  return true;
}

// The only frames between setjmp and a longjmp are this one (no locals), the
// stage's (plain values) and libjpeg's.
template <typename Stage, typename... Args>
bool Guarded(JpegJob* job, Stage stage, Args... args) {
  if (setjmp(job->trap.jump)) return false;
  return stage(job, args...);
}

struct JobCloser {
  JpegJob* job;
  ~JobCloser() {
    if (job->created) jpeg_destroy_decompress(&job->cinfo);
  }
};

std::optional<Raster8> AllocateRaster(const jpeg_decompress_struct& cinfo, std::size_t max_bytes) {
  std::uint64_t pixels = static_cast<std::uint64_t>(cinfo.output_width) * cinfo.output_height;
  std::uint64_t bytes = pixels * static_cast<std::uint64_t>(cinfo.output_components);
  if (pixels == 0 || pixels > base::kMaxImagePixels || bytes > max_bytes) return std::nullopt;
  Raster8 raster;
  raster.width = static_cast<int>(cinfo.output_width);
  raster.height = static_cast<int>(cinfo.output_height);
  raster.components = cinfo.output_components;
  raster.pixels.assign(static_cast<std::size_t>(bytes), 0);
  return raster;
}

}  // namespace

std::optional<Raster8> DecodeJpeg(base::ByteSpan data, const JpegParams& params,
                                  std::size_t max_bytes) {
  if (data.empty()) return std::nullopt;
  JpegJob job{};
  JobCloser closer{&job};
  InstallHandlers(&job);
  if (!Guarded(&job, ReadHeaderStage, data, params.color_transform, max_bytes)) {
    return std::nullopt;
  }
  std::optional<Raster8> raster = AllocateRaster(job.cinfo, max_bytes);
  if (!raster) return std::nullopt;
  std::size_t stride = static_cast<std::size_t>(raster->width) * raster->components;
  bool complete =
      Guarded(&job, DecodeRowsStage, raster->pixels.data(), stride, raster->components);
  // A fatal error part way keeps the rows already decoded.
  if (!complete && job.cinfo.output_scanline == 0) return std::nullopt;
  // Adobe's writers store CMYK as 255 - ink, but inside a PDF the samples
  // are taken as stored: writers that embed such files compensate with a
  // /Decode array, and readers do not invert on their own (cmyk-jpeg-js.pdf).
  return raster;
}

}  // namespace engine::codec
