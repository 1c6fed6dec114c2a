// The image's handlers of its annotation list's notifications. For now they pass the object on to the
// view's hooks; the region statistics of ROI objects and the defaults of new objects join them with the
// annotation and statistics modules.
#include "DCM_Image.h"

void TDicomImage::DrawObjectAdded(TDicomDrawObject* Object) {
  if (OnAfterNewDrawObject) OnAfterNewDrawObject(Object);
}

void TDicomImage::DrawObjectSized(TDicomDrawObject* Object) {
  if (OnAfterObjectSize) OnAfterObjectSize(Object);
}

void TDicomImage::DrawObjectMoved(TDicomDrawObject* Object) {
  if (OnAfterObjectMove) OnAfterObjectMove(Object);
}
