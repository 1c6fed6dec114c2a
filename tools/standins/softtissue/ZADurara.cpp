// Stand-in for the soft-tissue filter library, for tests and the demo (never installed with the program).
//
// Its effect is simple and deterministic so that a test can compute the expected samples:
//   filter entry  every sample of the rectangle gains the strength, held to 65535; answers 1
//   invert entry  every sample v of the rectangle becomes Max - v, or 0 when v > Max; answers 2
// Both answer -1 and change nothing when the image's size field is not sizeof(TSoftTissueImage) or a
// pointer is null. The rectangle is cut to the image.
//
// When KESTRA_SOFTTISSUE_TRACE names a file, every call appends one line to it:
//   <entry name> size=<Size> width=<Width> height=<Height> reserved=<Reserved> rect=<L>,<T>,<R>,<B> value=<V>
// Built with KESTRA_WITHOUT_INVERT, the library lacks the invert entry; with KESTRA_WITHOUT_FILTER, the
// filter entry.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "SoftTissueInterface.h"

namespace {

void Trace(const char* Entry, const TSoftTissueImage* Image, const TSoftTissueRect* Rect, int32_t Value) {
  const char* path = std::getenv("KESTRA_SOFTTISSUE_TRACE");
  if (path == nullptr || *path == '\0') return;
  FILE* f = std::fopen(path, "a");
  if (f == nullptr) return;
  std::fprintf(f, "%s size=%u width=%d height=%d reserved=%d rect=%d,%d,%d,%d value=%d\n", Entry,
               Image ? Image->Size : 0u, Image ? Image->Width : 0, Image ? Image->Height : 0,
               Image ? Image->Reserved : 0, Rect ? Rect->Left : 0, Rect ? Rect->Top : 0,
               Rect ? Rect->Right : 0, Rect ? Rect->Bottom : 0, Value);
  std::fclose(f);
}

bool Usable(const TSoftTissueImage* Image, const TSoftTissueRect* Rect) {
  return Image != nullptr && Rect != nullptr && Image->Size == sizeof(TSoftTissueImage) &&
         Image->Samples != nullptr && Image->Width > 0 && Image->Height > 0;
}

template <typename Change>
void ForEachSample(TSoftTissueImage* Image, const TSoftTissueRect* Rect, Change change) {
  const int left = std::max(Rect->Left, 0), top = std::max(Rect->Top, 0);
  const int right = std::min(Rect->Right, Image->Width - 1),
            bottom = std::min(Rect->Bottom, Image->Height - 1);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      uint16_t& v = Image->Samples[static_cast<size_t>(y) * static_cast<size_t>(Image->Width) + x];
      v = change(v);
    }
}

}  // namespace

extern "C" {

#ifndef KESTRA_WITHOUT_FILTER
__attribute__((visibility("default"))) int32_t FilterDentalSoftTissue(
    TSoftTissueImage* Image, TSoftTissueRect* Rect, int32_t Strength) __asm__("_LodFilterDentalSoftTissue");
int32_t FilterDentalSoftTissue(TSoftTissueImage* Image, TSoftTissueRect* Rect, int32_t Strength) {
  Trace(SoftTissueFilterEntryName, Image, Rect, Strength);
  if (!Usable(Image, Rect)) return -1;
  ForEachSample(Image, Rect, [Strength](uint16_t v) {
    return static_cast<uint16_t>(std::clamp<int64_t>(int64_t{v} + Strength, 0, 65535));
  });
  return 1;
}
#endif

#ifndef KESTRA_WITHOUT_INVERT
__attribute__((visibility("default"))) int32_t InvertSamples(TSoftTissueImage* Image, TSoftTissueRect* Rect,
                                                             int32_t Max) __asm__("_LodInvert");
int32_t InvertSamples(TSoftTissueImage* Image, TSoftTissueRect* Rect, int32_t Max) {
  Trace(SoftTissueInvertEntryName, Image, Rect, Max);
  if (!Usable(Image, Rect)) return -1;
  ForEachSample(Image, Rect, [Max](uint16_t v) { return static_cast<uint16_t>(v > Max ? 0 : Max - v); });
  return 2;
}
#endif

}  // extern "C"
