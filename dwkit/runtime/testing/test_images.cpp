/*
 * Builds a picture as raw pixel rows and has libjpeg or libpng encode them into a byte vector.
 * Both libraries leave on an error by a long jump, which does not unwind C++ objects, so the
 * public functions own the rows and the output while the compress helpers only borrow them. A
 * helper reports failure as false, and its caller turns that into an exception.
 */
#include "dwkit/runtime/testing/test_images.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

namespace dw::rt::testing {

namespace {

// Returns row y with one, four or three bytes per pixel for GRAY, CMYK and RGB, matching the
// component counts given to the encoders. The ramps wrap at a byte: x = 15 gives 240 and x = 16
// gives 0 again, so pictures wider or higher than 16 pixels repeat.
std::vector<std::uint8_t> testRow(std::uint32_t width, std::uint32_t y, TestJpegColor color) {
  if (color == TestJpegColor::GRAY) {
    std::vector<std::uint8_t> row(width);
    for (std::uint32_t x = 0; x < width; ++x) {
      row[x] = static_cast<std::uint8_t>(x * 16);
    }
    return row;
  }
  if (color == TestJpegColor::CMYK) {
    std::vector<std::uint8_t> row;
    for (std::uint32_t x = 0; x < width; ++x) {
      row.insert(row.end(), {255, 0, 0, 255});
    }
    return row;
  }
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  for (std::uint32_t x = 0; x < width; ++x) {
    row[x * 3] = static_cast<std::uint8_t>(x * 16);
    row[x * 3 + 1] = static_cast<std::uint8_t>(y * 16);
    row[x * 3 + 2] = 128;
  }
  return row;
}

// `base` must stay the first member: libjpeg keeps only a pointer to it, and jpegErrorExit casts
// that pointer back to the whole struct.
struct JpegError {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return. The jump lands at the setjmp in compressJpeg,
// which then cleans up and returns false.
[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Plain data only across setjmp; the rows and output belong to the caller.
bool compressJpeg(std::uint32_t width, std::uint32_t height, TestJpegColor color,
                  std::span<const std::uint8_t> app1,
                  const std::vector<std::vector<std::uint8_t>>& rows, unsigned char** out,
                  unsigned long* size) {
  jpeg_compress_struct cinfo;
  JpegError err;
  // The error manager goes in before jpeg_create_compress, since creation can itself fail and
  // report through it.
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = jpegErrorExit;
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // With `*out` null, libjpeg allocates the buffer with malloc and replaces it as the output
  // grows, so the caller must release it with free().
  jpeg_mem_dest(&cinfo, out, size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = color == TestJpegColor::GRAY ? 1 : color == TestJpegColor::CMYK ? 4 : 3;
  cinfo.in_color_space = color == TestJpegColor::GRAY   ? JCS_GRAYSCALE
                         : color == TestJpegColor::CMYK ? JCS_CMYK
                                                        : JCS_RGB;
  // The defaults are derived from in_color_space, so that is set first. The call also resets
  // write_JFIF_header, so switching the header off has to come after it.
  jpeg_set_defaults(&cinfo);
  cinfo.write_JFIF_header = FALSE;
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // Extra markers may be written only between jpeg_start_compress and the first scanline.
  if (!app1.empty()) {
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
  }
  for (const auto& row : rows) {
    JSAMPROW p = const_cast<JSAMPROW>(row.data());
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// libpng calls this whenever it has bytes to emit; the io pointer is the vector given to
// png_set_write_fn.
void pngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// The vector needs no flushing, but a null flush function could make libpng fall back to its stdio
// one, which takes the io pointer for a FILE.
void pngFlush(png_structp) {}

bool compressPng(std::uint32_t width, std::uint32_t height,
                 std::vector<std::vector<std::uint8_t>>& rows, std::vector<std::uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) {
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // An error in any libpng call below returns here, so both structs must already exist.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, pngWrite, pngFlush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (auto& row : rows) {
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::vector<std::uint8_t> encodeTestJpeg(std::uint32_t width, std::uint32_t height,
                                         std::span<const std::uint8_t> app1Payload,
                                         TestJpegColor color) {
  std::vector<std::vector<std::uint8_t>> rows;
  for (std::uint32_t y = 0; y < height; ++y) {
    rows.push_back(testRow(width, y, color));
  }
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  bool ok = compressJpeg(width, height, color, app1Payload, rows, &buffer, &size);
  std::vector<std::uint8_t> out;
  if (ok) {
    out.assign(buffer, buffer + size);
  }
  // Released on both paths and before the throw; free() accepts null if nothing was allocated.
  std::free(buffer);
  if (!ok) {
    throw std::runtime_error("libjpeg could not encode the test image");
  }
  return out;
}

std::vector<std::uint8_t> encodeTestPng(std::uint32_t width, std::uint32_t height) {
  std::vector<std::vector<std::uint8_t>> rows;
  for (std::uint32_t y = 0; y < height; ++y) {
    rows.push_back(testRow(width, y, TestJpegColor::RGB));
  }
  std::vector<std::uint8_t> out;
  if (!compressPng(width, height, rows, out)) {
    throw std::runtime_error("libpng could not encode the test image");
  }
  return out;
}

}  // namespace dw::rt::testing
