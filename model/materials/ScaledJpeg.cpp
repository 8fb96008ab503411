// Reduced-scale JPEG decoding through libjpeg (API 62). libjpeg reports errors through its error
// exit, which here jumps back with longjmp: no exception may cross its C frames. Between the
// setjmp and any libjpeg call only trivially destructible locals live in the jumping frame.

#include "FileSystem.h"
#include "ImageFiles.h"
#include "ImageLimits.h"
#include "ImageRep.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace kestor::imageutils {

namespace {

struct JpegErrorManager {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

extern "C" void JpegErrorExit(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrorManager*>(info->err);
  std::longjmp(errors->jump, 1);
}

extern "C" void JpegSilentMessage(j_common_ptr) {}

// Each scan of a progressive file is another pass over the whole picture: a file of the same
// scan repeated hundreds of times would keep the decoder busy for as long as its author likes.
extern "C" void JpegScanBound(j_common_ptr info) {
  const auto* decompressor = reinterpret_cast<j_decompress_ptr>(info);
  if (decompressor->input_scan_number > kMaxJpegScans) JpegErrorExit(info);
}

struct JpegRequest {
  int32_t boxWidth;
  int32_t boxHeight;
  bool pad;
  bool wantRGBA;
  int32_t* outWidth;
  int32_t* outHeight;
};

// Runs after the source is set; false on any refusal. libjpeg errors jump out of it.
bool DecodeScaled(jpeg_decompress_struct& info, ImageRep& image, const JpegRequest& request) {
  jpeg_read_header(&info, TRUE);
  if (!IsAcceptableImageSize(info.image_width, info.image_height)) return false;
  unsigned denominator = 1;
  if (request.boxWidth >= 1 && request.boxHeight >= 1) {
    int g = 0;
    while (g < 30 && static_cast<int64_t>(request.boxWidth) << g < static_cast<int64_t>(info.image_width)) ++g;
    int gh = 0;
    while (gh < 30 && static_cast<int64_t>(request.boxHeight) << gh < static_cast<int64_t>(info.image_height)) ++gh;
    if (gh > g) g = gh;
    denominator = 1u << g;
  }
  info.scale_num = 1;
  info.scale_denom = denominator;
  jpeg_start_decompress(&info);

  const auto width = static_cast<int32_t>(info.output_width);
  const auto height = static_cast<int32_t>(info.output_height);
  if (request.outWidth != nullptr) *request.outWidth = width;
  if (request.outHeight != nullptr) *request.outHeight = height;
  const int components = info.output_components;
  if (components != 1 && components != 3) return false;
  const bool padded = request.pad && width <= request.boxWidth && height <= request.boxHeight;
  const int32_t format = request.wantRGBA ? kPixelRGBA : (components == 1 ? kPixelGrey : kPixelRGB);
  if (!image.Create(padded ? request.boxWidth : width, padded ? request.boxHeight : height, format)) return false;

  JSAMPARRAY line = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               static_cast<JDIMENSION>(width * components), 1);
  const int32_t bytes = image.GetBytesPerPixel();
  while (info.output_scanline < info.output_height) {
    const auto y = static_cast<int32_t>(info.output_scanline);
    if (jpeg_read_scanlines(&info, line, 1) != 1) return false;
    uint8_t* d = image.GetRow(y);
    const uint8_t* s = line[0];
    if (components == 1 && !request.wantRGBA) {
      std::memcpy(d, s, static_cast<std::size_t>(width));
      continue;
    }
    for (int32_t x = 0; x < width; ++x, d += bytes, s += components) {
      if (components == 3) {
        d[0] = s[2], d[1] = s[1], d[2] = s[0];
      } else {
        d[0] = d[1] = d[2] = s[0];
      }
      if (bytes == 4) d[3] = 255;
    }
  }
  jpeg_finish_decompress(&info);
  return true;
}

// The source is a file (when given) or the memory bytes.
bool LoadScaled(ImageRep& image, std::FILE* file, const uint8_t* bytes, uint32_t length, const JpegRequest& request) {
  image.Clear();
  jpeg_decompress_struct info;
  std::memset(&info, 0, sizeof info);  // a jump before the create finds nothing to destroy
  JpegErrorManager errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JpegErrorExit;
  errors.manager.output_message = JpegSilentMessage;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = JpegScanBound;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    image.Clear();
    return false;
  }
  jpeg_create_decompress(&info);
  info.progress = &progress;
  if (file != nullptr) {
    jpeg_stdio_src(&info, file);
  } else {
    jpeg_mem_src(&info, bytes, length);
  }
  const bool ok = DecodeScaled(info, image, request);
  jpeg_destroy_decompress(&info);
  if (!ok) image.Clear();
  return ok;
}

}  // namespace

bool LoadScaledJpegFile(ImageRep& image, const utils::kestor_ustring& path, int32_t boxWidth, int32_t boxHeight,
                        bool pad, bool wantRGBA, int32_t* outWidth, int32_t* outHeight) {
  std::FILE* file = utils::OpenFileStream(path, "rb");
  if (file == nullptr) {
    image.Clear();
    return false;
  }
  const bool ok = LoadScaled(image, file, nullptr, 0, {boxWidth, boxHeight, pad, wantRGBA, outWidth, outHeight});
  std::fclose(file);
  return ok;
}

bool LoadScaledJpegData(ImageRep& image, const ImageFileData& data, int32_t boxWidth, int32_t boxHeight, bool pad,
                        bool wantRGBA, int32_t* outWidth, int32_t* outHeight) {
  if (!data.HasData()) {
    image.Clear();
    return false;
  }
  return LoadScaled(image, nullptr, data.bytes, data.length, {boxWidth, boxHeight, pad, wantRGBA, outWidth, outHeight});
}

}  // namespace kestor::imageutils
