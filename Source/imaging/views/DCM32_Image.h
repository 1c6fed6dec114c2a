#pragma once

// The control layer under the toolkit's image controls: a paint box with a 32-bit back buffer
// (TVemCustomPaintBox32) and the image control (TVemCustomImage32) that shows one TVemBitmap32 scaled and
// placed inside the control, painting through an ordered list of paint stages. Also the thumbnail items of
// the multi-image strip and their cell drawing.
//
// Double buffering: the stages draw into the buffer only when it is invalid; a paint with a valid buffer is
// one copy to the window. The bitmap-to-control transformation is cached in 16.16 fixed point.
//
// There is no form designer here: a control is always at run time, so the stages with RunTime set run.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Controls.h"
#include "DCM32.h"

class EAssertionFailed : public Exception {
 public:
  explicit EAssertionFailed(std::string message) : Exception(std::move(message)) {}
};

// Keeps an update bracket of Target (BeginUpdate .. EndUpdate: a bitmap, an image control) open until End, so
// that no throw leaves the bracket open and the target never repaints or reports again. End closes it on the
// normal way out, where an error of the closing (a change event it fires) reaches the caller; a bracket left
// without End (a throw, an early return) is closed by the destructor, which never throws: an error of that
// closing is dropped, and the error under way goes on.
template <class T>
class TUpdateBracket {
 public:
  explicit TUpdateBracket(T& Target) : FTarget(&Target) { Target.BeginUpdate(); }
  ~TUpdateBracket() noexcept {
    if (FTarget == nullptr) return;
    try {
      FTarget->EndUpdate();
    } catch (...) {
    }
  }
  TUpdateBracket(const TUpdateBracket&) = delete;
  TUpdateBracket& operator=(const TUpdateBracket&) = delete;

  // Closes the bracket now; closed either way, also when the closing raises.
  void End() {
    if (T* target = std::exchange(FTarget, nullptr)) target->EndUpdate();
  }
  // The target was freed while the bracket was open: there is nothing left to close.
  void Drop() { FTarget = nullptr; }

 private:
  T* FTarget;
};

// ---- Paint stages ----

// Stage kinds.
inline constexpr uint32_t PST_CUSTOM = 1;         // ExecCustom: border line, then OnPaintStage
inline constexpr uint32_t PST_CLEAR_BUFFER = 2;   // ExecClearBuffer
inline constexpr uint32_t PST_CLEAR_BACKGND = 3;  // ExecClearBackgnd
inline constexpr uint32_t PST_DRAW_BITMAP = 4;    // ExecDrawBitmap
inline constexpr uint32_t PST_DRAW_LAYERS = 5;    // ExecDrawLayers
inline constexpr uint32_t PST_CONTROL_FRAME = 6;  // ExecControlFrame
inline constexpr uint32_t PST_BITMAP_FRAME = 7;   // ExecBitmapFrame

struct TPaintStage {
  bool DesignTime = false;
  bool RunTime = true;
  uint32_t Stage = 0;
  uint32_t Parameter = 0;
};

class TVemPaintStages {
 public:
  // Appends a stage with the defaults and answers it (valid until the next Add or Clear).
  TPaintStage* Add();
  int Count() const { return static_cast<int>(FItems.size()); }
  // Stage Index; Index must be below Count.
  TPaintStage* GetItem(int Index) { return &FItems[static_cast<size_t>(Index)]; }
  void Clear() { FItems.clear(); }

 private:
  std::vector<TPaintStage> FItems;
};

// ---- Paint box ----

enum TPaintBoxOption { pboWantArrowKeys = 1u << 0, pboAutoFocus = 1u << 1 };
using TPaintBoxOptions = unsigned;

class TVemCustomPaintBox32 : public TCustomControl {
 public:
  explicit TVemCustomPaintBox32(TComponent* AOwner);
  ~TVemCustomPaintBox32() override;

  TVemBitmap32& GetBuffer() { return *FBuffer; }
  int GetBufferOversize() const { return FBufferOversize; }
  void SetBufferOversize(int Value) { FBufferOversize = Value; }
  bool GetBufferValid() const { return FBufferValid; }
  void SetBufferValid(bool Value) { FBufferValid = Value; }
  TPaintBoxOptions Options = 0;
  // Fired after the buffer has been copied to the window.
  TNotifyEvent OnGDIOverlay;

  // Brings the buffer to the viewport's size (see the .cpp for the oversize rule).
  void ResizeBuffer();

  virtual bool InvalidRectsAvailable() { return true; }
  virtual void DoPaintBuffer();
  virtual void DoPaintGDIOverlay();
  virtual void MouseEnter();
  virtual void MouseLeave();
  virtual TRect GetViewportRect() { return TRect{0, 0, GetWidth(), GetHeight()}; }

  // Expires when the control is freed. A program may free the control in any event handler, so a handler of
  // the control that fires an event, or runs a modal dialog, holds this and finds out afterwards whether it
  // may go on.
  std::weak_ptr<const void> GetLifetime() const { return FAlive; }

  // Called once the control's properties are set (the framework's end of loading).
  virtual void Loaded();
  void Invalidate() override;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void Resize() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  unsigned GetDialogCode() override;
  void CMMouseEnter() override;
  void CMMouseLeave() override;

 protected:
  void Paint() override;

 private:
  std::unique_ptr<TVemBitmap32> FBuffer;
  int FBufferOversize = 0;
  bool FBufferValid = false;
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

// ---- Image control ----

enum TScaleMode { smNormal, smStretch, smScale, smResize, smOptimal, smOptimalScaled };

using TPaintStageEvent = std::function<void(TObject* Sender, TVemBitmap32& Buffer, unsigned StageNum)>;

class TVemCustomImage32 : public TVemCustomPaintBox32 {
 public:
  using TPaintStageHandler = void (TVemCustomImage32::*)(TVemBitmap32& Dest, unsigned StageNum);

  explicit TVemCustomImage32(TComponent* AOwner);
  ~TVemCustomImage32() override;

  // ---- State ----
  TVemBitmap32& GetBitmap() { return *FBitmap; }
  // Copies Value into the control's bitmap.
  void SetBitmap(const TVemBitmap32& Value);
  bool GetHighlighted() const { return FHighlighted; }
  void SetHighlighted(bool Value);
  bool GetWhiteBorder() const { return FWhiteBorder; }
  void SetWhiteBorder(bool Value) { FWhiteBorder = Value; }
  // 0 top-left, 1 centred, 2 tiled, 3 placed by the offsets.
  uint8_t GetBitmapAlign() const { return FBitmapAlign; }
  virtual void SetBitmapAlign(uint8_t Value);
  float GetOffsetHorz() const { return FOffsetHorz; }
  float GetOffsetVert() const { return FOffsetVert; }
  float GetScale() const { return FScaleX; }
  float GetScaleX() const { return FScaleX; }
  float GetScaleY() const { return FScaleY; }
  TScaleMode GetScaleMode() const { return FScaleMode; }
  TVemPaintStages& GetPaintStages() { return *FPaintStages; }
  int GetUpdateCount() const { return FUpdateCount; }
  bool GetCacheValid() const { return FCacheValid; }
  bool GetPaintToMode() const { return FPaintToMode; }
  const TRect& GetCachedBitmapRect() const { return FCachedBitmapRect; }
  // The cached transformation, 16.16 fixed point.
  int GetCachedShiftX() const { return FCachedShiftX; }
  int GetCachedShiftY() const { return FCachedShiftY; }
  int GetCachedScaleX() const { return FCachedScaleX; }
  int GetCachedScaleY() const { return FCachedScaleY; }
  int GetCachedRecScaleX() const { return FCachedRecScaleX; }
  int GetCachedRecScaleY() const { return FCachedRecScaleY; }

  // ---- Events ----
  // Fired when the bitmap changes size while no update is open.
  TNotifyEvent OnBitmapResize;
  TNotifyEvent OnChange;
  TNotifyEvent OnInitStages;
  TPaintStageEvent OnPaintStage;
  TNotifyEvent OnScaleChange;

  // ---- Operations ----
  virtual void SetOffsetHorz(float Value);
  virtual void SetOffsetVert(float Value);
  virtual void SetScale(float Value);
  virtual void SetScaleX(float Value);
  virtual void SetScaleY(float Value);
  virtual void BitmapResized();
  virtual void BitmapChanged();
  virtual void DoInitStages();
  virtual void DoScaleChange();
  virtual void InitDefaultStages();
  virtual void SetScaleMode(TScaleMode Value);
  // Both offsets, only while each divided by the scale stays within half the bitmap's size.
  virtual void SetOffsets(float Horz, float Vert);
  virtual void BeginUpdate();
  // When no update is open: invalidates the control and fires OnChange.
  virtual void Changed();
  // Raises EAssertionFailed "Unpaired EndUpdate call" without a matching BeginUpdate.
  virtual void EndUpdate();
  virtual void ExecBitmapFrame(TVemBitmap32& Dest, unsigned StageNum);
  virtual void ExecClearBuffer(TVemBitmap32& Dest, unsigned StageNum);
  virtual void ExecClearBackgnd(TVemBitmap32& Dest, unsigned StageNum);
  virtual void ExecControlFrame(TVemBitmap32& Dest, unsigned StageNum);
  virtual void ExecCustom(TVemBitmap32& Dest, unsigned StageNum);
  virtual void ExecDrawBitmap(TVemBitmap32& Dest, unsigned StageNum);
  virtual void ExecDrawLayers(TVemBitmap32& Dest, unsigned StageNum);
  // The bitmap's place in the control, and its size there.
  virtual TRect GetBitmapRect();
  virtual TSize GetBitmapSize();
  // Paints the control into Dest with the bitmap in DestRect, running every run-time stage.
  using TVemCustomPaintBox32::PaintTo;
  virtual void PaintTo(TVemBitmap32& Dest, const TRect& DestRect);
  // Sizes the bitmap to the viewport, cleared to ClearColor when DoClear is set.
  virtual void SetupBitmap(bool DoClear = false, TColor32 ClearColor = 0);

  void InvalidateCache() { FCacheValid = false; }
  void UpdateCache();

  void Loaded() override;
  bool CanAutoSize(int& NewWidth, int& NewHeight) override;
  void Invalidate() override;
  void DoPaintBuffer() override;
  void DoPaintGDIOverlay() override;
  void MouseLeave() override;
  void Resize() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 private:
  void BitmapChangeNotified();
  // OnScaleChange, then (while the control is there) Changed.
  void ScaleChanged();
  // The size of the bitmap as AutoSize gives it to the control.
  TSize AutoSizeOfBitmap() const;
  // Sets the cached transformation from Rect; the identity without a bitmap or without an area.
  void CacheTransformation(const TRect& Rect);
  void DrawPlaceholderCaptions(TVemBitmap32& Dest);

  bool FHighlighted = false;
  std::unique_ptr<TVemBitmap32> FBitmap;
  uint8_t FBitmapAlign = 0;
  float FOffsetHorz = 0;
  float FOffsetVert = 0;
  std::unique_ptr<TVemPaintStages> FPaintStages;
  std::vector<TPaintStageHandler> FPaintStageHandlers;
  std::vector<unsigned> FPaintStageNum;
  float FScaleX = 1.0f;
  float FScaleY = 1.0f;
  TScaleMode FScaleMode = smNormal;
  int FUpdateCount = 0;
  bool FWhiteBorder = true;
  bool FCacheValid = false;
  bool FPaintToMode = false;
  TRect FCachedBitmapRect;
  int FCachedShiftX = 0;
  int FCachedShiftY = 0;
  int FCachedScaleX = 65536;
  int FCachedScaleY = 65536;
  int FCachedRecScaleX = 65536;
  int FCachedRecScaleY = 65536;
  // The bitmap's size at its last change, to tell a resize from another change.
  TSize FKnownBitmapSize;
};

// The two process-wide captions that ExecDrawBitmap writes in place of a missing picture (a large first
// and a small second line); empty unless a program sets them, and then nothing visible is drawn.
extern std::string VemImagePlaceholderCaption;
extern std::string VemImagePlaceholderSubCaption;

// ---- Thumbnail items ----

class TVemBitmap32Collection;

class TVemBitmap32Item : public TPersistent {
 public:
  explicit TVemBitmap32Item(TVemBitmap32Collection* Collection = nullptr);
  ~TVemBitmap32Item() override;

  TVemBitmap32& GetBitmap() { return *FBitmap; }
  // Copies Value into the item's bitmap.
  void SetBitmap(const TVemBitmap32& Value);
  std::string Name;
  TVemBitmap32Collection* GetCollection() const { return FCollection; }
  // Copies the bitmap into Dest when it is a TVemBitmap32Item; raises EConvertError
  // "Cannot assign a <class> to a <class>" for anything else.
  virtual void AssignTo(TPersistent* Dest) const;
  virtual std::string ClassName() const { return "TVemBitmap32Item"; }

 private:
  std::unique_ptr<TVemBitmap32> FBitmap;
  TVemBitmap32Collection* FCollection;
};

class TVemBitmap32ExItem : public TVemBitmap32Item {
 public:
  using TVemBitmap32Item::TVemBitmap32Item;

  float Scale = 1.0f;
  int PosX = 0;
  int PosY = 0;
  TRect DrawRect;
  std::string Caption;
  int Number = 0;

  // Draws the bitmap fitted and centred into Cell, its caption below and its number at the top-left; writes
  // Scale, PosX, PosY and DrawRect so that the owner can map clicks. Nothing for an empty bitmap.
  void DrawInCell(TVemBitmap32& Dest, const TRect& Cell);
  std::string ClassName() const override { return "TVemBitmap32ExItem"; }
};

class TVemBitmap32Collection : public TPersistent {
 public:
  using TItemFactory = std::function<std::unique_ptr<TVemBitmap32Item>(TVemBitmap32Collection*)>;

  // ItemClass makes the items (TVemBitmap32ExItem when none is given).
  explicit TVemBitmap32Collection(TPersistent* AOwner, TItemFactory ItemClass = nullptr);
  ~TVemBitmap32Collection() override;

  TPersistent* GetOwner() const { return FOwner; }
  TVemBitmap32Item* Add();
  int GetCount() const { return static_cast<int>(FItems.size()); }
  // Raises EListError "List index out of bounds (%d)" outside the collection.
  TVemBitmap32Item* GetItem(int Index) const;
  void Delete(int Index);
  void Clear() { FItems.clear(); }

 private:
  TPersistent* FOwner;
  TItemFactory FItemClass;
  std::vector<std::unique_ptr<TVemBitmap32Item>> FItems;
};
