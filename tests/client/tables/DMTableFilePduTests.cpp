// The data-set table fetching images by file PDU from a server on the loopback interface: the request it
// sends, the image files it receives (kept in temporary files that go with the data sets) and the
// answers that carry no images.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "Corpus.h"
#include "DCM_Dataset.h"
#include "DCM_TableRecords.h"
#include "HookGuard.h"
#include "ImageCacheLink.h"
#include "LoopbackServer.h"
#include "TempFolder.h"
#include "ThrownMessage.h"
#include "VemDMTable.h"
#include "VemDicomConnection.h"

using namespace protocol_test;

namespace {

constexpr uint16_t kDatasetARecord = 0x0111;

std::string FileBytes(const std::filesystem::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FilePduTable : public TVemDMTable {
 public:
  explicit FilePduTable(bool ListFromServerMode) : TVemDMTable(nullptr) {
    ListFromServer = ListFromServerMode;
    ShortcutList = "S1";
  }
};

// Answers a request with a data set announcing one image per entry of Images (an empty entry: an item
// without elements), without the images' streams.
void AnnounceImages(TSocketTransport& T, const std::vector<std::string>& Images) {
  auto answer = std::make_unique<TDicomAttributes>();
  TDicomAttribute* records = answer->FindOrAdd(TableGroup, kDatasetARecord);
  for (const std::string& image : Images) {
    TDicomAttributes* item =
        records->GetItem(records->AddValue(TDicomValue(std::make_unique<TDicomAttributes>())));
    if (!image.empty()) item->SetString(0x0008, 0x0018, "1.2.3");
  }
  TAssociateFilePdu pdu;
  pdu.SetDataset(std::move(answer));
  pdu.Write(T);
}

// AnnounceImages, then streams each image and waits for its acknowledgement.
void SendImages(TSocketTransport& T, const std::vector<std::string>& Images) {
  AnnounceImages(T, Images);
  for (const std::string& image : Images) {
    if (image.empty()) continue;
    T.WriteString(image);
    if (PduReadLong(T) != 1) throw Exception("image not acknowledged");
  }
}

// Serves the image query itself (identifiers 1.9.1 to 1.9.8); images come by file PDU.
class IdentifyingConnection : public TVemDicomSocketConnection {
 public:
  using TVemDicomSocketConnection::TVemDicomSocketConnection;
  bool FindDatasets(TDicomAttributes*) override {
    for (int i = 1; i <= 8; ++i) {
      auto identifier = std::make_unique<TDicomAttributes>();
      identifier->SetString(0x0008, 0x0018, "1.9." + std::to_string(i));
      GetResults()->push_back(std::move(identifier));
    }
    return true;
  }
};

class DMTableFilePduTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(corpus::File("CT_small.dcm"))) {
      if (corpus::RequiredByCi()) FAIL() << "corpus missing";
      GTEST_SKIP() << "corpus missing";
    }
    ct = FileBytes(corpus::File("CT_small.dcm"));
    mr = FileBytes(corpus::File("MR_small.dcm"));
    // A folder of this test's own: tests run side by side.
    std::filesystem::create_directory(received);
    ReceivedImageFolder = received;
  }
  void TearDown() override { ReceivedImageFolder.clear(); }
  std::vector<std::filesystem::path> TemporaryFiles() const {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(received, error))
      files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
  }
  void Attach(FilePduTable& Table, int Port) {
    PointAtLoopback(connection, Port);
    Table.SetAppSrvClient(&connection);
  }

  TempFolder folder;
  std::string received = folder / "received";
  std::string ct, mr;
  IdentifyingConnection connection{nullptr};
  std::mutex lock;
  std::vector<std::unique_ptr<TDicomAttributes>> requests;
};

// A program that never called RegisterImageCache has no local study cache: a table told to use it says so
// before it asks the server for any image, whether it opens the study whole or lists it image by image.
TEST(DMTableWithoutImageCache, ATableToldToUseTheCacheSaysTheCacheIsNotAvailable) {
  class CacheTable : public TVemDMTable {
   public:
    explicit CacheTable(bool ListFromServerMode) : TVemDMTable(nullptr) {
      ListFromServer = ListFromServerMode;
      UseImageCache = true;
      ImageCacheFolder = "cache";
    }
  };
  HookGuard<TImageCacheLink*> noCache(SetImageCacheLink, nullptr);
  struct Case {
    bool ListMode;
    int Count;  // a listed study counts its identifiers
  };
  for (const Case c : {Case{false, 0}, Case{true, 8}}) {
    SCOPED_TRACE(c.ListMode ? "listed image by image" : "opened whole");
    IdentifyingConnection connection(nullptr);
    PointAtLoopback(connection, ClosedPort());  // a fetch would fail with another message
    CacheTable table(c.ListMode);
    table.SetAppSrvClient(&connection);
    EXPECT_EQ(ThrownMessage<EDatabaseError>([&] {
                table.SetStudyUID("1.9");
                table.GetItem(0);
              }),
              "The local study cache is not available");
    EXPECT_EQ(table.GetCount(), c.Count);
    table.SetAppSrvClient(nullptr);
  }
}

TEST_F(DMTableFilePduTest, OpeningAStudyReceivesEveryAnnouncedImageIntoATemporaryFile) {
  LoopbackServer server([&](int, TSocketTransport& T) {
    ReadAssociateRequest(T);
    SendAcknowledge(T);
    auto request = ReadFilePdu(T);
    {
      std::lock_guard guard(lock);
      requests.push_back(std::move(request));
    }
    SendImages(T, {mr, "", ct});
    PduReadByte(T);  // until the client goes away
  });
  std::vector<std::string> files;
  {
    FilePduTable table(false);
    Attach(table, server.Port);
    table.SetStudyUID("1.9");
    ASSERT_EQ(table.GetCount(), 2);
    for (int i = 0; i < 2; ++i) {
      TDicomDataset* dataset = table.GetItem(i);
      ASSERT_NE(dataset, nullptr);
      EXPECT_TRUE(dataset->GetDeleteOnFree());
      EXPECT_TRUE(std::filesystem::exists(dataset->GetFileName()));
      EXPECT_EQ(dataset->GetFileName().rfind(received + "/T$", 0), 0u) << dataset->GetFileName();
      files.push_back(dataset->GetFileName());
    }
    std::vector<std::string> modalities{table.GetItem(0)->GetAttributes()->GetString(0x0008, 0x0060),
                                        table.GetItem(1)->GetAttributes()->GetString(0x0008, 0x0060)};
    std::sort(modalities.begin(), modalities.end());
    EXPECT_EQ(modalities, (std::vector<std::string>{"CT", "MR"}));
    table.SetAppSrvClient(nullptr);
  }
  for (const std::string& file : files) EXPECT_FALSE(std::filesystem::exists(file)) << file;

  std::lock_guard guard(lock);
  ASSERT_EQ(requests.size(), 1u);
  TDicomAttribute* records = requests[0]->Find(TableGroup, kDatasetARecord);
  ASSERT_NE(records, nullptr);
  ASSERT_EQ(records->GetCount(), 1);
  TDicomAttributes* item = records->GetItem(0);
  EXPECT_EQ(item->GetString(0x0008, 0x0052), "STUDY");
  EXPECT_EQ(item->GetString(0x0020, 0x000D), "1.9");
  EXPECT_EQ(item->GetString(0x2809, 0x0045), "S1");
}

// The image Bytes as a file whose SOP Instance UID is UID.
std::string WithInstanceUID(const std::string& Bytes, const std::string& UID) {
  TMemoryStream in;
  in.Write(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  in.SetPosition(0);
  TDicomDataset dataset;
  dataset.LoadFromStream(&in);
  dataset.GetAttributes()->SetString(0x0008, 0x0018, UID);
  TMemoryStream out;
  dataset.SaveToStream(&out, true, tsExplicitVRLittleEndian);
  return std::string(static_cast<const char*>(out.GetMemory()), static_cast<size_t>(out.GetSize()));
}

// The SOP Instance UIDs a file-PDU image request asks for.
std::vector<std::string> AskedUIDs(TDicomAttributes& Request) {
  std::vector<std::string> uids;
  TDicomAttribute* asked = Request.Find(TableGroup, kDatasetARecord)->GetItem(0)->Find(0x0008, 0x0018);
  for (int k = 0; k < asked->GetCount(); ++k) uids.push_back(asked->GetAsString(k));
  return uids;
}

TEST_F(DMTableFilePduTest, ListFromServerAsksForSixImagesAtMostAndMatchesWhatComesByUID) {
  LoopbackServer server([&](int, TSocketTransport& T) {
    ReadAssociateRequest(T);
    SendAcknowledge(T);
    for (;;) {
      auto request = ReadFilePdu(T);
      std::vector<std::string> uids = AskedUIDs(*request);
      bool first = false;
      {
        std::lock_guard guard(lock);
        requests.push_back(std::move(request));
        first = requests.size() == 1;
      }
      // The first answer comes in reverse order behind an item without elements; the second is empty.
      std::vector<std::string> images{""};
      for (auto uid = uids.rbegin(); first && uid != uids.rend(); ++uid)
        images.push_back(WithInstanceUID(ct, *uid));
      SendImages(T, first ? images : std::vector<std::string>{});
    }
  });
  FilePduTable table(true);
  Attach(table, server.Port);
  table.SetStudyUID("1.9");
  EXPECT_EQ(table.GetCount(), 8);
  ASSERT_NE(table.GetItem(0), nullptr);
  {
    std::lock_guard guard(lock);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(AskedUIDs(*requests[0]),
              (std::vector<std::string>{"1.9.1", "1.9.2", "1.9.3", "1.9.4", "1.9.5", "1.9.6"}));
  }
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(table.GetItem(i)->GetAttributes()->GetString(0x0008, 0x0018), "1.9." + std::to_string(i + 1));
  EXPECT_EQ(ThrownMessage([&] { table.GetItem(7); }), "调入图像失败,图像已被转换、备份或删除==图像号:1.9.7");
  std::lock_guard guard(lock);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(AskedUIDs(*requests[1]), (std::vector<std::string>{"1.9.7", "1.9.8"}));
  table.SetAppSrvClient(nullptr);
  connection.Disconnect();  // the server ends its side as soon as the client has gone
}

TEST_F(DMTableFilePduTest, AnAnswerWithOtherImagesThanAskedForIsAnErrorThatResetsTheAssociation) {
  struct Case {
    std::vector<std::string> Sent;
    std::string Expected;
  };
  const Case cases[] = {
      {{"1.9.1", "1.9.2", "1.9.9", "1.9.4", "1.9.5", "1.9.6"},
       "The server sent the image \"1.9.9\", which was not asked for"},
      {{"1.9.1", "1.9.2", "1.9.3", "1.9.4", "1.9.5"}, "The server sent 5 of the 6 images asked for"},
      {{"1.9.1", "1.9.1", "1.9.3", "1.9.4", "1.9.5", "1.9.6"},
       "The server sent the image \"1.9.1\", which was not asked for"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Expected);
    LoopbackServer server([&](int, TSocketTransport& T) {
      ReadAssociateRequest(T);
      SendAcknowledge(T);
      ReadFilePdu(T);
      std::vector<std::string> images;
      for (const std::string& uid : c.Sent) images.push_back(WithInstanceUID(ct, uid));
      SendImages(T, images);
      PduReadByte(T);  // until the client goes away
    });
    FilePduTable table(true);
    Attach(table, server.Port);
    table.SetStudyUID("1.9");
    EXPECT_EQ(ThrownMessage([&] { table.GetItem(0); }), c.Expected);
    EXPECT_EQ(connection.Socket.Handle, -1);
    EXPECT_EQ(table.TDicomDatasets::GetCount(), 0);
    table.SetAppSrvClient(nullptr);
  }
}

TEST_F(DMTableFilePduTest, AnImageThatCannotBeReceivedLeavesNoFileAndEndsTheConnection) {
  struct Case {
    const char* Name;
    std::string Stream;  // the image stream as sent: length and bytes
    bool Cut;            // the server closes the connection after it
    std::string Expected;
  };
  const Case cases[] = {
      {"the server stops inside the image", protocol_test::Long(1000) + "0123456789", true,
       "Connection closed by the server"},
      {"the stream is no data set", protocol_test::Long(4) + std::string("\x08\x00\x05\x00", 4), false,
       "DicomDataset LoadFromStream :ReadData:Element header at offset 0 is cut off: only 4 bytes are left "
       "in "
       "the stream,0,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<std::filesystem::path> before = TemporaryFiles();
    LoopbackServer server([&](int, TSocketTransport& T) {
      ReadAssociateRequest(T);
      SendAcknowledge(T);
      ReadFilePdu(T);
      AnnounceImages(T, {"image"});
      SendBytes(T, c.Stream);
      if (c.Cut) return;
      PduReadLong(T);
      PduReadByte(T);  // until the client goes away
    });
    FilePduTable table(false);
    Attach(table, server.Port);
    const std::string message = ThrownMessage([&] { table.SetStudyUID("1.9"); });
    EXPECT_EQ(message, c.Expected);
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(connection.Socket.Handle, -1);
    EXPECT_EQ(TemporaryFiles(), before);
    table.SetAppSrvClient(nullptr);
  }
}

}  // namespace

// The table does not make the received-image folder: without it, receiving fails with the system's reason
// and the folder stays missing.
TEST_F(DMTableFilePduTest, AMissingReceivedImageFolderIsNotMadeAndTheReceiveFails) {
  const std::string missing = folder / "missing";
  ReceivedImageFolder = missing;
  LoopbackServer server([&](int, TSocketTransport& T) {
    ReadAssociateRequest(T);
    SendAcknowledge(T);
    ReadFilePdu(T);
    AnnounceImages(T, {"image"});
    PduReadByte(T);  // until the client goes away
  });
  FilePduTable table(false);
  Attach(table, server.Port);
  const std::string message = ThrownMessage([&] { table.SetStudyUID("1.9"); });
  EXPECT_EQ(message.rfind("Cannot create file \"" + missing + "/T$", 0), 0u) << message;
  EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
  EXPECT_FALSE(std::filesystem::exists(missing));
  table.SetAppSrvClient(nullptr);
}
