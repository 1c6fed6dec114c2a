// The image's handlers of its annotation list's notifications. A new object takes the image's unit, colour
// and font; resizes and moves go to the view's hooks when it has them. Without a hook a resized measuring
// object takes its measurement text; the region statistics of ROI objects (kinds 12 and 13) join them with
// the statistics module.
#include "DCM_Image.h"

void TDicomImage::DrawObjectAdded(TDicomDrawObject* Object) {
  Object->SetUnitMM(DrawObjectUnitMM);
  Object->Color = DrawObjectColor;
  Object->SetFont(DrawObjectFont);
  if (OnAfterNewDrawObject) OnAfterNewDrawObject(Object);
}

void TDicomImage::DrawObjectSized(TDicomDrawObject* Object) {
  if (OnAfterObjectSize) {
    OnAfterObjectSize(Object);
    return;
  }
  if (Object->Kind != 12 && Object->Kind != 13) Object->GetMeasurementText(Object->MeasurementText);
}

void TDicomImage::DrawObjectMoved(TDicomDrawObject* Object) {
  if (OnAfterObjectMove) OnAfterObjectMove(Object);
}
