// The bare IJG decode that the benchmarks compare the toolkit's JPEG decoders with: the stream handed over
// whole, scanlines straight into the frame, no checks. Include it after the <jpeglib.h> of the build to
// measure (each benchmark program has one build's headers on its private include path).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace bare_ijg {
namespace {

void Noop(j_decompress_ptr) {}

boolean Fill(j_decompress_ptr cinfo) {
  static const JOCTET eoi[2] = {0xFF, JPEG_EOI};
  cinfo->src->next_input_byte = eoi;
  cinfo->src->bytes_in_buffer = 2;
  return TRUE;
}

void Skip(j_decompress_ptr cinfo, long count) {
  if (count > 0 && static_cast<size_t>(count) <= cinfo->src->bytes_in_buffer) {
    cinfo->src->next_input_byte += count;
    cinfo->src->bytes_in_buffer -= static_cast<size_t>(count);
  }
}

void ErrorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  std::abort();
}

// Decodes Size bytes of Stream into Out, which must hold the whole frame in the build's sample size.
void Decode(const uint8_t* Stream, size_t Size, uint8_t* Out) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  err.error_exit = ErrorExit;
  jpeg_create_decompress(&cinfo);
  jpeg_source_mgr src;
  src.init_source = Noop;
  src.fill_input_buffer = Fill;
  src.skip_input_data = Skip;
  src.resync_to_restart = jpeg_resync_to_restart;
  src.term_source = Noop;
  src.next_input_byte = Stream;
  src.bytes_in_buffer = Size;
  cinfo.src = &src;
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  const size_t rowBytes = static_cast<size_t>(cinfo.output_width) * cinfo.output_components * sizeof(JSAMPLE);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(Out + cinfo.output_scanline * rowBytes);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

}  // namespace
}  // namespace bare_ijg
