/*
 * Keeps an owned, ordered list of DICOM data sets and answers index, selection and series queries
 * over it; in print-selection mode GetItem and GetCount see only print-marked data sets. Adding
 * runs through InsertAt, then change events, a series rebuild, reference lines and listener
 * notices. Removal first announces the data set to the listeners, then finds it again by identity
 * before erasing it. The series and localizer lists hold raw pointers to owned data sets, so each
 * removal path takes the data set out of both. Drawing, reference lines and label modes reach the
 * imaging layer only through optional process-wide hooks.
 */
#include "DCM_Datasets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <utility>

#include "DCM_LoadFrameThread.h"
#include "Exception.h"
#include "Hooks.h"
#include "SysUtils.h"

namespace {

// Element constants without their own group are paired at each use with kModalityGroup or
// kRelationshipGroup; for example, the SOP Instance UID is read as (0008,0018).
constexpr uint16_t kModalityGroup = 0x0008, kModalityElement = 0x0060;
constexpr uint16_t kSOPInstanceUIDElement = 0x0018;
constexpr uint16_t kAcquisitionDateElement = 0x0022;
constexpr uint16_t kAcquisitionTimeElement = 0x0032;
constexpr uint16_t kContentTimeElement = 0x0033;
constexpr uint16_t kRelationshipGroup = 0x0020;
constexpr uint16_t kStudyInstanceUIDElement = 0x000D;
constexpr uint16_t kSeriesInstanceUIDElement = 0x000E;
constexpr uint16_t kSeriesNumberElement = 0x0011;
constexpr uint16_t kAcquisitionNumberElement = 0x0012;
constexpr uint16_t kInstanceNumberElement = 0x0013;
constexpr uint16_t kSliceLocationElement = 0x1041;

// Function-local statics, so the hook slots exist on first use whatever the static initialisation
// order across files.
TDicomDatasetsHooks& Hooks() {
  static TDicomDatasetsHooks h;
  return h;
}
// Answers the hook set by value, so callers hold their own copy while they call through it.
TDicomDatasetsHooks CurrentHooks() {
  return CurrentHook(Hooks());
}
TCachedImageRowDelete& InstalledCachedImageRowDelete() {
  static TCachedImageRowDelete h;
  return h;
}

// Series Instance UID text; every series lookup below compares it as an exact string, so an empty
// UID matches only another empty one.
std::string SeriesUID(TDicomDataset& Dataset) {
  return Dataset.GetAttributes()->GetString(kRelationshipGroup, kSeriesInstanceUIDElement);
}

[[noreturn]] void RaiseIndexError(int Index) {
  throw EListError(Format("List index out of bounds (%d)", Index));
}

// The keys one data set is sorted by, read once before sorting.
struct SortKeys {
  std::string StudyUID;
  int SeriesNumber = 0;
  int InstanceNumber = 0;
  int AcquisitionNumber = 0;
  std::string SOPInstanceUID;
  // Slice location, or the date-time parts, up to the first one the data set lacks.
  std::array<double, 3> Values{};
  // How many leading entries of Values were read; CompareKeys treats all later parts as missing.
  int Present = 0;
};

// A usable value of the element: present with at least one value that is a number.
bool ReadValue(TDicomAttributes& List, uint16_t Group, uint16_t Element, bool AsDateTime, double& Value) {
  TDicomAttribute* attribute = List.Find(Group, Element);
  if (attribute == nullptr || attribute->GetCount() == 0) return false;
  // Only the first value of the element counts; a NaN result counts as missing.
  Value = AsDateTime ? attribute->GetAsDateTime(0) : attribute->GetAsFloat(0);
  return !std::isnan(Value);
}

// Collects only the keys Mode needs. The time parts are read in order and reading stops at the
// first missing one: with the date present and the time missing, Present is 1 and any Content Time
// is ignored. Instance number, acquisition number and SOP UID are read only for the default order.
SortKeys ReadSortKeys(TDicomDataset& Dataset, int Mode) {
  TDicomAttributes& list = *Dataset.GetAttributes();
  SortKeys keys;
  keys.StudyUID = list.GetString(kRelationshipGroup, kStudyInstanceUIDElement);
  keys.SeriesNumber = list.GetInteger(kRelationshipGroup, kSeriesNumberElement);
  std::vector<std::pair<uint16_t, uint16_t>> parts;
  bool asDateTime = false;
  switch (Mode) {
    case dsmSliceLocation:
    case dsmSliceLocationDesc:
      parts = {{kRelationshipGroup, kSliceLocationElement}};
      break;
    case dsmAcquisitionContentTime:
      parts = {{kModalityGroup, kAcquisitionDateElement},
               {kModalityGroup, kAcquisitionTimeElement},
               {kModalityGroup, kContentTimeElement}};
      asDateTime = true;
      break;
    case dsmAcquisitionTime:
      parts = {{kModalityGroup, kAcquisitionDateElement}, {kModalityGroup, kAcquisitionTimeElement}};
      asDateTime = true;
      break;
    default:
      keys.InstanceNumber = list.GetInteger(kRelationshipGroup, kInstanceNumberElement);
      keys.AcquisitionNumber = list.GetInteger(kRelationshipGroup, kAcquisitionNumberElement);
      keys.SOPInstanceUID = list.GetString(kModalityGroup, kSOPInstanceUIDElement);
      break;
  }
  for (const auto& [group, element] : parts) {
    if (!ReadValue(list, group, element, asDateTime, keys.Values[static_cast<size_t>(keys.Present)])) break;
    ++keys.Present;
  }
  return keys;
}

// Three-way comparison using only operator<; NaN never reaches it because ReadValue rejects it.
template <class T>
int Compare3(const T& A, const T& B) {
  return A < B ? -1 : (B < A ? 1 : 0);
}

// A total preorder, so that the sort is well defined even when keys are missing: the optional parts are
// compared in turn; a data set lacking a part comes after one that has it, and two data sets lacking the
// same part are equal from there on.
int CompareKeys(const SortKeys& A, const SortKeys& B, int Mode) {
  if (int c = Compare3(A.StudyUID, B.StudyUID)) return c;
  if (int c = Compare3(A.SeriesNumber, B.SeriesNumber)) return c;
  switch (Mode) {
    case dsmSliceLocation:
    case dsmSliceLocationDesc:
    case dsmAcquisitionContentTime:
    case dsmAcquisitionTime: {
      // The descending flag flips only value comparisons, so missing parts still sort last in the
      // descending slice order.
      const int descending = Mode == dsmSliceLocationDesc ? -1 : 1;
      // The loop always returns by the shorter Present (at most 3), so control never falls through
      // into the default case.
      for (int i = 0;; ++i) {
        const bool hasA = i < A.Present, hasB = i < B.Present;
        // Example: A has date and time (Present 2) and B has only the date (Present 1). If the
        // dates are equal, at i = 1 hasA is true and hasB false, so the answer is -1 and A sorts
        // first. If both have Present 0, the answer is 0 at i = 0.
        if (!hasA || !hasB) return hasA == hasB ? 0 : (hasA ? -1 : 1);
        if (int c = Compare3(A.Values[static_cast<size_t>(i)], B.Values[static_cast<size_t>(i)]))
          return c * descending;
      }
    }
    default:
      if (int c = Compare3(A.InstanceNumber, B.InstanceNumber)) return c;
      if (int c = Compare3(A.AcquisitionNumber, B.AcquisitionNumber)) return c;
      return Compare3(A.SOPInstanceUID, B.SOPInstanceUID);
  }
}

}  // namespace

// Answers the previous set so that a caller can restore it.
TDicomDatasetsHooks SetDicomDatasetsHooks(TDicomDatasetsHooks NewHooks) {
  return ExchangeHook(Hooks(), std::move(NewHooks));
}

TCachedImageRowDelete SetCachedImageRowDelete(TCachedImageRowDelete Handler) {
  return ExchangeHook(InstalledCachedImageRowDelete(), std::move(Handler));
}

// With no handler installed, nothing is removed.
void CachedImageRowDelete(const std::string& InstanceUID) {
  if (const TCachedImageRowDelete remove = CurrentHook(InstalledCachedImageRowDelete())) remove(InstanceUID);
}

TDicomDatasets::TDicomDatasets(TComponent* AOwner) : TComponent(AOwner) {
  // Runs on every construction, ahead of any AddFromFile that asks for a loader thread.
  RegisterDicomLoadFrameThread();
}

TDicomDatasets::~TDicomDatasets() {
  // Destroying comes first so that Clear sees IsDestroying and skips NotifyDatasetChange and the
  // final dckList notice; the dckRemoving notice is still sent.
  Destroying();
  Clear();
}

// ---- Counting and lookups ----

int TDicomDatasets::GetCount() {
  // Outside print-selection mode this is constant time; inside it each call walks the whole list,
  // and so does GetItem.
  if (!FPrintSelectionMode) return static_cast<int>(FDatasets.size());
  int count = 0;
  for (const auto& dataset : FDatasets)
    if (dataset->GetAttributes()->GetImageIsSelected1()) ++count;
  return count;
}

TDicomDataset* TDicomDatasets::GetItem(int Index) {
  if (Index < 0) return nullptr;
  if (!FPrintSelectionMode) {
    return Index < static_cast<int>(FDatasets.size()) ? FDatasets[static_cast<size_t>(Index)].get() : nullptr;
  }
  // Index counts only print-marked data sets: with marks on the 2nd and 4th, GetItem(1) answers
  // the 4th.
  int n = 0;
  for (const auto& dataset : FDatasets) {
    if (!dataset->GetAttributes()->GetImageIsSelected1()) continue;
    if (n == Index) return dataset.get();
    ++n;
  }
  return nullptr;
}

// Walks through GetItem, so in print-selection mode a data set must also be print-marked to count.
// Index counts the marked ones: with marks on items 1 and 3, Index 1 answers item 3.
TDicomAttributes* TDicomDatasets::GetMarkedAttributes(int Index) {
  const int count = GetCount();
  int n = 0;
  for (int i = 0; i < count; ++i) {
    TDicomDataset* dataset = GetItem(i);
    if (dataset == nullptr || !dataset->GetAttributes()->GetImageIsSelected0()) continue;
    if (n == Index) return dataset->GetAttributes();
    ++n;
  }
  return nullptr;
}

TDicomAttributes* TDicomDatasets::GetSelectedAttributes(int Index) {
  const int count = GetCount();
  int n = 0;
  for (int i = 0; i < count; ++i) {
    TDicomDataset* dataset = GetItem(i);
    if (dataset == nullptr || !dataset->GetAttributes()->GetImageIsSelected1()) continue;
    if (n == Index) return dataset->GetAttributes();
    ++n;
  }
  return nullptr;
}

// In print-selection mode every counted data set is print-marked, so the answer equals GetCount
// there.
int TDicomDatasets::GetImageCount() {
  const int count = GetCount();
  int n = 0;
  for (int i = 0; i < count; ++i) {
    TDicomDataset* dataset = GetItem(i);
    if (dataset != nullptr && dataset->GetAttributes()->GetImageIsSelected1()) ++n;
  }
  return n;
}

void TDicomDatasets::DrawThumbnail(TCanvas& Canvas, const TRect& Rect, int Index, bool FromSelected) {
  TDicomAttributes* list = nullptr;
  if (FromSelected) {
    list = GetSelectedAttributes(Index);
  } else if (TDicomDataset* dataset = GetItem(Index); dataset != nullptr) {
    list = dataset->GetAttributes();
  }
  if (list == nullptr) return;
  TDicomDatasetsHooks hooks = CurrentHooks();
  if (hooks.DrawThumbnail) hooks.DrawThumbnail(Canvas, Rect, list);
}

void TDicomDatasets::SelectImageToPrint(int /*Index*/) {}

void TDicomDatasets::UnselectImageToPrint(int /*Index*/) {}

int TDicomDatasets::GetSelectedCount() {
  const int count = GetCount();
  int n = 0;
  for (int i = 0; i < count; ++i) {
    TDicomDataset* dataset = GetItem(i);
    if (dataset != nullptr && dataset->GetAttributes()->GetImageIsSelected0()) ++n;
  }
  return n;
}

// In print-selection mode the answer is the position among print-marked data sets, and -1 for an
// unmarked data set even though it is in the list.
int TDicomDatasets::IndexOfDataset(const TDicomDataset* Dataset) {
  if (Dataset == nullptr) return -1;
  if (!FPrintSelectionMode) {
    for (size_t i = 0; i < FDatasets.size(); ++i)
      if (FDatasets[i].get() == Dataset) return static_cast<int>(i);
    return -1;
  }
  const int count = GetCount();
  for (int i = 0; i < count; ++i)
    if (GetItem(i) == Dataset) return i;
  return -1;
}

// ---- Adding and removing ----

void TDicomDatasets::WireForwards(TDicomDataset& Dataset, bool FrameEvents) {
  // The handler gets this list as Sender instead of the data set. The lambdas capture this, which
  // is why RemoveDataset clears them.
  Dataset.OnReadAttribute = [this](TObject*, TDicomAttribute* Attribute, int64_t Position) {
    if (OnReadAttribute) OnReadAttribute(this, Attribute, Position);
  };
  if (!FrameEvents) return;
  Dataset.OnLoadFrame = [this](TObject* Sender) {
    if (OnLoadFrame) OnLoadFrame(Sender);
  };
  Dataset.OnLoadFrameFinish = [this](TObject* Sender) {
    if (OnLoadFrameFinish) OnLoadFrameFinish(Sender);
  };
}

void TDicomDatasets::PassAnnotationLabelMode(TDicomDataset& Dataset) {
  Dataset.AnnotationLabelMode = FAnnotationLabelMode;
  if (TDicomAttributes* attributes = Dataset.GetAttributes())
    attributes->AnnotationLabelMode = FAnnotationLabelMode;
  TDicomDatasetsHooks hooks = CurrentHooks();
  if (hooks.SetAnnotationLabelMode) hooks.SetAnnotationLabelMode(&Dataset, FAnnotationLabelMode);
}

TDicomDataset* TDicomDatasets::AddFromStream(TStream* Stream, bool KeepStream) {
  auto dataset = std::make_unique<TDicomDataset>();
  WireForwards(*dataset, false);
  if (!dataset->LoadFromStream(Stream, KeepStream, false)) return nullptr;
  return AddDataset(std::move(dataset));
}

TDicomDataset* TDicomDatasets::AddFromFile(const std::string& FileName, bool KeepStream, bool LoadInThread) {
  auto dataset = std::make_unique<TDicomDataset>();
  WireForwards(*dataset, true);
  dataset->LoadFromFile(FileName, KeepStream, LoadInThread);
  return AddDataset(std::move(dataset));
}

void TDicomDatasets::InsertAt(size_t Position, std::unique_ptr<TDicomDataset> Dataset) {
  TDicomDataset* dataset = Dataset.get();
  // The label mode is set before the data set enters the list, so listeners and hooks called later
  // already see it.
  PassAnnotationLabelMode(*dataset);
  FDatasets.insert(FDatasets.begin() + static_cast<std::ptrdiff_t>(Position), std::move(Dataset));
}

TDicomDataset* TDicomDatasets::AddDataset(std::unique_ptr<TDicomDataset> Dataset) {
  if (!Dataset) return nullptr;
  TDicomDataset* dataset = Dataset.get();
  const size_t position = FDatasets.size();
  InsertAt(position, std::move(Dataset));
  // The position in the whole list, not the print-selection count. Later inserts and sorts here
  // never update it.
  dataset->ListIndex = static_cast<int>(position);
  // When this is the only data set counted, NotifyDatasetChange may report a new modality.
  NotifyDatasetChange();
  RebuildSeriesList();
  if (FAutoShowReffrenceLine) AddReferenceLines(dataset, true);
  if (OnAddDataset) OnAddDataset(this, dataset);
  dataset->GetAttributes()->LoadSelectionFlags();
  NotifyListeners(dckList, dataset);
  return dataset;
}

TDicomDataset* TDicomDatasets::InsertDataset(int Index, std::unique_ptr<TDicomDataset> Dataset) {
  // Checked against the whole list. On the throw, the passed data set is freed as its unique_ptr
  // unwinds.
  if (Index < 0 || Index > static_cast<int>(FDatasets.size())) RaiseIndexError(Index);
  if (!Dataset) return nullptr;
  TDicomDataset* dataset = Dataset.get();
  InsertAt(static_cast<size_t>(Index), std::move(Dataset));
  NotifyDatasetChange();
  RebuildSeriesList();
  if (FAutoShowReffrenceLine) AddReferenceLines(dataset, true);
  if (OnAddDataset) OnAddDataset(this, dataset);
  NotifyListeners(dckList, dataset);
  return dataset;
}

void TDicomDatasets::DropLocalizer(TDicomDataset& Dataset) {
  TDicomAttributes* list = Dataset.GetAttributes();
  // Removes every entry of the data set's element list, so no localizer pointer outlives the data
  // set.
  std::erase(FLocalizers, list);
}

TDicomDatasets::TDatasetList::iterator TDicomDatasets::AnnounceRemoval(TDicomDataset* Dataset) {
  TDicomDataset* announced = Dataset;
  // The local pointer is registered in FAnnounced while listeners are told. If a listener removes
  // the data set, LeftList nulls it, so a new data set at the same address is not taken for it.
  // The guard unregisters the entry even when a listener throws.
  struct TAnnounced {
    std::vector<TDicomDataset**>& List;
    TDicomDataset** Entry;
    ~TAnnounced() { std::erase(List, Entry); }
  } entry{FAnnounced, &announced};
  FAnnounced.push_back(&announced);
  NotifyListeners(dckRemoving, Dataset);
  if (announced == nullptr) return FDatasets.end();
  return std::find_if(FDatasets.begin(), FDatasets.end(),
                      [announced](const auto& d) { return d.get() == announced; });
}

void TDicomDatasets::LeftList(TDicomDataset* Dataset) {
  // nullptr (from Clear) voids every removal being announced.
  for (TDicomDataset** announced : FAnnounced)
    if (Dataset == nullptr || *announced == Dataset) *announced = nullptr;
}

std::unique_ptr<TDicomDataset> TDicomDatasets::RemoveDataset(TDicomDataset* Dataset) {
  std::unique_ptr<TDicomDataset> removed;
  // A data set not in the list gets no dckRemoving notice, but NotifyDatasetChange and
  // RebuildSeriesList still run.
  const bool listed =
      Dataset != nullptr && std::any_of(FDatasets.begin(), FDatasets.end(),
                                        [Dataset](const auto& d) { return d.get() == Dataset; });
  if (listed) {
    // Found again after the notice: a listener may have changed the list while it was told.
    const auto it = AnnounceRemoval(Dataset);
    if (it != FDatasets.end()) {
      removed = std::move(*it);
      FDatasets.erase(it);
      LeftList(removed.get());
      DropLocalizer(*removed);
      // It no longer belongs to this list, which may go before it does.
      removed->OnReadAttribute = nullptr;
      removed->OnLoadFrame = nullptr;
      removed->OnLoadFrameFinish = nullptr;
    }
  }
  NotifyDatasetChange();
  RebuildSeriesList();
  // The dckList notice goes out only when something was actually taken out.
  if (removed) NotifyListeners(dckList, nullptr);
  return removed;
}

void TDicomDatasets::DeleteDataset(int Index) {
  TDicomDataset* dataset = GetItem(Index);
  if (dataset == nullptr) RaiseIndexError(Index);
  // GetItem counts only print-selected data sets in print-selection mode, so the data set is found by
  // identity in the full list, and every other list lets go of it before it is freed.
  const auto it = AnnounceRemoval(dataset);
  if (it == FDatasets.end()) return;  // a listener took it out while it was told
  std::unique_ptr<TDicomDataset> doomed = std::move(*it);
  FDatasets.erase(it);
  LeftList(doomed.get());
  // Emptied before the data set is freed so that the series list never holds its pointer;
  // RebuildSeriesList refills it afterwards.
  FSeries.clear();
  DropLocalizer(*doomed);
  doomed.reset();
  RebuildSeriesList();
  NotifyListeners(dckList, nullptr);
}

void TDicomDatasets::Clear() {
  // An empty list returns at once and fires nothing.
  if (FDatasets.empty()) return;
  // One dckRemoving with nullptr stands for all data sets, sent while they are still whole.
  NotifyListeners(dckRemoving, nullptr);
  LeftList(nullptr);
  FLocalizers.clear();
  FSeries.clear();
  // Each data set is popped before it is destroyed, so the list no longer holds it during its
  // destructor.
  while (!FDatasets.empty()) {
    std::unique_ptr<TDicomDataset> last = std::move(FDatasets.back());
    FDatasets.pop_back();
    last.reset();
  }
  FLastModility.clear();
  if (IsDestroying()) return;
  NotifyDatasetChange();
  NotifyListeners(dckList, nullptr);
}

// ---- Change notification and series ----

void TDicomDatasets::NotifyDatasetChange() {
  // Checked only when exactly one data set is counted. FLastModility, emptied by Clear, keeps a
  // later single data set of the same modality from firing the event again.
  if (GetCount() == 1) {
    if (TDicomDataset* dataset = GetItem(0)) {
      const std::string modality = dataset->GetAttributes()->GetString(kModalityGroup, kModalityElement);
      if (modality != FLastModility) {
        FLastModility = modality;
        if (OnModilityChange) OnModilityChange(this, modality);
      }
    }
  }
  if (OnDatasetChange) OnDatasetChange(this);
}

// Example: UIDs A, A, B, A give entries at positions 0, 2 and 3. A data set without a UID leaves
// previousUID as it was, so A, (no UID, number 5), A gives entries at 0 and 1 only.
void TDicomDatasets::RebuildSeriesList() {
  FSeries.clear();
  std::string previousUID;
  int previousNumber = 0;
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    TDicomDataset* dataset = GetItem(i);
    if (dataset == nullptr) continue;
    const std::string uid = SeriesUID(*dataset);
    bool starts = FSeries.empty();  // the first data set always starts a series
    if (!uid.empty()) {
      starts = starts || uid != previousUID;
      previousUID = uid;
    } else {
      const int number = dataset->GetAttributes()->GetInteger(kRelationshipGroup, kSeriesNumberElement);
      starts = starts || number != previousNumber;
      previousNumber = number;
    }
    if (starts) FSeries.push_back(dataset);
  }
}

TDicomDataset* TDicomDatasets::GetSeriesDataset(int Index) const {
  if (Index < 0 || Index >= static_cast<int>(FSeries.size())) return nullptr;
  return FSeries[static_cast<size_t>(Index)];
}

// Index follows GetItem's counting, but the count runs over the whole list, including data sets
// that are not print-marked.
int TDicomDatasets::GetSeriesImageCount(int Index) {
  TDicomDataset* dataset = GetItem(Index);
  if (dataset == nullptr) return 0;
  const std::string uid = SeriesUID(*dataset);
  int n = 0;
  for (const auto& d : FDatasets)
    if (SeriesUID(*d) == uid) ++n;
  return n;
}

int TDicomDatasets::GetSeriesIndex(TDicomDataset* Dataset) {
  if (Dataset == nullptr) return -1;
  const std::string uid = SeriesUID(*Dataset);
  // All data sets with an empty UID match one another, so for such a data set the first empty-UID
  // entry is answered.
  for (size_t i = 0; i < FSeries.size(); ++i)
    if (SeriesUID(*FSeries[i]) == uid) return static_cast<int>(i);
  return -1;
}

int TDicomDatasets::IndexOfSeriesStart(TDicomDataset* Dataset) {
  const int series = GetSeriesIndex(Dataset);
  // The answer follows GetItem's counting, so in print-selection mode it is -1 when the series'
  // first data set is unmarked.
  return series < 0 ? -1 : IndexOfDataset(FSeries[static_cast<size_t>(series)]);
}

int TDicomDatasets::FirstIndexOfSeries(const std::string& SeriesUIDText) {
  // The first match in the whole list decides, so in print-selection mode the answer is -1 when
  // that data set is unmarked, even if a later one of the series is marked.
  for (const auto& d : FDatasets)
    if (SeriesUID(*d) == SeriesUIDText) return IndexOfDataset(d.get());
  return -1;
}

int TDicomDatasets::LastIndexOfSeries(const std::string& SeriesUIDText) {
  for (auto it = FDatasets.rbegin(); it != FDatasets.rend(); ++it)
    if (SeriesUID(**it) == SeriesUIDText) return IndexOfDataset(it->get());
  return -1;
}

// ---- Sorting ----

void TDicomDatasets::SortDatasets(int Mode) {
  // Modes out of range fall back to instance-number order, which is also CompareKeys' default
  // branch.
  if (Mode < dsmInstanceNumber || Mode > dsmAcquisitionTime) Mode = dsmInstanceNumber;
  std::vector<SortKeys> keys;
  keys.reserve(FDatasets.size());
  // Keys are read once per data set rather than inside the comparator, which would read the
  // attributes on every comparison.
  for (const auto& d : FDatasets) keys.push_back(ReadSortKeys(*d, Mode));
  std::vector<size_t> order(FDatasets.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Sorting indices with stable_sort keeps the original order of data sets whose keys compare
  // equal, such as two that both lack a part.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return CompareKeys(keys[a], keys[b], Mode) < 0; });
  std::vector<std::unique_ptr<TDicomDataset>> sorted;
  sorted.reserve(FDatasets.size());
  for (size_t i : order) sorted.push_back(std::move(FDatasets[i]));
  // FSeries keeps its pointers; they stay valid but may no longer point at series starts in the
  // new order.
  FDatasets = std::move(sorted);
  NotifyListeners(dckList, nullptr);
}

// ---- Listeners ----

void TDicomDatasets::AddListener(IDicomDatasetsListener* Listener) {
  // Ignores nullptr and listeners already added.
  if (Listener != nullptr && std::find(FListeners.begin(), FListeners.end(), Listener) == FListeners.end())
    FListeners.push_back(Listener);
}

void TDicomDatasets::RemoveListener(IDicomDatasetsListener* Listener) {
  std::erase(FListeners, Listener);
}

void TDicomDatasets::NotifyListeners(const TDatasetsChange& Change) {
  // A listener may bind another list, or free other listeners, while it is told.
  const std::vector<IDicomDatasetsListener*> listeners = FListeners;
  // Each listener is checked against the live list, so one removed during an earlier notice is
  // skipped.
  for (IDicomDatasetsListener* listener : listeners)
    if (std::find(FListeners.begin(), FListeners.end(), listener) != FListeners.end())
      listener->DatasetsChanged(*this, Change);
}

// ---- Reference lines ----

void TDicomDatasets::SetAutoShowReffrenceLine(bool Value) {
  FAutoShowReffrenceLine = Value;
  // ClearLocalizers clears the lines before it empties the list, because the hook needs each
  // localizer.
  if (!Value) ClearLocalizers();  // clears every reference line first
}

TDicomDrawObject* TDicomDatasets::AddReferenceLines(TDicomDataset* Dataset, bool CheckLocalizer) {
  TDicomDatasetsHooks hooks = CurrentHooks();
  // For a null data set, nullptr is answered and the hook is not called.
  if (!hooks.AddReferenceLines || Dataset == nullptr) return nullptr;
  return hooks.AddReferenceLines(*this, Dataset, CheckLocalizer);
}

void TDicomDatasets::AddLocalizer(TDicomAttributes* List) {
  if (List == nullptr) return;
  FLocalizers.push_back(List);
  TDicomDatasetsHooks hooks = CurrentHooks();
  // Only the localizer just appended, which is now the last one, is recoloured.
  if (hooks.RecolourReferenceLines) hooks.RecolourReferenceLines(FLocalizers.back());
}

void TDicomDatasets::ClearAllReferenceLines() {
  TDicomDatasetsHooks hooks = CurrentHooks();
  if (!hooks.ClearReferenceLines) return;
  for (TDicomAttributes* localizer : FLocalizers) hooks.ClearReferenceLines(localizer);
}

void TDicomDatasets::ClearLocalizers() {
  ClearAllReferenceLines();
  FLocalizers.clear();
}

void TDicomDatasets::UnloadAllFrames() {
  // GetCount is evaluated again on each pass; in print-selection mode only print-marked data sets
  // are unloaded.
  for (int i = 0; i < GetCount(); ++i)
    if (TDicomDataset* dataset = GetItem(i); dataset != nullptr && dataset->GetAttributes() != nullptr)
      dataset->GetAttributes()->UnloadImageFrames();
}
