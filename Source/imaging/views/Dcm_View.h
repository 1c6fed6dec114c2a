#pragma once

// The image view: TCustomDicomImage shows one data set of a TDicomDatasets list at a time. It renders the
// data set's image into the control's bitmap, fits and places it through the scale and offsets of the image
// control base, and paints an overlay stage on top (marks, text overlays, rulers, orientation letters, the
// image's text list). TDicomView is the control that forms place.
//
// The display state (zoom relative to the fitted scale, pan in image pixels, window, frame, magnification)
// lives in the image; the view writes its scale and offsets back into it, so that a data set shown again
// keeps its display. Setters of the image only mark it dirty; UpdateImage re-renders and refits what is
// marked.
//
// The view also holds the probe hint and magnifier windows, the popup menus and the cine timer; what the
// mouse, the keys and the cine do with them is added by the interaction code.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "DCM32_Image.h"
#include "DCM_Datasets.h"
#include "DicomViewHost.h"
#include "Menus.h"
#include "Timer.h"

class TDicomDatasets;
class TDicomAttributes;
class TDicomImage;
class TDicomDrawObject;
class TDicomDirectDrawCine;
class TStream;

// Resampler used when the bitmap is drawn scaled.
enum TMagnificationType : uint8_t { mftNONE = 0, mftBILINEAR = 1, mftCUBIC = 2, mftREPLICATE = 3 };

// Tools of the mouse buttons on a view.
enum TMouseInteract : uint8_t {
  miNone,
  miDragdown,
  miZoom,
  miScroll,
  miWindow,
  miStack,
  miProbe,
  miMagnifier,
  miPerpendicularityLine,
  miPerpendicularityGrid,
  miSelectZoom,
  miSelectROI,
  miSelect,
  miRuler,
  miLineProfile,
  miSelectPlot,
  mi3DCursor
};

using TDicomImageCineToEvent = std::function<void(TObject* Sender, int AIndex)>;
using TWinLevelChangeEvent = std::function<void(TObject* Sender, int W, int L)>;
using TImageScrollChangeEvent = std::function<void(TObject* Sender, int X, int Y)>;
using TImageZoomChangeEvent = std::function<void(TObject* Sender, double Z)>;
using TDicomImageLockEvent = std::function<void(TObject* Sender, bool ALock)>;
using TDicomImageCanLockEvent = std::function<void(TObject* Sender, bool& ACanLock)>;
using TDrawObjectNotifyEvent = std::function<void(TObject* Sender, TDicomDrawObject* AObject)>;
using TDicomImageTopoLineClickEvent = std::function<void(TObject* Sender, int AImageIndex)>;
using TOnOverlayLabelEvent = std::function<void(TObject* AView, TVemBitmap32& Dest, bool& AUserWrite)>;
using TOn3DCursorEvent = std::function<void(TObject* Sender, int X, int Y)>;

// Installs the annotations (RegisterDicomAnnotations), the text dialog that new text and arrow objects
// ask with, and the Yes/No warning box about a presentation state made for another image, each only where no
// hook is installed: a program's own question or dialog stays. Every image view calls it when made; programs
// call it before loading their first image so that the images made before a view exists get annotation
// lists too. Calling it again does no harm.
void RegisterDicomViews();

// The probe hint: a pop-up tool window in light yellow that the pointer passes through, with a raised edge
// and its text at (1, 1). Setting its text sizes it to the text plus 4 pixels each way.
class TDicomHint : public TCustomControl {
 public:
  explicit TDicomHint(TComponent* AOwner);
  void TextChanged() override;

 protected:
  void Paint() override;
};

// The magnifier window: the same kind of pop-up tool window. It paints nothing itself: the view writes the
// magnified picture into its buffer.
class TMagnifierView : public TVemCustomPaintBox32 {
 public:
  explicit TMagnifierView(TComponent* AOwner);
  void DoPaintBuffer() override {}
};

class TCustomDicomImage : public TVemCustomImage32, public IDicomDatasetsListener {
 public:
  explicit TCustomDicomImage(TComponent* AOwner);
  ~TCustomDicomImage() override;

  // ---- Binding ----
  TDicomDatasets* GetDatasets() const { return FDatasets; }
  // Binds a list (not owned). The list already bound: nothing; otherwise no image is selected and the
  // bitmap is emptied.
  virtual void SetDatasets(TDicomDatasets* List);
  int GetImageIndex() const { return FImageIndex; }
  // Selects the data set to show; an index outside the list (or no list) shows nothing. The same index of
  // another data set (the list changed) shows that one. When the data set shown changes, its cine stops, and
  // a press under way on it ends there: the rest of that drag, its release included, does nothing.
  void SetImageIndex(int Index);
  // The list's notices: the view lets go of a data set that leaves the list, follows the one it shows to
  // its new index, renders it again when another control changed its picture and repaints its marks.
  void DatasetsChanged(TDicomDatasets& Sender, const TDatasetsChange& Change) override;
  // The element list of the shown data set, or nullptr.
  TDicomAttributes* GetCurrentAttributes() const;
  // The image of the shown data set (made on the first request), or nullptr.
  TDicomImage* GetCurrentImage() const;
  // The next / prior data set of the list, then OnDatasetChanged.
  virtual void NextImage();
  virtual void PriorImage();

  // ---- Display ----
  // Renders the current image now and fits it: fitted and centred while the image's zoom is within 0.1 of
  // 1 and it has no pan, else zoom x fit at the pan. Rendering errors pass to the caller.
  void FitImage();
  // Re-renders and refits only what the image marks dirty (a zoom within 0.01 of 1 counts as fitted).
  void UpdateImage();
  // Bitmap size 0 x 0.
  void ClearBitmap();
  TMagnificationType GetMagnificationType() const { return FMagnificationType; }
  void SetMagnificationType(TMagnificationType Value);
  // The image's colour table from a 768-byte table in Stream (nullptr: none), then UpdateImage.
  void LoadLUT(TStream* Stream);
  void SetWindow(int Width, int Center);
  void SetCurrentFrame(int Index);
  int GetFrameCount() const;
  int ScreenToImageX(int X) const;
  int ScreenToImageY(int Y) const;
  bool GetLocked() const { return FLocked; }
  void SetLocked(bool Value);

  // ---- Overlay switches (a change repaints when a data set is shown) ----
  bool GetDisplayLabel() const { return FDisplayLabel; }
  void SetDisplayLabel(bool Value);
  bool GetDisplayRuler() const { return FDisplayRuler; }
  void SetDisplayRuler(bool Value);
  bool GetDisplayWLLabel() const { return FDisplayWLLabel; }
  void SetDisplayWLLabel(bool Value);
  bool GetDisplayRightRuler() const { return FDisplayRightRuler; }
  void SetDisplayRightRuler(bool Value);
  bool GetDisplayBottomRuler() const { return FDisplayBottomRuler; }
  void SetDisplayBottomRuler(bool Value);

  // ---- Mouse tools ----
  TMouseInteract GetLeftMouseInteract() const { return FLeftMouseInteract; }
  void SetLeftMouseInteract(TMouseInteract Value) { FLeftMouseInteract = Value; }
  TMouseInteract GetRightMouseInteract() const { return FRightMouseInteract; }
  void SetRightMouseInteract(TMouseInteract Value) { FRightMouseInteract = Value; }

  // ---- Parts and plain fields ----
  IDicomViewHost* MultiViewer = nullptr;  // the multi-viewer that made this view, if any
  TDicomHint* GetHintWindow() const { return FHintWindow; }
  TMagnifierView* GetMagnifier() const { return FMagnifier; }
  const TVemBitmap32& GetPrintedMark() const { return *FPrintedMark; }
  const TVemBitmap32& GetLockedMark() const { return *FLockedMark; }
  TPopupMenu* GetViewPopupMenu() const { return FViewPopupMenu; }
  TPopupMenu* GetDrawObjectPopupMenu() const { return FDrawObjectPopupMenu; }
  TTimer* GetCineTimer() const { return FCineTimer; }
  // Frame output of the cine: each tick of a multi-frame image shows its frame through it, fitted onto this
  // control's canvas with the instance and frame numbers stamped on it.
  TDicomDirectDrawCine& GetCine() const { return *FCine; }
  bool CanMultiSelect = true;
  std::string CineSeriesUID;
  // False: the full text overlay; true: only the body-part text.
  bool TextOverlayMode = false;
  TPoint LastPoint, StackPoint, DownPoint, EndPoint;
  bool MouseIsDown = false;
  TMouseButton DownButton = mbLeft;
  bool SkipNextMouseDown = false;
  bool WindowBusy = false;
  TMouseInteract SavedLeftMouseInteract = miNone;
  TMouseInteract SavedRightMouseInteract = miWindow;

  // ---- Events ----
  TDicomImageCanLockEvent OnCanLock;
  TDicomImageCineToEvent OnImageCineTo;
  TWinLevelChangeEvent OnImageWinLevelChange;
  TImageScrollChangeEvent OnImageScrollChange;
  TImageZoomChangeEvent OnImageZoomChange;
  TNotifyEvent OnReturnObjectSelect;
  TDicomImageLockEvent OnDicomImageLock;
  TDicomImageTopoLineClickEvent OnTopoLineClick;
  // Asked before the text overlay is drawn; setting AUserWrite replaces it (and the body-part text).
  TOnOverlayLabelEvent OnOverlayLabel;
  TNotifyEvent OnDatasetChanged;
  TDrawObjectNotifyEvent OnAfterNewDrawObject;
  TDrawObjectNotifyEvent OnAfterObjectSize;
  TDrawObjectNotifyEvent OnAfterObjectMove;
  TNotifyEvent OnViewFlagChange;
  // Fired with the menu as Sender as the view's menu (or its draw-object menu) pops up.
  TNotifyEvent OnCustomPopupMenuPopup;
  TOn3DCursorEvent On3DCursorMove;
  TNotifyEvent On3DCursorEnd;
  TNotifyEvent OnCustomDrawObjectPopupMenuPopup;
  // Fired at the start of every overlay stage; its answer changes nothing.
  TOnOverlayLabelEvent OnCustomOverlayLabel;

  // ---- Overrides of the image control ----
  void SetOffsetHorz(float Value) override;
  void SetOffsetVert(float Value) override;
  void SetScale(float Value) override;
  void InitDefaultStages() override;
  // Moves the picture to (Horz, Vert) only while it moves less than half its size (in image pixels) away
  // from the centred place; otherwise nothing at all. Stores the pan in the image.
  void SetOffsets(float Horz, float Vert) override;
  void Changed() override;
  void ExecCustom(TVemBitmap32& Dest, unsigned StageNum) override;
  void DoPaintGDIOverlay() override;
  void Resize() override;
  void CMMouseEnter() override;
  void CMMouseLeave() override;

  // ---- Interaction: mouse tools, keys, double clicks, marks, cine, probe, magnifier, drops
  //      (Dcm_ViewInteraction.cpp) ----
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  // Nothing while the middle button is held or the cine runs (answers handled then).
  bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) override;
  void KeyDown(std::uint16_t& Key, TShiftState Shift) override;
  // Claims Enter, Space to Down, Print, Delete, the keypad digits, plus and minus and the function keys.
  bool CMWantSpecialKey(std::uint16_t Key, TShiftState Shift) override;
  // On the calibration line, arrow or text under the pointer (else the current object): its calibration or
  // its text, whatever tool is chosen.
  void DblClick() override;
  // Accepts only the thumbnail strip.
  void DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept) override;
  // The data set whose strip cell the drag began on (nothing when it has left the list since): shown here, or
  // given to the multi-viewer this view is an item of.
  void DragDrop(TObject* Source, int X, int Y) override;
  void DoEndDrag(TObject* Target, int X, int Y) override;
  // The kind of draw object the left button creates (0: none); hooks the image's object events to the view.
  void SetDrawObjectKind(uint8_t Kind);
  // True unless OnCanLock says otherwise.
  bool CanLock();
  void SetCinePlaying(bool Value);
  bool IsCinePlaying() const;
  // One step of the cine: the next frame of a multi-frame image, else the next data set of the series.
  void CineTimerTick();
  // The magnifier at twice the scale, centred on screen point (X, Y) of the view; the pointer is hidden
  // while it shows.
  void ShowMagnifier(int X, int Y);
  // The hint "(x,y) = value H" for the image pixel under (X, Y): x and y in the image's stored orientation,
  // the value of the pixel shown there.
  void ShowProbe(int X, int Y);
  // Inverting figures on the control's canvas; drawing one twice erases it.
  void DrawSelectionRect();
  void DrawCrossLines();
  void DrawProfileLine();
  // DownPoint to EndPoint in image pixels (through the image's mapper); empty without an image.
  TRect GetSelectionImageRect();
  // Fits the selection into the view; a selection under 32 image pixels either way does nothing.
  void ZoomToSelection();
  // Window from the samples inside the selection.
  void WindowFromSelection();

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  // The image of the shown element list, without making it when a caller only asks.
  TDicomImage* ShownImage() const;
  // min(control width / bitmap width, control height / bitmap height); 0 for an empty bitmap.
  double FitScale() const;
  // Scale and offsets from the image's zoom and pan; a zoom within Threshold of 1 without pan is fitted.
  // Runs inside an update, where only OnScaleChange fires: false when the program freed the view there, or
  // took the image away.
  bool PlaceBitmap(TDicomImage& Image, double Threshold);
  // The image's coordinate mapper to the current offsets and scale.
  void UpdateViewport(TDicomImage& Image);
  // False when the program freed the view, or took the image away, in OnOverlayLabel: nothing more is drawn.
  bool DrawImageOverlays(TVemBitmap32& Dest, TDicomAttributes& Attributes, TDicomImage& Image);
  void DrawWaveformGrid(TVemBitmap32& Dest);
  void DrawNotDicomText(TVemBitmap32& Dest);

  TDicomHint* FHintWindow = nullptr;     // owned as a component
  TMagnifierView* FMagnifier = nullptr;  // owned as a component
  TPopupMenu* FViewPopupMenu = nullptr;  // owned as a component
  TPopupMenu* FDrawObjectPopupMenu = nullptr;
  TTimer* FCineTimer = nullptr;  // owned as a component
  std::unique_ptr<TDicomDirectDrawCine> FCine;
  std::unique_ptr<TVemBitmap32> FPrintedMark;
  std::unique_ptr<TVemBitmap32> FLockedMark;
  TMagnificationType FMagnificationType = mftNONE;
  bool FDisplayLabel = true;
  bool FDisplayRuler = true;
  bool FDisplayBottomRuler = true;
  bool FDisplayRightRuler = true;
  bool FDisplayWLLabel = true;
  bool FLocked = false;
  TMouseInteract FLeftMouseInteract = miNone;
  TMouseInteract FRightMouseInteract = miWindow;
  TDicomDatasets* FDatasets = nullptr;
  int FImageIndex = -1;
  TDicomDataset* FShownDataset = nullptr;  // the data set at FImageIndex, not owned

  // Shows data set Index of the list without stopping the cine (which steps through a series this way).
  void ShowIndex(int Index);
  // Every change of the shown data set goes through here: a press that began on another data set ends.
  void SetShownDataset(TDicomDataset* Dataset);
  void StopCine();
  // Shows nothing any more (the data set is leaving the list); a locked view is unlocked.
  void LetGoOfShownDataset();
  // Tells the list's controls that the shown data set's picture, marks or lock changed here.
  void NotifyShownChange(TDatasetsChangeKind Kind);

  // ---- Interaction state and helpers (Dcm_ViewInteraction.cpp) ----
  // What a handler of the view holds across an event it fires to the program: the program may free the view
  // meanwhile, or take away or read again the data set shown, which frees its image with its draw objects.
  class THold {
   public:
    explicit THold(const TCustomDicomImage& View);
    bool ViewThere() const { return !FView.expired(); }
    // The image shown when the hold began, while the view is there and still shows it; else nullptr.
    TDicomImage* Image() const;

   private:
    std::weak_ptr<const void> FView;
    const TCustomDicomImage* FOwner;
    TDicomDataset* FDataset;
    TDicomImage* FImage;
    bool FObjectsWatched = false;
    std::weak_ptr<const void> FObjects;
  };
  bool FMagnifierHidPointer = false;  // the magnifier set the screen cursor to none
  bool FToolsSaved = false;           // a button-down saved the tools; its button-up gives them back
  bool FCrossLinesShown = false;      // the perpendicularity lines are on the control, to be inverted away
  // Where the last button went down, and the draw object that press started (nullptr: none): a double
  // click finds its object there, and the object its first press started is not the user's.
  TPoint FPressPoint;
  TDicomDrawObject* FPressStarted = nullptr;
  // The press under way (from a button-down on a shown data set to its release): the data set it began on,
  // and whether it was cut short because that data set left the view. A cut press does nothing more, not even
  // at its release: what it would do then would fall on the data set shown now.
  TDicomDataset* FPressDataset = nullptr;
  bool FPressCut = false;
  // Set while the view steps to another data set itself (the cine, the stack tool): the press goes along.
  bool FOwnStep = false;
  // Sets FOwnStep for its scope; the step's events may free the view, which it then leaves alone.
  class TOwnStep {
   public:
    explicit TOwnStep(TCustomDicomImage& View);
    ~TOwnStep();
    TOwnStep(const TOwnStep&) = delete;
    TOwnStep& operator=(const TOwnStep&) = delete;

   private:
    TCustomDicomImage& FView;
    std::weak_ptr<const void> FAlive;
  };
  // Ends the press under way where it is (the data set it began on is still whole).
  void CutPress();
  // The data set that a dialog of the view is open about (the calibration or the text of one of its draw
  // objects); nullptr once it has left the list, or the view has let go of the list, meanwhile.
  TDicomDataset* FAskedDataset = nullptr;
  // Runs Ask (a dialog, or an event to the program) about Dataset; true when the view and Dataset, in the
  // view's list, are still there afterwards, so that the answer may be applied to it. The program may free
  // the view meanwhile (a multi-viewer frees the items a new layout has no place for): the caller then
  // touches nothing of it.
  bool AskAbout(TDicomDataset* Dataset, const std::function<void()>& Ask);
  void HideMagnifier();
  // The tools, cursor and windows of a drag back to how they were before the button went down.
  void EndMouseDrag();
  // Each may free the view through the events it fires.
  void ToggleLock();
  void ClickMarkCorner(TShiftState Shift, int X, int Y);
  bool InRightZoomCorner(int X, int Y) const;
  // The scale, and the pan of the picture kept in the image shown (the zoom goes there with the scale).
  void ZoomTo(float Scale);
  void WindowDrag(TDicomImage& Image, int DX, int DY, double K);
  // The tools of a drag: each tool's press, moves and release in one function, run for the tool of the
  // button that began the drag.
  enum class TToolPhase { Press, Move, Release };
  struct TToolStep {
    TToolPhase Phase;
    TMouseButton Button;  // the button the drag began with
    TShiftState Shift;
    int X, Y;
    int DX, DY;          // the pointer's move since the last step (moves only)
    TDicomImage* Image;  // the shown image; may be nullptr at the release
  };
  // Starts a drag of the view's own tools at a press that no draw object took.
  void PressTool(TDicomImage& Image, TMouseButton Button, TShiftState Shift, int X, int Y);
  TMouseInteract ButtonTool(TMouseButton Button) const;
  void RunTool(TMouseInteract Tool, const TToolStep& Step);
  void ZoomTool(const TToolStep& Step);
  void ScrollTool(const TToolStep& Step);
  void WindowTool(const TToolStep& Step);
  void StackTool(const TToolStep& Step);
  void MagnifierTool(const TToolStep& Step);
  void ProbeTool(const TToolStep& Step);
  void SelectionTool(TMouseInteract Tool, const TToolStep& Step);
  void LineProfileTool(const TToolStep& Step);
  void PerpendicularityTool(const TToolStep& Step);
  void Cursor3DTool(const TToolStep& Step);
  // Pops Menu up at (X, Y); false when the program freed the view in the menu's popup event.
  bool ShowPopupAt(TPopupMenu& Menu, int X, int Y);
  // The object a double click acts on: a calibration line, arrow or text under the press, else the current
  // object unless it is still being made. An object that the double click's first press started goes.
  TDicomDrawObject* DoubleClickedObject(TDicomImage& Image);
  // The calibration dialog for a line of Image, the image of Dataset.
  void Calibrate(TDicomDataset& Dataset, TDicomImage& Image, TDicomDrawObject& Object);
};

// The view that forms place.
class TDicomView : public TCustomDicomImage {
 public:
  using TCustomDicomImage::TCustomDicomImage;
};

// Cursor numbers of the views.
inline constexpr TCursor crDcmZoomMeno = 1778;  // zoom
inline constexpr TCursor crDcmZoomPiu = 1779;
inline constexpr TCursor crDcmWindow = 1780;  // window
inline constexpr TCursor crDcmPenna = 1781;   // no picture: the default cursor
inline constexpr TCursor crDcmRoi = 1782;
inline constexpr TCursor crDcmHand = 1783;
inline constexpr TCursor crDcmHWrite = 1784;
inline constexpr TCursor crDcmMove2 = 1785;
inline constexpr TCursor crDcmMoveY = 1786;
inline constexpr TCursor crDcmMove1 = 1787;
inline constexpr TCursor crDcmMoveX = 1788;
inline constexpr TCursor crDcmMove = 1789;
inline constexpr TCursor crDcmResize = 1790;

// Puts the views' cursor pictures into the screen's cursor table (1778 to 1790; 1781 has none and stays
// the default cursor). Call once at start-up; calling it again does no harm.
void LoadViewCursors();

// The 32 x 32 mark pictures of the views: the printed mark (top-right) and the locked mark (bottom-right).
std::unique_ptr<TVemBitmap32> MakePrintedMarkBitmap();
std::unique_ptr<TVemBitmap32> MakeLockedMarkBitmap();
