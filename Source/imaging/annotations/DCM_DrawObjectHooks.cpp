// The annotations library's side of the pixel-data model: the list each image gets, wired to the image's
// settings and events, and the data-set list's annotation hooks. A new object takes the image's unit,
// colour and font; resizes and moves go to the image's hooks when it has them. Without a hook a resized
// measuring object takes its measurement text, and a region object (kinds 12 and 13) its region statistics
// whenever it is resized or moved. A new list takes the label mode of the data-set list that holds the
// image's element list.
#include <algorithm>
#include <cmath>
#include <utility>

#include "DCM_Datasets.h"
#include "DCM_DrawObjects.h"
#include "DCM_Image.h"
#include "DCM_PresentationState.h"
#include "DCM_ReferenceLines.h"
#include "Hooks.h"
#include "SysUtils.h"

namespace {

void ObjectAdded(TDicomImage& Image, TDicomDrawObject* Object) {
  Object->SetUnitMM(Image.DrawObjectUnitMM);
  Object->Color = Image.DrawObjectColor;
  Object->SetFont(Image.DrawObjectFont);
  if (Image.OnAfterNewDrawObject) Image.OnAfterNewDrawObject(Object);
}

bool IsRegionStatisticsKind(int Kind) {
  return Kind == 12 || Kind == 13;
}

// Mean, standard deviation and area of the box of the first two points.
void SetRegionStatisticsText(TDicomImage& Image, TDicomDrawObject& Object) {
  // Points may come from a file: a value far outside the image or not a number stays a valid int.
  const auto at = [](float V) {
    if (!std::isfinite(V)) return 0;
    return static_cast<int>(std::clamp(std::nearbyint(double(V)), -1e9, 1e9));
  };
  double mean = 0.0, stdDev = 0.0, area = 0.0;
  Image.GetRegionStatistics(at(Object.GetPointX(0)), at(Object.GetPointY(0)), at(Object.GetPointX(1)),
                            at(Object.GetPointY(1)), mean, stdDev, area);
  Object.MeasurementText = Format("AV:%4.2f\r\nSD:%4.2f\r\nAR:%4.2f", mean, stdDev, area);
}

void ObjectSized(TDicomImage& Image, TDicomDrawObject* Object) {
  if (Image.OnAfterObjectSize) {
    Image.OnAfterObjectSize(Object);
    return;
  }
  if (IsRegionStatisticsKind(Object->Kind))
    SetRegionStatisticsText(Image, *Object);
  else
    Object->GetMeasurementText(Object->MeasurementText);
}

void ObjectMoved(TDicomImage& Image, TDicomDrawObject* Object) {
  if (Image.OnAfterObjectMove) {
    Image.OnAfterObjectMove(Object);
    return;
  }
  if (IsRegionStatisticsKind(Object->Kind)) SetRegionStatisticsText(Image, *Object);
}

void FreeList(TDicomDrawObjects* List) {
  delete List;
}

TDrawObjectsPtr CreateList(TDicomImage& Image) {
  TDrawObjectsPtr list(new TDicomDrawObjects(&Image, Image.Mapper.get()), TDrawObjectsDeleter{&FreeList});
  TDicomImage* image = &Image;
  list->OnAfterNewDrawObject = [image](TDicomDrawObject* o) { ObjectAdded(*image, o); };
  list->OnAfterObjectSize = [image](TDicomDrawObject* o) { ObjectSized(*image, o); };
  list->OnAfterObjectMove = [image](TDicomDrawObject* o) { ObjectMoved(*image, o); };
  if (Image.Attributes != nullptr) list->SetLabelMode(Image.Attributes->AnnotationLabelMode);
  return list;
}

void Recalibrated(TDicomImage& Image) {
  if (!Image.OnAfterObjectSize || Image.DrawObjects == nullptr) return;
  for (int i = 0; i < Image.DrawObjects->GetCount(); ++i) {
    TDicomDrawObject* object = Image.DrawObjects->GetItem(i);
    if (object != nullptr && object->Kind != 1) Image.OnAfterObjectSize(object);
  }
}

bool CurrentLUTRegion(const TDicomImage& Image, TRect& Rect) {
  const TDicomDrawObject* current =
      Image.DrawObjects != nullptr ? Image.DrawObjects->GetCurrentObject() : nullptr;
  if (current == nullptr || current->Kind != kDrawObjectLUTRegion) return false;
  Rect = current->GetBoundingRect();
  return true;
}

TDrawObjectTextQuery& Query() {
  static TDrawObjectTextQuery q;
  return q;
}

}  // namespace

TDrawObjectTextQuery SetDrawObjectTextQuery(TDrawObjectTextQuery AQuery) {
  return ExchangeHook(Query(), std::move(AQuery));
}

TDrawObjectTextQuery GetDrawObjectTextQuery() {
  return CurrentHook(Query());
}

void RegisterDicomAnnotations() {
  RegisterDicomImaging();
  TDrawObjectListHooks list;
  list.Create = CreateList;
  list.Recalibrated = Recalibrated;
  list.CurrentLUTRegion = CurrentLUTRegion;
  InstallDefaultHookMembers(SetDrawObjectListHooks, std::move(list), &TDrawObjectListHooks::Create,
                            &TDrawObjectListHooks::Recalibrated, &TDrawObjectListHooks::CurrentLUTRegion);
  // The data-set list's annotation label mode reaches the objects of an image already made.
  TDicomDatasetsHooks hooks;
  hooks.SetAnnotationLabelMode = [](TDicomDataset* Dataset, uint8_t Mode) {
    TDicomAttributes* attributes = Dataset != nullptr ? Dataset->GetAttributes() : nullptr;
    TDicomImage* image = attributes != nullptr ? attributes->GetExistingImage() : nullptr;
    if (image != nullptr && image->DrawObjects != nullptr) image->DrawObjects->SetLabelMode(Mode);
  };
  hooks.AddReferenceLines = AddReferenceLines;
  hooks.ClearReferenceLines = [](TDicomAttributes* Localizer) {
    TDicomImage* image = Localizer != nullptr ? Localizer->GetExistingImage() : nullptr;
    if (image != nullptr) ClearReferenceLines(*image);
  };
  hooks.RecolourReferenceLines = [](TDicomAttributes* Localizer) {
    TDicomImage* image = Localizer != nullptr ? Localizer->GetExistingImage() : nullptr;
    if (image != nullptr) RecolourReferenceLines(*image);
  };
  InstallDefaultHookMembers(SetDicomDatasetsHooks, hooks, &TDicomDatasetsHooks::SetAnnotationLabelMode);
  InstallDefaultHookMembers(SetDicomDatasetsHooks, std::move(hooks), &TDicomDatasetsHooks::AddReferenceLines,
                            &TDicomDatasetsHooks::ClearReferenceLines,
                            &TDicomDatasetsHooks::RecolourReferenceLines);
  InstallDefaultHook(SetEmbeddedPresentationStateHandler,
                     TEmbeddedPresentationStateHandler([](TDicomImage& Image, TDicomAttributes& Item) {
                       ApplyPresentationState(Image, Item);
                     }));
}
