// The annotation list of an image (TDicomDrawObjects) and the registration of the annotations library with
// the pixel-data model (RegisterDicomAnnotations).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "DCM_DrawObject.h"
#include "GraphicsTypes.h"

class TDicomImage;
class TDicomAttributes;
class TCanvas;

// Mouse buttons as the view hands them on.
enum class TDrawMouseButton { Left, Right, Middle };

// The annotation list of one image; it owns its objects. Besides holding them it turns the view's mouse
// events into creating an object click by click and into moving a grabbed object, one of its points,
// corners or edges, or its label (DCM_DrawObjectMouse.cpp); drawing is in DCM_DrawObjectPaint.cpp.
class TDicomDrawObjects : public TObject {
 public:
  TDicomDrawObjects(TDicomImage* AImage, TCoodZoom* AMapper) : FImage(AImage), FMapper(AMapper) {}

  int GetCount() const { return static_cast<int>(FItems.size()); }
  int Count() const { return GetCount(); }
  // nullptr outside the list.
  TDicomDrawObject* GetItem(int Index) const;
  // Appends a finished object (loaded or built in code) and reports it through OnAfterNewDrawObject.
  TDicomDrawObject* Add(std::unique_ptr<TDicomDrawObject> Object);
  // Appends a new empty object of Kind with the list's label mode; marks the list modified.
  TDicomDrawObject* AddObject(int Kind);
  void Clear();
  // Removes and frees the current object, if any.
  void DeleteCurrent();
  // Removes and frees object Index; nothing outside the list.
  void Delete(int Index);
  // The object being created or last grabbed, or nullptr.
  TDicomDrawObject* GetCurrentObject() const { return FCurrent; }
  void SetCurrentObject(TDicomDrawObject* Object) { FCurrent = Object; }
  bool GetCreating() const { return FCreating; }
  // The kind that the next press creates; 0 none. Switching to 0 ends a creation under way: an object with
  // fewer than 2 points is dropped, any other is reported as finished.
  int GetCreationKind() const { return FCreationKind; }
  void SetDrawObjectKind(int Kind);
  bool GetModified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  TDicomImage* GetImage() const { return FImage; }
  TCoodZoom* GetMapper() const { return FMapper; }
  // 2 numbers the labels upward from the bottom, 3 downward from the top; anything else: no numbers.
  // Setting it gives every object the mode.
  int GetLabelMode() const { return FLabelMode; }
  void SetLabelMode(int Value);
  // Draws the objects of Frame (every object for -1) with their label numbers, then the handles of the
  // current object when it belongs to Frame (DCM_DrawObjectPaint.cpp).
  void Draw(TVemBitmap32& Bitmap, int FontSize, int Frame);
  // Replaces the objects with those of the Graphic Annotation Sequence (0070,0001) of a presentation state
  // (DCM_PresentationState.cpp): per item, the text object of its Text Object Sequence, else the object of
  // its Graphic Object Sequence when the type has a kind; only item 0 of either counts. Every object added
  // is reported as new and as resized.
  void LoadFromPresentationState(TDicomAttributes& List);

  // The view's mouse events, in screen pixels (DCM_DrawObjectMouse.cpp).
  // True when the view may run its own mouse tool.
  bool MouseDown(TDrawMouseButton Button, int X, int Y, int Frame);
  // True when the list handled the move; Canvas (may be nullptr) gets the creation preview.
  bool MouseMove(TCanvas* Canvas, int X, int Y);
  // False only while a creation continues. A text or arrow object finished here asks for its text
  // (GetDrawObjectTextQuery); the program may free the list's image while the question is open, which ends
  // the release there.
  bool MouseUp(TDrawMouseButton Button, int X, int Y);
  int GetLastX() const { return FLastX; }
  int GetLastY() const { return FLastY; }
  // Expires when the list is freed (with its image): a caller that runs a dialog while it holds the list
  // finds out afterwards whether the list is still there.
  std::weak_ptr<const void> GetLifetime() const { return FAlive; }

  // An object was finished (by mouse, by switching the kind, or loaded).
  TDrawObjectEvent OnAfterNewDrawObject;
  // An object's points or label were changed.
  TDrawObjectEvent OnAfterObjectSize;
  // An object was moved as a whole.
  TDrawObjectEvent OnAfterObjectMove;

 private:
  void Remove(TDicomDrawObject* Object);
  void EndCreation();
  // Mouse delta from (LastX, LastY) to (X, Y) in image pixels, with flips and the quarter turn undone.
  void ImageDelta(int X, int Y, float& DX, float& DY) const;
  // Applies the change of the grab under way for a mouse at (X, Y).
  void ApplyGrab(int X, int Y, bool FireEvents);
  void DrawPreview(TCanvas& Canvas, int AnchorX, int AnchorY, int MouseX, int MouseY) const;

  TDicomImage* FImage;
  TCoodZoom* FMapper;
  std::vector<std::unique_ptr<TDicomDrawObject>> FItems;
  int FCreationKind = 0;
  TDicomDrawObject* FCurrent = nullptr;
  bool FCreating = false;
  int FLastX = 0;
  int FLastY = 0;
  bool FModified = false;
  int FLabelMode = 0;
  // Expires with the list: a question asked from inside the list finds out whether the list is still there.
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

// Number of points that finish a mouse creation of Kind; 0 for the open kinds (the right button ends
// them) and for kind 0.
int DrawObjectKindPoints(int Kind);

// Asks for the text of a new text or arrow object; Value is the answer (empty when none). The views install
// their text dialog; without one such objects stay without text.
using TDrawObjectTextQuery = std::function<void(std::string& Value)>;
TDrawObjectTextQuery SetDrawObjectTextQuery(TDrawObjectTextQuery Query);
TDrawObjectTextQuery GetDrawObjectTextQuery();

// Installs this library's annotation lists into the pixel-data model (each image then gets a list wired to
// the image's settings and events) and the data-set list's annotation hooks; registers the imaging layer
// (RegisterDicomImaging) too. Call once at start-up; calling it again does no harm.
void RegisterDicomAnnotations();
