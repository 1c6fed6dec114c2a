/*
 * Keeps the list's objects as unique pointers in FItems, so erasing an entry frees its object, and
 * every path that removes the current object also clears FCurrent. Add reports the object at once.
 * AddObject does not, because a mouse creation reports its object only when it is finished, from
 * the mouse code or from SetDrawObjectKind. Clear and DeleteCurrent also end a creation, while
 * Remove and Delete leave the modified flag as it is.
 */
#include "DCM_DrawObjects.h"

#include <mutex>
#include <utility>

TDicomDrawObject* TDicomDrawObjects::GetItem(int Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return FItems[static_cast<size_t>(Index)].get();
}

TDicomDrawObject* TDicomDrawObjects::Add(std::unique_ptr<TDicomDrawObject> Object) {
  FItems.push_back(std::move(Object));
  TDicomDrawObject* added = FItems.back().get();
  if (OnAfterNewDrawObject) OnAfterNewDrawObject(added);
  return added;
}

TDicomDrawObject* TDicomDrawObjects::AddObject(int Kind) {
  FModified = true;
  auto object = std::make_unique<TDicomDrawObject>(this, FMapper);
  object->Kind = Kind;
  object->LabelMode = static_cast<uint8_t>(FLabelMode);
  FItems.push_back(std::move(object));
  return FItems.back().get();
}

void TDicomDrawObjects::Clear() {
  if (!FItems.empty()) {
    FModified = true;
    FItems.clear();
  }
  FCurrent = nullptr;
  FCreating = false;
}

void TDicomDrawObjects::Remove(TDicomDrawObject* Object) {
  for (auto it = FItems.begin(); it != FItems.end(); ++it)
    if (it->get() == Object) {
      FItems.erase(it);
      break;
    }
  if (FCurrent == Object) FCurrent = nullptr;
}

void TDicomDrawObjects::Delete(int Index) {
  if (TDicomDrawObject* object = GetItem(Index)) Remove(object);
}

void TDicomDrawObjects::DeleteCurrent() {
  if (FCurrent == nullptr) return;
  FModified = true;
  // A creation cannot go on without its object.
  FCreating = false;
  Remove(FCurrent);
}

// Only switching to kind 0 during a creation ends it. Any other new kind just changes what the
// next press creates.
void TDicomDrawObjects::SetDrawObjectKind(int Kind) {
  if (Kind == FCreationKind) return;
  FCreationKind = Kind;
  if (!FCreating || Kind != 0) return;
  FCreating = false;
  if (FCurrent == nullptr) return;
  if (FCurrent->PointCount() < 2) {
    Remove(FCurrent);
  } else if (OnAfterNewDrawObject) {
    OnAfterNewDrawObject(FCurrent);
  }
}

void TDicomDrawObjects::SetLabelMode(int Value) {
  FLabelMode = Value;
  for (const auto& object : FItems) object->SetLabelMode(static_cast<uint8_t>(Value));
}

// Kinds 12, 13 and 24 need only one clicked point because MouseUp adds their second point itself.
int DrawObjectKindPoints(int Kind) {
  switch (Kind) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 11:
    case 14:
    case 15:
    case 16:
    case 18:
    case 19:
      return 2;
    case 9:
      return 3;
    case 10:
      return 4;
    case 12:
    case 13:
    case 17:
    case 24:
      return 1;
    case 27:
      return 10;
    default:
      return 0;
  }
}
