/*
 * Runs a plug-in filter file on frame 0 of the image a view shows, in place, and supplies the
 * view-level steps it is built from. Each step takes frame 0 through ViewFrame or ViewFrame16,
 * hands it to a kernel, then repaints and often re-windows and fits the view. Median and reshape
 * kernels write into the kernels' shared work buffer, which CommitWorkBuffer copies back and
 * frees; a WorkBufferRelease frees it when a step throws instead. ApplyFilterFile saves the shown
 * data set to a work file, loads it into two hidden views, sharpens one (V4) and blurs the other
 * (V3), picks a coefficient from their histogram peaks, combines them and copies the result back
 * into the shown view.
 */
#include "PX_FilterPipeline.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ComCtrls.h"
#include "DCM_Dataset.h"
#include "DCM_Datasets.h"
#include "DCM_Image.h"
#include "DCM_UID.h"
#include "Dcm_View.h"
#include "Dialogs.h"
#include "Files.h"
#include "Folders.h"
#include "Forms.h"
#include "OsErrors.h"
#include "PX_SoftTissueLibrary.h"
#include "VemDMTable.h"

// Read by ApplyFilterFile at every run; while it is nullptr the blur reports no progress.
TProgressBar* FilterProgressBar = nullptr;

namespace {

// The coefficient when the mode is outside 1..3, or when no pair's level lies above the peak or
// spread.
constexpr float kDefaultCoefficient = 0.55f;
// A histogram bin holding this many samples or fewer is ignored when the peaks are sought.
constexpr uint32_t kHistogramThreshold = 4;

// The busy cursor for the length of a step, put back however the step ends.
class BusyCursor {
 public:
  BusyCursor() : FPrevious(Screen.GetCursor()) { Screen.SetCursor(crHourGlass); }
  ~BusyCursor() { Screen.SetCursor(FPrevious); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  TCursor FPrevious;
};

// The work file: a new file of a unique name in the private temporary folder, deleted however the run
// ends.
class WorkFile {
 public:
  WorkFile() {
    const std::string folder = GetTempFolder();
    // mkstemps replaces the six X's and keeps the last four characters, ".dcm", as the suffix.
    std::string pattern = folder + "DcmFlt-XXXXXX.dcm";
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0)
      throw EOSError("Cannot create the filter work file in " + folder + ": " + std::strerror(errno), errno);
    ::close(fd);
    FName = pattern;
  }
  ~WorkFile() { DeleteFile(FName); }
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;
  const std::string& Name() const { return FName; }
  void Delete() { DeleteFile(FName); }

 private:
  std::string FName;
};

// The kernels' work buffer is left allocated when a step stops half way; the run frees it.
struct WorkBufferRelease {
  WorkBufferRelease() = default;
  WorkBufferRelease(const WorkBufferRelease&) = delete;
  WorkBufferRelease& operator=(const WorkBufferRelease&) = delete;
  ~WorkBufferRelease() { FreeWorkBuffer(); }
};

// A hidden work view and the table it shows; the view goes first.
struct WorkView {
  std::unique_ptr<TDicomDatasets> Table;
  // Table is declared before View, so it is destroyed after View; swapping the two would free the
  // table while View is still bound to it.
  std::unique_ptr<TDicomView> View = std::make_unique<TDicomView>(nullptr);
};

// The blur's progress shown on a progress bar of the window layer.
class ProgressBarDisplay : public TFilterProgress {
 public:
  // Bar must not be nullptr; ApplyBackgroundBlur hands this display to the blur only when it has a
  // bar.
  explicit ProgressBarDisplay(TProgressBar* Bar) : FBar(Bar) {}
  void SetMax(int Max) override { FBar->SetMax(Max); }
  void SetPosition(int Position) override { FBar->SetPosition(Position); }
  void Repaint() override { FBar->Repaint(); }

 private:
  TProgressBar* FBar;
};

TDicomImage* ShownImage(TDicomView* View) {
  return View != nullptr ? View->GetCurrentImage() : nullptr;
}

// Frame 0, decoded, or nullptr.
TDicomImageData* DecodedFrame0(TDicomImage* Image) {
  if (Image == nullptr) return nullptr;
  TDicomImageData* frame = Image->GetFrame(0);
  if (frame == nullptr) return nullptr;
  // A frame not yet decoded is decompressed; it is then looked up again so the answer is the frame
  // as it stands after decoding.
  if (!frame->Decoded && !Image->DecompressFrameForDisplay(0)) return nullptr;
  frame = Image->GetFrame(0);
  if (frame == nullptr || frame->GetData() == nullptr) return nullptr;
  return frame;
}

// The changed samples are shown at the next paint. The frame's smallest and largest sample, which the
// rendering's default window is made of, are taken again from them.
void Repaint(TDicomView* View) {
  if (TDicomImage* image = ShownImage(View)) {
    TDicomImageData* frame = image->GetFrame(0);
    if (frame != nullptr && frame->Decoded && frame->Data != nullptr) {
      if (image->IsUnsigned)
        image->GetMinMaxUnsigned(*frame);
      else
        image->GetMinMaxSigned(*frame);
    }
    // Marks the cached rendering stale so the next paint rebuilds it from the samples.
    image->SetRenderDirty(true);
  }
  View->Invalidate();
}

void AutoWindowFromCentre(TDicomView* View, int Divisor) {
  TDicomImage* image = ShownImage(View);
  if (image == nullptr) return;
  // For a 512 x 512 image and Divisor 8 the box is 64, 64 to 448, 448; with Divisor 10 it is 51,
  // 51 to 461, 461.
  const TFilterRegion r = CentralRegion(image->Columns, image->Rows, Divisor);
  image->AutoWindow(r.Left, r.Top, r.Right, r.Bottom);
  View->FitImage();
}

// The largest sample value of the shown data set, 2^BitsStored - 1, where Bits Stored counts as 16 when it
// is missing, unreadable or outside 1..16 (so 65535 then).
uint16_t ViewMax(TDicomView* View) {
  return MaxForBitsStored(ReadBitsStored(View->GetCurrentAttributes(), 16));
}

std::unique_ptr<TDicomDatasets> CreateWorkTable() {
  return std::make_unique<TVemDMTable>(nullptr);
}

}  // namespace

// ---- Pieces of the pipeline ----

bool IsFilterableImage(TDicomImage* Image) {
  // Frames of 8 bits or fewer, colour images and empty images are refused before any decoding is
  // tried.
  if (Image == nullptr || Image->SamplesPerPixel != 1 || Image->BitsAllocated <= 8 || Image->Columns <= 0 ||
      Image->Rows <= 0)
    return false;
  const TDicomImageData* frame = nullptr;
  try {
    frame = DecodedFrame0(Image);
  } catch (const std::exception&) {
    return false;  // a frame that cannot be decoded is not filtered
  }
  // The product is taken in 64 bits; a 3000 x 3000 frame needs at least 18,000,000 bytes.
  return frame != nullptr && !frame->ColorConverted &&
         frame->Size >= int64_t{Image->Columns} * int64_t{Image->Rows} * 2;
}

int ReadBitsStored(TDicomAttributes* Attributes, int Default) {
  if (Attributes == nullptr || Attributes->Find(0x0028, 0x0101) == nullptr) return Default;
  try {
    // An element present but not readable as an integer gives Default as well.
    return Attributes->GetInteger(0x0028, 0x0101);
  } catch (const std::exception&) {
    return Default;
  }
}

bool IsMono1(const TDicomImage* Image) {
  // "MONOCHROME1" gives true, "MONOCHROME2" false.
  return Image != nullptr && Image->PhotometricInterpretation.find('1') != std::string::npos;
}

float ChooseCoefficient(const FilterFileSettings& Settings, uint16_t Peak4, uint16_t Peak3) {
  float coefficient = kDefaultCoefficient;
  switch (Settings.Mode) {
    // With Levels {1000, 3000} and Coeffs {0.4, 0.7}: Peak4 2000 gives 0.7, Peak4 500 gives 0.4,
    // Peak4 4000 keeps 0.55.
    case 1:
      // From the last pair down, so the first pair whose level lies above the peak wins.
      for (int i = Settings.Count; i >= 1; --i)
        if (Peak4 < Settings.Levels[static_cast<size_t>(i - 1)])
          coefficient = Settings.Coeffs[static_cast<size_t>(i - 1)];
      break;
    case 2: {
      // The same search as mode 1, on the spread of the two peaks: Peak4 1200 and Peak3 900 give d
      // = 300.
      const int d = std::abs(int{Peak4} - int{Peak3});
      for (int i = Settings.Count; i >= 1; --i)
        if (Settings.Levels[static_cast<size_t>(i - 1)] > d)
          coefficient = Settings.Coeffs[static_cast<size_t>(i - 1)];
      break;
    }
    case 3:
      // A quotient that is not a number (0 / 0) or infinite (x / 0) counts as too large.
      coefficient = Peak4 == 0 ? 1.2f : static_cast<float>(Peak3) / static_cast<float>(Peak4);
      if (coefficient < 0.2f) coefficient = 0.2f;
      if (coefficient > 1.2f) coefficient = 1.2f;
      break;
    default:
      break;
  }
  return coefficient;
}

TPixelFrame ViewFrame(TDicomView* View) {
  TDicomImage* image = ShownImage(View);
  TDicomImageData* frame = DecodedFrame0(image);
  if (frame == nullptr) return {};
  // The kind follows the image: more than 8 bits allocated is always kind 2; an unsupported layout
  // gives kind 0, which the callers skip.
  return MakePixelFrame({frame->GetData(), static_cast<size_t>(frame->Size)}, image->Columns, image->Rows,
                        GetPixelKind(image->BitsAllocated, image->SamplesPerPixel));
}

TPixelFrame ViewFrame16(TDicomView* View) {
  TDicomImage* image = ShownImage(View);
  TDicomImageData* frame = DecodedFrame0(image);
  if (frame == nullptr) return {};
  // Always read as 16-bit samples whatever the image declares; MakeFrame16 throws when the frame
  // holds fewer than Columns x Rows of them.
  return MakeFrame16({frame->GetData(), static_cast<size_t>(frame->Size)}, image->Columns, image->Rows);
}

// ---- Operations on a view ----

void ApplyInvert(TDicomView* View) {
  TPixelFrame f = ViewFrame(View);
  if (f.Data == nullptr || f.Kind == 0) return;
  // With 12 bits stored the top is 4095: 1000 becomes 3095, and a sample above 4095 becomes 0.
  InvertPixels(f, ShownImage(View)->BitsStored);
  Repaint(View);
  AutoWindowOnRegion(View);
}

void ApplyMedian3x3(TDicomView* View) {
  TPixelFrame f = ViewFrame(View);
  if (f.Data == nullptr || f.Kind == 0) return;
  // The median lands in the work buffer, and only CommitWorkBuffer copies it into the frame and
  // frees the buffer; a kind without a median (3) leaves both untouched.
  if (MedianPixels(f)) {
    Repaint(View);
    CommitWorkBuffer(f);
  }
  View->FitImage();
}

void ApplyRemoveCornerSaturation(TDicomView* View) {
  TPixelFrame f = ViewFrame(View);
  if (f.Data == nullptr || f.Kind == 0) return;
  // Bits Stored counts as 8 here when missing, unlike ViewMax's 16.
  RemoveCornerSaturation(f, ReadBitsStored(View->GetCurrentAttributes(), 8), IsMono1(ShownImage(View)));
  Repaint(View);
  View->FitImage();
}

void ApplyReshape(TDicomView* View) {
  TPixelFrame f = ViewFrame(View);
  if (f.Data == nullptr || f.Kind == 0) return;
  // For 16-bit samples each value v becomes the rounded root of 255 x v, so 65535 becomes 4088.
  if (ReshapePixels(f)) {
    Repaint(View);
    CommitWorkBuffer(f);
  }
  View->FitImage();
  AutoWindowInner(View);
}

void ApplyBackgroundBlur(TDicomView* View, uint16_t Max, TProgressBar* ProgressBar, float Sigma) {
  TPixelFrame f = ViewFrame16(View);
  if (f.Data == nullptr) return;
  ProgressBarDisplay display(ProgressBar);
  // The blur works on the samples turned around Max and turns them back, so the background is
  // blurred from the dense side.
  BackgroundBlur16(f, Max, Sigma, ProgressBar != nullptr ? &display : nullptr);
  Repaint(View);
  View->FitImage();
}

void RescaleGrayLevels(TDicomView* View) {
  TPixelFrame f = ViewFrame16(View);
  if (f.Data == nullptr) return;
  // Every sample loses the lowest well-populated level of the central histogram; an image with no
  // such level is left as is.
  RescaleGrayLevels16(f, ShownImage(View)->BitsStored);
  Repaint(View);
}

THistogramResult AnalyzeHistogram(TDicomView* View, uint32_t Threshold, uint16_t Max,
                                  THistogram16& Histogram) {
  const TPixelFrame f = ViewFrame16(View);
  if (f.Data == nullptr) return {};
  // A view without a decodable frame answers an empty default result.
  return AnalyzeHistogram(f, Threshold, Max, Histogram);
}

void CopyPixels(TDicomView* Dest, TDicomView* Src) {
  TPixelFrame d = ViewFrame16(Dest);
  const TPixelFrame s = ViewFrame16(Src);
  if (d.Data == nullptr || s.Data == nullptr) return;
  // Throws when Src holds fewer samples than Dest's Rows x Columns.
  CopyPixels16(d, s);
  Repaint(Dest);
}

void CombineWithBlur(TDicomView* Dest, TDicomView* Src, TDicomView* Blurred, float Coefficient,
                     uint16_t Max) {
  TPixelFrame d = ViewFrame16(Dest);
  const TPixelFrame s = ViewFrame16(Src);
  const TPixelFrame b = ViewFrame16(Blurred);
  if (d.Data == nullptr || s.Data == nullptr || b.Data == nullptr) return;
  // Each sample becomes V + round(V x Coefficient) - B, held to 0..Max - 1: V 1000, Coefficient
  // 0.5, B 800 give 700.
  CombineWithBlur16(d, s, b, Coefficient, Max);
  Repaint(Dest);
}

void ApplyGammaTable16(TDicomView* View, uint16_t Max, bool Mono1, bool Redraw, int Count) {
  TPixelFrame f = ViewFrame16(View);
  if (f.Data == nullptr) return;
  // Count passes are one composed table, so the work does not grow with Count.
  ApplyGammaTable16(f, Max, Mono1, Count);
  Repaint(View);
  if (Redraw) View->FitImage();
}

void AutoWindowInner(TDicomView* View) {
  AutoWindowFromCentre(View, 8);
}

void AutoWindowOnRegion(TDicomView* View) {
  AutoWindowFromCentre(View, 10);
}

// ---- The pipeline ----

std::unique_ptr<TDicomDatasets> LoadViewFromFile(TDicomView* View, const std::string& FileName) {
  // The bound list is unbound before the new table is bound; it is neither freed nor kept.
  View->SetDatasets(nullptr);
  std::unique_ptr<TDicomDatasets> table = CreateWorkTable();
  View->SetDatasets(table.get());
  table->AddFromFile(FileName, false, false);
  if (TDicomDataset* first = table->GetItem(0))
    if (TDicomImage* image = first->GetAttributes()->GetImageData()) image->MagnificationType = mftCUBIC;
  View->Invalidate();
  View->SetImageIndex(0);
  View->SetDisplayLabel(false);
  View->SetDisplayRuler(false);
  AutoWindowInner(View);
  return table;
}

int ApplySoftTissueFilter(TDicomView* View, bool Redraw) {
  TDicomImage* image = ShownImage(View);
  if (!IsFilterableImage(image)) return 0;
  // Counted in size_t so that Columns x Rows cannot overflow int.
  const size_t count = static_cast<size_t>(image->Columns) * static_cast<size_t>(image->Rows);
  // Zero-filled, and nothrow so that a failed allocation is reported in a message instead of
  // thrown.
  std::unique_ptr<uint16_t[]> samples(new (std::nothrow) uint16_t[count]());
  if (!samples) {
    Application.MessageBox("Error allocating memory!", Application.Title, MB_OK | MB_ICONSTOP);
    return -1;
  }
  const BusyCursor busy;
  // Only the Rows x Columns samples the library works on; the frame may hold more bytes.
  uint8_t* data = DecodedFrame0(image)->GetData();
  std::memcpy(samples.get(), data, count * 2);
  const uint16_t max = ViewMax(View);
  const int result = CallSoftTissueFilter(samples.get(), max, IsMono1(image), image->Columns, image->Rows);
  std::memcpy(data, samples.get(), count * 2);
  Repaint(View);
  // The copy is freed before the optional fit redraws the view.
  samples.reset();
  if (Redraw) View->FitImage();
  return result;
}

void ApplyFilterFile(const std::string& FileName, TDicomView* View) {
  TDicomImage* image = ShownImage(View);
  if (!IsFilterableImage(image)) return;
  TDicomDatasets* list = View->GetDatasets();
  TDicomDataset* shown = list != nullptr ? list->GetItem(View->GetImageIndex()) : nullptr;
  if (shown == nullptr) return;

  const BusyCursor busy;
  const bool mono1 = IsMono1(image);
  const FilterFileSettings settings = ReadFilterFileSettings(FileName);
  // Shared by both peak searches; each search refills it.
  THistogram16 histogram(65536, 0);
  const uint16_t max = ViewMax(View);
  WorkView v3, v4;
  // Declared after the work views, so it frees the buffer before they go; the work file, declared
  // later still, is deleted before either.
  const WorkBufferRelease releaseWorkBuffer;

  // Changes the shown image itself, so the work file and both work views carry the soft-tissue
  // result; its answer is not used.
  if (settings.SoftTissueOnBegin) ApplySoftTissueFilter(View, false);

  // The work file holds the shown image with the soft-tissue result.
  WorkFile work;
  shown->SaveToFile(work.Name(), true, tsExplicitVRLittleEndian, 100, false, false);
  v3.Table = LoadViewFromFile(v3.View.get(), work.Name());
  // Each view gets its own table from the same file, so V3 and V4 are independent copies.
  v4.Table = LoadViewFromFile(v4.View.get(), work.Name());
  TDicomView* V3 = v3.View.get();
  TDicomView* V4 = v4.View.get();

  if (settings.RescaleBefore) {
    RescaleGrayLevels(V4);
    RescaleGrayLevels(V3);
  }
  // From here on bright means dense in both work images.
  if (!mono1) {
    ApplyInvert(V4);
    ApplyInvert(V3);
  }
  if (settings.RemoveCornerSaturation) {
    ApplyRemoveCornerSaturation(V4);
    // The corner noise is drawn once, on V4, and copied so both views carry the same values.
    CopyPixels(V3, V4);
  }
  ApplyMedian3x3(V4);
  ApplyMedian3x3(V3);
  if (settings.Reshape) {
    ApplyReshape(V4);
    ApplyReshape(V3);
  }
  // Only V3 is blurred, with FilterLevel as the sigma; it becomes the background that is
  // subtracted.
  ApplyBackgroundBlur(V3, max, FilterProgressBar, FilterLevel);

  uint16_t peak4 = 0, peak3 = 0;
  // Modes outside 1..3 leave both peaks 0; only modes 2 and 3 need V3's peak.
  if (settings.Mode >= 1 && settings.Mode <= 3)
    peak4 = AnalyzeHistogram(V4, kHistogramThreshold, max, histogram).Peak;
  if (settings.Mode == 2 || settings.Mode == 3)
    peak3 = AnalyzeHistogram(V3, kHistogramThreshold, max, histogram).Peak;
  const float coefficient = ChooseCoefficient(settings, peak4, peak3);

  // V4 is source and destination; each sample is read before its own slot is written, so combining
  // in place is sound.
  CombineWithBlur(V4, V4, V3, coefficient, max);
  // Turns V4 back so the shown image keeps its photometric sense.
  if (!mono1) ApplyInvert(V4);
  for (int i = 0; i < 3; ++i) ApplyMedian3x3(V4);

  CopyPixels(View, V4);
  View->FitImage();
  // The work file is removed as soon as the result is in the shown view.
  work.Delete();

  if (settings.RescaleAfter) RescaleGrayLevels(View);
  if (settings.GammaCounter > 0) {
    // Fills the kernels' shared gamma table with the exponent GammaLevel / 100 before the passes
    // read it.
    BuildGammaTable16(settings.GammaLevel, max);
    ApplyGammaTable16(View, max, mono1, false, settings.GammaCounter);
  }
  // The window is taken once more, from the central box of the final samples.
  AutoWindowInner(View);
}
