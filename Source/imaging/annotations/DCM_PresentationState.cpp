/*
 * Applies a presentation state's element list to an image and rebuilds the image's annotation list
 * from the state's graphic annotations. Apply runs its steps in a fixed order: checks that may
 * throw, the window question, then spacing, window, displayed area and annotations. Each step
 * reads the state through small readers (FirstItem, ValueAt, TextAt) that answer an empty value
 * instead of failing. The question is one process-wide function held in a static, swapped by
 * SetPresentationStateQuestion and read on each application.
 */
#include "DCM_PresentationState.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "DCM_Attributes.h"
#include "DCM_Dataset.h"
#include "DCM_DrawObjects.h"
#include "DCM_Image.h"
#include "DCM_ValueText.h"
#include "Exception.h"
#include "Hooks.h"

namespace {

constexpr const char* kOtherImageQuestion = "The PresentationSate is not for this image.Apply it anyway?";

// The function-local static is the one installed question; it starts empty, and MayApplyWindow
// treats an empty question as no.
TPresentationStateQuestion& Question() {
  static TPresentationStateQuestion q;
  return q;
}

// Only the first item of a sequence is used; nullptr for a missing or empty sequence.
TDicomAttributes* FirstItem(TDicomAttributes& List, uint16_t Group, uint16_t Element) {
  TDicomAttribute* a = List.Find(Group, Element);
  if (a == nullptr || a->GetCount() < 1) return nullptr;
  return a->GetItem(0);
}

// Value Index of the element; 0 for a missing element or value, or one that is no finite number or lies
// beyond any image.
double ValueAt(TDicomAttributes& List, uint16_t Group, uint16_t Element, int Index) {
  TDicomAttribute* a = List.Find(Group, Element);
  if (a == nullptr || Index >= a->GetCount()) return 0.0;
  const double v = a->GetAsFloat(Index);
  if (!std::isfinite(v) || std::fabs(v) > 1e9) return 0.0;
  return v;
}

float FloatAt(TDicomAttributes& List, uint16_t Group, uint16_t Element, int Index) {
  return static_cast<float>(ValueAt(List, Group, Element, Index));
}

// A window value as an integer: the element is a decimal string, so "2047.5" rounds rather than failing to
// convert.
int RoundedAt(TDicomAttributes& List, uint16_t Group, uint16_t Element) {
  return static_cast<int>(std::nearbyint(ValueAt(List, Group, Element, 0)));
}

// Tests for the element first, so a missing element gives an empty string without calling
// GetString.
std::string TextAt(TDicomAttributes& List, uint16_t Group, uint16_t Element) {
  return List.Find(Group, Element) != nullptr ? List.GetString(Group, Element) : std::string();
}

// The state's window is for another image: true when it may be applied all the same.
bool MayApplyWindow(TDicomImage& Image, TDicomAttributes& State) {
  // With no (0028,3110) item the state carries no window, so there is nothing to ask about.
  TDicomAttributes* voi = FirstItem(State, 0x0028, 0x3110);
  if (voi == nullptr) return true;
  TDicomAttributes* referenced = FirstItem(*voi, 0x0008, 0x1140);
  const std::string uid = referenced != nullptr ? TextAt(*referenced, 0x0008, 0x1155) : std::string();
  // The UID of the item's first referenced image (0008,1140 / 0008,1155) is compared with the
  // image's own (0008,0018); a match applies without asking.
  if (uid == TextAt(*Image.Attributes, 0x0008, 0x0018)) return true;
  // Read on every call, so a question installed later takes effect on the next application.
  const TPresentationStateQuestion ask = CurrentHook(Question());
  return ask && ask(kOtherImageQuestion);
}

void ApplyPixelSpacing(TDicomImage& Image, TDicomAttributes& State) {
  TDicomAttribute* spacing = State.Find(0x0028, 0x0030);
  if (spacing == nullptr) return;
  TDicomAttribute* own = Image.Attributes->FindOrAdd(0x0028, 0x0030);
  // Both values are written back through ValueAt, so a missing or unreadable second value is
  // stored as 0.
  own->SetAsFloat(0, ValueAt(State, 0x0028, 0x0030, 0));
  own->SetAsFloat(1, ValueAt(State, 0x0028, 0x0030, 1));
  // Value 0 is the row spacing (Y), value 1 the column spacing (X), each divided by ten; the
  // reference-line code multiplies by ten to get millimetres back. "0.5\0.4" gives PixelSpacingY
  // 0.05 and PixelSpacingX 0.04.
  Image.PixelSpacingY = ValueAt(State, 0x0028, 0x0030, 0) / 10.0;
  Image.PixelSpacingX = ValueAt(State, 0x0028, 0x0030, 1) / 10.0;
  // Calibration follows the column spacing only.
  Image.SetCalibration(Image.PixelSpacingX);
}

void ApplyDisplayedArea(TDicomImage& Image, TDicomAttributes& State) {
  TDicomAttributes* area = FirstItem(State, 0x0070, 0x005A);
  if (area == nullptr) return;
  if (TDicomAttribute* ratio = area->Find(0x0070, 0x0103); ratio != nullptr && ratio->GetCount() > 0) {
    const double zoom = ValueAt(*area, 0x0070, 0x0103, 0);
    // A ratio of 0, which is also what ValueAt gives for an unreadable value, leaves the zoom
    // unchanged.
    if (zoom != 0.0) Image.SetZoom(zoom);
  }
  // The corner (column, row, counted from 1) goes to the view's top-left corner: the view shifts the
  // picture by the pan times the scale.
  if (TDicomAttribute* corner = area->Find(0x0070, 0x0052); corner != nullptr && corner->GetCount() >= 2) {
    // Example: a corner of (101, 51) gives pans of -100 and -50.
    Image.SetPanX(-(ValueAt(*area, 0x0070, 0x0052, 0) - 1.0));
    Image.SetPanY(-(ValueAt(*area, 0x0070, 0x0052, 1) - 1.0));
  }
}

void Apply(TDicomImage& Image, TDicomAttributes& State, TDicomDataset* Dataset) {
  // Checked again here because the element-list overload comes straight to Apply.
  if (Image.Attributes == nullptr) throw Exception("No Image display now");
  if (Trim33(TextAt(State, 0x0008, 0x0060)) != "PR")
    throw Exception("The dataset assigned PresentationSate is not Presentation Sate data");
  // Asked before anything changes, so that a "no" leaves the image as it was.
  if (!MayApplyWindow(Image, State)) return;
  // Only a dataset passed by the caller is recorded; the element-list overload passes nullptr and
  // leaves PresentationState as it was.
  if (Dataset != nullptr) Image.PresentationState = Dataset;
  ApplyPixelSpacing(Image, State);
  if (TDicomAttributes* voi = FirstItem(State, 0x0028, 0x3110); voi != nullptr) {
    // Example: a centre of "2047.5" gives 2048 under the default rounding mode, which takes halves
    // to the even neighbour; a missing value gives 0.
    Image.SetWindowCenter(RoundedAt(*voi, 0x0028, 0x1050));
    Image.SetWindowWidth(RoundedAt(*voi, 0x0028, 0x1051));
  }
  ApplyDisplayedArea(Image, State);
  // Without an annotation list the annotations stay as they are; otherwise they are replaced.
  if (Image.DrawObjects != nullptr) Image.DrawObjects->LoadFromPresentationState(State);
}

}  // namespace

TPresentationStateQuestion SetPresentationStateQuestion(TPresentationStateQuestion AQuestion) {
  // Answers the question installed before, so a caller can put it back.
  return ExchangeHook(Question(), std::move(AQuestion));
}

void ApplyPresentationState(TDicomImage& Image, TDicomDataset* Dataset) {
  if (Image.Attributes == nullptr) throw Exception("No Image display now");
  // A null dataset and a dataset without an element list both end in the not-PR exception.
  TDicomAttributes* state = Dataset != nullptr ? Dataset->GetAttributes() : nullptr;
  if (state == nullptr)
    throw Exception("The dataset assigned PresentationSate is not Presentation Sate data");
  Apply(Image, *state, Dataset);
}

void ApplyPresentationState(TDicomImage& Image, TDicomAttributes& State) {
  Apply(Image, State, nullptr);
}

int DrawObjectKindOfGraphicType(const std::string& Type) {
  // Searched in order, and the first equal name wins. The comparison is case-sensitive, and
  // "ELLIPSE" and "Cycle" share a kind.
  static const std::pair<const char*, int> kKinds[] = {
      {"POLYLINE", 6},    {"ELLIPSE", 16}, {"Ruler", 2},       {"RulerVer", 3},     {"RulerHiz", 4},
      {"RulerVerHiz", 5}, {"Angle", 9},    {"Arrow", 11},      {"Cross", 10},       {"ROI_Cycle", 12},
      {"Solid_Rect", 24}, {"Rect", 15},    {"Cycle", 16},      {"DuvadObject", 20}, {"ROI_Rect", 13},
      {"CA", 25},         {"QCA", 27},     {"Ventricular", 26}};
  for (const auto& [name, kind] : kKinds)
    if (Type == name) return kind;
  return 0;
}

void TDicomDrawObjects::LoadFromPresentationState(TDicomAttributes& List) {
  // Cleared first, so the state's annotations replace the old ones even when the state has none.
  Clear();
  TDicomAttribute* annotations = List.Find(0x0070, 0x0001);
  if (annotations == nullptr) return;
  for (int i = 0; i < annotations->GetCount(); ++i) {
    TDicomAttributes* item = annotations->GetItem(i);
    if (item == nullptr) continue;
    TDicomDrawObject* object = nullptr;
    // A text object is preferred: when an item has one, its graphic object is ignored. Only the
    // first item of each sequence is read.
    if (TDicomAttributes* text = FirstItem(*item, 0x0070, 0x0008); text != nullptr) {
      // A text object becomes two points: the bounding box's top-left (0070,0010) and bottom-right
      // (0070,0011) corners.
      object = AddObject(14);
      object->AddPoint(FloatAt(*text, 0x0070, 0x0010, 0), FloatAt(*text, 0x0070, 0x0010, 1));
      object->AddPoint(FloatAt(*text, 0x0070, 0x0011, 0), FloatAt(*text, 0x0070, 0x0011, 1));
      object->Text = TextAt(*text, 0x0070, 0x0006);
    } else if (TDicomAttributes* graphic = FirstItem(*item, 0x0070, 0x0009); graphic != nullptr) {
      const int kind = DrawObjectKindOfGraphicType(Trim33(TextAt(*graphic, 0x0070, 0x0023)));
      // A graphic type with no kind is skipped, and no object is made for it.
      if (kind == 0) continue;
      object = AddObject(kind);
      object->Text = TextAt(*graphic, 0x0070, 0x0006);
      // The count comes from the file: never more points than the data hold.
      TDicomAttribute* data = graphic->Find(0x0070, 0x0022);
      const int available = data != nullptr ? data->GetCount() / 2 : 0;
      TDicomAttribute* count = graphic->Find(0x0070, 0x0021);
      // Example: a count of 5 with 6 values in the data gives available 3, so 3 points are added;
      // a negative count gives none.
      const int n = std::clamp(count != nullptr ? count->GetAsInteger(0) : 0, 0, available);
      for (int k = 0; k < n; ++k)
        object->AddPoint(FloatAt(*graphic, 0x0070, 0x0022, 2 * k),
                         FloatAt(*graphic, 0x0070, 0x0022, 2 * k + 1));
      if (TDicomAttribute* anchor = graphic->Find(0x0070, 0x0014);
          anchor != nullptr && anchor->GetCount() > 0) {
        object->LabelX = FloatAt(*graphic, 0x0070, 0x0014, 0);
        object->LabelY = FloatAt(*graphic, 0x0070, 0x0014, 1);
      } else if (kind == 9) {
        object->LabelX = object->GetPointX(1) + 20;
        object->LabelY = object->GetPointY(1) + 20;
      }
    }
    if (object == nullptr) continue;
    // Each callback runs once per object made, after its points and text are set.
    if (OnAfterNewDrawObject) OnAfterNewDrawObject(object);
    if (OnAfterObjectSize) OnAfterObjectSize(object);
  }
}
