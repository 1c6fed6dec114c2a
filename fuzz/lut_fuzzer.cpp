// Fuzz target: a colour-table (LUT) file, 768 bytes of red, green and blue tables when well formed, read by
// TDicomImage::LoadLUT and used by the rendering of small gray images (8-bit unsigned and 16-bit signed, the
// table over the whole image and one over a region on top of it).
//
// Properties: nothing crashes, leaks or raises; every table read holds 256 entries per channel whatever the
// file's length; an image with tables renders.
#include <memory>
#include <string>

#include "DCM32.h"
#include "DCM_Attributes.h"
#include "DCM_DrawObjects.h"
#include "DCM_Image.h"
#include "DCM_ImageRender.h"
#include "DCM_UID.h"
#include "FuzzSupport.h"
#include "Graphics.h"
#include "Notify.h"

namespace {

using kestra::fuzz::Fail;

constexpr int kColumns = 24;
constexpr int kRows = 16;

// A gray image of a ramp: BitsAllocated 8 (unsigned) or 16 (signed, around 0).
std::unique_ptr<TDicomAttributes> MakeImage(int Bits) {
  auto list = std::make_unique<TDicomAttributes>();
  list->SetString(0x0028, 0x0004, "MONOCHROME2");
  list->SetInteger(0x0028, 0x0002, 1);
  list->SetInteger(0x0028, 0x0010, kRows);
  list->SetInteger(0x0028, 0x0011, kColumns);
  list->SetInteger(0x0028, 0x0100, Bits);
  list->SetInteger(0x0028, 0x0101, Bits);
  list->SetInteger(0x0028, 0x0102, Bits - 1);
  list->SetInteger(0x0028, 0x0103, Bits == 16 ? 1 : 0);
  const int bytes = Bits / 8;
  const int64_t size = int64_t{kColumns} * kRows * bytes;
  auto data = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
  for (int i = 0; i < kColumns * kRows; ++i) {
    const int v = Bits == 16 ? (i - 200) * 97 : i;
    data[static_cast<size_t>(i * bytes)] = static_cast<uint8_t>(v);
    if (bytes == 2) data[static_cast<size_t>(i * bytes + 1)] = static_cast<uint8_t>(v >> 8);
  }
  TDicomAttribute* pixel = list->FindOrAdd(0x7FE0, 0x0010);
  pixel->ClearValues();
  pixel->SetValueKind(vkPixel);
  pixel->AddValue(std::make_unique<TDicomImageData>(tsExplicitVRLittleEndian, std::move(data), size));
  return list;
}

void CheckTables(const TDicomImage& Image) {
  for (const auto& lut : Image.LUTs) {
    if (lut->Red.size() != 256 || lut->Green.size() != 256 || lut->Blue.size() != 256) {
      Fail("a table read from a LUT file has " + std::to_string(lut->Red.size()) + "/" +
           std::to_string(lut->Green.size()) + "/" + std::to_string(lut->Blue.size()) + " entries");
    }
  }
}

void Render(TDicomImage& Image) {
  TVemBitmap32 bitmap;
  if (!Image.RenderToBitmap32(bitmap)) Fail("an image with colour tables did not render");
  TBitmap bitmap24;
  if (!Image.RenderToBitmap(bitmap24))
    Fail("an image with colour tables did not render into a 24-bit bitmap");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetMessageNotifier([](const std::string&) {});
  RegisterDicomAnnotations();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  for (int bits : {8, 16}) {
    std::unique_ptr<TDicomAttributes> list = MakeImage(bits);
    TDicomImage* image = list->GetImageData();
    // As in a viewer: the picture is shown (its frame decoded) before a table is loaded for it.
    if (!image->DecompressFrame(0)) Fail("the gray test frame did not decode");
    kestra::fuzz::TInputStream file(Data, Size);
    image->LoadLUT(&file);
    CheckTables(*image);
    Render(*image);

    // A second table over a region, laid on top of the first.
    auto region = std::make_unique<TDicomDrawObject>(image->DrawObjects.get(), image->Mapper.get());
    region->Kind = kDrawObjectLUTRegion;
    region->Bounds = TRect{2, 3, kColumns - 5, kRows - 4};
    image->DrawObjects->SetCurrentObject(image->DrawObjects->Add(std::move(region)));
    image->LoadLUT(&file);
    image->DrawObjects->SetCurrentObject(nullptr);
    CheckTables(*image);
    if (image->LUTs.size() != 2) Fail("a regional table did not join the whole-image table");
    Render(*image);
  }
  return 0;
}
