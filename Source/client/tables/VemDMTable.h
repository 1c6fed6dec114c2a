// The data-set table (TVemDMTable): the data-set list that the image view shows, plus print marks (one
// per image and frame, each with the thumbnail rendered when it was marked) and study loading through a
// study-server connection. With no connection attached it is exactly a TDicomDatasets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "DCM_Datasets.h"
#include "GraphicsTypes.h"

class TBitmap;
class TDicomAttribute;
class TImageCacheLink;
class TVemCustomDicomConnection;
class TVemDicomSocketConnection;
class TVemDBTable;

using TOnAddImageEvent = std::function<void(TObject* Sender, TDicomDataset* ADataset, int AImageIndex)>;

// One print mark.
class TImagesSelectedToPrint : public TObject {
 public:
  TImagesSelectedToPrint();
  ~TImagesSelectedToPrint() override;

  std::string SOPInstanceUID;
  int Frame = 0;
  int WindowCenter = 0;
  int WindowWidth = 0;
  std::unique_ptr<TBitmap> Thumbnail;
  TDicomAttributes* Attributes = nullptr;  // the marked data set's element list; not owned
};

// Where a Width x Height thumbnail is drawn inside Rect: the rectangle less 2 pixels at the right and the
// bottom, shortened on one side to the thumbnail's aspect ratio (rounded half to even).
TRect FitThumbnailRect(const TRect& Rect, int Width, int Height);

// True for a non-empty text of digits and dots only (what a UID may hold, and all that may reach a
// WHERE text built from it).
bool IsDicomUIDText(const std::string& Value);

// Where images received by file PDU are kept while their data sets live; empty: "DCMTEMP" beside the
// program.
extern std::string ReceivedImageFolder;

class TVemDMTable : public TDicomDatasets {
 public:
  explicit TVemDMTable(TComponent* AOwner);
  ~TVemDMTable() override;

  // ---- Overridden operations of the list ----

  int GetCount() override;
  TDicomDataset* GetItem(int Index) override;
  TDicomAttributes* GetSelectedAttributes(int Index) override;
  int GetImageCount() override;
  void DrawThumbnail(TCanvas& Canvas, const TRect& Rect, int Index, bool FromSelected) override;
  // Inherited, then StudyUID and PName emptied (print marks and image identifiers stay).
  void Clear() override;

  // ---- Print marks ----

  // Adds a mark for data set Index unless one with its SOP Instance UID and the image's current frame
  // exists; nothing when there is no such data set.
  void SelectImageToPrint(int Index) override;
  // Removes the first mark with the SOP Instance UID and current frame of data set Index.
  void UnselectImageToPrint(int Index) override;
  void ClearSelectedToPrint();
  int GetPrintMarkCount() const { return static_cast<int>(FPrintMarks.size()); }
  // Raises EListError "List index out of bounds (%d)" outside the marks.
  TImagesSelectedToPrint* GetPrintMark(int Index) const;

  // ---- Study ----

  const std::string& GetStudyUID() const { return FStudyUID; }
  // Nothing when Value is the current UID; otherwise Clear, store, and OpenStudy for a non-empty UID.
  // A UID holding anything but digits and dots is refused with EDatabaseError "Invalid study UID".
  virtual void SetStudyUID(const std::string& Value);
  // Loads the study StudyUID through the connection; nothing without one.
  virtual void OpenStudy();
  // Whole data sets of the study through the connection's query retrieve; nothing without one.
  void LoadStudy(const std::string& AStudyUID);
  // The study's image identifiers through the connection's query (list-from-server mode).
  void LoadImageList(const std::string& AStudyUID);
  // Whether the cached images of the study (the local study cache's index) are those the server lists
  // for it, none changed on the server since it was cached.
  bool CachedStudyIsCurrent(const std::string& AStudyUID);

  TVemCustomDicomConnection* GetAppSrvClient() const { return FAppSrvClient; }
  // Stores the connection in the table and in SelectedImagesTable.
  void SetAppSrvClient(TVemCustomDicomConnection* Value);

  const std::string& GetPName() const { return FPName; }
  void SetPName(const std::string& Value) { FPName = Value; }
  int GetCurrentindex() const { return FCurrentindex; }
  void SetCurrentindex(int Value) { FCurrentindex = Value; }
  int GetFetchCount() const { return FFetchCount; }
  void SetFetchCount(int Value) { FFetchCount = Value; }

  // The idle table named "SelectedImages" (owned; receives the same connection).
  TVemDBTable* GetSelectedImagesTable() const { return FSelectedImagesTable; }
  int GetImageIdentifierCount() const { return static_cast<int>(FImageIdentifiers.size()); }
  TDicomAttributes* GetImageIdentifier(int Index) const;

  // Published for the application; the table never fires it.
  TOnAddImageEvent OnNewImage;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // Mode switches and settings of descendants.
  std::string ImageCacheFolder;
  bool UseImageCache = false;
  bool ListFromServer = false;
  bool RetrieveByQuery = false;
  std::string ShortcutList;

 private:
  // The print mark of data set Index's UID and current frame: its position, -1 when none; false when
  // there is no such data set.
  bool MarkKeyOf(int Index, TDicomAttributes*& List, std::string& UID, int& Frame);
  int FindMark(const std::string& UID, int Frame) const;
  // Every answer of the connection becomes a data set of the list.
  void TakeRetrievedDatasets(bool OnlyCTLocalizers);
  // Takes the answer to the query for image UID, which must be that image alone; raises otherwise.
  void TakeRetrievedImage(const std::string& UID, bool Answered);
  // Fetches the image UID and the next identifiers from Next on (six images at most) by file PDU;
  // answers the index after the last identifier asked for.
  int FetchByFilePdu(const std::string& UID, int Next);
  // Fetches the images of the study by file PDU.
  void LoadStudyByFilePdu();
  // Receives the images of a file-PDU answer, one per item that holds elements. With Asked, every image
  // must be one of those asked for, each once, and all of them must come; they are then added in the
  // order asked. Anything else is an error, and any failure resets the association.
  void ReceiveAnswerImages(TVemDicomSocketConnection& Connection, TDicomAttribute& Images,
                           const std::vector<std::string>* Asked, bool CopySelection);
  void AddReceivedDataset(std::unique_ptr<TDicomDataset> Dataset);

  // ---- Local study cache (VemDMTableCache.cpp) ----

  // The registered cache; raises when there is none.
  TImageCacheLink& ImageCache() const;
  // Receives the next image stream into memory and acknowledges it.
  std::unique_ptr<TDicomDataset> ReceiveImageIntoMemory(TVemDicomSocketConnection& Connection);
  // Stores a received image (its kept memory stream) in the cache.
  void StoreInImageCache(TDicomDataset& Dataset);
  // Adds image UID from the cache; false when the cache does not hold its file.
  bool LoadCachedImage(const std::string& UID);
  // Adds the study's images from the cache when it holds the study and it is current.
  bool LoadCachedStudy();
  void AddCachedDataset(std::unique_ptr<TStream> File, bool ToBeSaved);

  TVemCustomDicomConnection* FAppSrvClient = nullptr;
  int FCurrentindex = 0;
  int FFetchCount = -1;
  std::string FStudyUID;
  std::string FPName;
  std::vector<std::unique_ptr<TImagesSelectedToPrint>> FPrintMarks;
  TVemDBTable* FSelectedImagesTable = nullptr;  // owned through component ownership
  std::vector<std::unique_ptr<TDicomAttributes>> FImageIdentifiers;
  bool FFetching = false;  // GetItem is adding fetched data sets
};
