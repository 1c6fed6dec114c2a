// Objects that an image owns but that other parts of the imaging layer define: the coordinate mapper
// (TCoodZoom), the annotation objects and their list (TDicomDrawObject, TDicomDrawObjects) and the video
// reader (TVemAVIReader).
//
// PLACEHOLDERS. Each class here holds only what the pixel-data model (DCM_Image) needs today. The
// annotation work fills TCoodZoom, TDicomDrawObject and TDicomDrawObjects (or moves them into modules of
// their own and includes those here); the video work derives its AVI reader from TVemAVIReader and registers
// it with SetAVIReaderFactory.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "GraphicsTypes.h"

class TDicomImage;

// Maps between screen and image pixels for one image; the view keeps it current through
// TDicomImage::SetViewport and TDicomImage::SetCalibration.
class TCoodZoom : public TObject {
 public:
  void SetViewport(int AColumns, int ARows, double AScale, double AInvScale, double APixelSize,
                   const TRect& AViewRect, const TRect& ABitmapRect, bool AFlipVertical, bool AFlipHorizontal,
                   int ARotation);

  int Columns = 0;
  int Rows = 0;
  double Scale = 1.0;
  double InvScale = 1.0;
  double PixelSize = 0.0;  // centimetres per image pixel
  TRect ViewRect;
  TRect BitmapRect;
  bool FlipVertical = false;
  bool FlipHorizontal = false;
  int Rotation = 0;
};

// Kind of the LUT-region annotation: a colour table loaded while it is the current object colours only its
// bounding rectangle.
inline constexpr int kDrawObjectLUTRegion = 19;

// One annotation or measurement object.
class TDicomDrawObject : public TObject {
 public:
  int Kind = 0;
  // Bounding rectangle of the object's points in image pixels.
  TRect BoundingRect;
  TRect GetBoundingRect() const { return BoundingRect; }
};

using TDrawObjectEvent = std::function<void(TDicomDrawObject* AObject)>;

// The annotation list of one image; it owns its objects.
class TDicomDrawObjects : public TObject {
 public:
  TDicomDrawObjects(TDicomImage* AImage, TCoodZoom* AMapper) : FImage(AImage), FMapper(AMapper) {}

  int GetCount() const { return static_cast<int>(FItems.size()); }
  TDicomDrawObject* GetItem(int Index) const;
  TDicomDrawObject* Add(std::unique_ptr<TDicomDrawObject> Object);
  void Clear();
  // The object being edited, or nullptr.
  TDicomDrawObject* GetCurrentObject() const { return FCurrent; }
  void SetCurrentObject(TDicomDrawObject* Object) { FCurrent = Object; }
  bool GetModified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  TDicomImage* GetImage() const { return FImage; }
  TCoodZoom* GetMapper() const { return FMapper; }

  // Notifications to the image: a new object, an object resized, an object moved.
  TDrawObjectEvent OnNewObject;
  TDrawObjectEvent OnObjectSized;
  TDrawObjectEvent OnObjectMoved;

 private:
  TDicomImage* FImage;
  TCoodZoom* FMapper;
  std::vector<std::unique_ptr<TDicomDrawObject>> FItems;
  TDicomDrawObject* FCurrent = nullptr;
  bool FModified = false;
};

// Reader of the video that a data set carries in private element (2809,0024).
class TVemAVIReader : public TObject {
 public:
  // Opens the file; a negative result on failure.
  virtual int Open(const std::string& FileName) = 0;
  virtual int GetFirstFrame() const = 0;
  virtual int GetLastFrame() const = 0;
};

using TAVIReaderFactory = std::function<std::unique_ptr<TVemAVIReader>()>;
// Installs the maker of video readers (an empty one removes it); answers the previous one. Without one, an
// image's video cannot be opened and the image has no video link.
TAVIReaderFactory SetAVIReaderFactory(TAVIReaderFactory Factory);
// A new reader from the installed factory, or nullptr.
std::unique_ptr<TVemAVIReader> CreateAVIReader();
