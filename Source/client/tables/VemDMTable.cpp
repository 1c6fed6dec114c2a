/*
 * Keeps the data sets of one study for the image view and fetches them from a study server in one
 * of three modes: whole-study query retrieve, a whole-study file-PDU exchange (read from the local
 * cache first when it is current), or list-from-server. In list-from-server mode only the image
 * identifiers are loaded, and GetItem fetches images on demand, either one per query or in
 * file-PDU batches. Received images are put in the list in identifier order, so data set k stays
 * identifier k; GetCount and GetItem share the FFetching flag to keep that walk from recursing.
 * While any print marks exist, they replace the inherited selection, image count and thumbnails.
 * The connection has to be set before SetStudyUID, because OpenStudy does nothing without one.
 */
#include "VemDMTable.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>

#include "DB.h"
#include "DCM_Dataset.h"
#include "DCM_Image.h"
#include "DCM_ImageRender.h"
#include "DCM_Pdu.h"
#include "DCM_TableRecords.h"
#include "Files.h"
#include "Folders.h"
#include "Graphics.h"
#include "ImageCacheLink.h"
#include "RequestElements.h"
#include "SysUtils.h"
#include "VemDBTable.h"
#include "VemDicomConnection.h"

// Read each time a temporary file is created, so a change affects only files made afterwards.
std::string ReceivedImageFolder;

namespace {

constexpr uint16_t kSOPInstanceUIDGroup = 0x0008, kSOPInstanceUIDElement = 0x0018;
// These elements are in group 0008 too, so they are paired with kSOPInstanceUIDGroup: (0008,0052)
// is Query/Retrieve Level and (0008,0060) is Modality.
constexpr uint16_t kQueryRetrieveLevelElement = 0x0052;
constexpr uint16_t kModalityElement = 0x0060;
constexpr uint16_t kStudyInstanceUIDGroup = 0x0020, kStudyInstanceUIDElement = 0x000D;

[[noreturn]] void RaiseIndexError(int Index) {
  throw EListError(Format("List index out of bounds (%d)", Index));
}

// Answers a query holding only the retrieve level ("IMAGE" or "STUDY"); the caller adds the key to
// match on.
std::unique_ptr<TDicomAttributes> MakeQuery(const char* Level) {
  auto query = std::make_unique<TDicomAttributes>();
  query->SetString(kSOPInstanceUIDGroup, kQueryRetrieveLevelElement, Level);
  return query;
}

// The sequence holding one item per record, in both the request and the server's answer.
constexpr uint16_t kDatasetARecordElement = 0x0111;  // of the table group
// A batch holds the UID that was needed plus up to five of the identifiers that follow it.
constexpr int kImagesPerRequest = 6;

// The file-PDU exchange needs a socket connection; a table that would need it says so instead of answering
// with no images.
[[noreturn]] void RaiseFilePduUnavailable() {
  throw EDatabaseError("Loading images by file PDU needs the study-server protocol");
}

// A null client also fails the cast, so it raises as well.
TVemDicomSocketConnection& FilePduConnection(TVemCustomDicomConnection* Client) {
  auto* connection = dynamic_cast<TVemDicomSocketConnection*>(Client);
  if (connection == nullptr) RaiseFilePduUnavailable();
  return *connection;
}

// Sends Request in one file PDU; the data set of the server's answer file PDU, nullptr when the answer
// is of another type or announces nothing. The answer's image streams are still to be read.
std::unique_ptr<TDicomAttributes> ExchangeFilePdu(TVemDicomSocketConnection& Connection,
                                                  std::unique_ptr<TDicomAttributes> Request) {
  TAssociateFilePdu pdu;
  pdu.SetDataset(std::move(Request));
  SendFilePdu(Connection, pdu);
  try {
    const uint8_t type = AssociationReadPduType(Connection.Association);
    if (type != pduAssociateFile) {
      // The rest of that PDU would be taken for the next answer: start afresh.
      Connection.Disconnect();
      return nullptr;
    }
    TAssociateFilePdu answer;
    answer.Read(*Connection.Association.Transport, type);
    // A zero received count means the server has no streams to send.
    if (answer.GetReceivedCount() <= 0) return nullptr;
    return answer.TakeDataset();
  } catch (const Exception&) {
    Connection.Disconnect();
    throw;
  }
}

// Counts up for the whole process; together with the random part it keeps names from clashing with
// files left by other runs.
int TempFileCounter = 0;

// A new temporary image file "T$<counter>_<random>.DCM" in the received-image folder, created exclusively
// so that an existing file (or a link planted under its name) is never written through.
std::unique_ptr<TFileStream> CreateTempImageFile(std::string& Name) {
  // Seeded once and shared by every call.
  static std::mt19937 random{std::random_device{}()};
  const std::string folder = ReceivedImageFolder.empty() ? GetProgramFolder() + "DCMTEMP/"
                                                         : IncludeTrailingPathDelimiter(ReceivedImageFolder);
  // The folder is not made here: when it is missing, creating the file fails with the system's reason.
  for (int attempt = 0;; ++attempt) {
    ++TempFileCounter;
    Name = Format("%sT$%d_%d.DCM", folder.c_str(), TempFileCounter,
                  std::uniform_int_distribution<int>(0, 99999)(random));
    try {
      return std::make_unique<TFileStream>(Name, fmCreate | fmExclusive);
    } catch (const EStreamError&) {
      if (attempt == 9) throw;
    }
  }
}

// Receives the next image stream of a file-PDU answer into a temporary file, acknowledges it, and
// answers the data set loaded from it; the file goes with the data set.
std::unique_ptr<TDicomDataset> ReceiveImageFile(TVemDicomSocketConnection& Connection) {
  TDicomTransport& transport = *Connection.Association.Transport;
  std::string name;
  std::unique_ptr<TFileStream> file = CreateTempImageFile(name);
  auto dataset = std::make_unique<TDicomDataset>();
  try {
    TAssociateFilePdu().ReadToStream(transport, file.get());
    file->Flush();  // acknowledged only once the whole file is written
    // The acknowledgement the server waits for before it sends the next stream; Flush pushes it
    // out at once.
    PduWriteLong(transport, 1);
    transport.Flush();
    // Rewound so the data set is parsed from the start of what was just written.
    file->SetPosition(0);
    dataset->LoadFromStream(file.get(), true);
  } catch (...) {
    dataset.reset();
    file.reset();
    std::error_code error;
    std::filesystem::remove(name, error);
    throw;
  }
  dataset->SetStream(std::move(file), name, true);
  return dataset;
}

}  // namespace

// The bitmap always exists, so DrawThumbnail can dereference Thumbnail without a check.
TImagesSelectedToPrint::TImagesSelectedToPrint() : Thumbnail(std::make_unique<TBitmap>()) {}

TImagesSelectedToPrint::~TImagesSelectedToPrint() = default;

// Example: Rect (0,0,102,52) gives box (0,0,100,50), r=0.5; a 100x100 thumbnail has a=1>r, so
// Right=nearbyint(50/1+0)=50; a 400x100 one has a=0.25<r, so Bottom=nearbyint(0.25*100+0)=25.
TRect FitThumbnailRect(const TRect& Rect, int Width, int Height) {
  TRect box{Rect.Left, Rect.Top, Rect.Right - 2, Rect.Bottom - 2};
  // Degenerate sizes answer the shrunk box as it is, which can be empty; callers check for that.
  if (Width <= 0 || Height <= 0 || box.Right <= box.Left || box.Bottom <= box.Top) return box;
  const double a = static_cast<double>(Height) / static_cast<double>(Width);
  const double r = static_cast<double>(box.Bottom - box.Top) / static_cast<double>(box.Right - box.Left);
  if (a < r) {
    box.Bottom = static_cast<int>(std::nearbyint(a * (box.Right - box.Left) + box.Top));
  } else if (a > r) {
    box.Right = static_cast<int>(std::nearbyint((box.Bottom - box.Top) / a + box.Left));
  }
  return box;
}

bool IsDicomUIDText(const std::string& Value) {
  if (Value.empty()) return false;
  for (char c : Value)
    if (c != '.' && (c < '0' || c > '9')) return false;
  return true;
}

TVemDMTable::TVemDMTable(TComponent* AOwner) : TDicomDatasets(AOwner) {
  FSelectedImagesTable = new TVemDBTable(this);
  FSelectedImagesTable->SetObjectName("SelectedImages");
}

TVemDMTable::~TVemDMTable() {
  FImageIdentifiers.clear();
  ClearSelectedToPrint();
}

void TVemDMTable::Notification(TComponent* AComponent, TOperation Operation) {
  TDicomDatasets::Notification(AComponent, Operation);
  // Drops pointers to components being freed, so neither the connection nor the selected-images
  // table is used after it is gone.
  if (Operation == opRemove && AComponent != nullptr && AComponent == static_cast<TComponent*>(FAppSrvClient))
    FAppSrvClient = nullptr;
  if (Operation == opRemove && AComponent != nullptr &&
      AComponent == static_cast<TComponent*>(FSelectedImagesTable))
    FSelectedImagesTable = nullptr;
}

void TVemDMTable::SetAppSrvClient(TVemCustomDicomConnection* Value) {
  if (FAppSrvClient == Value) return;
  // Registers for free notification so Notification can clear FAppSrvClient; the previous
  // connection is unregistered first.
  if (FAppSrvClient != nullptr) RemoveFreeNotification(FAppSrvClient);
  FAppSrvClient = Value;
  if (FAppSrvClient != nullptr) FreeNotification(FAppSrvClient);
  if (FSelectedImagesTable != nullptr) FSelectedImagesTable->SetAppSrvClient(Value);
}

// ---- List ----

int TVemDMTable::GetCount() {
  // The view sees the whole study as soon as the identifiers are listed, although images load only
  // when asked for; while fetching, only the loaded data sets count.
  if (ListFromServer && !FFetching) return static_cast<int>(FImageIdentifiers.size());
  return TDicomDatasets::GetCount();
}

TDicomDataset* TVemDMTable::GetItem(int Index) {
  // Without a connection nothing can be fetched: the list answers with what it holds.
  if (!ListFromServer || FFetching || FAppSrvClient == nullptr) return TDicomDatasets::GetItem(Index);
  // i is the first identifier without a data set, because fetched images are added in identifier
  // order.
  int i = TDicomDatasets::GetCount();
  // Example in file-PDU mode without the cache: 3 loaded, Index 7; identifier 3 is fetched
  // together with 4 to 8, FetchByFilePdu answers 9, and the loop ends.
  if (Index >= i && !FImageIdentifiers.empty()) {
    // Adding a data set walks the list (series, notifications); that walk sees the data sets loaded so
    // far instead of fetching the rest of the study image by image.
    const bool wasFetching = FFetching;
    FFetching = true;
    // Restores FFetching even when a fetch throws.
    struct Restore {
      bool& flag;
      bool value;
      ~Restore() { flag = value; }
    } restore{FFetching, wasFetching};
    while (Index >= i) {
      TDicomAttributes* identifier = GetImageIdentifier(i);
      const std::string uid = identifier->GetString(kSOPInstanceUIDGroup, kSOPInstanceUIDElement);
      ++i;
      if (!RetrieveByQuery) {
        // A cache hit adds exactly one image; on a miss, i jumps past every identifier the batch
        // asked for.
        if (!UseImageCache || !LoadCachedImage(uid)) i = FetchByFilePdu(uid, i);
        continue;
      }
      auto query = MakeQuery("IMAGE");
      query->SetString(kSOPInstanceUIDGroup, kSOPInstanceUIDElement, uid);
      // Query mode costs one round trip per image.
      TakeRetrievedImage(uid, FAppSrvClient->RetrieveDatasets(query.get()));
    }
  }
  return TDicomDatasets::GetItem(Index);
}

int TVemDMTable::FetchByFilePdu(const std::string& UID, int Next) {
  TVemDicomSocketConnection& connection = FilePduConnection(FAppSrvClient);
  auto request = std::make_unique<TDicomAttributes>();
  // One record item at IMAGE level, whose SOP Instance UID element holds every UID of the batch as
  // separate values.
  TDicomAttribute* records = request->FindOrAdd(TableGroup, kDatasetARecordElement);
  TDicomAttributes* item =
      records->GetItem(records->AddValue(TDicomValue(std::make_unique<TDicomAttributes>())));
  item->SetString(kSOPInstanceUIDGroup, kQueryRetrieveLevelElement, "IMAGE");
  TDicomAttribute* uids = item->FindOrAdd(kSOPInstanceUIDGroup, kSOPInstanceUIDElement);
  std::vector<std::string> asked{UID};
  uids->SetAsString(0, UID);
  const int count = static_cast<int>(FImageIdentifiers.size());
  // k counts values and Next counts identifiers; the loop stops at six values or at the last
  // identifier.
  for (int k = 1; k < kImagesPerRequest && Next < count; ++k, ++Next) {
    asked.push_back(GetImageIdentifier(Next)->GetString(kSOPInstanceUIDGroup, kSOPInstanceUIDElement));
    uids->SetAsString(k, asked.back());
  }
  std::unique_ptr<TDicomAttributes> answer = ExchangeFilePdu(connection, std::move(request));
  if (!answer) return Next;
  TDicomAttribute* images = answer->Find(TableGroup, kDatasetARecordElement);
  // An answer without records means none of the images can be had; the message names the first
  // UID.
  if (images == nullptr || images->GetCount() == 0)
    throw EDatabaseError("调入图像失败,图像已被转换、备份或删除==图像号:" + UID);
  ReceiveAnswerImages(connection, *images, &asked, false);
  return Next;
}

// Sends one STUDY-level item keyed by FStudyUID and carrying ShortcutList; images are added in
// arrival order with their selection flags copied from the answer's records.
void TVemDMTable::LoadStudyByFilePdu() {
  TVemDicomSocketConnection& connection = FilePduConnection(FAppSrvClient);
  auto request = std::make_unique<TDicomAttributes>();
  TDicomAttribute* records = request->FindOrAdd(TableGroup, kDatasetARecordElement);
  TDicomAttributes* item =
      records->GetItem(records->AddValue(TDicomValue(std::make_unique<TDicomAttributes>())));
  item->SetString(kSOPInstanceUIDGroup, kQueryRetrieveLevelElement, "STUDY");
  item->SetString(kStudyInstanceUIDGroup, kStudyInstanceUIDElement, FStudyUID);
  item->SetString(RequestGroup, ShortcutListElement, ShortcutList);
  std::unique_ptr<TDicomAttributes> answer = ExchangeFilePdu(connection, std::move(request));
  TDicomAttribute* images = answer ? answer->Find(TableGroup, kDatasetARecordElement) : nullptr;
  // Without an answer or without records, nothing is added.
  if (images == nullptr) return;
  ReceiveAnswerImages(connection, *images, nullptr, true);
  if (UseImageCache) ImageCache().WriteBack();
}

void TVemDMTable::ReceiveAnswerImages(TVemDicomSocketConnection& Connection, TDicomAttribute& Images,
                                      const std::vector<std::string>* Asked, bool CopySelection) {
  // One slot per UID asked for; slots are filled by UID and added in slot order.
  std::vector<std::unique_ptr<TDicomDataset>> matched(Asked != nullptr ? Asked->size() : 0);
  size_t received = 0;
  try {
    for (int k = 0; k < Images.GetCount(); ++k) {
      TDicomAttributes* record = Images.GetItem(k);
      // An item without elements announces no image: no stream follows for it.
      if (record == nullptr || record->GetCount() == 0) continue;
      std::unique_ptr<TDicomDataset> dataset =
          UseImageCache ? ReceiveImageIntoMemory(Connection) : ReceiveImageFile(Connection);
      if (CopySelection) dataset->GetAttributes()->CopySelectionFlags(record);
      if (Asked == nullptr) {
        if (UseImageCache) StoreInImageCache(*dataset);
        AddReceivedDataset(std::move(dataset));
        continue;
      }
      // Images are matched to the identifiers they were asked for by their UID, never by position.
      const std::string uid =
          dataset->GetAttributes()->GetString(kSOPInstanceUIDGroup, kSOPInstanceUIDElement);
      const auto at = std::find(Asked->begin(), Asked->end(), uid);
      const size_t slot = static_cast<size_t>(at - Asked->begin());
      // Example: asked {A,B,C}; the server sends B, A, C and the slots become [A,B,C]. A UID that
      // was not asked for, or one sent twice, raises.
      if (at == Asked->end() || matched[slot])
        throw EDatabaseError("The server sent the image \"" + uid + "\", which was not asked for");
      matched[slot] = std::move(dataset);
      ++received;
    }
    // Each stored image counts once, so a short answer raises here instead of shifting later
    // indexes.
    if (Asked != nullptr && received != Asked->size())
      throw EDatabaseError(Format("The server sent %d of the %d images asked for", static_cast<int>(received),
                                  static_cast<int>(Asked->size())));
  } catch (const Exception&) {
    // What is left of the answer would be taken for the next one: the association starts afresh.
    Connection.Disconnect();
    throw;
  }
  // The batch is added only after the whole answer has been read, so a failure part-way adds none
  // of it.
  for (std::unique_ptr<TDicomDataset>& dataset : matched) {
    if (UseImageCache) StoreInImageCache(*dataset);
    AddReceivedDataset(std::move(dataset));
    if (UseImageCache) ImageCache().WriteBack();
  }
}

void TVemDMTable::AddReceivedDataset(std::unique_ptr<TDicomDataset> Dataset) {
  // AddDataset can answer nullptr, in which case nothing more is done; CT images also get
  // reference lines.
  TDicomDataset* dataset = AddDataset(std::move(Dataset));
  if (dataset != nullptr &&
      dataset->GetAttributes()->GetString(kSOPInstanceUIDGroup, kModalityElement) == "CT")
    AddReferenceLines(dataset, true);
}

TDicomAttributes* TVemDMTable::GetImageIdentifier(int Index) const {
  if (Index < 0 || Index >= static_cast<int>(FImageIdentifiers.size())) RaiseIndexError(Index);
  return FImageIdentifiers[static_cast<size_t>(Index)].get();
}

// With OnlyCTLocalizers, only CT data sets get reference lines; otherwise every added one does.
void TVemDMTable::TakeRetrievedDatasets(bool OnlyCTLocalizers) {
  TDicomAttributesList* results = FAppSrvClient != nullptr ? FAppSrvClient->GetResults() : nullptr;
  if (results == nullptr) return;
  // Taken out of the connection's list one by one, so that a failure leaves nothing owned twice.
  for (auto& result : *results) {
    // Entries that are null are skipped.
    if (!result) continue;
    TDicomDataset* dataset = AddDataset(std::make_unique<TDicomDataset>(std::move(result)));
    if (dataset == nullptr) continue;
    if (!OnlyCTLocalizers ||
        dataset->GetAttributes()->GetString(kSOPInstanceUIDGroup, kModalityElement) == "CT")
      AddReferenceLines(dataset, true);
  }
  // Empties the connection's list of the moved-from entries so the next query starts with none.
  results->clear();
}

void TVemDMTable::TakeRetrievedImage(const std::string& UID, bool Answered) {
  // The answer to the query for one image must be that image alone: a missing or another image would take
  // its place in the list and every later index would answer the wrong image.
  TDicomAttributesList* results = FAppSrvClient->GetResults();
  const bool thatImage = Answered && results != nullptr && results->size() == 1 && results->front() &&
                         results->front()->GetString(kSOPInstanceUIDGroup, kSOPInstanceUIDElement) == UID;
  if (!thatImage) {
    // Cleared so the rejected answer is not taken by a later call.
    if (results != nullptr) results->clear();
    throw EDatabaseError("The server did not answer the query for image " + UID + " with that image");
  }
  TakeRetrievedDatasets(false);
}

TDicomAttributes* TVemDMTable::GetSelectedAttributes(int Index) {
  // An index outside the marks falls back to the inherited selection.
  if (!FPrintMarks.empty() && Index >= 0 && Index < static_cast<int>(FPrintMarks.size()))
    return FPrintMarks[static_cast<size_t>(Index)]->Attributes;
  return TDicomDatasets::GetSelectedAttributes(Index);
}

int TVemDMTable::GetImageCount() {
  if (!FPrintMarks.empty()) return static_cast<int>(FPrintMarks.size());
  return TDicomDatasets::GetImageCount();
}

// Draws the thumbnail rendered when the image was marked, not the image's present state.
void TVemDMTable::DrawThumbnail(TCanvas& Canvas, const TRect& Rect, int Index, bool FromSelected) {
  if (FPrintMarks.empty()) {
    TDicomDatasets::DrawThumbnail(Canvas, Rect, Index, FromSelected);
    return;
  }
  const TBitmap& thumbnail = *GetPrintMark(Index)->Thumbnail;
  if (thumbnail.Empty()) return;
  const TRect target = FitThumbnailRect(Rect, thumbnail.GetWidth(), thumbnail.GetHeight());
  // A rectangle of 2 pixels or less leaves nothing to draw.
  if (target.Right <= target.Left || target.Bottom <= target.Top) return;
  StretchDrawDIB(Canvas, target, thumbnail);
}

void TVemDMTable::Clear() {
  TDicomDatasets::Clear();
  FStudyUID.clear();
  FPName.clear();
}

// ---- Print marks ----

TImagesSelectedToPrint* TVemDMTable::GetPrintMark(int Index) const {
  if (Index < 0 || Index >= static_cast<int>(FPrintMarks.size())) RaiseIndexError(Index);
  return FPrintMarks[static_cast<size_t>(Index)].get();
}

bool TVemDMTable::MarkKeyOf(int Index, TDicomAttributes*& List, std::string& UID, int& Frame) {
  // In list-from-server mode this can fetch the image from the server.
  TDicomDataset* dataset = GetItem(Index);
  if (dataset == nullptr) return false;
  List = dataset->GetAttributes();
  UID = List->GetString(kSOPInstanceUIDGroup, kSOPInstanceUIDElement);
  TDicomImage* image = List->GetImageData();
  // An element list without an image has nothing to print.
  if (image == nullptr) return false;
  Frame = image->GetCurrentFrame();
  return true;
}

int TVemDMTable::FindMark(const std::string& UID, int Frame) const {
  for (size_t i = 0; i < FPrintMarks.size(); ++i)
    if (FPrintMarks[i]->SOPInstanceUID == UID && FPrintMarks[i]->Frame == Frame) return static_cast<int>(i);
  return -1;
}

void TVemDMTable::SelectImageToPrint(int Index) {
  TDicomAttributes* list = nullptr;
  std::string uid;
  int frame = 0;
  // A second mark for the same UID and frame is ignored.
  if (!MarkKeyOf(Index, list, uid, frame) || FindMark(uid, frame) >= 0) return;
  TDicomImage* image = list->GetImageData();
  auto mark = std::make_unique<TImagesSelectedToPrint>();
  mark->SOPInstanceUID = uid;
  mark->Frame = frame;
  // The window settings are captured when the image is marked.
  mark->WindowCenter = image->WindowCenter;
  mark->WindowWidth = image->WindowWidth;
  mark->Attributes = list;
  image->RenderToBitmap(*mark->Thumbnail);
  FPrintMarks.push_back(std::move(mark));
}

void TVemDMTable::UnselectImageToPrint(int Index) {
  TDicomAttributes* list = nullptr;
  std::string uid;
  int frame = 0;
  if (!MarkKeyOf(Index, list, uid, frame)) return;
  const int found = FindMark(uid, frame);
  if (found >= 0) FPrintMarks.erase(FPrintMarks.begin() + found);
}

void TVemDMTable::ClearSelectedToPrint() {
  FPrintMarks.clear();
}

// ---- Study ----

void TVemDMTable::SetStudyUID(const std::string& Value) {
  if (Value == FStudyUID) return;
  // The UID ends up inside WHERE texts sent to the server.
  if (!Value.empty() && !IsDicomUIDText(Value)) throw EDatabaseError("Invalid study UID: " + Value);
  // Clear does not empty the image identifiers or the print marks.
  Clear();
  FStudyUID = Value;
  if (!FStudyUID.empty())
    OpenStudy();
  else
    Clear();
}

void TVemDMTable::OpenStudy() {
  if (FAppSrvClient == nullptr) return;
  // Only the identifiers are loaded here, and no sort is done, because GetItem fetches in
  // identifier order.
  if (ListFromServer) {
    LoadImageList(FStudyUID);
    return;
  }
  if (RetrieveByQuery)
    LoadStudy(FStudyUID);
  else if (!LoadCachedStudy())
    LoadStudyByFilePdu();
  // Sorted by instance number whichever way the study was loaded.
  SortDatasets(dsmInstanceNumber);
}

void TVemDMTable::LoadStudy(const std::string& AStudyUID) {
  if (FAppSrvClient == nullptr) return;
  // Resets FCurrentindex to the first image of the newly loaded study.
  FCurrentindex = 0;
  auto query = MakeQuery("STUDY");
  query->SetString(kStudyInstanceUIDGroup, kStudyInstanceUIDElement, AStudyUID);
  if (FAppSrvClient->RetrieveDatasets(query.get())) TakeRetrievedDatasets(true);
}

void TVemDMTable::LoadImageList(const std::string& AStudyUID) {
  if (FAppSrvClient == nullptr) return;
  FCurrentindex = 0;
  auto query = MakeQuery("IMAGE");
  query->SetString(kStudyInstanceUIDGroup, kStudyInstanceUIDElement, AStudyUID);
  if (!FAppSrvClient->FindDatasets(query.get())) return;
  TDicomAttributesList* results = FAppSrvClient->GetResults();
  if (results == nullptr) return;
  // Appended after any identifiers already held; empty entries are skipped.
  for (auto& result : *results)
    if (result) FImageIdentifiers.push_back(std::move(result));
  results->clear();
}
