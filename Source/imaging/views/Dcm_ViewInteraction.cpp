// How the image view answers the user: the tools of the mouse buttons, the keys, double clicks on draw
// objects, the mark corners, the cine timer, the probe and magnifier windows and drops from the thumbnail
// strip.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "CalibrateForm.h"
#include "DCM_Dataset.h"
#include "DCM_Datasets.h"
#include "DCM_DirectDraw.h"
#include "DCM_DrawObject.h"
#include "DCM_DrawObjects.h"
#include "DCM_Image.h"
#include "DCM_ReferenceLines.h"
#include "Dcm_View.h"
#include "Dialogs.h"
#include "DicomInputQuery.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "SysUtils.h"

namespace {

constexpr int kMarkCorner = 32;
constexpr int kDragStart = 5;
constexpr int kStackStep = 20;
constexpr int kClickSlack = 3;
constexpr int kSmallestZoomSelection = 32;

TDrawMouseButton DrawButton(TMouseButton Button) {
  switch (Button) {
    case mbRight:
      return TDrawMouseButton::Right;
    case mbMiddle:
      return TDrawMouseButton::Middle;
    default:
      return TDrawMouseButton::Left;
  }
}

// A window value moved by a drag, rounded half to even and kept inside the int range.
int SteppedWindow(int Value, double Step) {
  const double v = std::nearbyint(double(Value) + Step);
  constexpr double lo = double(std::numeric_limits<int>::min());
  constexpr double hi = double(std::numeric_limits<int>::max());
  return int(std::clamp(v, lo, hi));
}

std::string SeriesUIDOf(TDicomDataset* Dataset) {
  if (Dataset == nullptr || Dataset->GetAttributes() == nullptr) return {};
  return Dataset->GetAttributes()->GetString(0x0020, 0x000E);
}

// The shown picture is the stored one turned by Rotation counter-clockwise quarter turns and then flipped.
// Undoes that for pixel (X, Y) of the shown Columns x Rows picture, giving the stored pixel.
TPoint StoredPixel(const TDicomImage& Image, int X, int Y) {
  int w = Image.Columns;
  int h = Image.Rows;
  if (Image.FlipHorizontal) X = w - 1 - X;
  if (Image.FlipVertical) Y = h - 1 - Y;
  for (int turn = ((Image.Rotation % 4) + 4) % 4; turn > 0; --turn) {
    // One counter-clockwise quarter turn took stored (x, y) of a h x w picture to (y, h - 1 - x).
    const int x = h - 1 - Y;
    Y = X;
    X = x;
    std::swap(w, h);
  }
  return TPoint{X, Y};
}

}  // namespace

TCustomDicomImage::THold::THold(const TCustomDicomImage& View)
    : FView(View.GetLifetime()), FOwner(&View), FDataset(View.FShownDataset), FImage(nullptr) {
  TDicomAttributes* a = FDataset != nullptr ? FDataset->GetAttributes() : nullptr;
  FImage = a != nullptr ? a->GetExistingImage() : nullptr;
  if (FImage != nullptr && FImage->DrawObjects != nullptr) {
    FObjectsWatched = true;
    FObjects = FImage->DrawObjects->GetLifetime();
  }
}

TDicomImage* TCustomDicomImage::THold::Image() const {
  if (FView.expired() || FImage == nullptr || FOwner->FShownDataset != FDataset) return nullptr;
  // The objects go with their image: read again, the data set has another image (or none yet).
  if (FObjectsWatched && FObjects.expired()) return nullptr;
  TDicomAttributes* a = FDataset->GetAttributes();
  return a != nullptr && a->GetExistingImage() == FImage ? FImage : nullptr;
}

TCustomDicomImage::TOwnStep::TOwnStep(TCustomDicomImage& View) : FView(View), FAlive(View.GetLifetime()) {
  View.FOwnStep = true;
}

TCustomDicomImage::TOwnStep::~TOwnStep() {
  if (!FAlive.expired()) FView.FOwnStep = false;
}

// ---- Button-down ----

bool TCustomDicomImage::InRightZoomCorner(int X, int Y) const {
  const int w = GetWidth();
  const int h = GetHeight();
  const bool side = X < w / 5 || X > w - w / 5;
  const bool end = Y < h / 5 || Y > h - h / 5;
  return side && end;
}

void TCustomDicomImage::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  FPressPoint = TPoint{X, Y};
  FPressStarted = nullptr;
  FPressDataset = nullptr;
  FPressCut = false;
  if (SkipNextMouseDown) {
    SkipNextMouseDown = false;
    // The double click's second press starts nothing, but its release still ends what the first press
    // began (it may finish an object and ask for its text): it belongs to the data set shown, as any press.
    if (ShownImage() != nullptr) FPressDataset = FShownDataset;
    return;
  }
  const std::weak_ptr<const void> alive = GetLifetime();
  TVemCustomImage32::MouseDown(Button, Shift, X, Y);
  // OnMouseDown may have freed the view, or taken away or read again the data set shown.
  if (alive.expired()) return;
  TDicomImage* image = ShownImage();
  if (image == nullptr) return;
  FPressDataset = FShownDataset;
  {
    // Each event of the press to the program may free the view, or take its image away: the press goes on
    // only while both are there.
    const THold hold(*this);
    TUpdateBracket update(*this);
    // While the cine runs the left button only windows.
    if (IsCinePlaying() && Button == mbLeft && FLeftMouseInteract != miWindow) {
      update.End();
      return;
    }
    const bool hadCurrent =
        image->DrawObjects != nullptr && image->DrawObjects->GetCurrentObject() != nullptr;
    const bool wasCreating = image->DrawObjects != nullptr && image->DrawObjects->GetCreating();
    const bool viewTool = image->DrawObjects == nullptr ||
                          image->DrawObjects->MouseDown(DrawButton(Button), X, Y, image->CurrentFrame);
    if (!wasCreating && image->DrawObjects != nullptr && image->DrawObjects->GetCreating())
      FPressStarted = image->DrawObjects->GetCurrentObject();
    if (viewTool) {
      if (hadCurrent && image->DrawObjects->GetCurrentObject() == nullptr) Invalidate();
      if (OnTopoLineClick && image->Mapper != nullptr) {
        const TCoodZoom& m = *image->Mapper;
        const int line =
            ReferenceLineAt(*image, std::trunc(m.ScreenToImageX(X, Y)), std::trunc(m.ScreenToImageY(X, Y)));
        if (line >= 0) OnTopoLineClick(this, line);
      }
      if (hold.Image() != nullptr) PressTool(*image, Button, Shift, X, Y);
    } else {
      Invalidate();
    }
    if (hold.Image() != nullptr && CanMultiSelect) ClickMarkCorner(Shift, X, Y);
    if (!hold.ViewThere()) {
      update.Drop();  // nothing left to close
      return;
    }
    update.End();
  }
  Changed();
}

void TCustomDicomImage::PressTool(TDicomImage& Image, TMouseButton Button, TShiftState Shift, int X, int Y) {
  LastPoint = StackPoint = DownPoint = TPoint{X, Y};
  MouseIsDown = true;
  DownButton = Button;
  SavedLeftMouseInteract = FLeftMouseInteract;
  SavedRightMouseInteract = FRightMouseInteract;
  FToolsSaved = true;
  // Modifiers and the right button's corner zones choose the tool of this drag only.
  if (Button == mbRight) {
    if (Shift & ssShift)
      FRightMouseInteract = miScroll;
    else if (Shift & ssCtrl)
      FRightMouseInteract = miSelectROI;
    else if (FRightMouseInteract == miNone || FRightMouseInteract == miZoom ||
             FRightMouseInteract == miWindow)
      FRightMouseInteract = InRightZoomCorner(X, Y) ? miZoom : miWindow;
  } else if (Button == mbLeft && (Shift & ssAlt)) {
    FLeftMouseInteract = miZoom;
  }
  RunTool(ButtonTool(Button), TToolStep{TToolPhase::Press, Button, Shift, X, Y, 0, 0, &Image});
}

TMouseInteract TCustomDicomImage::ButtonTool(TMouseButton Button) const {
  switch (Button) {
    case mbRight:
      return FRightMouseInteract;
    case mbMiddle:
      // The middle button always windows.
      return miWindow;
    default:
      return FLeftMouseInteract;
  }
}

void TCustomDicomImage::ClickMarkCorner(TShiftState Shift, int X, int Y) {
  TDicomAttributes* a = GetCurrentAttributes();
  TDicomImage* image = ShownImage();
  if (a == nullptr || image == nullptr) return;
  const bool top = Y < kMarkCorner;
  const bool right = X > GetWidth() - kMarkCorner;
  // A multi-frame image marks its frames one by one.
  TDicomImageData* frame = image->GetFrameCount() > 1 ? image->GetFrame(image->GetCurrentFrame()) : nullptr;
  if (top && X < kMarkCorner) {
    if (Shift & ssCtrl) return;
    if (image->GetFrameCount() > 1) {
      if (frame != nullptr) frame->Selected = !frame->Selected;
    } else {
      a->SetImageIsSelected0(!a->GetImageIsSelected0());
    }
    NotifyShownChange(dckMarks);
  } else if (top && right) {
    if (image->GetFrameCount() > 1) {
      if (frame != nullptr) frame->Selected = !frame->Selected;
    } else {
      a->SetImageIsSelected1(!a->GetImageIsSelected1());
    }
    NotifyShownChange(dckMarks);
    if (FDatasets != nullptr) {
      if (a->GetImageIsSelected1())
        FDatasets->SelectImageToPrint(FImageIndex);
      else
        FDatasets->UnselectImageToPrint(FImageIndex);
    }
    // Last: the program may free the view in it.
    if (OnViewFlagChange) OnViewFlagChange(a);
  } else if (right && Y > GetHeight() - kMarkCorner) {
    ToggleLock();
  }
}

void TCustomDicomImage::ToggleLock() {
  TDicomDataset* shown = FShownDataset;
  if (shown == nullptr || shown->GetAttributes() == nullptr) return;
  // The lock is of the data set shown when it was asked for: the program's answer may free the view, or take
  // that data set away.
  const std::weak_ptr<const void> alive = GetLifetime();
  const bool can = CanLock();
  if (alive.expired() || !can || FShownDataset != shown || shown->GetAttributes() == nullptr) return;
  SetLocked(!FLocked);
  shown->GetAttributes()->SetImageIsSelected3(FLocked);
  if (OnDicomImageLock) OnDicomImageLock(this, FLocked);
  if (!alive.expired() && FShownDataset == shown) NotifyShownChange(dckLock);
}

bool TCustomDicomImage::CanLock() {
  bool canLock = true;
  if (OnCanLock) OnCanLock(this, canLock);
  return canLock;
}

// ---- Pointer move ----

void TCustomDicomImage::ZoomTo(float Scale) {
  // The new scale's events may free the view, or take away or read again its data set: the pan goes to the
  // image shown by then, as the zoom did.
  const std::weak_ptr<const void> alive = GetLifetime();
  SetScale(Scale);
  if (alive.expired()) return;
  if (TDicomImage* image = ShownImage()) {
    image->SetPanY(double(GetOffsetVert()) / double(GetScale()));
    image->SetPanX(double(GetOffsetHorz()) / double(GetScale()));
  }
}

void TCustomDicomImage::WindowDrag(TDicomImage& Image, int DX, int DY, double K) {
  // One change per paint: moves in between are dropped, their movement is not added up.
  if (WindowBusy) return;
  WindowBusy = true;
  Image.SetWindowWidth(SteppedWindow(Image.WindowWidth, K * DX));
  Image.SetWindowCenter(SteppedWindow(Image.WindowCenter, K * DY));
  // The new picture's events may free the view.
  const std::weak_ptr<const void> alive = GetLifetime();
  UpdateImage();
  if (!alive.expired()) NotifyShownChange(dckPicture);
}

// ---- The tools of a drag: each tool's press, moves and release ----

void TCustomDicomImage::RunTool(TMouseInteract Tool, const TToolStep& Step) {
  switch (Tool) {
    case miZoom:
      ZoomTool(Step);
      break;
    case miScroll:
      ScrollTool(Step);
      break;
    case miWindow:
      WindowTool(Step);
      break;
    case miStack:
      StackTool(Step);
      break;
    case miMagnifier:
      MagnifierTool(Step);
      break;
    case miProbe:
      ProbeTool(Step);
      break;
    case miSelectZoom:
    case miSelectROI:
    case miSelect:
    case miSelectPlot:
      SelectionTool(Tool, Step);
      break;
    case miLineProfile:
      LineProfileTool(Step);
      break;
    case miPerpendicularityLine:
    case miPerpendicularityGrid:
      PerpendicularityTool(Step);
      break;
    case mi3DCursor:
      Cursor3DTool(Step);
      break;
    default:
      break;
  }
}

void TCustomDicomImage::ZoomTool(const TToolStep& Step) {
  switch (Step.Phase) {
    case TToolPhase::Press:
      // A zoom chosen by the right button's corner or by Alt shows its cursor; the left button's own does
      // not.
      if (Step.Button == mbRight || (Step.Shift & ssAlt)) SetCursor(crDcmZoomMeno);
      break;
    case TToolPhase::Move: {
      // The new scale's events may free the view.
      const std::weak_ptr<const void> alive = GetLifetime();
      ZoomTo(float(double(GetScale()) - double(Step.DX + Step.DY) / 1500.0));
      if (!alive.expired() && Step.Button == mbRight) SetCursor(crDcmZoomMeno);
      break;
    }
    case TToolPhase::Release:
      if (OnImageZoomChange) OnImageZoomChange(this, double(GetScale()));
      break;
  }
}

void TCustomDicomImage::ScrollTool(const TToolStep& Step) {
  switch (Step.Phase) {
    case TToolPhase::Press:
      if (Step.Button == mbLeft || (Step.Shift & ssShift)) SetCursor(crSizeAll);
      break;
    case TToolPhase::Move: {
      // OnChange of the move may free the view.
      const std::weak_ptr<const void> alive = GetLifetime();
      SetOffsets(GetOffsetHorz() + float(Step.DX), GetOffsetVert() + float(Step.DY));
      if (!alive.expired() && Step.Button == mbRight) SetCursor(crSizeAll);
      break;
    }
    case TToolPhase::Release: {
      // A right drag back to where it began still reports; a left one does not.
      const bool moved = Step.X != DownPoint.X || Step.Y != DownPoint.Y;
      if ((Step.Button == mbRight || moved) && OnImageScrollChange)
        OnImageScrollChange(this, Step.X - DownPoint.X, Step.Y - DownPoint.Y);
      break;
    }
  }
}

void TCustomDicomImage::WindowTool(const TToolStep& Step) {
  switch (Step.Phase) {
    case TToolPhase::Press:
      SetCursor(crDcmWindow);
      break;
    case TToolPhase::Move: {
      TDicomImage& image = *Step.Image;
      double k = 0;
      if (Step.Button == mbMiddle) {
        // The middle button is fast unless Ctrl or the coarse setting asks for the fine steps.
        const bool fine = WindowDragCoarse || (Step.Shift & ssCtrl);
        k = fine ? image.WindowSensitivity : image.WindowSensitivityFast;
      } else {
        const bool coarse = WindowDragCoarse || (Step.Shift & ssAlt);
        k = coarse ? image.WindowSensitivityFast : image.WindowSensitivity;
      }
      if (Step.Button == mbRight && !WindowBusy) SetCursor(crDcmWindow);
      WindowDrag(image, Step.DX, Step.DY, k);
      break;
    }
    case TToolPhase::Release:
      if (Step.Image != nullptr && OnImageWinLevelChange)
        OnImageWinLevelChange(this, Step.Image->WindowWidth, Step.Image->WindowCenter);
      break;
  }
}

// One data set (or frame) on per 21 pixels of pointer travel; left button only.
void TCustomDicomImage::StackTool(const TToolStep& Step) {
  if (Step.Button != mbLeft) return;
  if (Step.Phase == TToolPhase::Press) {
    SetCursor(crMultiDrag);
    return;
  }
  if (Step.Phase != TToolPhase::Move) return;
  const int sx = Step.X - StackPoint.X;
  const int sy = Step.Y - StackPoint.Y;
  int step = 0;
  if (sx > kStackStep || sy > kStackStep)
    step = 1;
  else if (sx < -kStackStep || sy < -kStackStep)
    step = -1;
  if (step == 0) return;
  StackPoint = TPoint{Step.X, Step.Y};
  // The drag goes on over the data sets it steps to. The step's events may free the view.
  const TOwnStep own(*this);
  if (MultiViewer != nullptr)
    MultiViewer->SetCurrentImage(MultiViewer->GetCurrentImage() + step);
  else if (step > 0)
    NextImage();
  else
    PriorImage();
}

// Left button only; the release hides it with the rest of the drag.
void TCustomDicomImage::MagnifierTool(const TToolStep& Step) {
  if (Step.Button == mbLeft && Step.Phase != TToolPhase::Release) ShowMagnifier(Step.X, Step.Y);
}

// Left button only, from the first move on; the release hides the hint with the rest of the drag.
void TCustomDicomImage::ProbeTool(const TToolStep& Step) {
  if (Step.Button == mbLeft && Step.Phase == TToolPhase::Move) ShowProbe(Step.X, Step.Y);
}

// The rectangle from the press to the pointer, drawn by inversion; at the release it zooms to the
// rectangle (miSelectZoom), windows from its samples (miSelectROI) or only stays chosen.
void TCustomDicomImage::SelectionTool(TMouseInteract Tool, const TToolStep& Step) {
  switch (Step.Phase) {
    case TToolPhase::Press:
      if (Tool == miSelectZoom) {
        EndPoint = TPoint{Step.X, Step.Y};
        SetCursor(crDcmZoomMeno);
      } else if (Tool == miSelectROI || Step.Button == mbLeft) {
        EndPoint = TPoint{Step.X, Step.Y};
      }
      break;
    case TToolPhase::Move:
      DrawSelectionRect();
      EndPoint = TPoint{Step.X, Step.Y};
      DrawSelectionRect();
      break;
    case TToolPhase::Release:
      if (Tool == miSelectZoom) {
        DrawSelectionRect();
        EndPoint = TPoint{Step.X, Step.Y};
        // The zoom's events may free the view.
        const std::weak_ptr<const void> alive = GetLifetime();
        ZoomToSelection();
        if (!alive.expired() && OnImageZoomChange) OnImageZoomChange(this, double(GetScale()));
      } else if (Tool == miSelectROI) {
        DrawSelectionRect();
        EndPoint = TPoint{Step.X, Step.Y};
        // The new picture's events may free the view, or take its image away.
        const THold hold(*this);
        WindowFromSelection();
        if (Step.Image != nullptr && hold.Image() == Step.Image && OnImageWinLevelChange)
          OnImageWinLevelChange(this, Step.Image->WindowWidth, Step.Image->WindowCenter);
      } else if (Step.Button == mbLeft) {
        DrawSelectionRect();
        EndPoint = TPoint{Step.X, Step.Y};
      }
      break;
  }
}

// A line from the press to the pointer, drawn by inversion and taken away at the release; left button only.
void TCustomDicomImage::LineProfileTool(const TToolStep& Step) {
  if (Step.Button != mbLeft) return;
  switch (Step.Phase) {
    case TToolPhase::Press:
      EndPoint = TPoint{Step.X, Step.Y};
      Changed();
      break;
    case TToolPhase::Move:
      DrawProfileLine();
      EndPoint = TPoint{Step.X, Step.Y};
      DrawProfileLine();
      break;
    case TToolPhase::Release:
      DrawProfileLine();
      break;
  }
}

// A horizontal and a vertical line through the pointer, drawn by inversion; left button only.
void TCustomDicomImage::PerpendicularityTool(const TToolStep& Step) {
  if (Step.Button != mbLeft) return;
  if (Step.Phase == TToolPhase::Press) {
    // The lines follow the pointer from its first move on; the end point of an earlier drag has no lines
    // to take away.
    EndPoint = TPoint{Step.X, Step.Y};
    FCrossLinesShown = false;
  } else if (Step.Phase == TToolPhase::Move) {
    if (FCrossLinesShown) DrawCrossLines();
    EndPoint = TPoint{Step.X, Step.Y};
    DrawCrossLines();
    FCrossLinesShown = true;
  }
}

// The pointer goes to the program while the right button is held; either button's release ends it.
void TCustomDicomImage::Cursor3DTool(const TToolStep& Step) {
  if (Step.Phase == TToolPhase::Release) {
    if (On3DCursorEnd) On3DCursorEnd(this);
  } else if (Step.Button == mbRight && On3DCursorMove) {
    On3DCursorMove(this, Step.X, Step.Y);
  }
}

void TCustomDicomImage::MouseMove(TShiftState Shift, int X, int Y) {
  if (FPressCut) {
    TVemCustomImage32::MouseMove(Shift, X, Y);
    return;
  }
  if (IsCinePlaying() && DownButton == mbLeft && FLeftMouseInteract != miWindow) return;
  TDicomImage* image = ShownImage();
  // The tools and the draw objects fire events to the program, which may free the view or its image.
  const THold hold(*this);
  if (image != nullptr && MouseIsDown) {
    if (!(Shift & (ssCtrl | ssShift | ssAlt)) && DownButton == mbLeft && FLeftMouseInteract == miNone &&
        (std::abs(X - DownPoint.X) >= kDragStart || std::abs(Y - DownPoint.Y) >= kDragStart)) {
      BeginDrag(true);
      return;
    }
    TMouseInteract tool = ButtonTool(DownButton);
    // With the left button Shift magnifies and Ctrl probes, whatever the tool.
    if (DownButton == mbLeft && (Shift & ssShift))
      tool = miMagnifier;
    else if (DownButton == mbLeft && (Shift & ssCtrl))
      tool = miProbe;
    RunTool(tool,
            TToolStep{TToolPhase::Move, DownButton, Shift, X, Y, X - LastPoint.X, Y - LastPoint.Y, image});
    if (!hold.ViewThere()) return;
    LastPoint = TPoint{X, Y};
  } else if (image != nullptr && image->DrawObjects != nullptr) {
    TDicomDrawObjects& objects = *image->DrawObjects;
    const bool handled = objects.MouseMove(&GetCanvas(), X, Y);
    if (!hold.ViewThere()) return;
    // The objects fire their events only for a move they take (handled): one they leave finds them there.
    if (!handled && objects.GetCurrentObject() != nullptr) Invalidate();
  }
  TVemCustomImage32::MouseMove(Shift, X, Y);
}

// ---- Button-up ----

bool TCustomDicomImage::ShowPopupAt(TPopupMenu& Menu, int X, int Y) {
  const std::weak_ptr<const void> alive = GetLifetime();
  const TPoint p = ClientToScreen(TPoint{X, Y});
  Menu.Popup(p.X, p.Y);
  return !alive.expired();
}

void TCustomDicomImage::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // Each event of the release to the program (OnMouseUp first) may free the view, or take away or read again
  // the data set shown: nothing of what went is touched afterwards.
  const std::weak_ptr<const void> alive = GetLifetime();
  TVemCustomImage32::MouseUp(Button, Shift, X, Y);
  if (alive.expired()) return;
  // The press is over once the release is done; until then a question it asks may see its data set go, or
  // the view itself.
  struct TPressOver {
    TCustomDicomImage& View;
    const std::weak_ptr<const void>& Alive;
    ~TPressOver() {
      if (!Alive.expired()) View.FPressDataset = nullptr;
    }
  } over{*this, alive};
  if (std::exchange(FPressCut, false)) return;
  if (IsCinePlaying() && DownButton == mbLeft && FLeftMouseInteract != miWindow) return;
  if (GetCurrentAttributes() == nullptr && !ShowPopupAt(*FViewPopupMenu, X, Y)) return;
  TDicomImage* image = ShownImage();
  if (MouseIsDown) {
    RunTool(ButtonTool(DownButton), TToolStep{TToolPhase::Release, DownButton, Shift, X, Y, 0, 0, image});
    if (alive.expired()) return;
    if (DownButton == mbRight && std::abs(X - DownPoint.X) < kClickSlack &&
        std::abs(Y - DownPoint.Y) < kClickSlack && !ShowPopupAt(*FViewPopupMenu, X, Y))
      return;
  } else if (image != nullptr && image->DrawObjects != nullptr) {
    TDicomDrawObjects& objects = *image->DrawObjects;
    const std::weak_ptr<const void> held = objects.GetLifetime();
    const bool done = objects.MouseUp(DrawButton(Button), X, Y);
    // The objects' events, and the question for the text of a new text or arrow object, may free the view,
    // take the data set from it (which cuts the press) or free the objects with their image (the data set
    // read again): the objects are then not the view's, or not there, any more.
    if (alive.expired() || std::exchange(FPressCut, false)) return;
    if (!held.expired()) {
      if (!done && objects.GetCurrentObject() != nullptr) Invalidate();
      if (objects.GetCurrentObject() != nullptr && Button == mbRight && !objects.GetCreating() &&
          !ShowPopupAt(*FDrawObjectPopupMenu, X, Y))
        return;
    }
  }
  EndMouseDrag();
}

bool TCustomDicomImage::AskAbout(TDicomDataset* Dataset, const std::function<void()>& Ask) {
  // The program may free the view while the dialog is open: then nothing of it is touched afterwards.
  const std::weak_ptr<const void> alive = GetLifetime();
  struct TAsked {
    TCustomDicomImage& View;
    const std::weak_ptr<const void>& Alive;
    TDicomDataset* Outer;
    ~TAsked() {
      if (!Alive.expired()) View.FAskedDataset = Outer;
    }
  } asked{*this, alive, std::exchange(FAskedDataset, Dataset)};
  Ask();
  return !alive.expired() && FAskedDataset == Dataset && Dataset != nullptr;
}

void TCustomDicomImage::CutPress() {
  TDicomDataset* pressed = std::exchange(FPressDataset, nullptr);
  FPressCut = true;
  // A draw object that the press grabbed stays where the last move put it.
  TDicomAttributes* a = pressed != nullptr ? pressed->GetAttributes() : nullptr;
  TDicomImage* image = a != nullptr ? a->GetExistingImage() : nullptr;
  if (image != nullptr && image->DrawObjects != nullptr && image->DrawObjects->GetCurrentObject() != nullptr)
    image->DrawObjects->GetCurrentObject()->HitKind = kHitNone;
  if (!MouseIsDown) return;
  EndMouseDrag();
  // The repaint takes the inverted figures of the drag away.
  Invalidate();
}

void TCustomDicomImage::EndMouseDrag() {
  FHintWindow->Hide();
  HideMagnifier();
  MouseIsDown = false;
  SetCursor(crDefault);
  // Only the tools this drag changed go back: a tool set by the program since the last drag stays.
  if (!FToolsSaved) return;
  FToolsSaved = false;
  FLeftMouseInteract = SavedLeftMouseInteract;
  FRightMouseInteract = SavedRightMouseInteract;
}

void TCustomDicomImage::DoEndDrag(TObject* Target, int X, int Y) {
  // The release that ends a drag of the view goes to the drag, not to MouseUp: without this the view would
  // still think its button down and start another drag at the next move.
  if (MouseIsDown) EndMouseDrag();
  FPressDataset = nullptr;
  FPressCut = false;
  TVemCustomImage32::DoEndDrag(Target, X, Y);
}

// ---- Wheel and keys ----

bool TCustomDicomImage::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
  if ((MouseIsDown && DownButton == mbMiddle) || IsCinePlaying()) return true;
  return TVemCustomImage32::DoMouseWheel(Shift, WheelDelta, MousePos);
}

void TCustomDicomImage::KeyDown(std::uint16_t& Key, TShiftState Shift) {
  // The events of the lock, of the new picture and of the new scale may free the view, or take away or read
  // again its data set.
  const std::weak_ptr<const void> alive = GetLifetime();
  TDicomAttributes* a = GetCurrentAttributes();
  TDicomImage* image = ShownImage();
  switch (Key) {
    case VK_RETURN:
      if (image != nullptr && image->GetFrameCount() > 1) SetCinePlaying(!IsCinePlaying());
      break;
    case VK_SPACE:
      if (a != nullptr && CanMultiSelect) ToggleLock();
      break;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: {
      const int step = (Shift & ssCtrl) ? 3 : (Shift & ssAlt) ? 1 : 0;
      if (image != nullptr && step != 0) {
        if (Key == VK_LEFT) image->SetWindowWidth(SteppedWindow(image->WindowWidth, step));
        if (Key == VK_RIGHT) image->SetWindowWidth(SteppedWindow(image->WindowWidth, -step));
        if (Key == VK_UP) image->SetWindowCenter(SteppedWindow(image->WindowCenter, step));
        if (Key == VK_DOWN) image->SetWindowCenter(SteppedWindow(image->WindowCenter, -step));
      }
      if (a != nullptr) UpdateImage();
      if (!alive.expired() && image != nullptr && step != 0) NotifyShownChange(dckPicture);
      break;
    }
    case VK_DELETE:
      if (image != nullptr && image->DrawObjects != nullptr) {
        image->DrawObjects->DeleteCurrent();
        Invalidate();
      }
      break;
    case VK_OEM_COMMA:
    case VK_OEM_PERIOD:
      ZoomTo(GetScale() + (Key == VK_OEM_COMMA ? -0.1f : 0.1f));
      break;
    default:
      break;
  }
  if (!alive.expired()) TVemCustomImage32::KeyDown(Key, Shift);
}

bool TCustomDicomImage::CMWantSpecialKey(std::uint16_t Key, TShiftState Shift) {
  const bool inherited = TVemCustomImage32::CMWantSpecialKey(Key, Shift);
  const bool claimed = Key == VK_RETURN || (Key >= VK_SPACE && Key <= VK_DOWN) || Key == VK_PRINT ||
                       Key == VK_DELETE || (Key >= VK_NUMPAD0 && Key <= VK_NUMPAD9) || Key == VK_ADD ||
                       Key == VK_SUBTRACT || (Key >= VK_F1 && Key <= VK_F24);
  return inherited || claimed;
}

// ---- Double click: calibration and texts ----

namespace {

bool ActsOnDoubleClick(const TDicomDrawObject& Object) {
  return Object.Kind == 1 || Object.Kind == 11 || Object.Kind == 14;
}

// A draw object that a dialog is about, looked for again once the dialog is closed: meanwhile the program
// may have freed the object, or its list with the image (the data set read again).
class TObjectWatch {
 public:
  TObjectWatch(const TDicomImage& Image, const TDicomDrawObject& Object)
      : FObjects(Image.DrawObjects.get()), FObject(&Object) {
    if (FObjects != nullptr) FLifetime = FObjects->GetLifetime();
  }
  // True while the object is in its list, and so its image is there too.
  bool StillThere() const {
    if (FLifetime.expired()) return false;
    for (int i = 0; i < FObjects->GetCount(); ++i)
      if (FObjects->GetItem(i) == FObject) return true;
    return false;
  }

 private:
  const TDicomDrawObjects* FObjects;
  const TDicomDrawObject* FObject;
  std::weak_ptr<const void> FLifetime;
};

}  // namespace

TDicomDrawObject* TCustomDicomImage::DoubleClickedObject(TDicomImage& Image) {
  TDicomDrawObjects& objects = *Image.DrawObjects;
  TDicomDrawObject* current = objects.GetCurrentObject();
  // With a drawing tool chosen, the first press of the double click began an object of its own.
  TDicomDrawObject* started = current != nullptr && current == FPressStarted ? current : nullptr;
  // Another object being made takes every press until it is finished.
  if (objects.GetCreating() && started == nullptr) return current;
  for (int i = 0; i < objects.GetCount(); ++i) {
    TDicomDrawObject* o = objects.GetItem(i);
    if (o == started || o->Frame != Image.CurrentFrame || !ActsOnDoubleClick(*o)) continue;
    const bool hit = o->HitTest(FPressPoint.X, FPressPoint.Y) != kHitNone;
    // Only looked at: the release that follows must not drag what the test grabbed.
    o->HitKind = kHitNone;
    if (!hit) continue;
    if (started != nullptr) {
      objects.DeleteCurrent();
      Invalidate();
    }
    FPressStarted = nullptr;
    objects.SetCurrentObject(o);
    return o;
  }
  return current;
}

void TCustomDicomImage::DblClick() {
  TDicomImage* image = ShownImage();
  TDicomDrawObject* object =
      image != nullptr && image->DrawObjects != nullptr ? DoubleClickedObject(*image) : nullptr;
  if (object != nullptr) {
    SkipNextMouseDown = true;
    // An object still being made has neither its length nor its text yet.
    const bool made = !image->DrawObjects->GetCreating();
    const std::weak_ptr<const void> alive = GetLifetime();
    if (made && object->Kind == 1) {
      Calibrate(*FShownDataset, *image, *object);
    } else if (made && (object->Kind == 11 || object->Kind == 14)) {
      std::string text;
      const TObjectWatch watch(*image, *object);
      // The text goes to the object asked about, when it is still there after the box.
      if (AskAbout(FShownDataset, [&] { DicomInputBox("Input", "Text", object->Text, text); }) &&
          watch.StillThere()) {
        object->Text = text;
        Invalidate();
      }
    }
    // The program freed the view while its dialog was open, or in an event after it.
    if (alive.expired()) return;
  }
  TVemCustomImage32::DblClick();
}

void TCustomDicomImage::Calibrate(TDicomDataset& Dataset, TDicomImage& Image, TDicomDrawObject& Object) {
  const double dx = double(Object.GetPointX(0)) - double(Object.GetPointX(1));
  const double dy = double(Object.GetPointY(0)) - double(Object.GetPointY(1));
  const double e = std::sqrt(dx * dx + dy * dy);
  if (!(e > 0)) return;
  const bool mm = Image.DrawObjectUnitMM;
  std::unique_ptr<TCalibrateForm> form(TForm::Create<TCalibrateForm>(nullptr));
  form->DefineRulerUnit->SetCaption(mm ? "mm" : "cm");
  form->Edit2->SetText(FormatFloat("###,###.00", e));
  // Cancel leaves the line's length and the image's spacing as they were; so does a line whose data set left
  // the list while the dialog was open (the answer is about that one, never about the one shown now), a line
  // freed meanwhile (with its image, when the data set is read again) and a view freed meanwhile.
  const TObjectWatch watch(Image, Object);
  bool ok = false;
  if (!AskAbout(&Dataset, [&] { ok = form->ShowModal() == mrOk; }) || !watch.StillThere() || !ok) return;
  static constexpr double kCentimetres[] = {0.1, 1, 2, 5, 10};
  static constexpr double kMillimetres[] = {1, 10, 20, 50, 100};
  const int item = form->RadioGroup1->GetItemIndex();
  if (item >= 0 && item < 5) {
    Object.RealLength = mm ? kMillimetres[item] : kCentimetres[item];
  } else {
    const std::string typed = form->Edit1->GetText();
    double length = 0;
    if (!TryStrToFloat(typed, length) || !std::isfinite(length)) {
      ShowMessage("'" + typed + "' is not a valid length");
      return;
    }
    if (length != 0) Object.RealLength = length;
  }
  // The program may free the view in its handler, take the data set away or read it again (which frees the
  // line with its image): the spacing then goes nowhere.
  if (OnAfterObjectSize &&
      (!AskAbout(&Dataset, [&] { OnAfterObjectSize(this, &Object); }) || !watch.StillThere()))
    return;
  // The length is in the unit the dialog showed; the image keeps centimetres per pixel and the data set
  // millimetres.
  const double lengthCm = mm ? Object.RealLength / 10.0 : Object.RealLength;
  const double p = lengthCm / e;
  if (p > 0) {
    Image.PixelSpacingX = p;
    Image.PixelSpacingY = p;
    if (TDicomAttributes* a = Dataset.GetAttributes()) {
      TDicomAttribute* spacing = a->FindOrAdd(0x0028, 0x0030);
      spacing->SetAsFloat(0, p * 10.0);
      spacing->SetAsFloat(1, p * 10.0);
    }
    Image.SetCalibration(p);
  }
  Invalidate();
}

// ---- Draw-object kind and lock ----

void TCustomDicomImage::SetDrawObjectKind(uint8_t Kind) {
  TDicomImage* image = ShownImage();
  if (image == nullptr || image->DrawObjects == nullptr || Kind == image->DrawObjects->GetCreationKind())
    return;
  // The image's events reach the view only while it is there.
  auto forward = [this](TDrawObjectNotifyEvent TCustomDicomImage::*Event) {
    return [this, alive = GetLifetime(), Event](TDicomDrawObject* Object) {
      if (!alive.expired() && this->*Event) (this->*Event)(this, Object);
    };
  };
  image->OnAfterNewDrawObject = forward(&TCustomDicomImage::OnAfterNewDrawObject);
  image->OnAfterObjectSize = forward(&TCustomDicomImage::OnAfterObjectSize);
  image->OnAfterObjectMove = forward(&TCustomDicomImage::OnAfterObjectMove);
  // Kind 0 ends a creation under way, which reports its object (the program may free the view then); it
  // chooses no tool. Another kind ends none.
  image->DrawObjects->SetDrawObjectKind(Kind);
  if (Kind != 0) SetLeftMouseInteract(miNone);
}

// ---- Cine ----

bool TCustomDicomImage::IsCinePlaying() const {
  return FCineTimer->GetEnabled();
}

void TCustomDicomImage::SetCinePlaying(bool Value) {
  if (Value == IsCinePlaying()) return;
  TDicomImage* image = ShownImage();
  if (!Value) {
    FCineTimer->SetEnabled(false);
    CineSeriesUID.clear();
    if (image != nullptr) image->CineActive = false;
    // The picture's events may free the view.
    const std::weak_ptr<const void> alive = GetLifetime();
    UpdateImage();
    if (!alive.expired()) Invalidate();
    return;
  }
  if (image == nullptr) return;
  image->CineActive = true;
  CineSeriesUID = GetCurrentAttributes()->GetString(0x0020, 0x000E);
  FCineTimer->SetEnabled(true);
}

void TCustomDicomImage::CineTimerTick() {
  if (GetCurrentAttributes() == nullptr) return;
  const std::weak_ptr<const void> alive = GetLifetime();
  TDicomImage* image = ShownImage();
  const int frames = image != nullptr ? image->GetFrameCount() : 1;
  if (frames < 2) {
    const int count = FDatasets->GetCount();
    {
      // A window drag goes on while the cine steps through the series. The new picture's events may free
      // the view.
      const TOwnStep own(*this);
      if (FImageIndex < count - 1 && SeriesUIDOf(FDatasets->GetItem(FImageIndex + 1)) == CineSeriesUID)
        ShowIndex(FImageIndex + 1);
      else
        ShowIndex(FDatasets->FirstIndexOfSeries(CineSeriesUID));
    }
    if (!alive.expired() && OnDatasetChanged) OnDatasetChanged(this);
  } else {
    image->SetCineFrame(image->CineFrame + 1);
    if (image->CineFrame >= frames) image->SetCineFrame(0);
  }
  // The program may free the view in either event, or take away or read again the data set shown: what
  // follows takes the data set and image shown now.
  if (alive.expired()) return;
  image = ShownImage();
  if (image == nullptr || image->GetFrameCount() < 2) return;
  if (OnImageCineTo) OnImageCineTo(this, image->CineFrame);
  if (alive.expired()) return;
  // The frame goes straight onto the control through the cine output, not through the bitmap and the
  // overlay stage: that keeps the frame rate up, and the frames past the image's own (those of its video)
  // can only be shown this way. The output is pointed at the shown list again here, so that it never
  // keeps one that the bound list has dropped since.
  TDicomAttributes* a = GetCurrentAttributes();
  image = ShownImage();
  if (a == nullptr || image == nullptr) return;
  FCine->SetAttributes(a);
  FCine->ShowFrame(image->CineFrame);
}

// ---- Drag and drop from the strip ----

void TCustomDicomImage::DragOver(TObject* Source, int, int, TDragState, bool& Accept) {
  Accept = dynamic_cast<IDicomDropSource*>(Source) != nullptr;
}

void TCustomDicomImage::DragDrop(TObject* Source, int X, int Y) {
  auto* strip = dynamic_cast<IDicomDropSource*>(Source);
  TDicomDatasets* list = strip != nullptr ? strip->GetDropDatasets() : nullptr;
  // Each step of the drop may fire events to the program, which may free the view (with the multi-viewer it
  // is an item of) or the strip: what the drop needs of the strip is read first.
  const std::weak_ptr<const void> alive = GetLifetime();
  if (list != nullptr) {
    // The data set the drag began on, wherever the list holds it now; none when it has left the list since
    // (or the drag began on an empty cell): then nothing is dropped.
    TDicomDataset* dropped = strip->GetDropDataset();
    const int i = dropped != nullptr ? list->IndexOfDataset(dropped) : -1;
    const std::string series = i >= 0 ? SeriesUIDOf(dropped) : std::string();
    const TViewGridMode mode = strip->GetViewGridMode();
    if (auto* host = dynamic_cast<IDicomViewHost*>(GetParent())) {
      host->SetDicomDatasets(list);
      // A series cell drops its series from its first data set.
      if (alive.expired() || (mode == vgmSeriesGrid && i < 0) ||
          (mode != vgmSeriesGrid && mode != vgmStandardGrid))
        return;
      if (i >= 0) {
        host->SetCurrentSeriesUID(series);
        host->SetCurrentImage(i);
        if (alive.expired()) return;
      }
      host->FinishDrop();
    } else if (i >= 0) {
      // Binding the list and showing the data set fire the view's events, in which the program may free
      // the view or change the list: the data set dropped is looked for again.
      SetDatasets(list);
      if (alive.expired()) return;
      const int at = list->IndexOfDataset(dropped);
      if (at < 0) return;
      SetImageIndex(at);
      if (!alive.expired() && OnDatasetChanged) OnDatasetChanged(this);
    }
    if (alive.expired()) return;
  }
  TVemCustomImage32::DragDrop(Source, X, Y);
}

// ---- Magnifier and probe ----

void TCustomDicomImage::HideMagnifier() {
  if (FMagnifier != nullptr) FMagnifier->Hide();
  if (FMagnifierHidPointer) {
    FMagnifierHidPointer = false;
    if (Screen.GetCursor() == crNone) Screen.SetCursor(crDefault);
  }
}

void TCustomDicomImage::ShowMagnifier(int X, int Y) {
  if (FMagnifier == nullptr) return;
  const int ix = ScreenToImageX(X);
  const int iy = ScreenToImageY(Y);
  const int size = std::min(GetWidth(), GetHeight()) / 3;
  TVemBitmap32& bitmap = GetBitmap();
  const int bw = bitmap.GetWidth();
  const int bh = bitmap.GetHeight();
  if (!(0 < ix && ix < bw && 0 < iy && iy < bh) || size <= 0) {
    HideMagnifier();
    return;
  }
  Screen.SetCursor(crNone);
  FMagnifierHidPointer = true;
  const double scale = double(GetScale());
  const int lx = int(Trunc(size / (scale * 2)));
  const int ly = int(Trunc(size / (scale * 2)));
  // The part of the picture around the pointer, kept inside the picture.
  auto span = [](int Centre, int Length, int Limit, int& First, int& Last) {
    First = Centre - Length / 2;
    Last = Centre + Length / 2;
    if (First <= 0) {
      First = 0;
      Last = Length - 1;
    } else if (Last >= Limit) {
      First = Limit - Length - 1;
      Last = Limit - 1;
    }
  };
  TRect source;
  span(ix, lx, bw, source.Left, source.Right);
  span(iy, ly, bh, source.Top, source.Bottom);
  const TPoint origin = GetClientOrigin();
  FMagnifier->SetBounds(X + origin.X - size / 2, Y + origin.Y - size / 2, size, size);
  FMagnifier->ResizeBuffer();
  TVemBitmap32& buffer = FMagnifier->GetBuffer();
  buffer.FillRectS(0, 0, buffer.GetWidth(), buffer.GetHeight(), 0xFF000000);
  buffer.Draw(TRect{0, 0, buffer.GetWidth(), buffer.GetHeight()}, source, bitmap);
  TFont font = buffer.GetFont();
  font.SetColor(clYellow);
  buffer.SetFont(font);
  buffer.Textout(0, 0, Format("%.2f%%", scale * 2 * 100));
  FMagnifier->Show();
  FMagnifier->Repaint();
}

void TCustomDicomImage::ShowProbe(int X, int Y) {
  TDicomImage* image = ShownImage();
  TVemBitmap32& bitmap = GetBitmap();
  const int bw = bitmap.GetWidth();
  const int bh = bitmap.GetHeight();
  const double scale = double(GetScale());
  if (bw <= 0 || bh <= 0 || !(scale > 0)) return;
  // The picture pixel drawn at (X, Y): its left and top edges count as inside, so row and column 0 can be
  // probed.
  const double bx = std::floor((double(X) - double(GetOffsetHorz())) / scale);
  const double by = std::floor((double(Y) - double(GetOffsetVert())) / scale);
  if (!(0 <= bx && bx < bw && 0 <= by && by < bh)) return;
  std::string text = "NOT SUPORT";
  if (GetCurrentAttributes() != nullptr && image != nullptr && image->Columns > 0 && image->Rows > 0) {
    // The picture may be stretched for the pixel aspect: back to the image's own pixels, which hold the
    // picture as shown (turned and flipped); the text names the pixel where the file stores it.
    const int fx = int(int64_t(bx) * image->Columns / bw);
    const int fy = int(int64_t(by) * image->Rows / bh);
    const TPoint stored = StoredPixel(*image, fx, fy);
    std::string value;
    image->GetPixelValueText(fx, fy, value);
    text = "(" + std::to_string(stored.X) + "," + std::to_string(stored.Y) + ") = " + value + " H";
  }
  FHintWindow->SetText(text);
  const TPoint origin = GetClientOrigin();
  const int hw = FHintWindow->GetWidth();
  const int hh = FHintWindow->GetHeight();
  const int left = X + hw < GetWidth() ? X + origin.X + 8 : X + origin.X - hw;
  const int top = Y + hh < GetHeight() ? Y + origin.Y + 16 : Y + origin.Y - hh;
  FHintWindow->SetBounds(left, top, hw, hh);
  FHintWindow->Show();
  FHintWindow->Repaint();
}

// ---- Selection figures ----

namespace {

void InvertingPen(TCanvas& Canvas) {
  Canvas.GetPen().SetMode(pmNot);
  Canvas.GetPen().SetWidth(1);
  Canvas.GetPen().SetStyle(psSolid);
}

}  // namespace

void TCustomDicomImage::DrawSelectionRect() {
  TCanvas& c = GetCanvas();
  InvertingPen(c);
  const TPoint outline[] = {DownPoint, TPoint{EndPoint.X, DownPoint.Y}, EndPoint,
                            TPoint{DownPoint.X, EndPoint.Y}, DownPoint};
  c.Polyline(outline, 5);
}

void TCustomDicomImage::DrawCrossLines() {
  TCanvas& c = GetCanvas();
  InvertingPen(c);
  c.MoveTo(0, EndPoint.Y);
  c.LineTo(GetWidth(), EndPoint.Y);
  c.MoveTo(EndPoint.X, 0);
  c.LineTo(EndPoint.X, GetHeight());
}

void TCustomDicomImage::DrawProfileLine() {
  TCanvas& c = GetCanvas();
  InvertingPen(c);
  c.GetBrush().SetStyle(bsClear);
  c.MoveTo(DownPoint.X, DownPoint.Y);
  c.LineTo(EndPoint.X, EndPoint.Y);
}

TRect TCustomDicomImage::GetSelectionImageRect() {
  TDicomImage* image = ShownImage();
  if (image == nullptr || image->Mapper == nullptr) return TRect{};
  const TCoodZoom& m = *image->Mapper;
  const double x0 = m.ScreenToImageX(DownPoint.X, DownPoint.Y);
  const double y0 = m.ScreenToImageY(DownPoint.X, DownPoint.Y);
  const double x1 = m.ScreenToImageX(EndPoint.X, EndPoint.Y);
  const double y1 = m.ScreenToImageY(EndPoint.X, EndPoint.Y);
  return TRect{int(Trunc(std::min(x0, x1))), int(Trunc(std::min(y0, y1))), int(Trunc(std::max(x0, x1))),
               int(Trunc(std::max(y0, y1)))};
}

void TCustomDicomImage::ZoomToSelection() {
  const TRect r = GetSelectionImageRect();
  const int w = std::abs(r.Right - r.Left + 1);
  const int h = std::abs(r.Bottom - r.Top + 1);
  if (w < kSmallestZoomSelection || h < kSmallestZoomSelection) return;
  // Each step fires the view's events, in which the program may free it.
  const std::weak_ptr<const void> alive = GetLifetime();
  SetScale(float(std::min(double(GetHeight()) / h, double(GetWidth()) / w)));
  if (alive.expired()) return;
  SetOffsets(-float(r.Left) * GetScale(), -float(r.Top) * GetScale());
  if (!alive.expired()) Changed();
}

void TCustomDicomImage::WindowFromSelection() {
  const TRect r = GetSelectionImageRect();
  if (r.Left == r.Right || r.Left < 0 || r.Right <= 0 || r.Top == r.Bottom || r.Top < 0 || r.Bottom <= 0)
    return;
  TDicomImage* image = ShownImage();
  if (image == nullptr) return;
  image->AutoWindow(r.Left, r.Top, r.Right, r.Bottom);
  const std::weak_ptr<const void> alive = GetLifetime();
  UpdateImage();
  if (!alive.expired()) NotifyShownChange(dckPicture);
}
