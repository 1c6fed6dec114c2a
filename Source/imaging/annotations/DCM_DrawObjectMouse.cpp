// The annotation list's side of the view's mouse: creating an object click by click with a preview on the
// view's canvas, grabbing an object and moving it or one of its parts, and the cursor while hovering.
#include <algorithm>
#include <cmath>

#include "DCM_DrawObjects.h"
#include "Exception.h"
#include "Forms.h"
#include "Graphics.h"
#include "SysUtils.h"

namespace {

// A diagonal point gets the NE-SW resize cursor and any other point the NW-SE one; ApplyGrab uses
// the same choice while a point or corner is dragged.
TCursor PointCursor(bool Diagonal) {
  return Diagonal ? crSizeNESW : crSizeNWSE;
}

// Edges 0 and 2 change a Y coordinate in ApplyGrab, so they get the vertical resize cursor; every
// other edge number changes an X and gets the horizontal one.
TCursor EdgeCursor(int Edge) {
  return Edge == 0 || Edge == 2 ? crSizeNS : crSizeWE;
}

// The cursor that shows what a press would grab of an object just hit-tested.
TCursor GrabCursor(const TDicomDrawObject& Object) {
  switch (Object.HitKind) {
    case kHitMove:
      return crSizeAll;
    case kHitPoint:
      return PointCursor(Object.DiagonalAt(Object.HitPoint));
    case kHitCorner:
      return PointCursor(Object.CornerDiagonalAt(Object.HitPoint));
    case kHitEdge:
      return EdgeCursor(Object.HitEdge);
    // kHitNone and any kind not listed leave the default arrow.
    default:
      return crDefault;
  }
}

// The label moves by the same delta as the points, and in the same units, because ApplyGrab passes
// the delta already converted by ImageDelta.
void MoveLabel(TDicomDrawObject& Object, float DX, float DY) {
  Object.LabelX += DX;
  Object.LabelY += DY;
}

}  // namespace

// Scales the screen delta by InvScale, negates each axis that is flipped, then undoes the view's
// quarter turns. Example: Rotation 1, no flips, InvScale 0.5 and the mouse 10 px to the right of
// (FLastX, FLastY) gives dx 5 and dy 0, so DX is 0 and DY is 5. (FLastX, FLastY) must hold the
// previous mouse position. Without a mapper it throws instead of returning a delta.
void TDicomDrawObjects::ImageDelta(int X, int Y, float& DX, float& DY) const {
  if (FMapper == nullptr) throw Exception("No Image Data");
  float dx = static_cast<float>((double(X) - FLastX) * FMapper->InvScale);
  float dy = static_cast<float>((double(Y) - FLastY) * FMapper->InvScale);
  if (FMapper->FlipH) dx = -dx;
  if (FMapper->FlipV) dy = -dy;
  // Rotations 1 to 3 each have a mapping; any other value passes the delta on unchanged.
  switch (FMapper->Rotation) {
    case 1:
      DX = -dy;
      DY = dx;
      break;
    case 2:
      DX = -dx;
      DY = -dy;
      break;
    case 3:
      DX = dy;
      DY = -dx;
      break;
    default:
      DX = dx;
      DY = dy;
  }
}

// Needs FCurrent set, with its HitKind saying what was grabbed. Storing (X, Y) as the new last
// position makes each call apply only the movement since the previous one, so repeated moves add
// up without drift.
void TDicomDrawObjects::ApplyGrab(int X, int Y, bool FireEvents) {
  TDicomDrawObject& o = *FCurrent;
  float dx = 0;
  float dy = 0;
  ImageDelta(X, Y, dx, dy);
  // The change is done before its event: the program may free the list (with its image) in the handler.
  FModified = true;
  FLastX = X;
  FLastY = Y;
  TDrawObjectEvent* event = nullptr;
  switch (o.HitKind) {
    // A whole move shifts every point and the label by the same delta, then rebuilds the
    // measurement text from the new points.
    case kHitMove:
      Screen.SetCursor(crSizeAll);
      for (int i = 0; i < o.PointCount(); ++i) {
        o.SetPointX(i, o.GetPointX(i) + dx);
        o.SetPointY(i, o.GetPointY(i) + dy);
      }
      MoveLabel(o, dx, dy);
      o.GetMeasurementText(o.MeasurementText);
      event = &OnAfterObjectMove;
      break;
    case kHitPoint:
      // HitPoint -1 stands for the label: only the label moves, but it is still reported as a size
      // change.
      if (o.HitPoint == -1) {
        MoveLabel(o, dx, dy);
      } else {
        Screen.SetCursor(PointCursor(o.DiagonalAt(o.HitPoint)));
        o.SetPointX(o.HitPoint, o.GetPointX(o.HitPoint) + dx);
        o.SetPointY(o.HitPoint, o.GetPointY(o.HitPoint) + dy);
      }
      event = &OnAfterObjectSize;
      break;
    // A box has only two stored points, so a corner is made of one point's X and the other's Y.
    // Corner 0 is (X of point 0, Y of point 1). Example: for the box (10,10)-(50,40), corner 0 is
    // (10,40) and the other corner is (50,10).
    case kHitCorner:
      Screen.SetCursor(PointCursor(o.CornerDiagonalAt(o.HitPoint)));
      if (o.HitPoint == 0) {
        o.SetPointX(0, o.GetPointX(0) + dx);
        o.SetPointY(1, o.GetPointY(1) + dy);
      } else {
        o.SetPointX(1, o.GetPointX(1) + dx);
        o.SetPointY(0, o.GetPointY(0) + dy);
      }
      o.GetMeasurementText(o.MeasurementText);
      event = &OnAfterObjectSize;
      break;
    // Edge 0 is the Y of point 0, edge 1 the X of point 1, edge 2 the Y of point 1, and any other
    // edge the X of point 0.
    case kHitEdge:
      Screen.SetCursor(EdgeCursor(o.HitEdge));
      switch (o.HitEdge) {
        case 0:
          o.SetPointY(0, o.GetPointY(0) + dy);
          break;
        case 1:
          o.SetPointX(1, o.GetPointX(1) + dx);
          break;
        case 2:
          o.SetPointY(1, o.GetPointY(1) + dy);
          break;
        default:
          o.SetPointX(0, o.GetPointX(0) + dx);
      }
      // An edge changes the box as a corner does; a region's statistics must follow it.
      event = &OnAfterObjectSize;
      break;
    default:
      break;
  }
  // The bounds are refreshed before the event, so a handler sees them as they are after the
  // change.
  o.UpdateBounds();
  // MouseUp passes false and fires the single event itself after it has cleared the grab.
  if (FireEvents && event != nullptr && *event) (*event)(&o);
}

// Returns false whenever the list takes the press, so the view's own tool stays off. During a
// creation the press does nothing, because points are added on release.
bool TDicomDrawObjects::MouseDown(TDrawMouseButton Button, int X, int Y, int Frame) {
  if (FCreating) return false;
  if (FCreationKind == 0) {
    // Only objects of the shown frame can be grabbed, and the first one hit in list order wins.
    // The object's HitKind, read later by MouseMove and MouseUp, decides what the drag changes.
    for (const auto& object : FItems) {
      if (object->Frame != Frame) continue;
      if (object->HitTest(X, Y) != kHitNone) {
        FCurrent = object.get();
        FLastX = X;
        FLastY = Y;
        return false;
      }
    }
  } else if (Button != TDrawMouseButton::Right) {
    FCurrent = AddObject(FCreationKind);
    FCurrent->Frame = Frame;
    FCreating = true;
    return false;
  }
  FCurrent = nullptr;
  return true;
}

// Draws with whatever pen mode the caller has set. There is always a line from the anchor to the
// mouse, plus a shape that depends on the kind.
void TDicomDrawObjects::DrawPreview(TCanvas& Canvas, int AX, int AY, int MX, int MY) const {
  Canvas.MoveTo(AX, AY);
  Canvas.LineTo(MX, MY);
  const int kind = FCurrent->Kind;
  // Arrow preview: a cross at the anchor, and a head at the mouse once both offsets reach 11 px. g
  // is a quarter of the length, capped at 8, and the barbs lie at plus and minus atan(0.25) around
  // the direction back to the anchor. Example: length 100 gives g = 8 and a barb length of sqrt(16
  // + 256), about 16.5 px.
  if (kind == 11) {
    Canvas.MoveTo(AX - 4, AY);
    Canvas.LineTo(AX + 4, AY);
    Canvas.MoveTo(AX, AY - 4);
    Canvas.LineTo(AX, AY + 4);
    if (std::abs(MX - AX) >= 11 && std::abs(MY - AY) >= 11) {
      const double length = std::hypot(double(MX) - AX, double(MY) - AY);
      const double g = std::min<double>(static_cast<double>(Trunc(length) / 4), 8.0);
      const double side = std::sqrt(g * g / 4 + (2 * g) * (2 * g));
      const double back = std::atan2(double(AY) - MY, double(AX) - MX);
      const double spread = std::atan(0.25);
      for (const double a : {back - spread, back + spread}) {
        Canvas.MoveTo(MX, MY);
        Canvas.LineTo(MX + static_cast<int>(Trunc(side * std::cos(a))),
                      MY + static_cast<int>(Trunc(side * std::sin(a))));
      }
    }
  } else if (kind == 12 || kind == 16 || kind == 24) {
    // Kinds 12, 16 and 24 preview as an ellipse, and kinds 13 to 15, 18 and 19 as a rectangle;
    // every other kind shows only the line.
    Canvas.Ellipse(AX, AY, MX, MY);
  } else if ((kind >= 13 && kind <= 15) || kind == 18 || kind == 19) {
    Canvas.Rectangle(AX, AY, MX, MY);
  }
}

// During a creation the preview is drawn in pmNot mode, so drawing the same figure twice restores
// the pixels. The figure at (FLastX, FLastY) is erased before the new one is drawn at the mouse.
// The pen and brush settings are saved first and restored afterwards, so the view's later drawing
// is unaffected.
bool TDicomDrawObjects::MouseMove(TCanvas* Canvas, int X, int Y) {
  if (FCreating) {
    float ax = 0;
    float ay = 0;
    // Without a last point on screen nothing is drawn and the last position stays as it was, so
    // the next erase still matches what is on the canvas.
    if (FCurrent != nullptr && FCurrent->LastPointScreen(ax, ay)) {
      const int anchorX = static_cast<int>(std::nearbyint(ax));
      const int anchorY = static_cast<int>(std::nearbyint(ay));
      if (Canvas != nullptr) {
        TPen& pen = Canvas->GetPen();
        TBrush& brush = Canvas->GetBrush();
        const TPenMode mode = pen.GetMode();
        const int width = pen.GetWidth();
        const TPenStyle style = pen.GetStyle();
        const TBrushStyle brushStyle = brush.GetStyle();
        pen.SetMode(pmNot);
        pen.SetWidth(1);
        pen.SetStyle(psSolid);
        brush.SetStyle(bsClear);
        // Drawing the old figure again inverts it back, which erases it.
        DrawPreview(*Canvas, anchorX, anchorY, FLastX, FLastY);
        DrawPreview(*Canvas, anchorX, anchorY, X, Y);
        pen.SetMode(mode);
        pen.SetWidth(width);
        pen.SetStyle(style);
        brush.SetStyle(brushStyle);
      }
      FLastX = X;
      FLastY = Y;
    }
    return true;
  }
  // A grab under way follows the mouse and reports each step through the move or size events.
  if (FCurrent != nullptr && FCurrent->HitKind != kHitNone) {
    ApplyGrab(X, Y, true);
    return true;
  }
  // Hovering: the first object hit sets the cursor for what a press would grab. Its HitKind is
  // then reset, because if that object is the current one, a kind left set would make the next
  // move drag it without a press.
  for (const auto& object : FItems) {
    if (object->HitTest(X, Y) == kHitNone) continue;
    Screen.SetCursor(GrabCursor(*object));
    object->HitKind = kHitNone;
    return false;
  }
  Screen.SetCursor(crDefault);
  return false;
}

// Needs FCurrent set. The label is placed 20 beyond point 0 in both coordinates.
void TDicomDrawObjects::EndCreation() {
  FCreating = false;
  FCurrent->GetMeasurementText(FCurrent->MeasurementText);
  FCurrent->LabelX = FCurrent->GetPointX(0) + 20;
  FCurrent->LabelY = FCurrent->GetPointY(0) + 20;
  FModified = true;
  // Last: the program may free the list (with its image) in the handler.
  if (OnAfterNewDrawObject) OnAfterNewDrawObject(FCurrent);
}

// Returns true except while a creation goes on. Release positions are converted to image
// coordinates before they are stored as points.
bool TDicomDrawObjects::MouseUp(TDrawMouseButton Button, int X, int Y) {
  if (FCurrent == nullptr) return true;
  if (FCreating) {
    if (FMapper == nullptr) throw Exception("No Image Data");
    TDicomDrawObject* o = FCurrent;
    const float x = FMapper->ScreenToImageX(X, Y);
    const float y = FMapper->ScreenToImageY(X, Y);
    const int n = DrawObjectKindPoints(o->Kind);
    // Kinds with a fixed count get a point on every release and finish when the count is reached.
    // Kinds 12, 13 and 24 also get a second point 8 further on in both coordinates, so their
    // single required point finishes them on the first release.
    if (n > 0) {
      FModified = true;
      o->AddPoint(x, y);
      if (o->Kind == 12 || o->Kind == 13 || o->Kind == 24) o->AddPoint(x + 8, y + 8);
      FLastX = X;
      FLastY = Y;
      if (o->PointCount() >= n) {
        // Kind 9 anchors its label at its middle point, which DrawFigure draws as the vertex.
        const int anchor = o->Kind == 9 ? 1 : 0;
        o->LabelX = o->GetPointX(anchor) + 20;
        o->LabelY = o->GetPointY(anchor) + 20;
        FCreating = false;
        // The handler may free the list with its image, or drop the object; ask only for one still in the
        // list.
        const std::weak_ptr<int> alive = FAlive;
        if (OnAfterNewDrawObject) OnAfterNewDrawObject(o);
        auto kept = [this, o, &alive] {
          return !alive.expired() &&
                 std::any_of(FItems.begin(), FItems.end(), [o](const auto& p) { return p.get() == o; });
        };
        // Only an arrow (11) or a text object (14) that has no text yet asks for one. Without an
        // installed query the text stays empty.
        if (kept() && (o->Kind == 14 || o->Kind == 11) && o->Text.empty()) {
          std::string text;
          if (TDrawObjectTextQuery query = GetDrawObjectTextQuery()) query(text);
          // While the question was open the program may have freed the image with this list, or the object.
          if (!kept()) return false;
          o->Text = text;
        }
      }
      return false;
    }
    // For open kinds the right button controls the ending. Kind 25: the first right press with
    // more than 2 points starts the second line after the last point. A later one finishes once at
    // least 3 points follow the split; for example, split 4 needs 8 points. Kind 26 ignores it.
    // Kind 7 adds the point and finishes at 4 points. Every other kind finishes at once.
    if (Button == TDrawMouseButton::Right) {
      switch (o->Kind) {
        case 25:
          FModified = true;
          if (o->SplitIndex < 1 && o->PointCount() > 2) {
            o->SplitIndex = o->PointCount() - 1;
          } else if (o->SplitIndex >= 1 && o->PointCount() > o->SplitIndex + 3) {
            EndCreation();
          }
          break;
        case 26:
          break;
        case 7:
          o->AddPoint(x, y);
          if (o->PointCount() > 3) {
            EndCreation();
          } else {
            FLastX = X;
            FLastY = Y;
            FModified = true;
          }
          break;
        default:
          EndCreation();
      }
      return false;
    }
    // Any other button adds a point to the open kind.
    o->AddPoint(x, y);
    FLastX = X;
    FLastY = Y;
    FModified = true;
    return false;
  }
  // The grab's kind is saved before ApplyGrab and before HitKind is cleared. A whole move reports
  // OnAfterObjectMove; every other grab reports OnAfterObjectSize.
  if (FCurrent->HitKind != kHitNone) {
    TDicomDrawObject* grabbed = FCurrent;
    const uint8_t kind = grabbed->HitKind;
    ApplyGrab(X, Y, false);
    // The grab ends before its event: the program may free the list (with its image) in the handler.
    grabbed->HitKind = kHitNone;
    const TDrawObjectEvent& event = kind == kHitMove ? OnAfterObjectMove : OnAfterObjectSize;
    if (event) event(grabbed);
    return true;
  }
  return true;
}
