// Showing frames fast: TDicomDirectDraw stretches a 24-bit frame bitmap onto a canvas, fitted into it with
// black bands; TDicomDirectDrawCine renders frame i of an element list (a DICOM frame or, past them, a frame
// of the image's video) into that bitmap, stamps the instance and frame numbers on it and reports it. The
// view keeps one cine object for its cine timer.
#pragma once

#include <functional>
#include <memory>

#include "Classes.h"
#include "DCM_DrawObject.h"
#include "Graphics.h"

class TDicomAttributes;

class TDicomDirectDraw : public TObject {
 public:
  TDicomDirectDraw();
  ~TDicomDirectDraw() override;
  TDicomDirectDraw(const TDicomDirectDraw&) = delete;
  TDicomDirectDraw& operator=(const TDicomDirectDraw&) = delete;

  // Draws FrameBitmap on Canvas (Width x Height): the bands beside or above and below the picture black,
  // the picture stretched into its rectangle. Nothing at all for an empty FrameBitmap. The layout is made
  // again only when the canvas or the bitmap changed size.
  void Draw(TCanvas& Canvas, int Width, int Height);
  // Places FrameBitmap in a Width x Height canvas (nothing for an empty FrameBitmap): with KeepAspect as
  // large as fits keeping its aspect ratio, else at its own size; with Centered in the middle, else at the
  // top-left. The result is in Mapper: ViewRect = (left, top, width, height) of the picture, SourceRect =
  // (0, 0, bitmap width, bitmap height), Scale = width / bitmap width, InvScale its inverse.
  void Layout(int Width, int Height);
  // The picture's rectangle on the canvas (Right and Bottom outside) after the last layout.
  TRect GetPictureRect() const;

  std::unique_ptr<TCoodZoom> Mapper;
  TBitmap FrameBitmap;  // 24 bits per pixel
  bool Centered = true;
  bool KeepAspect = true;
  int LastCanvasWidth = 0;
  int LastCanvasHeight = 0;
  int LastBitmapWidth = 0;
  int LastBitmapHeight = 0;
};

class TDicomDirectDrawCine : public TDicomDirectDraw {
 public:
  using TFrameEvent = std::function<void(TObject* Sender, int Index)>;

  void SetAttributes(TDicomAttributes* List) { Attributes = List; }
  // Frame Index of Attributes' image into FrameBitmap: a frame record when Index is below the image's frame
  // list count (made current and rendered without text overlay), else frame Index of the image's video
  // (a frame the video cannot give leaves the bitmap as it was). Then, in blue on a clear brush, the
  // Instance Number at (0, 0) in size 16 and Index + 1 at (0, 20) in size 24, and OnFrame. Nothing without
  // Attributes, without an image or for a negative Index.
  void ShowFrame(int Index);

  TDicomAttributes* Attributes = nullptr;  // not owned
  TFrameEvent OnFrame;
};
