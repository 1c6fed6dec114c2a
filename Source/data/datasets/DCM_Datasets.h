// The data-set list (TDicomDatasets): a component that owns data sets, loads them from files and
// streams, keeps the list of series, tells its listeners when the list or the modality changes, sorts
// the list and answers index lookups. The image views show the data sets of such a list; the study
// client's data-set table derives from it and overrides its virtual operations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "DCM_Attributes.h"
#include "DCM_Dataset.h"

class TDicomDatasets;
class TDicomDrawObject;  // an annotation object; defined by the imaging layer
class TCanvas;           // a drawing surface; defined by the graphics layer
struct TRect;

using TModilityChangeEvent = std::function<void(TObject* Sender, const std::string& AModility)>;
using TAddDatasetEvent = std::function<void(TObject* Sender, TDicomDataset* ADataset)>;

// How the list reaches the imaging layer, which registers these at start-up. Each hook is optional;
// without it the call does nothing beyond what is said here.
struct TDicomDatasetsHooks {
  // Reference lines for Dataset (added to Sender): with CheckLocalizer, a localizer image is recorded
  // with Sender.AddLocalizer; otherwise the line of Dataset is drawn on Sender's last localizer. Answers
  // the line object made, or nullptr.
  std::function<TDicomDrawObject*(TDicomDatasets& Sender, TDicomDataset* Dataset, bool CheckLocalizer)>
      AddReferenceLines;
  // Removes the reference lines from the image of a localizer's element list.
  std::function<void(TDicomAttributes* Localizer)> ClearReferenceLines;
  // Gives the reference lines on the image of a localizer's element list their own colour again (opaque
  // white), for a localizer that becomes the last one of the list.
  std::function<void(TDicomAttributes* Localizer)> RecolourReferenceLines;
  // Passes an annotation label mode on to the annotations of the data set's image (when it has one).
  // The data set's AnnotationLabelMode field is set by the list in any case.
  std::function<void(TDicomDataset* Dataset, uint8_t Mode)> SetAnnotationLabelMode;
  // Draws the thumbnail of an element list into Rect of Canvas (DrawThumbnail).
  std::function<void(TCanvas& Canvas, const TRect& Rect, TDicomAttributes* List)> DrawThumbnail;
};
// Installs the hooks (an empty set removes them); answers the previous ones.
TDicomDatasetsHooks SetDicomDatasetsHooks(TDicomDatasetsHooks Hooks);

// Installed at start-up by the local study cache (RegisterImageCache): removes the index row of the cached
// image with that SOP Instance UID, when the cache's IMAGES table is open; it raises when the removal cannot
// be written. Answers the previous handler.
using TCachedImageRowDelete = std::function<void(const std::string& InstanceUID)>;
TCachedImageRowDelete SetCachedImageRowDelete(TCachedImageRowDelete Handler);
// Calls the installed handler; the thumbnail strip calls it when the user deletes an image. Without a
// handler no row is removed.
void CachedImageRowDelete(const std::string& InstanceUID);

// What a notice of the list to the controls that show its data sets is about.
enum TDatasetsChangeKind : uint8_t {
  dckRemoving,  // Dataset is about to leave the list (nullptr: every data set); it is still whole
  dckList,      // data sets came, went or moved: indices may now stand for other data sets
  dckPicture,   // the picture of Dataset changed (its window, zoom or pan): views render it again
  dckMarks,     // the selection or print marks of Dataset changed
  dckLock,      // the lock flag of Dataset changed
};

struct TDatasetsChange {
  TDatasetsChangeKind Kind = dckList;
  // The data set concerned; nullptr for any of them.
  TDicomDataset* Dataset = nullptr;
  // The control that made the change and shows it already, or nullptr.
  TObject* Source = nullptr;
};

// A control that shows data sets of a list: it subscribes with AddListener while it is bound to the list and
// unsubscribes before it goes. The list's destruction is told by the free notification, not here.
class IDicomDatasetsListener {
 public:
  virtual void DatasetsChanged(TDicomDatasets& Sender, const TDatasetsChange& Change) = 0;

 protected:
  ~IDicomDatasetsListener() = default;
};

// Sort orders of SortDatasets. Every order first compares the Study Instance UID (ordinal) and the
// Series Number; data sets lacking a slice location or acquisition date/time come after those that
// have it and keep their order among themselves.
enum TDicomSortMode {
  dsmInstanceNumber = 0,     // Instance Number, Acquisition Number, SOP Instance UID (also any other mode)
  dsmSliceLocation = 1,      // Slice Location ascending
  dsmSliceLocationDesc = 2,  // Slice Location descending
  dsmAcquisitionContentTime = 3,  // Acquisition Date, Acquisition Time, Content Time
  dsmAcquisitionTime = 4,         // Acquisition Date, Acquisition Time
};

class TDicomDatasets : public TComponent {
 public:
  // Empty lists, flags false, events unset.
  explicit TDicomDatasets(TComponent* AOwner);
  // Clears the list without firing events.
  ~TDicomDatasets() override;

  // ---- Overridable operations (in this order) ----

  // The number of data sets; in print-selection mode only those whose image is marked for printing
  // (TDicomAttributes::GetImageIsSelected1).
  virtual int GetCount();
  // Data set Index (counted as GetCount counts); nullptr outside 0 .. GetCount() - 1.
  virtual TDicomDataset* GetItem(int Index);
  // The element list of the Index-th data set (walking GetItem) whose ImageIsSelected0 flag is set.
  virtual TDicomAttributes* GetMarkedAttributes(int Index);
  // The same for the print flag (GetImageIsSelected1).
  virtual TDicomAttributes* GetSelectedAttributes(int Index);
  // How many of the GetCount data sets report GetImageIsSelected1.
  virtual int GetImageCount();
  // Draws the image of GetItem(Index) (of GetSelectedAttributes(Index) when FromSelected) as a thumbnail
  // into Rect of Canvas through the DrawThumbnail hook; nothing without the hook or without such a list.
  virtual void DrawThumbnail(TCanvas& Canvas, const TRect& Rect, int Index, bool FromSelected);
  // Print marks of data set Index (counted as GetItem counts). The plain list keeps none, so both do
  // nothing; the study client's data-set table keeps a mark and a thumbnail per image and frame. The
  // image view calls them when the user toggles the print flag of the shown data set.
  virtual void SelectImageToPrint(int Index);
  virtual void UnselectImageToPrint(int Index);
  // Loads a data set from Stream (never a loader thread) and adds it; answers it. Load errors reach the
  // caller and leave the list unchanged.
  virtual TDicomDataset* AddFromStream(TStream* Stream, bool KeepStream);
  // Loads a data set from a file and adds it; answers it. Load errors reach the caller and leave the
  // list unchanged.
  virtual TDicomDataset* AddFromFile(const std::string& FileName, bool KeepStream = false,
                                     bool LoadInThread = false);
  // Takes Dataset over and appends it: label mode, list index, NotifyDatasetChange, RebuildSeriesList,
  // reference lines (AutoShowReffrenceLine), OnAddDataset, then the element list's selection flags are
  // loaded and the listeners told. Answers the data set (nullptr for none, and nothing happens).
  virtual TDicomDataset* AddDataset(std::unique_ptr<TDicomDataset> Dataset);
  // Frees every data set (last to first), empties the series and localizer lists and forgets the last
  // modality, then NotifyDatasetChange (not while the list is being destroyed). Nothing happens when the
  // list is empty.
  virtual void Clear();

  // ---- Further operations ----

  // How many of the GetCount data sets have the ImageIsSelected0 flag set.
  int GetSelectedCount();
  // As AddDataset, but at list position Index (0 .. count of the whole list; EListError otherwise, and
  // the data set is freed); the list index field is not set and the selection flags are not loaded.
  TDicomDataset* InsertDataset(int Index, std::unique_ptr<TDicomDataset> Dataset);
  // Takes Dataset out of the list and hands it back to the caller (nullptr when it was not in the list, or
  // when a listener told of its removal took it out first); its forwards to this list's events are cut and
  // it leaves the localizer list. Then NotifyDatasetChange and RebuildSeriesList.
  std::unique_ptr<TDicomDataset> RemoveDataset(TDicomDataset* Dataset);
  // Frees GetItem(Index) and removes it from the list, the series list and the localizer list; none of
  // the events, only the listeners' notices. EListError "List index out of bounds (%d)" when there is no such
  // data set. A listener told of the removal may change the list: the data set is found again afterwards,
  // and when the listener took it out itself, nothing more happens.
  void DeleteDataset(int Index);
  // OnModilityChange when GetCount is 1 and that data set's Modality (0008,0060) differs from the last
  // one reported; then OnDatasetChange.
  void NotifyDatasetChange();
  // Rebuilds the series list: walking GetItem, a data set starts a series when it is the first, or when
  // its Series Instance UID is not empty and differs from the previous non-empty one, or (without a
  // UID) when its Series Number differs from the previous series number. A series that comes again
  // after another one starts a new entry.
  void RebuildSeriesList();

  int GetSeriesCount() const { return static_cast<int>(FSeries.size()); }
  // The first data set of series Index; nullptr outside the list.
  TDicomDataset* GetSeriesDataset(int Index) const;
  // How many data sets of the whole list have the Series Instance UID of GetItem(Index); 0 when none.
  int GetSeriesImageCount(int Index);
  // Reorders the list (the series list is not rebuilt); see TDicomSortMode.
  void SortDatasets(int Mode);
  // The data set's position as GetItem counts it; -1 when absent.
  int IndexOfDataset(const TDicomDataset* Dataset);
  // Releases the decoded frames of every data set whose image was made (the multi-viewer's way to give
  // back memory); the frames are decoded again when next shown.
  void UnloadAllFrames();
  // Index in the series list of the entry with the same Series Instance UID text; -1 when none.
  int GetSeriesIndex(TDicomDataset* Dataset);
  // IndexOfDataset of that series entry; -1 when none.
  int IndexOfSeriesStart(TDicomDataset* Dataset);
  // IndexOfDataset of the first / last data set of the list with that Series Instance UID; -1 when none.
  int FirstIndexOfSeries(const std::string& SeriesUID);
  int LastIndexOfSeries(const std::string& SeriesUID);

  // ---- Controls that show the data sets ----

  // A listener is kept once however often it is added; removing one that is not there does nothing.
  void AddListener(IDicomDatasetsListener* Listener);
  void RemoveListener(IDicomDatasetsListener* Listener);
  // Tells every listener, in the order they came; a listener removed by an earlier one is not told.
  // AddDataset, InsertDataset, RemoveDataset, DeleteDataset, Clear and SortDatasets tell dckList (the ones
  // that take data sets away first tell dckRemoving); the controls tell the rest.
  void NotifyListeners(const TDatasetsChange& Change);
  void NotifyListeners(TDatasetsChangeKind Kind, TDicomDataset* Dataset, TObject* Source = nullptr) {
    NotifyListeners(TDatasetsChange{Kind, Dataset, Source});
  }

  // ---- Reference lines (drawn by the imaging layer through the hooks) ----

  bool GetAutoShowReffrenceLine() const { return FAutoShowReffrenceLine; }
  // Stores Value; turning it off clears every reference line and the localizer list.
  void SetAutoShowReffrenceLine(bool Value);
  // Through the AddReferenceLines hook; nullptr without it.
  TDicomDrawObject* AddReferenceLines(TDicomDataset* Dataset, bool CheckLocalizer);
  // Appends List (not owned) to the localizer list; nullptr is ignored.
  void AddLocalizer(TDicomAttributes* List);
  const std::vector<TDicomAttributes*>& GetLocalizers() const { return FLocalizers; }
  // ClearReferenceLines on every localizer; ClearLocalizers then empties the localizer list.
  void ClearAllReferenceLines();
  void ClearLocalizers();

  // ---- Modes ----

  bool GetPrintSelectionMode() const { return FPrintSelectionMode; }
  void SetPrintSelectionMode(bool Value) { FPrintSelectionMode = Value; }
  uint8_t GetAnnotationLabelMode() const { return FAnnotationLabelMode; }
  // Passed to every data set added from now on.
  void SetAnnotationLabelMode(uint8_t Mode) { FAnnotationLabelMode = Mode; }
  // The Modality last reported through OnModilityChange.
  const std::string& GetLastModility() const { return FLastModility; }

  // ---- Events ----

  TModilityChangeEvent OnModilityChange;
  TNotifyEvent OnDatasetChange;
  TAddDatasetEvent OnAddDataset;
  // Every element read into a data set that this list loads (Sender: this list).
  TOnReadAttributeEvent OnReadAttribute;
  // Every pixel frame read into a data set that this list loads from a file (Sender as the reader
  // gives it), and the end of its frames.
  TNotifyEvent OnLoadFrame;
  TNotifyEvent OnLoadFrameFinish;

 private:
  void WireForwards(TDicomDataset& Dataset, bool FrameEvents);
  void PassAnnotationLabelMode(TDicomDataset& Dataset);
  void DropLocalizer(TDicomDataset& Dataset);
  void InsertAt(size_t Position, std::unique_ptr<TDicomDataset> Dataset);
  using TDatasetList = std::vector<std::unique_ptr<TDicomDataset>>;
  // Tells the listeners that Dataset is about to leave and answers its place in the list afterwards; end()
  // when a listener took it out meanwhile (its memory may hold another data set by then).
  TDatasetList::iterator AnnounceRemoval(TDicomDataset* Dataset);
  // Dataset (nullptr: every data set) has left the list: the removals that are announcing it let it be.
  void LeftList(TDicomDataset* Dataset);

  bool FPrintSelectionMode = false;
  TDatasetList FDatasets;
  std::string FLastModility;
  std::vector<TDicomAttributes*> FLocalizers;  // element lists of localizer images, not owned
  std::vector<TDicomDataset*> FSeries;         // the first data set of each series, not owned
  uint8_t FAnnotationLabelMode = 0;
  bool FAutoShowReffrenceLine = false;
  std::vector<IDicomDatasetsListener*> FListeners;  // not owned
  // The data sets whose removal is being announced; LeftList clears an entry whose data set went meanwhile.
  std::vector<TDicomDataset**> FAnnounced;
};
