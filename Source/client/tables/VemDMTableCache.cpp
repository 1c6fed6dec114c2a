// The data-set table's road through the local study cache: images read from it instead of the server,
// received images stored in it, and the check that a cached study is still what the server holds.
#include <memory>

#include "CodePage.h"
#include "DB.h"
#include "DCM_Dataset.h"
#include "DCM_Pdu.h"
#include "ImageCacheLink.h"
#include "VemDBTable.h"
#include "VemDMTable.h"
#include "VemDicomConnection.h"

namespace {

constexpr uint16_t kGroup08 = 0x0008;
constexpr uint16_t kModalityElement = 0x0060;

}  // namespace

TImageCacheLink& TVemDMTable::ImageCache() const {
  TImageCacheLink* link = GetImageCacheLink();
  if (link == nullptr) throw EDatabaseError("The local study cache is not available");
  return *link;
}

std::unique_ptr<TDicomDataset> TVemDMTable::ReceiveImageIntoMemory(TVemDicomSocketConnection& Connection) {
  TDicomTransport& transport = *Connection.Association.Transport;
  auto bytes = std::make_unique<TMemoryStream>();
  TAssociateFilePdu().ReadToStream(transport, bytes.get());
  PduWriteLong(transport, 1);
  transport.Flush();
  bytes->SetPosition(0);
  auto dataset = std::make_unique<TDicomDataset>();
  dataset->LoadFromStream(bytes.get(), true);
  dataset->SetStream(std::move(bytes), "", false);
  return dataset;
}

void TVemDMTable::StoreInImageCache(TDicomDataset& Dataset) {
  auto* bytes = dynamic_cast<TMemoryStream*>(Dataset.GetStream());
  if (bytes == nullptr) return;
  ImageCache().StoreImage(
      ImageCacheFolder, *Dataset.GetAttributes(),
      std::string_view(static_cast<const char*>(bytes->GetMemory()), size_t(bytes->GetSize())));
}

void TVemDMTable::AddCachedDataset(std::unique_ptr<TStream> File, bool ToBeSaved) {
  auto dataset = std::make_unique<TDicomDataset>();
  File->SetPosition(0);
  dataset->LoadFromStream(File.get(), true);
  dataset->SetStream(std::move(File), "", false);
  dataset->ToBeSaved = ToBeSaved;
  TDicomDataset* added = AddDataset(std::move(dataset));
  if (added != nullptr && added->GetAttributes()->GetString(kGroup08, kModalityElement) == "CT")
    AddReferenceLines(added, true);
}

bool TVemDMTable::LoadCachedImage(const std::string& UID) {
  std::unique_ptr<TStream> file;
  bool toBeSaved = false;
  // A row whose file has gone is fetched again: every identifier must give its own data set, or the
  // images that follow would answer for the wrong identifiers.
  if (!ImageCache().FindImage(ImageCacheFolder, UID, file, toBeSaved) || !file) return false;
  AddCachedDataset(std::move(file), toBeSaved);
  return true;
}

bool TVemDMTable::LoadCachedStudy() {
  if (!UseImageCache) return false;
  TImageCacheLink& cache = ImageCache();
  if (!cache.CheckStudy(ImageCacheFolder, FStudyUID) || !CachedStudyIsCurrent(FStudyUID)) return false;
  for (const TCachedImageRow& row : cache.StudyImages(FStudyUID)) {
    std::unique_ptr<TStream> file;
    bool toBeSaved = false;
    if (cache.FindImage(ImageCacheFolder, row.InstanceUID, file, toBeSaved) && file)
      AddCachedDataset(std::move(file), toBeSaved);
  }
  return true;
}

bool TVemDMTable::CachedStudyIsCurrent(const std::string& AStudyUID) {
  // The UID goes into the WHERE text sent to the server.
  if (!IsDicomUIDText(AStudyUID)) return false;
  TVemDBTable server(nullptr);
  server.SetAppSrvClient(FAppSrvClient);
  server.SetObjectName(Utf8ToGbk("图像索引"));
  server.SetWhereSQL("STUDYUID='" + AStudyUID + "'");
  server.RefreshData();
  const std::vector<TCachedImageRow> cached = ImageCache().StudyImages(AStudyUID);
  if (server.GetRecordCount() != static_cast<int>(cached.size())) return false;
  for (server.First(); !server.GetEof(); server.Next()) {
    const std::string uid = server.FieldByName("INSTANCEUID")->GetAsString();
    const TCachedImageRow* row = nullptr;
    for (const TCachedImageRow& r : cached)
      if (r.InstanceUID == uid) row = &r;
    if (row == nullptr) return false;
    if (server.FieldByName("LAST_UPDATE_TIME")->GetAsDateTime() > row->LastUpdateTime) return false;
  }
  return true;
}
