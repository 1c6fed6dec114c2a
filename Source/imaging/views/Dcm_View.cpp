#include "Dcm_View.h"

#include <algorithm>
#include <cmath>

#include "ControlDrawing.h"
#include "DCM32_Resamplers.h"
#include "DCM_Datasets.h"
#include "DCM_DirectDraw.h"
#include "DCM_DrawObjects.h"
#include "DCM_Image.h"
#include "DCM_PresentationState.h"
#include "Dialogs.h"
#include "DicomInputQuery.h"
#include "Forms.h"
#include "Hooks.h"

// ---- TDicomHint ----

TDicomHint::TDicomHint(TComponent* AOwner) : TCustomControl(AOwner) {
  SetPopupWindow(true);
  SetMouseTransparent(true);
  SetColor(TColor{0xE0FFFF});
  SetBounds(0, 0, 4, 4);
}

void TDicomHint::TextChanged() {
  const TSize e = GetCanvas().TextExtent(GetText());
  SetBounds(GetLeft(), GetTop(), e.cx + 4, e.cy + 4);
  Invalidate();
}

void TDicomHint::Paint() {
  TCanvas& c = GetCanvas();
  ControlDrawing::RaisedEdge(c, GetClientRect());
  c.GetBrush().SetStyle(bsClear);
  c.TextOut(1, 1, GetText());
}

// ---- TMagnifierView ----

TMagnifierView::TMagnifierView(TComponent* AOwner) : TVemCustomPaintBox32(AOwner) {
  SetPopupWindow(true);
  SetMouseTransparent(true);
}

// ---- TCustomDicomImage: construction and binding ----

void RegisterDicomViews() {
  RegisterDicomAnnotations();
  InstallDefaultHook(SetDrawObjectTextQuery, TDrawObjectTextQuery([](std::string& Value) {
                       DicomInputBox("Input", "Text", "", Value);
                     }));
  InstallDefaultHook(SetPresentationStateQuestion, TPresentationStateQuestion([](const std::string& Text) {
                       return MessageDlg(Text, mtWarning, {mbYes, mbNo}) == mrYes;
                     }));
}

TCustomDicomImage::TCustomDicomImage(TComponent* AOwner)
    : TVemCustomImage32(AOwner), FPrintedMark(MakePrintedMarkBitmap()), FLockedMark(MakeLockedMarkBitmap()) {
  // Images shown here get their annotation lists, and new text objects ask through the text dialog.
  RegisterDicomViews();
  // The base built its stages before this class existed: build them again with the overlay stage.
  GetPaintStages().Clear();
  InitDefaultStages();

  FHintWindow = new TDicomHint(this);
  FHintWindow->SetParent(this);
  FMagnifier = new TMagnifierView(this);
  FMagnifier->SetParent(this);
  SetTabStop(true);
  SetBitmapAlign(3);
  SetScaleMode(smScale);
  // The menus fire the program's popup events as they pop up; a program that frees the view there frees the
  // menu with it, and the menu then stops (ShowPopupAt finds out that the view went).
  FViewPopupMenu = new TPopupMenu(this);
  FViewPopupMenu->OnPopup = [this](TObject* Sender) {
    if (OnCustomPopupMenuPopup) OnCustomPopupMenuPopup(Sender);
  };
  FDrawObjectPopupMenu = new TPopupMenu(this);
  FDrawObjectPopupMenu->OnPopup = [this](TObject* Sender) {
    if (OnCustomDrawObjectPopupMenuPopup) OnCustomDrawObjectPopupMenuPopup(Sender);
  };
  SetColor(clBlack);
  FCine = std::make_unique<TDicomDirectDrawCine>();
  FCine->OnFrame = [this](TObject*, int) { FCine->Draw(GetCanvas(), GetWidth(), GetHeight()); };
  FCineTimer = new TTimer(this);
  FCineTimer->SetEnabled(false);
  FCineTimer->SetInterval(40);
  FCineTimer->SetOnTimer([this](TObject*) { CineTimerTick(); });
}

TCustomDicomImage::~TCustomDicomImage() {
  if (FDatasets != nullptr) {
    FDatasets->RemoveFreeNotification(this);
    FDatasets->RemoveListener(this);
  }
  FDatasets = nullptr;
  FImageIndex = -1;
  FShownDataset = nullptr;
  FCineTimer->SetEnabled(false);
  delete FCineTimer;
  FCine.reset();
  delete FDrawObjectPopupMenu;
  delete FViewPopupMenu;
  delete FMagnifier;
  delete FHintWindow;
}

void TCustomDicomImage::Notification(TComponent* AComponent, TOperation Operation) {
  TVemCustomImage32::Notification(AComponent, Operation);
  if (Operation != opRemove || AComponent == nullptr || AComponent != FDatasets) return;
  // The list's data sets are gone with it: a press on one of them ends without touching it.
  const bool pressing = FPressDataset != nullptr;
  FPressDataset = nullptr;
  FAskedDataset = nullptr;
  FDatasets = nullptr;
  FImageIndex = -1;
  FShownDataset = nullptr;
  if (pressing) CutPress();
  MouseIsDown = false;
  FCineTimer->SetEnabled(false);
  FCine->SetAttributes(nullptr);  // its element lists went with the list
  // The list let go of its data sets before it went, and the view of its picture with them.
  ClearBitmap();
  SetLocked(false);
  Invalidate();
}

void TCustomDicomImage::SetDatasets(TDicomDatasets* List) {
  if (List == FDatasets) return;
  // The cine's last picture fires the view's events, in which the program may free the view.
  const std::weak_ptr<const void> alive = GetLifetime();
  StopCine();
  if (alive.expired()) return;
  // Not told about the old list any more, a dialog open about one of its data sets cannot know it is there.
  FAskedDataset = nullptr;
  if (FDatasets != nullptr) {
    FDatasets->RemoveFreeNotification(this);
    FDatasets->RemoveListener(this);
  }
  FDatasets = List;
  if (FDatasets != nullptr) {
    FDatasets->FreeNotification(this);
    FDatasets->AddListener(this);
  }
  FImageIndex = -1;
  SetShownDataset(nullptr);
  MouseIsDown = false;
  FCine->SetAttributes(nullptr);
  ClearBitmap();
}

TDicomAttributes* TCustomDicomImage::GetCurrentAttributes() const {
  return FShownDataset != nullptr ? FShownDataset->GetAttributes() : nullptr;
}

TDicomImage* TCustomDicomImage::GetCurrentImage() const {
  return ShownImage();
}

TDicomImage* TCustomDicomImage::ShownImage() const {
  TDicomAttributes* a = GetCurrentAttributes();
  return a != nullptr ? a->GetImageData() : nullptr;
}

void TCustomDicomImage::SetImageIndex(int Index) {
  TDicomDataset* next = FDatasets != nullptr && Index >= 0 && Index < FDatasets->GetCount()
                            ? FDatasets->GetItem(Index)
                            : nullptr;
  if (Index == FImageIndex && next == FShownDataset) return;
  // The cine plays the data set it started on: it ends when the view is given another one. Its last picture
  // fires the view's events, in which the program may free the view.
  if (next != FShownDataset) {
    const std::weak_ptr<const void> alive = GetLifetime();
    StopCine();
    if (alive.expired()) return;
  }
  ShowIndex(Index);
}

void TCustomDicomImage::ShowIndex(int Index) {
  // The picture comes last: its events may free the view.
  if (FDatasets == nullptr) {
    FImageIndex = -1;
    SetShownDataset(nullptr);
    FCine->SetAttributes(nullptr);
    MouseIsDown = false;
    ClearBitmap();
    return;
  }
  if (Index < 0 || Index >= FDatasets->GetCount()) {
    FCineTimer->SetEnabled(false);
    FImageIndex = -1;
    SetShownDataset(nullptr);
    MouseIsDown = false;
    FCine->SetAttributes(nullptr);
    ClearBitmap();
    return;
  }
  FImageIndex = Index;
  SetShownDataset(FDatasets->GetItem(Index));
  TDicomImage* image = ShownImage();
  if (image == nullptr) {
    // A data set without pixels shows no picture of the one shown before.
    ClearBitmap();
    return;
  }
  image->SetRenderDirty(true);
  image->SetGeometryDirty(true);
  const std::weak_ptr<const void> alive = GetLifetime();
  UpdateImage();
  if (!alive.expired()) FCine->SetAttributes(GetCurrentAttributes());
}

void TCustomDicomImage::StopCine() {
  if (IsCinePlaying()) SetCinePlaying(false);
}

void TCustomDicomImage::SetShownDataset(TDicomDataset* Dataset) {
  if (Dataset == FShownDataset) return;
  FShownDataset = Dataset;
  if (FPressDataset == nullptr) return;
  if (FOwnStep)
    FPressDataset = Dataset;
  else
    CutPress();
}

void TCustomDicomImage::LetGoOfShownDataset() {
  // The cine's last picture and the empty bitmap fire the view's events, in which the program may free it.
  const std::weak_ptr<const void> alive = GetLifetime();
  StopCine();
  if (alive.expired()) return;
  FImageIndex = -1;
  SetShownDataset(nullptr);
  MouseIsDown = false;
  FCine->SetAttributes(nullptr);
  ClearBitmap();
  if (alive.expired()) return;
  Invalidate();
  // Locked on nothing, the view could never be unlocked: its lock corner needs a data set. The event comes
  // last, as the program may free the view in it.
  if (FLocked) {
    FLocked = false;
    if (OnDicomImageLock) OnDicomImageLock(this, false);
  }
}

void TCustomDicomImage::DatasetsChanged(TDicomDatasets& Sender, const TDatasetsChange& Change) {
  if (&Sender != FDatasets) return;
  const bool shown =
      FShownDataset != nullptr && (Change.Dataset == nullptr || Change.Dataset == FShownDataset);
  switch (Change.Kind) {
    case dckRemoving:
      if (Change.Dataset == nullptr || Change.Dataset == FAskedDataset) FAskedDataset = nullptr;
      if (shown) LetGoOfShownDataset();
      break;
    case dckList:
      if (FShownDataset != nullptr) {
        FImageIndex = Sender.IndexOfDataset(FShownDataset);
        if (FImageIndex < 0) LetGoOfShownDataset();  // still whole, but no longer counted by the list
      }
      break;
    case dckPicture:
      // The image keeps one set of dirty marks for all its views: the view that made the change has used
      // them up, so the others render in any case.
      if (shown && Change.Source != this) {
        if (TDicomImage* image = ShownImage()) {
          image->SetRenderDirty(true);
          UpdateImage();
        }
      }
      break;
    case dckMarks:
    case dckLock:
      if (shown) Invalidate();
      break;
  }
}

void TCustomDicomImage::NotifyShownChange(TDatasetsChangeKind Kind) {
  if (FDatasets != nullptr && FShownDataset != nullptr) FDatasets->NotifyListeners(Kind, FShownDataset, this);
}

void TCustomDicomImage::NextImage() {
  if (FDatasets == nullptr || FImageIndex >= FDatasets->GetCount() - 1) return;
  const std::weak_ptr<const void> alive = GetLifetime();
  SetImageIndex(FImageIndex + 1);
  if (!alive.expired() && OnDatasetChanged) OnDatasetChanged(this);
}

void TCustomDicomImage::PriorImage() {
  if (FDatasets == nullptr || FImageIndex <= 0) return;
  const std::weak_ptr<const void> alive = GetLifetime();
  SetImageIndex(FImageIndex - 1);
  if (!alive.expired() && OnDatasetChanged) OnDatasetChanged(this);
}

// ---- Display ----

void TCustomDicomImage::ClearBitmap() {
  GetBitmap().SetSize(0, 0);
}

double TCustomDicomImage::FitScale() const {
  TVemBitmap32& b = const_cast<TCustomDicomImage*>(this)->GetBitmap();
  if (b.GetWidth() <= 0 || b.GetHeight() <= 0) return 0.0;
  return std::min(double(GetWidth()) / double(b.GetWidth()), double(GetHeight()) / double(b.GetHeight()));
}

bool TCustomDicomImage::PlaceBitmap(TDicomImage& Image, double Threshold) {
  // OnScaleChange fires inside an update too: the program may free the view there, or take its image away.
  const THold hold(*this);
  const double fit = FitScale();
  const bool fitted = std::abs(Image.Zoom - 1.0) < Threshold && Image.PanY == 0.0 && Image.PanX == 0.0;
  SetScale(float(fitted ? fit : Image.Zoom * fit));
  if (hold.Image() != &Image) return false;
  if (fitted) {
    const TSize s = GetBitmapSize();
    SetOffsetVert(float((GetHeight() - s.cy) / 2));
    SetOffsetHorz(float((GetWidth() - s.cx) / 2));
  } else {
    SetOffsetVert(float(Image.PanY * double(GetScale())));
    SetOffsetHorz(float(Image.PanX * double(GetScale())));
  }
  SetMagnificationType(TMagnificationType(Image.MagnificationType));
  return true;
}

void TCustomDicomImage::UpdateViewport(TDicomImage& Image) {
  const TRect view{int(Trunc(GetOffsetHorz())), int(Trunc(GetOffsetVert())), 0, 0};
  Image.SetViewport(view, TRect{}, double(GetScale()), Image.PixelSpacingX);
}

void TCustomDicomImage::FitImage() {
  TDicomImage* image = ShownImage();
  if (image == nullptr) {
    ClearBitmap();
    return;
  }
  // The view repaints whatever comes of the rendering, a failed one included.
  Invalidate();
  const std::weak_ptr<const void> alive = GetLifetime();
  {
    TUpdateBracket update(*this);
    image->RenderToBitmap32(GetBitmap());
    if (GetBitmap().GetWidth() > 0 && GetBitmap().GetHeight() > 0 && !PlaceBitmap(*image, 0.1) &&
        alive.expired()) {
      update.Drop();  // the program freed the view in OnScaleChange
      return;
    }
    update.End();
  }
  FCine->SetAttributes(GetCurrentAttributes());
}

void TCustomDicomImage::UpdateImage() {
  TDicomImage* image = ShownImage();
  if (image == nullptr) return;
  const bool render = image->RenderDirty;
  const bool geometry = image->GeometryDirty;
  if (render) {
    // The new picture fires OnBitmapResize and OnChange, and the new scale OnScaleChange: the program may
    // free the view in them, or take its image away (which ends the update: a data set read again comes
    // with a new image, which the next update shows).
    const THold hold(*this);
    image->RenderToBitmap32(GetBitmap());
    if (hold.Image() != image) return;
  }
  if (render || geometry) {
    {
      const std::weak_ptr<const void> alive = GetLifetime();
      TUpdateBracket update(*this);
      if (!PlaceBitmap(*image, 0.01)) {
        if (alive.expired()) update.Drop();
        return;
      }
      UpdateViewport(*image);
      update.End();
    }
    InvalidateCache();
    Invalidate();
  } else if (image->DrawObjects != nullptr && image->DrawObjects->GetModified()) {
    Invalidate();
  }
  image->SetRenderDirty(false);
  image->SetGeometryDirty(false);
  if (image->DrawObjects != nullptr) image->DrawObjects->SetModified(false);
}

void TCustomDicomImage::SetMagnificationType(TMagnificationType Value) {
  if (Value == FMagnificationType) return;
  FMagnificationType = Value;
  TVemBitmap32& b = GetBitmap();
  switch (Value) {
    case mftNONE:
      b.SetResampler(std::make_unique<TNearestResampler>());
      break;
    case mftBILINEAR:
      b.SetResampler(std::make_unique<TLinearResampler>());
      break;
    case mftREPLICATE:
      b.SetResampler(std::make_unique<TKernelResampler>()).SetKernel(std::make_unique<TMitchellKernel>());
      break;
    default: {
      TKernelResampler& r = b.SetResampler(std::make_unique<TKernelResampler>());
      r.SetKernel(std::make_unique<TCubicKernel>());
      r.SetKernelMode(kmTableLinear);
      r.SetTableSize(100);
      r.SetPixelAccessMode(pamWrap);
      break;
    }
  }
}

void TCustomDicomImage::LoadLUT(TStream* Stream) {
  TDicomImage* image = ShownImage();
  if (image == nullptr) return;
  image->LoadLUT(Stream);
  const std::weak_ptr<const void> alive = GetLifetime();
  UpdateImage();
  if (!alive.expired()) NotifyShownChange(dckPicture);
}

void TCustomDicomImage::SetWindow(int Width, int Center) {
  TDicomImage* image = ShownImage();
  if (image == nullptr) return;
  image->SetWindowWidth(Width);
  image->SetWindowCenter(Center);
  const std::weak_ptr<const void> alive = GetLifetime();
  UpdateImage();
  if (!alive.expired()) NotifyShownChange(dckPicture);
}

void TCustomDicomImage::SetCurrentFrame(int Index) {
  TDicomImage* image = ShownImage();
  if (image == nullptr || Index >= image->GetFrameCount() || Index == image->GetCurrentFrame()) return;
  image->SetCurrentFrame(Index);
  UpdateImage();
}

int TCustomDicomImage::GetFrameCount() const {
  TDicomImage* image = ShownImage();
  return image != nullptr ? image->GetFrameCount() : 0;
}

int TCustomDicomImage::ScreenToImageX(int X) const {
  return int(Trunc((double(X) - double(GetOffsetHorz())) / double(GetScale())));
}

int TCustomDicomImage::ScreenToImageY(int Y) const {
  return int(Trunc((double(Y) - double(GetOffsetVert())) / double(GetScale())));
}

void TCustomDicomImage::SetLocked(bool Value) {
  FLocked = Value;
  TDicomAttributes* a = GetCurrentAttributes();
  if (a != nullptr && a->GetImageData() != nullptr) a->SetImageIsSelected3(Value);
}

void TCustomDicomImage::SetDisplayLabel(bool Value) {
  FDisplayLabel = Value;
  if (GetCurrentAttributes() != nullptr) Changed();
}

void TCustomDicomImage::SetDisplayRuler(bool Value) {
  FDisplayRuler = Value;
  if (GetCurrentAttributes() != nullptr) Changed();
}

void TCustomDicomImage::SetDisplayWLLabel(bool Value) {
  FDisplayWLLabel = Value;
  if (GetCurrentAttributes() != nullptr) Changed();
}

void TCustomDicomImage::SetDisplayRightRuler(bool Value) {
  FDisplayRightRuler = Value;
  if (GetCurrentAttributes() != nullptr) Changed();
}

void TCustomDicomImage::SetDisplayBottomRuler(bool Value) {
  FDisplayBottomRuler = Value;
  if (GetCurrentAttributes() != nullptr) Changed();
}

// ---- Scale and offsets: written back into the image as zoom and pan ----

// The inherited setters fire OnScaleChange and OnChange, in which the program may free the view, or take
// away or read again its data set: what follows takes the image shown by then.

void TCustomDicomImage::SetScale(float Value) {
  const std::weak_ptr<const void> alive = GetLifetime();
  TVemCustomImage32::SetScale(Value);
  if (alive.expired() || GetUpdateCount() != 0) return;
  TDicomImage* image = ShownImage();
  if (image == nullptr) return;
  const double fit = FitScale();
  if (fit > 0) image->SetZoom(double(GetScale()) / fit);
  UpdateViewport(*image);
}

void TCustomDicomImage::SetOffsetHorz(float Value) {
  const std::weak_ptr<const void> alive = GetLifetime();
  TVemCustomImage32::SetOffsetHorz(Value);
  if (alive.expired() || GetUpdateCount() != 0) return;
  TDicomImage* image = ShownImage();
  if (image == nullptr) return;
  if (image->PanX != 0.0) image->SetPanX(double(GetOffsetHorz()) / double(GetScale()));
  UpdateViewport(*image);
}

void TCustomDicomImage::SetOffsetVert(float Value) {
  const std::weak_ptr<const void> alive = GetLifetime();
  TVemCustomImage32::SetOffsetVert(Value);
  if (alive.expired() || GetUpdateCount() != 0) return;
  TDicomImage* image = ShownImage();
  if (image == nullptr) return;
  if (image->PanY != 0.0) image->SetPanY(double(GetOffsetVert()) / double(GetScale()));
  UpdateViewport(*image);
}

void TCustomDicomImage::SetOffsets(float Horz, float Vert) {
  TDicomImage* image = ShownImage();
  if (image == nullptr) {
    TVemCustomImage32::SetOffsets(Horz, Vert);
    return;
  }
  // The move is measured from the centred place, not from the control's corner: a picture narrower than
  // the control sits far from the corner when centred, and bounding the absolute offset would refuse
  // every move of it.
  const TSize s = GetBitmapSize();
  const double scale = double(GetScale());
  const double dx = double(Horz) - double((GetWidth() - s.cx) / 2);
  const double dy = double(Vert) - double((GetHeight() - s.cy) / 2);
  if (!(std::abs(dy / scale) < image->Rows / 2.0 && std::abs(dx / scale) < image->Columns / 2.0)) return;
  {
    TUpdateBracket update(*this);
    TVemCustomImage32::SetOffsetHorz(Horz);
    TVemCustomImage32::SetOffsetVert(Vert);
    update.End();
  }
  const THold hold(*this);
  TVemCustomImage32::Changed();
  if (hold.Image() != image) return;
  image->SetPanY(double(GetOffsetVert()) / scale);
  image->SetPanX(double(GetOffsetHorz()) / scale);
  UpdateViewport(*image);
}

void TCustomDicomImage::Changed() {
  const std::weak_ptr<const void> alive = GetLifetime();
  TVemCustomImage32::Changed();
  if (alive.expired()) return;
  if (TDicomImage* image = ShownImage()) UpdateViewport(*image);
}

void TCustomDicomImage::Resize() {
  // OnResize may free the view.
  const std::weak_ptr<const void> alive = GetLifetime();
  TVemCustomImage32::Resize();
  if (alive.expired()) return;
  TDicomImage* image = ShownImage();
  if (image == nullptr) return;
  image->SetGeometryDirty(true);
  UpdateImage();
}

void TCustomDicomImage::DoPaintGDIOverlay() {
  const std::weak_ptr<const void> alive = GetLifetime();
  TVemCustomImage32::DoPaintGDIOverlay();
  if (alive.expired()) return;
  // A paint of the whole control has drawn over the inverted perpendicularity lines: inverting them again
  // would draw them, not take them away.
  const TRect visible = SurfaceVisibleRect();
  if (IntersectRect(GetCanvas().GetClipRect(), visible) == visible) FCrossLinesShown = false;
}

// OnMouseEnter and OnMouseLeave may free the view.

void TCustomDicomImage::CMMouseEnter() {
  if (FDatasets == nullptr || FCineTimer->GetEnabled()) return;
  const std::weak_ptr<const void> alive = GetLifetime();
  TVemCustomImage32::CMMouseEnter();
  if (!alive.expired()) Invalidate();
}

void TCustomDicomImage::CMMouseLeave() {
  if (FDatasets == nullptr || FCineTimer->GetEnabled()) return;
  MouseIsDown = false;
  SetCursor(crDefault);
  FHintWindow->Hide();
  HideMagnifier();
  const std::weak_ptr<const void> alive = GetLifetime();
  TVemCustomImage32::CMMouseLeave();
  if (!alive.expired()) Invalidate();
}

// ---- Overlay stage ----

void TCustomDicomImage::InitDefaultStages() {
  TVemCustomImage32::InitDefaultStages();
  TPaintStage* s = GetPaintStages().Add();
  s->DesignTime = false;
  s->RunTime = true;
  s->Stage = PST_CUSTOM;
}

void TCustomDicomImage::ExecCustom(TVemBitmap32& Dest, unsigned StageNum) {
  // OnPaintStage and the overlay events may free the view, with Dest (its buffer), or take away or read
  // again its data set: the overlays are drawn only while the view and what they are of are there.
  const std::weak_ptr<const void> alive = GetLifetime();
  TVemCustomImage32::ExecCustom(Dest, StageNum);
  if (alive.expired()) return;
  if (FCineTimer->GetEnabled()) {
    // The cine's frames are drawn by its own output; overlays would slow it down.
    WindowBusy = false;
    return;
  }
  bool userWrite = false;
  if (OnCustomOverlayLabel) {
    OnCustomOverlayLabel(this, Dest, userWrite);
    if (alive.expired()) return;
  }
  if (TDicomAttributes* a = GetCurrentAttributes()) {
    if (TDicomImage* image = a->GetImageData()) {
      if (!DrawImageOverlays(Dest, *a, *image) && alive.expired()) return;
    } else if (a->MakeWaveFormIfRegistered() != nullptr) {
      DrawWaveformGrid(Dest);
    } else if (a->Find(0x5400, 0x0100) == nullptr) {
      DrawNotDicomText(Dest);
    }
    // A waveform that no registered factory can make is drawn as nothing: the recording is there, only
    // this program cannot show it, so neither a grid without traces nor "not a dicom image" would be true.
  }
  WindowBusy = false;
}

bool TCustomDicomImage::DrawImageOverlays(TVemBitmap32& Dest, TDicomAttributes& Attributes,
                                          TDicomImage& Image) {
  if (Attributes.GetImageIsSelected0()) Dest.FillRectS(0, 0, 20, 20, 0xFFFFFF00);
  bool printed;
  if (Image.GetFrameCount() > 1) {
    // A multi-frame image marks its frames one by one.
    const TDicomImageData* frame = Image.GetFrame(Image.GetCurrentFrame());
    printed = frame != nullptr && frame->Selected;
  } else {
    printed = Attributes.GetImageIsSelected1();
  }
  if (printed) Dest.Draw(GetWidth() - 33, 1, *FPrintedMark);
  if (FLocked) Dest.Draw(GetWidth() - 33, GetHeight() - 33, *FLockedMark);
  if (FDisplayLabel) {
    bool userWrite = false;
    if (OnOverlayLabel) {
      const THold hold(*this);
      OnOverlayLabel(this, Dest, userWrite);
      if (hold.Image() != &Image) return false;
    }
    if (!userWrite) {
      if (!TextOverlayMode)
        Image.DrawTextOverlay(Dest, FDisplayWLLabel);
      else
        Image.DrawBodyPartText(Dest);
    }
  } else {
    Image.DrawBodyPartText(Dest);
  }
  if (FDisplayRuler) {
    Image.DrawRuler(Dest, FDisplayRightRuler, FDisplayBottomRuler);
    Image.DrawOrientationLetters(Dest);
  }
  Image.DrawTextList(Dest, 0, GetWidth() / 2.0);
  UpdateViewport(Image);
  if (Image.DrawObjects != nullptr)
    Image.DrawObjects->Draw(Dest, Image.GetOverlayFontSize(Dest.GetWidth(), Dest.GetHeight()),
                            Image.CurrentFrame);
  return true;
}

void TCustomDicomImage::DrawWaveformGrid(TVemBitmap32& Dest) {
  const int w = GetWidth();
  const int h = GetHeight();
  Dest.FillRectS(1, 1, GetClientWidth(), GetClientHeight(), 0xFFFFFFFF);
  constexpr int step = 4;
  auto colour = [](int At) -> TColor32 { return At % (5 * step) == 0 ? 0xFFFF6060 : 0xFFFFC8C8; };
  for (int y = step; y < h; y += step) Dest.LineS(0, y, w, y, colour(y));
  for (int x = step; x < w; x += step) Dest.LineS(x, 0, x, h, colour(x));
  TFont font = Dest.GetFont();
  font.SetColor(clBlack);
  Dest.SetFont(font);
}

void TCustomDicomImage::DrawNotDicomText(TVemBitmap32& Dest) {
  static constexpr const char* kText = "This is not a dicom image";
  TFont font = Dest.GetFont();
  font.SetColor(clWhite);
  font.SetSize(12);
  Dest.SetFont(font);
  const TSize e = Dest.TextExtent(kText);
  Dest.Textout((Dest.GetWidth() - e.cx) / 2, (Dest.GetHeight() - e.cy) / 2, kText);
}
