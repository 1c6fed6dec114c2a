/*
 * Owns the image's draw objects and reports each added one through OnNewObject, and keeps one
 * process-wide AVI reader factory behind a mutex; CreateAVIReader copies the factory under the
 * lock, calls it outside the lock, and answers null when no factory is set.
 */
#include "DCM_ImageParts.h"

#include <mutex>
#include <utility>

TDicomDrawObject* TDicomDrawObjects::GetItem(int Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return FItems[static_cast<size_t>(Index)].get();
}

TDicomDrawObject* TDicomDrawObjects::Add(std::unique_ptr<TDicomDrawObject> Object) {
  FItems.push_back(std::move(Object));
  TDicomDrawObject* added = FItems.back().get();
  if (OnNewObject) OnNewObject(added);
  return added;
}

void TDicomDrawObjects::Clear() {
  // Cleared first so FCurrent never points at an object freed by the clear below.
  FCurrent = nullptr;
  FItems.clear();
}

namespace {

std::mutex& FactoryMutex() {
  static std::mutex m;
  return m;
}

TAVIReaderFactory& Factory() {
  static TAVIReaderFactory f;
  return f;
}

}  // namespace

TAVIReaderFactory SetAVIReaderFactory(TAVIReaderFactory AFactory) {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  return std::exchange(Factory(), std::move(AFactory));
}

std::unique_ptr<TVemAVIReader> CreateAVIReader() {
  TAVIReaderFactory f;
  {
    std::lock_guard<std::mutex> lock(FactoryMutex());
    // The copy lets the factory run unlocked while another thread replaces it.
    f = Factory();
  }
  return f ? f() : nullptr;
}
