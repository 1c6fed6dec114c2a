// Objects that an image owns but that other parts of the imaging layer define or use: the coordinate
// mapper (TCoodZoom) and the link to the image's annotation list (made, measured and freed by the annotations
// library, which registers itself with SetDrawObjectListHooks). The video reader (TVemAVIReader) is the
// codecs' own (VemAVIReader.h).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Classes.h"
#include "GraphicsTypes.h"

class TDicomImage;
class TDicomDrawObject;   // an annotation object (imaging_annotations)
class TDicomDrawObjects;  // the annotation list of an image (imaging_annotations)

using TDrawObjectEvent = std::function<void(TDicomDrawObject* AObject)>;

// Maps between screen and image pixels for one image; the view keeps it current through
// TDicomImage::SetViewport and TDicomImage::SetCalibration.
class TCoodZoom : public TObject {
 public:
  void SetViewport(int AColumns, int ARows, double AScale, double AInvScale, double APixelSize,
                   const TRect& AViewRect, const TRect& ASourceRect, bool AFlipVertical, bool AFlipHorizontal,
                   int ARotation);

  // Image pixel under the screen pixel (X, Y), undoing scale, offsets, flips and the quarter turn. The
  // flips are undone on the picture as shown, so that these are the exact inverse of the object's forward
  // mapping for every flip and turn, also when Columns and Rows differ.
  float ScreenToImageX(int X, int Y) const;
  float ScreenToImageY(int X, int Y) const;
  // Screen position of an already flipped and turned image coordinate.
  int ImageToScreenX(float X) const;
  int ImageToScreenY(float Y) const;

  TRect ViewRect;    // Left, Top: screen position of image pixel (0, 0)
  TRect SourceRect;  // Left, Top: image pixel shown at ViewRect's corner
  double Scale = 1.0;
  double InvScale = 1.0;
  double PixelSize = 1.0;  // centimetres per image pixel
  bool FlipH = false;
  bool FlipV = false;
  int Rotation = 0;  // quarter turns 0 to 3
  int Columns = 0;  // of the picture as loaded, before any quarter turn
  int Rows = 0;
};

// Frees an annotation list through the function of the library that made it, so that an image can own its
// list without knowing the type.
struct TDrawObjectsDeleter {
  void (*Free)(TDicomDrawObjects* List) = nullptr;
  void operator()(TDicomDrawObjects* List) const {
    if (List != nullptr && Free != nullptr) Free(List);
  }
};
using TDrawObjectsPtr = std::unique_ptr<TDicomDrawObjects, TDrawObjectsDeleter>;

// What an image asks of its annotation list. Without hooks an image has no list.
struct TDrawObjectListHooks {
  // A new list for Image, whose mapper exists by then.
  std::function<TDrawObjectsPtr(TDicomImage& Image)> Create;
  // The pixel size changed: the measuring objects of Image's list are measured again.
  std::function<void(TDicomImage& Image)> Recalibrated;
  // The bounding rectangle of the current object of Image's list when it is a colour-table region; false
  // otherwise.
  std::function<bool(const TDicomImage& Image, TRect& Rect)> CurrentLUTRegion;
};
// Installs the hooks (empty ones remove them); answers the previous ones.
TDrawObjectListHooks SetDrawObjectListHooks(TDrawObjectListHooks Hooks);
TDrawObjectListHooks GetDrawObjectListHooks();
