// Fuzz target: the input as a JPEG file for TJpegGraphic.
//
// Properties: only Exception escapes; a loaded picture is gray or true colour and consistent with its
// header; it saves and loads again with the same size and format.
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>

#include "FormatsFuzz.h"
#include "VemJpgGr.h"

namespace {

using namespace kestra::fuzz;

struct TPeekError {
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
};
void PeekExit(j_common_ptr Info) {
  std::longjmp(reinterpret_cast<TPeekError*>(Info->err)->Jump, 1);
}
void PeekMessage(j_common_ptr) {}

// The size the file declares, read by the library itself; 0 when it has none.
int64_t DeclaredPixels(const uint8_t* Data, size_t Size) {
  jpeg_decompress_struct info;
  TPeekError error;
  info.err = jpeg_std_error(&error.Pub);
  error.Pub.error_exit = PeekExit;
  error.Pub.output_message = PeekMessage;
  jpeg_create_decompress(&info);
  int64_t pixels = 0;
  if (!setjmp(error.Jump)) {
    jpeg_mem_src(&info, Data, static_cast<unsigned long>(Size));
    jpeg_read_header(&info, TRUE);
    pixels = int64_t(info.image_width) * int64_t(info.image_height);
  }
  jpeg_destroy_decompress(&info);
  return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const uint8_t kEmpty = 0;
  if (!Data) Data = &kEmpty;
  if (Size > 0 && DeclaredPixels(Data, Size) > kMaxFuzzPixels) return 0;
  TInputStream input(Data, Size);
  TJpegGraphic g;
  try {
    g.CanLoadFromStream(&input);
    g.LoadPage(&input, 1);
  } catch (const Exception&) {
    return 0;
  }
  CheckPicture(g, "jpeg");
  if (g.GetImageFormat() != ifGray256 && g.GetImageFormat() != ifTrueColor)
    Fail("jpeg: format neither gray nor colour");
  TMemoryStream saved;
  g.SaveToStream(&saved);
  saved.SetPosition(0);
  TJpegGraphic back;
  back.LoadPage(&saved, 1);
  if (back.GetWidth() != g.GetWidth() || back.GetHeight() != g.GetHeight() ||
      back.GetImageFormat() != g.GetImageFormat())
    Fail("jpeg: round trip changed size or format");
  return 0;
}
