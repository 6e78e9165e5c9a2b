#include "dwkit/runtime/images/internal/image_decoder.h"

// libjpeg's header needs size_t and FILE declared before it.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

namespace dw::rt::internal {

namespace {

constexpr std::uint8_t PNG_SIGNATURE[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The refusal of an image too large to decode, before its pixels are allocated.
bool refuseOversized(std::uint64_t width, std::uint64_t height, std::uint64_t maxDecodedBytes,
                     DecodedImage& out) {
  // Both factors fit in 32 bits, so the product of 64-bit values cannot wrap.
  std::uint64_t needed = width * height * 4;
  if (needed <= maxDecodedBytes) {
    return false;
  }
  out.error = "Image of " + std::to_string(width) + "x" + std::to_string(height) +
              " pixels needs " + std::to_string(needed) +
              " bytes, more than the decoding limit of " + std::to_string(maxDecodedBytes) +
              " bytes.";
  return true;
}

// ---- JPEG -----------------------------------------------------------------------------------

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to the
// decoding function. Only C frames of libjpeg lie between, so no destructor is skipped.
struct JpegErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings and trace messages go nowhere, except that running out of data is fatal: libjpeg
// would otherwise pad a truncated image with grey and call it decoded.
void jpegEmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) {
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) {
      jpegErrorExit(cinfo);
    }
    cinfo->err->num_warnings++;
  }
}

void jpegOutputMessage(j_common_ptr) {}

// Adobe's CMYK JPEGs store the inks inverted; others store them plainly.
void cmykRowToRgba(std::uint8_t* row, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x) {
    std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
    unsigned c = p[0], m = p[1], y = p[2], k = p[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    p[0] = static_cast<std::uint8_t>(c * k / 255);
    p[1] = static_cast<std::uint8_t>(m * k / 255);
    p[2] = static_cast<std::uint8_t>(y * k / 255);
    p[3] = 255;
  }
}

// Holds only plain data across setjmp: `out` belongs to the caller.
void decodeJpeg(std::span<const std::uint8_t> bytes, std::uint64_t maxDecodedBytes,
                DecodedImage& out) {
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = jpegErrorExit;
  err.base.emit_message = jpegEmitMessage;
  err.base.output_message = jpegOutputMessage;
  err.message[0] = '\0';
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    out.pixels.clear();
    out.error = std::string("JPEG decoding failed: ") + err.message;
    return;
  }
  jpeg_create_decompress(&cinfo);
  // Bounds libjpeg's own buffers (a progressive image keeps all its coefficients) in proportion
  // to the pixel limit; beyond it libjpeg fails instead of allocating.
  std::uint64_t workLimit = maxDecodedBytes * 2;
  cinfo.mem->max_memory_to_use =
      workLimit > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) ||
              workLimit < maxDecodedBytes
          ? std::numeric_limits<long>::max()
          : static_cast<long>(workLimit);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (refuseOversized(cinfo.image_width, cinfo.image_height, maxDecodedBytes, out)) {
    jpeg_destroy_decompress(&cinfo);
    return;
  }
  bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != 4 ||
      refuseOversized(cinfo.output_width, cinfo.output_height, maxDecodedBytes, out)) {
    if (out.error.empty()) {
      out.error = "JPEG decoding failed: unexpected output format.";
    }
    jpeg_destroy_decompress(&cinfo);
    return;
  }
  std::size_t stride = static_cast<std::size_t>(cinfo.output_width) * 4;
  try {
    out.pixels.resize(stride * cinfo.output_height);
  } catch (const std::bad_alloc&) {
    jpeg_destroy_decompress(&cinfo);
    out.error = "JPEG decoding failed: out of memory.";
    return;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.pixels.data() + stride * cinfo.output_scanline;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
      break;  // a suspending source never happens with memory input; guard anyway
    }
    if (cmyk) {
      cmykRowToRgba(row, cinfo.output_width, cinfo.saw_Adobe_marker != 0);
    }
  }
  if (cinfo.output_scanline < cinfo.output_height) {
    jpeg_destroy_decompress(&cinfo);
    out.pixels.clear();
    out.error = "JPEG decoding failed: image data ended early.";
    return;
  }
  out.width = cinfo.output_width;
  out.height = cinfo.output_height;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

// ---- PNG ------------------------------------------------------------------------------------

struct PngSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset;
};

struct PngFailure {
  char message[256];
};

void pngRead(png_structp png, png_bytep into, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (length > source->size - source->offset) {
    png_error(png, "premature end of PNG data");
  }
  std::memcpy(into, source->data + source->offset, length);
  source->offset += length;
}

// Like libjpeg's, libpng's error handler must not return: it jumps back to the decoding function
// over libpng's C frames only.
[[noreturn]] void pngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Holds only plain data across setjmp: `out` and `rows` belong to the caller.
void decodePng(std::span<const std::uint8_t> bytes, std::uint64_t maxDecodedBytes,
               DecodedImage& out, std::vector<png_bytep>& rows) {
  PngFailure failure;
  failure.message[0] = '\0';
  PngSource source{bytes.data(), bytes.size(), 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, pngError, pngWarning);
  if (png == nullptr) {
    out.error = "PNG decoding failed: out of memory.";
    return;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    out.error = "PNG decoding failed: out of memory.";
    return;
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    out.pixels.clear();
    out.error = std::string("PNG decoding failed: ") + failure.message;
    return;
  }
  png_set_read_fn(png, &source, pngRead);
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info);
  png_uint_32 height = png_get_image_height(png, info);
  if (refuseOversized(width, height, maxDecodedBytes, out)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return;
  }
  int colorType = png_get_color_type(png, info);
  int bitDepth = png_get_bit_depth(png, info);
  bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_palette_to_rgb(png);
  }
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
    png_set_expand_gray_1_2_4_to_8(png);
  }
  if (transparency) {
    png_set_tRNS_to_alpha(png);
  }
  if (bitDepth == 16) {
    png_set_strip_16(png);
  }
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !transparency) {
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  std::size_t stride = static_cast<std::size_t>(width) * 4;
  if (png_get_rowbytes(png, info) != stride) {
    png_destroy_read_struct(&png, &info, nullptr);
    out.error = "PNG decoding failed: unexpected output format.";
    return;
  }
  try {
    out.pixels.resize(stride * height);
    rows.resize(height);
  } catch (const std::bad_alloc&) {
    png_destroy_read_struct(&png, &info, nullptr);
    out.pixels.clear();
    out.error = "PNG decoding failed: out of memory.";
    return;
  }
  for (png_uint_32 y = 0; y < height; ++y) {
    rows[y] = out.pixels.data() + stride * y;
  }
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  out.width = width;
  out.height = height;
  png_destroy_read_struct(&png, &info, nullptr);
}

}  // namespace

DecodedImage decodeImage(std::span<const std::uint8_t> bytes, std::uint64_t maxDecodedBytes) {
  DecodedImage out;
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    decodeJpeg(bytes, maxDecodedBytes, out);
  } else if (bytes.size() >= sizeof PNG_SIGNATURE &&
             std::memcmp(bytes.data(), PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0) {
    std::vector<png_bytep> rows;
    decodePng(bytes, maxDecodedBytes, out, rows);
  } else {
    out.error = "The bytes are not a JPEG or PNG image.";
  }
  return out;
}

}  // namespace dw::rt::internal
