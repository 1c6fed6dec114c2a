// The data-set table's road through the local study cache: a study fetched once from a server on the
// loopback interface, then opened again from the cache with the server gone, every image's pixels as
// they were first received.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "CapturedMessages.h"
#include "Corpus.h"
#include "DCM_Dataset.h"
#include "DCM_Datasets.h"
#include "DCM_Image.h"
#include "DCM_Stream.h"
#include "DCM_TableRecords.h"
#include "DCM_UID.h"
#include "HookGuard.h"
#include "ImageCacheLink.h"
#include "LoopbackServer.h"
#include "TempFolder.h"
#include "VemDMTable.h"
#include "VemDicomConnection.h"
#include "VemImageCache.h"

using namespace protocol_test;

namespace {

constexpr uint16_t kDatasetARecord = 0x0111;
const std::string kStudy = "1.2.826.0.1.3680043.9.7100";

// The corpus file as an image of the test's study with the SOP Instance UID given.
std::string StudyImage(const std::string& File, const std::string& UID) {
  TDicomDataset dataset;
  dataset.LoadFromFile(corpus::File(File).string());
  dataset.GetAttributes()->SetString(0x0008, 0x0018, UID);
  dataset.GetAttributes()->SetString(0x0020, 0x000D, kStudy);
  TMemoryStream out;
  dataset.SaveToStream(&out, true, tsExplicitVRLittleEndian);
  return std::string(static_cast<const char*>(out.GetMemory()), static_cast<size_t>(out.GetSize()));
}

// The decoded pixels of the first frame.
std::string Pixels(TDicomDataset* Dataset) {
  if (Dataset == nullptr) return "no data set";
  TDicomImage* image = Dataset->GetAttributes()->GetImageData();
  if (image == nullptr || !image->DecompressFrame(0)) return "no image";
  TDicomImageData* frame = image->GetFrame(0);
  return std::string(reinterpret_cast<const char*>(frame->GetData()), static_cast<size_t>(frame->Size));
}

std::string UIDOf(TDicomDataset* Dataset) {
  if (Dataset == nullptr) return "no data set";
  return Dataset->GetAttributes()->GetString(0x0008, 0x0018);
}

class CacheTable : public TVemDMTable {
 public:
  CacheTable(bool ListMode, const std::string& Root) : TVemDMTable(nullptr) {
    ListFromServer = ListMode;
    UseImageCache = true;
    ImageCacheFolder = Root;
  }
};

// Lists the study's images itself, and answers the load of the image index of the study from the
// cache's own index file when told to (the server's index then agrees with the cache).
class StudyConnection : public TVemDicomSocketConnection {
 public:
  using TVemDicomSocketConnection::TVemDicomSocketConnection;
  bool FindDatasets(TDicomAttributes*) override {
    for (const std::string& uid : UIDs) {
      auto identifier = std::make_unique<TDicomAttributes>();
      identifier->SetString(0x0008, 0x0018, uid);
      GetResults()->push_back(std::move(identifier));
    }
    return true;
  }
  bool Execute(TDicomAttributes* Request) override {
    ++Executes;
    WhereTexts.push_back(Request->GetString(0x2809, 0x000C));
    TFileStream file(IndexFile, fmOpenRead);
    auto answer = std::make_unique<TDicomAttributes>();
    ReadData(*answer, 0, &file, tsImplicitVRLittleEndian);
    GetResults()->push_back(std::move(answer));
    return true;
  }
  std::vector<std::string> UIDs{"1.9.1", "1.9.2", "1.9.3"};
  std::string IndexFile;
  int Executes = 0;
  std::vector<std::string> WhereTexts;
};

class CachedRoadTest : public ::testing::Test {
 protected:
  // What RegisterImageCache installs, put back after each test.
  HookGuard<TImageCacheLink*> keptLink{SetImageCacheLink};
  HookGuard<TCachedImageRowDelete> keptDelete{SetCachedImageRowDelete};
  void SetUp() override {
    if (!std::filesystem::exists(corpus::File("CT_small.dcm"))) {
      if (corpus::RequiredByCi()) FAIL() << "corpus missing";
      GTEST_SKIP() << "corpus missing";
    }
    RegisterDicomImaging();
    RegisterImageCache();
    images = {{"1.9.1", StudyImage("CT_small.dcm", "1.9.1")},
              {"1.9.2", StudyImage("MR_small.dcm", "1.9.2")},
              {"1.9.3", StudyImage("JPEG2000.dcm", "1.9.3")}};
    connection.IndexFile = root + "/IMAGES.DDB";
  }
  void TearDown() override { CloseImageCache(); }
  void Attach(TVemDMTable& Table, int Port) {
    PointAtLoopback(connection, Port);
    Table.SetAppSrvClient(&connection);
  }
  // Answers each file-PDU request with the images it asks for, or the whole study for a study request.
  void Serve(TSocketTransport& T) {
    ReadAssociateRequest(T);
    SendAcknowledge(T);
    for (;;) {
      auto request = ReadFilePdu(T);
      TDicomAttributes* item = request->Find(TableGroup, kDatasetARecord)->GetItem(0);
      std::vector<std::string> uids;
      if (item->GetString(0x0008, 0x0052) == "STUDY") {
        for (const auto& [uid, bytes] : images) uids.push_back(uid);
      } else {
        TDicomAttribute* asked = item->Find(0x0008, 0x0018);
        for (int k = 0; k < asked->GetCount(); ++k) uids.push_back(asked->GetAsString(k));
      }
      auto answer = std::make_unique<TDicomAttributes>();
      TDicomAttribute* records = answer->FindOrAdd(TableGroup, kDatasetARecord);
      for (const std::string& uid : uids)
        records->GetItem(records->AddValue(TDicomValue(std::make_unique<TDicomAttributes>())))
            ->SetString(0x0008, 0x0018, uid);
      TAssociateFilePdu pdu;
      pdu.SetDataset(std::move(answer));
      pdu.Write(T);
      for (const std::string& uid : uids) {
        T.WriteString(images.at(uid));
        if (PduReadLong(T) != 1) throw Exception("image not acknowledged");
      }
    }
  }

  TempFolder folder;
  std::string root = folder / "cache";
  std::map<std::string, std::string> images;
  StudyConnection connection{nullptr};
};

TEST_F(CachedRoadTest, AStudyListedImageByImageIsReadFromTheCacheOnceTheServerIsGone) {
  std::map<std::string, std::string> received;
  {
    LoopbackServer server([&](int, TSocketTransport& T) { Serve(T); });
    CacheTable table(true, root);
    Attach(table, server.Port);
    table.SetStudyUID(kStudy);
    for (int i = 0; i < 3; ++i) {
      TDicomDataset* dataset = table.GetItem(i);
      ASSERT_EQ(UIDOf(dataset), "1.9." + std::to_string(i + 1));
      received[UIDOf(dataset)] = Pixels(dataset);
    }
    table.SetAppSrvClient(nullptr);
    connection.Disconnect();  // the server ends its side as soon as the client has gone
  }
  for (const auto& [uid, pixels] : received) EXPECT_GT(pixels.size(), 1000u) << uid;

  // A new cache instance: only the files are left, and nobody is listening.
  CloseImageCache();
  const int port = ClosedPort();
  CacheTable table(true, root);
  Attach(table, port);
  table.SetStudyUID(kStudy);
  for (int i = 2; i >= 0; --i) {
    TDicomDataset* dataset = table.GetItem(i);
    ASSERT_NE(dataset, nullptr);
    EXPECT_EQ(UIDOf(dataset), "1.9." + std::to_string(i + 1));
    EXPECT_EQ(Pixels(dataset), received[UIDOf(dataset)]) << UIDOf(dataset);
    auto* file = dynamic_cast<TFileStream*>(dataset->GetStream());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetFileName().rfind(root + "/", 0), 0u);
  }
  table.SetAppSrvClient(nullptr);
}

TEST_F(CachedRoadTest, AnIndexedImageWhoseFileHasGoneIsFetchedAgainInItsOwnPlace) {
  LoopbackServer server([&](int, TSocketTransport& T) { Serve(T); });
  {
    CacheTable table(true, root);
    Attach(table, server.Port);
    table.SetStudyUID(kStudy);
    ASSERT_NE(table.GetItem(2), nullptr);
    table.SetAppSrvClient(nullptr);
    connection.Disconnect();  // the server ends its side as soon as the client has gone
  }
  ASSERT_TRUE(LocateCachedImage("1.9.2"));
  const std::string name = OpenCachedImageFile(root)->GetFileName();
  std::filesystem::remove(name);

  CacheTable table(true, root);
  Attach(table, server.Port);
  table.SetStudyUID(kStudy);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(UIDOf(table.GetItem(i)), "1.9." + std::to_string(i + 1));
  EXPECT_TRUE(std::filesystem::exists(name));
  table.SetAppSrvClient(nullptr);
  connection.Disconnect();
}

TEST_F(CachedRoadTest, AStudyOpenedWholeIsReadFromTheCacheWhileTheServerIndexAgrees) {
  std::map<std::string, std::string> received;
  {
    LoopbackServer server([&](int, TSocketTransport& T) { Serve(T); });
    CacheTable table(false, root);
    Attach(table, server.Port);
    table.SetStudyUID(kStudy);
    ASSERT_EQ(table.GetCount(), 3);
    for (int i = 0; i < 3; ++i) received[UIDOf(table.GetItem(i))] = Pixels(table.GetItem(i));
    table.SetAppSrvClient(nullptr);
    connection.Disconnect();  // the server ends its side as soon as the client has gone
  }
  EXPECT_EQ(received.size(), 3u);

  CloseImageCache();
  const int port = ClosedPort();
  CacheTable table(false, root);
  Attach(table, port);
  table.SetStudyUID(kStudy);
  ASSERT_EQ(table.GetCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Pixels(table.GetItem(i)), received[UIDOf(table.GetItem(i))]);
  EXPECT_EQ(connection.Executes, 1);
  EXPECT_EQ(connection.WhereTexts, (std::vector<std::string>{"STUDYUID='" + kStudy + "'"}));

  // An image whose file has gone: the cache no longer matches what the server lists.
  ASSERT_TRUE(LocateCachedImage("1.9.2"));
  std::unique_ptr<TFileStream> file = OpenCachedImageFile(root);
  ASSERT_NE(file, nullptr);
  std::filesystem::remove(file->GetFileName());
  EXPECT_TRUE(CheckCachedStudy(root, kStudy));
  EXPECT_FALSE(table.CachedStudyIsCurrent(kStudy));
  table.SetAppSrvClient(nullptr);
}

// A cache whose index file was damaged after a first fetch: the study is fetched again from the server,
// and the damaged file is kept beside the new index.
TEST_F(CachedRoadTest, AStudyLoadsFromTheServerWhenTheIndexFileIsDamaged) {
  LoopbackServer server([&](int, TSocketTransport& T) { Serve(T); });
  {
    CacheTable table(true, root);
    Attach(table, server.Port);
    table.SetStudyUID(kStudy);
    ASSERT_NE(table.GetItem(0), nullptr);
    table.SetAppSrvClient(nullptr);
    connection.Disconnect();  // the server ends its side as soon as the client has gone
  }
  CloseImageCache();
  const std::string index = root + "/IMAGES.DDB";
  std::string noise(2048, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) >> 3);
  {
    std::ofstream out(index, std::ios::binary | std::ios::trunc);
    out.write(noise.data(), static_cast<std::streamsize>(noise.size()));
  }

  CapturedMessages messages;
  CacheTable table(true, root);
  Attach(table, server.Port);
  table.SetStudyUID(kStudy);
  for (int i = 0; i < 3; ++i) {
    TDicomDataset* dataset = table.GetItem(i);
    EXPECT_EQ(UIDOf(dataset), "1.9." + std::to_string(i + 1));
    EXPECT_GT(Pixels(dataset).size(), 1000u);
  }
  table.SetAppSrvClient(nullptr);
  connection.Disconnect();
  EXPECT_TRUE(LocateCachedImage("1.9.3"));
  EXPECT_TRUE(std::filesystem::exists(index + ".damaged"));
  ASSERT_EQ(messages.Texts.size(), 1u);
  EXPECT_NE(messages.Texts[0].find(index + ".damaged"), std::string::npos) << messages.Texts[0];
}

}  // namespace
