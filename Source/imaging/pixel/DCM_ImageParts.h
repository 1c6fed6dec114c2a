// Objects that an image owns but that other parts of the imaging layer define: the coordinate mapper and the
// annotation objects (TCoodZoom, TDicomDrawObject in DCM_DrawObject.h), their list (TDicomDrawObjects) and
// the video reader (TVemAVIReader).
//
// PLACEHOLDERS. TDicomDrawObjects holds only what the pixel-data model and the view's drawing need today;
// the annotation list work fills it. The video work derives its AVI reader from TVemAVIReader and registers
// it with SetAVIReaderFactory.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "DCM_DrawObject.h"
#include "GraphicsTypes.h"

class TDicomImage;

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
  // 2 numbers the labels upward from the bottom, 3 downward from the top; anything else: no numbers.
  int GetLabelMode() const { return FLabelMode; }
  void SetLabelMode(int Value) { FLabelMode = Value; }
  // Draws the objects of Frame (every object for -1) with their label numbers, then the handles of the
  // current object when it belongs to Frame (DCM_DrawObjectPaint.cpp).
  void Draw(TVemBitmap32& Bitmap, int FontSize, int Frame);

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
  int FLabelMode = 0;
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
