// The image's handlers of its annotation list's notifications. A new object takes the image's unit, colour
// and font; resizes and moves go to the view's hooks. The region statistics of ROI objects join them with
// the statistics module.
#include "DCM_Image.h"

void TDicomImage::DrawObjectAdded(TDicomDrawObject* Object) {
  Object->SetUnitMM(DrawObjectUnitMM);
  Object->Color = DrawObjectColor;
  Object->SetFont(DrawObjectFont);
  if (OnAfterNewDrawObject) OnAfterNewDrawObject(Object);
}

void TDicomImage::DrawObjectSized(TDicomDrawObject* Object) {
  if (OnAfterObjectSize) OnAfterObjectSize(Object);
}

void TDicomImage::DrawObjectMoved(TDicomDrawObject* Object) {
  if (OnAfterObjectMove) OnAfterObjectMove(Object);
}
