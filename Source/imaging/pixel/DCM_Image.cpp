#include "DCM_Image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "DCM_Datasets.h"
#include "DCM_ValueText.h"
#include "Hooks.h"
#include "Notify.h"
#include "SaveLeftovers.h"

namespace {

constexpr uint16_t kImageGroup = 0x0028;
constexpr uint16_t kToolkitGroup = 0x2809;

// Installed handlers of the modules that build on the image.
TEmbeddedPresentationStateHandler& PresentationStateHandler() {
  static TEmbeddedPresentationStateHandler h;
  return h;
}
TResetGeometryHandler& ResetGeometryHandler() {
  static TResetGeometryHandler h;
  return h;
}

// Value Index of the element as a double, 0 for a missing value or one that is not a finite number.
double FiniteFloat(const TDicomAttribute* a, int Index) {
  if (a == nullptr) return 0.0;
  const double v = a->GetAsFloat(Index);
  return std::isfinite(v) ? v : 0.0;
}

// The element's first value when it has one (sequences: the item), else nullptr.
TDicomAttributes* FirstItem(TDicomAttributes* list, uint16_t group, uint16_t element) {
  if (list == nullptr) return nullptr;
  TDicomAttribute* a = list->Find(group, element);
  if (a == nullptr || a->GetCount() < 1) return nullptr;
  return a->GetItem(0);
}

bool IsDigitsAndDots(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (c != '.' && (c < '0' || c > '9')) return false;
  return true;
}

// The private temporary folder: $TMP when set, else ${TMPDIR:-/tmp}/kestra-<uid>, made with mode 0700 and
// refused when it is a link, not a folder or not ours.
std::string PrivateTempFolder() {
  if (const char* tmp = std::getenv("TMP"); tmp != nullptr && *tmp != '\0') return tmp;
  const char* base = std::getenv("TMPDIR");
  std::string dir = (base != nullptr && *base != '\0') ? base : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  dir += "/kestra-" + std::to_string(static_cast<unsigned long>(::getuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw Exception("Cannot create the temporary folder " + dir + ": " + std::strerror(errno));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0)
    throw Exception("Cannot examine the temporary folder " + dir + ": " + std::strerror(errno));
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    throw Exception("The temporary folder " + dir + " is not a private folder of this user");
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    throw Exception("Cannot restrict the temporary folder " + dir + ": " + std::strerror(errno));
  return dir;
}

// Writes Size bytes to a new file of Folder named Prefix + "." + six random characters + Suffix, created
// exclusively (never over another file or a link); answers its path. The file stays open in Fd, locked as
// a temporary file in use (LockTemporaryFile), until its user closes it.
std::string WriteUniquePrivateFile(const std::string& Folder, const std::string& Prefix,
                                   const std::string& Suffix, const void* data, int64_t size, int& Fd) {
  std::string path = Folder + "/" + Prefix + ".XXXXXX" + Suffix;
  const int fd = ::mkostemps(path.data(), static_cast<int>(Suffix.size()), O_CLOEXEC);
  if (fd < 0) throw Exception("Cannot create a file in " + Folder + ": " + std::strerror(errno));
  LockTemporaryFile(fd);
  const auto* p = static_cast<const uint8_t*>(data);
  int64_t left = size;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      throw Exception("Cannot write " + path + ": " + std::strerror(err));
    }
    p += n;
    left -= n;
  }
  Fd = fd;
  return path;
}

// Whether Name is a video file of an image: the SOP Instance UID (digits and dots) or "video", "." and the
// six characters that made it unique, ".avi".
bool IsVideoFileName(std::string_view Name) {
  constexpr std::string_view kSuffix = ".avi";
  if (Name.size() < 1 + 1 + 6 + kSuffix.size() || Name.substr(Name.size() - kSuffix.size()) != kSuffix)
    return false;
  const size_t unique = Name.size() - kSuffix.size() - 6;
  const std::string_view prefix = Name.substr(0, unique - 1);
  return Name[unique - 1] == '.' &&
         IsRunOf(Name.substr(unique, 6), 6,
                 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") &&
         (prefix == "video" || IsDigitsAndDots(std::string(prefix)));
}

// Closes and deletes the image's video file, the reader first.
void DropVideoFile(TDicomImage& Image) {
  Image.AVIReader.reset();
  if (!Image.AVIFileName.empty()) ::unlink(Image.AVIFileName.c_str());
  Image.AVIFileName.clear();
  if (Image.AVIFileLock >= 0) ::close(Image.AVIFileLock);
  Image.AVIFileLock = -1;
}

}  // namespace

// ---- Free functions ----

int GetPhotometricCode(std::string_view Text) {
  static constexpr std::string_view kNames[] = {"MONOCHROME1",  "MONOCHROME2",     "RGB",      "ARGB",
                                                "YBR_FULL_422", "YBR_PARTIAL_422", "YBR_FULL", "CMYK"};
  for (int i = 0; i < 8; ++i)
    if (Text == kNames[i]) return i;
  return 0;
}

std::vector<uint8_t> PackOneBitSamples(std::span<const uint8_t> Samples) {
  std::vector<uint8_t> out((Samples.size() + 7) / 8, 0);
  for (size_t i = 0; i < Samples.size(); ++i)
    if (Samples[i] != 0) out[i / 8] = static_cast<uint8_t>(out[i / 8] | (1u << (i % 8)));
  return out;
}

TEmbeddedPresentationStateHandler SetEmbeddedPresentationStateHandler(
    TEmbeddedPresentationStateHandler Handler) {
  return ExchangeHook(PresentationStateHandler(), std::move(Handler));
}

TResetGeometryHandler SetResetGeometryHandler(TResetGeometryHandler Handler) {
  return ExchangeHook(ResetGeometryHandler(), std::move(Handler));
}

void RegisterDicomImageModel() {
  // The image half of the factory; the waveform half is another registration's.
  TDicomImageFactory f;
  f.CreateImage = [](TDicomAttributes* Attributes) -> TDicomImage* { return new TDicomImage(Attributes); };
  f.FreeImage = [](TDicomImage* Image) { delete Image; };
  f.GetWindowCenter = [](TDicomImage* Image) { return Image->WindowCenter; };
  f.GetWindowWidth = [](TDicomImage* Image) { return Image->WindowWidth; };
  f.GetFrameCount = [](TDicomImage* Image) { return Image->GetFrameCount(); };
  f.UnloadFrames = [](TDicomImage* Image) { Image->UnloadFrames(); };
  InstallDefaultHookMembers(SetDicomImageFactory, std::move(f), &TDicomImageFactory::CreateImage,
                            &TDicomImageFactory::FreeImage, &TDicomImageFactory::GetWindowCenter,
                            &TDicomImageFactory::GetWindowWidth, &TDicomImageFactory::GetFrameCount,
                            &TDicomImageFactory::UnloadFrames);
}

// ---- Construction ----

TDicomImage::TDicomImage(TDicomAttributes* AAttributes) {
  Attributes = AAttributes;
  DrawObjectFont.SetColor(clRed);
  if (Attributes == nullptr) {
    Mapper = std::make_unique<TCoodZoom>();
    if (auto create = GetDrawObjectListHooks().Create) DrawObjects = create(*this);
    return;
  }
  TDicomAttributes& a = *Attributes;

  if (TDicomAttribute* e = a.Find(kImageGroup, 0x0002); e != nullptr) SamplesPerPixel = e->GetAsInteger(0);
  if (a.Find(kImageGroup, 0x0004) != nullptr)
    PhotometricInterpretation = Trim33(a.GetString(kImageGroup, 0x0004));

  TDicomAttribute* rows = a.Find(kImageGroup, 0x0010);
  if (rows == nullptr) throw Exception("Rows Attribute not found");
  Rows = rows->GetAsInteger(0);
  TDicomAttribute* columns = a.Find(kImageGroup, 0x0011);
  if (columns == nullptr) throw Exception("Columns Attribute not found");
  Columns = columns->GetAsInteger(0);

  // A ratio needs two positive parts; anything else leaves square pixels.
  if (TDicomAttribute* aspect = a.Find(kImageGroup, 0x0034); aspect != nullptr && aspect->GetCount() >= 2) {
    const int vertical = aspect->GetAsInteger(0);
    const int horizontal = aspect->GetAsInteger(1);
    if (vertical > 0 && horizontal > 0) {
      PixelAspect = static_cast<double>(vertical) / horizontal;
      if (aspect->GetCount() > 2) AspectByHeight = aspect->GetAsInteger(2) != 0;
    }
  }

  TDicomAttribute* bitsAllocated = a.Find(kImageGroup, 0x0100);
  if (bitsAllocated == nullptr) throw Exception("Bits Allocated Attribute not found");
  BitsAllocated = bitsAllocated->GetAsInteger(0);
  BitsStored = a.GetInteger(kImageGroup, 0x0101);

  if (TDicomAttribute* e = a.Find(kImageGroup, 0x1052); e != nullptr)
    RescaleIntercept = std::trunc(FiniteFloat(e, 0));
  if (TDicomAttribute* e = a.Find(kImageGroup, 0x1053); e != nullptr) {
    const double slope = FiniteFloat(e, 0);
    if (slope != 0.0) RescaleSlope = slope;
  }

  WindowCenter = a.GetInteger(kToolkitGroup, 0x2000);
  if (WindowCenter == 0)
    if (TDicomAttribute* e = a.Find(kImageGroup, 0x1050); e != nullptr) WindowCenter = e->GetAsInteger(0);
  WindowWidth = a.GetInteger(kToolkitGroup, 0x2001);
  if (WindowWidth == 0)
    if (TDicomAttribute* e = a.Find(kImageGroup, 0x1051); e != nullptr) WindowWidth = e->GetAsInteger(0);

  if (a.Find(kImageGroup, 0x0121) != nullptr) PixelPaddingValue = a.GetInteger(kImageGroup, 0x0120);
  IsUnsigned = a.GetInteger(kImageGroup, 0x0103) == 0;

  // Files that the toolkit writes carry colour-by-pixel data in B,G,R order and one of these makers.
  const std::string manufacturer = a.GetString(0x0008, 0x0070);
  const bool ownWriter = manufacturer == "VEMSoft" || manufacturer == "VEMoft";
  if (a.Find(kImageGroup, 0x0006) != nullptr) {
    PlanarConfiguration = ownWriter ? 2 : a.GetInteger(kImageGroup, 0x0006);
  } else {
    PlanarConfiguration = (ownWriter || manufacturer == "Orbisan") ? 2 : 0;
  }

  if (TDicomAttribute* e = a.Find(kImageGroup, 0x0008); e != nullptr) {
    NumberOfFrames = e->GetAsInteger(0);
  } else {
    NumberOfFrames = 1;
  }
  if (NumberOfFrames < 1) NumberOfFrames = 1;

  Frames = a.Find(0x7FE0, 0x0010);
  if (Frames == nullptr || Frames->GetCount() < 1) {
    Frames = nullptr;
    throw Exception("none pixel data");
  }
  // The reader groups fragments into frames and keeps no offset table; only a list built in code may
  // hold one as value 0, and it says so. A small native frame is never taken for a table.
  FrameOffset = Frames->HasOffsetTable ? 1 : 0;
  const int items = Frames->GetCount();
  if (NumberOfFrames > items - FrameOffset) NumberOfFrames = items - FrameOffset;

  Mapper = std::make_unique<TCoodZoom>();
  if (auto create = GetDrawObjectListHooks().Create) DrawObjects = create(*this);

  LinkVideo();

  InstanceNumber = a.GetInteger(0x0020, 0x0013);
  if (InstanceNumber == 0) InstanceNumber = a.GetInteger(0x0020, 0x0012);

  ReadPixelSpacing();

  if (TDicomAttribute* e = a.Find(0x0020, 0x0032); e != nullptr)
    for (int i = 0; i < 3; ++i) ImagePosition[static_cast<size_t>(i)] = FiniteFloat(e, i);
  if (TDicomAttribute* e = a.Find(0x0020, 0x0037); e != nullptr) {
    for (int i = 0; i < 3; ++i) {
      RowDirection[static_cast<size_t>(i)] = FiniteFloat(e, i);
      ColumnDirection[static_cast<size_t>(i)] = FiniteFloat(e, i + 3);
    }
  }

  // Applied last, once the mapper and the annotation list exist for it to use.
  try {
    ApplyEmbeddedPresentationState();
  } catch (...) {
    DropVideoFile(*this);
    throw;
  }
}

TDicomImage::~TDicomImage() {
  OverlayTexts.clear();
  LUTs.clear();
  DrawObjects.reset();
  Mapper.reset();
  OverlayPlane.clear();
  DropVideoFile(*this);
}

void TDicomImage::ReadPixelSpacing() {
  if (Attributes == nullptr) return;
  TDicomAttribute* spacing = Attributes->Find(kImageGroup, 0x0030);
  if (spacing == nullptr || spacing->GetCount() < 1) spacing = Attributes->Find(0x0018, 0x1164);
  if (spacing == nullptr || spacing->GetCount() < 1) {
    spacing = nullptr;
    if (TDicomAttributes* shared = FirstItem(Attributes, 0x5200, 0x9229); shared != nullptr)
      if (TDicomAttributes* measures = FirstItem(shared, kImageGroup, 0x9110); measures != nullptr)
        spacing = measures->Find(kImageGroup, 0x0030);
    if (spacing != nullptr && spacing->GetCount() < 1) spacing = nullptr;
  }
  if (spacing == nullptr) return;
  PixelSpacingY = FiniteFloat(spacing, 0) / 10.0;
  PixelSpacingX = FiniteFloat(spacing, 1) / 10.0;
}

// The video of (2809,0024) goes to a new file of the private temporary folder. Its name is ours: the SOP
// Instance UID when that is only digits and dots, else "video", made unique, so that neither a value of the
// file nor a second image of the same instance decides which file is written or deleted. The file is locked
// while the image lives; those of images of a process that was killed are removed here under the rule of
// the saves' temporary files (SaveLeftovers.h): nobody holds their lock and they are a minute old. Any
// failure leaves the image without a video link or temporary file; the number of frames becomes the video's.
void TDicomImage::LinkVideo() {
  TDicomAttribute* video = Attributes->Find(kToolkitGroup, 0x0024);
  if (video == nullptr || video->GetCount() < 1) return;
  TOBStream* bytes = video->GetStream(0);
  if (bytes == nullptr) return;
  const std::string uid = Trim33(Attributes->GetString(0x0008, 0x0018));
  try {
    const std::string folder = PrivateTempFolder();
    RemoveSaveLeftovers(folder, IsVideoFileName);
    AVIFileName = WriteUniquePrivateFile(folder, IsDigitsAndDots(uid) ? uid : "video", ".avi",
                                         bytes->GetMemory(), bytes->GetSize(), AVIFileLock);
  } catch (const Exception&) {
    AVIFileName.clear();
    return;
  }
  AVIReader = std::make_unique<TVemAVIReader>();
  if (AVIReader->Open(AVIFileName) < 0) {
    DropVideoFile(*this);
    return;
  }
  NumberOfFrames = AVIReader->GetFrameCount();
}

// ---- Frames ----

int TDicomImage::GetFrameListCount() const {
  return Frames != nullptr ? std::max(0, Frames->GetCount() - FrameOffset) : 0;
}

bool TDicomImage::ReadVideoFrame(int Index, TBitmap& Bitmap) {
  if (AVIReader == nullptr) return false;
  return AVIReader->ReadFrame(Index + AVIReader->GetFirstFrame(), Bitmap);
}

TDicomImageData* TDicomImage::GetFrame(int Index) const {
  if (Frames == nullptr || Index < 0) return nullptr;
  const int item = Index + FrameOffset;
  if (item >= Frames->GetCount()) return nullptr;
  return Frames->GetFrame(item);
}

int TDicomImage::GetFrameItemCount() const {
  return Frames == nullptr ? 0 : Frames->GetCount();
}

void TDicomImage::SetCurrentFrame(int Index) {
  if (Index == CurrentFrame) return;
  CurrentFrame = Index;
  RenderDirty = true;
}

void TDicomImage::SetCineFrame(int Index) {
  if (Index == CineFrame) return;
  CineFrame = Index;
  RenderDirty = true;
}

void TDicomImage::UnloadFrames() {
  if (CineActive) return;
  for (int item = FrameOffset; item < GetFrameItemCount(); ++item) {
    if (TDicomImageData* frame = Frames->GetFrame(item); frame != nullptr) {
      frame->Unload();
      FDecodeErrors.erase(item);
    }
  }
  CurrentFrame = 0;
}

TCodecFrameInfo TDicomImage::GetCodecFrameInfo() const {
  TCodecFrameInfo info;
  info.Columns = Columns;
  info.Rows = Rows;
  info.SamplesPerPixel = SamplesPerPixel;
  info.BitsAllocated = BitsAllocated;
  info.BitsStored = (BitsStored >= 1 && BitsStored <= BitsAllocated) ? BitsStored : BitsAllocated;
  info.Signed = !IsUnsigned;
  info.PhotometricCode = GetPhotometricCode(PhotometricInterpretation);
  info.PlanarConfiguration = PlanarConfiguration == 1 ? 1 : 0;
  info.Jpeg2000FrameLimit = Jpeg2000FrameLimit;
  return info;
}

int64_t TDicomImage::GetRawFrameSize() const {
  return static_cast<int64_t>(CodecFrameSize(GetCodecFrameInfo()));
}

bool TDicomImage::IsColorFrame(const TDicomImageData& Frame) const {
  if (Frame.ColorConverted && Frame.Decoded && Frame.Size == 3 * static_cast<int64_t>(Columns) * Rows)
    return true;
  return SamplesPerPixel == 3 && BitsAllocated >= 1 && BitsAllocated <= 8;
}

// ---- Display state ----

void TDicomImage::SetWindowCenter(int Value) {
  if (Value == WindowCenter) return;
  WindowCenter = Value;
  RenderDirty = true;
}

void TDicomImage::SetWindowWidth(int Value) {
  if (Value == WindowWidth) return;
  WindowWidth = Value;
  RenderDirty = true;
}

void TDicomImage::SetInvert(bool Value) {
  if (Value == Invert) return;
  Invert = Value;
  RenderDirty = true;
}

void TDicomImage::SetZoom(double Value) {
  if (!(Value > 0.01 && Value < 100) || Value == Zoom) return;
  Zoom = Value;
  GeometryDirty = true;
}

void TDicomImage::SetPanX(double Value) {
  if (Value == PanX) return;
  PanX = Value;
  GeometryDirty = true;
}

void TDicomImage::SetPanY(double Value) {
  if (Value == PanY) return;
  PanY = Value;
  GeometryDirty = true;
}

void TDicomImage::SetViewport(const TRect& ViewRect, const TRect& BitmapRect, double Scale,
                              double PixelSize) {
  const double invScale = Scale != 0.0 ? 1.0 / Scale : Mapper->InvScale;
  // Annotations keep the coordinates of the picture as it was loaded, so the mapper works with its sizes:
  // a quarter turn has exchanged Columns and Rows.
  const bool turned = Rotation == 1 || Rotation == 3;
  Mapper->SetViewport(turned ? Rows : Columns, turned ? Columns : Rows, Scale, invScale, PixelSize, ViewRect,
                      BitmapRect, FlipVertical, FlipHorizontal, Rotation);
}

void TDicomImage::SetCalibration(double PixelSize) {
  Mapper->PixelSize = PixelSize;
  if (auto recalibrated = GetDrawObjectListHooks().Recalibrated) recalibrated(*this);
}

TImagePlane TDicomImage::GetImagePlane() const {
  TImagePlane plane;
  if (Attributes == nullptr) return plane;
  if (TDicomAttribute* e = Attributes->Find(0x0020, 0x0032); e != nullptr && e->GetCount() == 3)
    for (int i = 0; i < 3; ++i) plane.Position[static_cast<size_t>(i)] = FiniteFloat(e, i);
  if (TDicomAttribute* e = Attributes->Find(0x0020, 0x0037); e != nullptr && e->GetCount() == 6) {
    auto& r = plane.RowDirection;
    auto& c = plane.ColumnDirection;
    for (int i = 0; i < 3; ++i) {
      r[static_cast<size_t>(i)] = FiniteFloat(e, i);
      c[static_cast<size_t>(i)] = FiniteFloat(e, i + 3);
    }
    plane.Normal = {r[1] * c[2] - r[2] * c[1], r[2] * c[0] - r[0] * c[2], r[0] * c[1] - r[1] * c[0]};
  }
  return plane;
}

void TDicomImage::ResetDisplay() {
  RenderDirty = true;
  SetInvert(false);
  const TResetGeometryHandler reset = CurrentHook(ResetGeometryHandler());
  if (reset) reset(*this);
  if (Attributes != nullptr) {
    SetWindowCenter(Attributes->GetInteger(kImageGroup, 0x1050));
    SetWindowWidth(Attributes->GetInteger(kImageGroup, 0x1051));
  }
  LoadLUT(nullptr);
  ReadPixelSpacing();
  SetZoom(1);
  SetPanX(0);
  SetPanY(0);
}

void TDicomImage::ApplyEmbeddedPresentationState() {
  TDicomAttributes* item = FirstItem(Attributes, 0x2813, 0x2000);
  if (item == nullptr) return;
  // An item that is no presentation state is left alone, with a word why: the image shows as stored.
  const std::string modality = Trim33(item->GetString(0x0008, 0x0060));
  if (modality != "PR") {
    NotifyMessage("The embedded presentation state (2813,2000) is not applied: its modality is \"" +
                  modality + "\", not \"PR\"");
    return;
  }
  const TEmbeddedPresentationStateHandler apply = CurrentHook(PresentationStateHandler());
  if (apply) apply(*this, *item);
}
