// The file PDU (44H): a request or answer data set with memory streams and strings, written and read back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DCM_Pdu.h"
#include "ProtocolTestSupport.h"
#include "ThrownMessage.h"

using namespace protocol_test;

namespace {

// Copies Bytes into a new memory stream and hands ownership to the caller, which is the form
// AddStream takes.
std::unique_ptr<TMemoryStream> StreamOf(const std::string& Bytes) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  return stream;
}

// Builds the string from GetMemory and GetSize, so it returns the whole buffer whatever the
// stream's position, embedded zero bytes included.
std::string BytesOf(TMemoryStream& Stream) {
  return std::string(static_cast<const char*>(Stream.GetMemory()), static_cast<size_t>(Stream.GetSize()));
}

// Reads the next transport stream (or string: the test transport frames both alike).
std::string NextStream(TAssociateFilePdu& Pdu, TMemoryTransport& T) {
  // A fresh stream on each call means each result holds the bytes of exactly one framed stream or
  // string.
  TMemoryStream stream;
  Pdu.ReadToStream(T, &stream);
  return BytesOf(stream);
}

// The second stream starts with a zero byte, so the round trip also checks that binary payloads
// are not cut at the first zero.
std::unique_ptr<TAssociateFilePdu> Request() {
  auto pdu = std::make_unique<TAssociateFilePdu>();
  auto dataset = std::make_unique<TDicomAttributes>();
  dataset->SetString(0x2809, 0x0001, "GFILE");
  dataset->SetString(0x2809, 0x0017, "studies/1.dcm");
  dataset->SetInteger(0x2809, 0x1004, 1);
  dataset->SetString(0x0010, 0x0010, "Doe^John");
  pdu->SetDataset(std::move(dataset));
  pdu->AddStream(StreamOf("stream one"));
  pdu->AddStream(StreamOf(std::string("\x00\x01\x02", 3)));
  pdu->GetStrings().Add("first");
  pdu->GetStrings().Add("second");
  return pdu;
}

TEST(AssociateFilePdu, RoundTripsDatasetStreamsAndStrings) {
  auto pdu = Request();
  // Four answers of 1 are queued, one for each of the two streams and two strings, so the write
  // runs to the end.
  TMemoryTransport writer(Long(1) + Long(1) + Long(1) + Long(1));
  pdu->Write(writer);
  EXPECT_EQ(writer.Left(), 0u);  // one answer read after each stream and string
  // Type 44, a reserved byte, then a count of 3: the data set plus the two streams, with the
  // strings not counted.
  EXPECT_EQ(writer.Output.substr(0, 6), Hex("44 00 00000003"));

  TMemoryTransport reader(writer.Output);
  TAssociateFilePdu received;
  // Read is handed the type byte that PduReadByte already took from the transport, as every Read
  // in these tests is.
  received.Read(reader, PduReadByte(reader));
  EXPECT_EQ(received.GetReceivedCount(), 3);
  TDicomAttributes* dataset = received.GetDataset();
  ASSERT_NE(dataset, nullptr);
  EXPECT_EQ(dataset->GetString(0x2809, 0x0001), "GFILE");
  EXPECT_EQ(dataset->GetString(0x2809, 0x0017), "studies/1.dcm");
  EXPECT_EQ(dataset->GetInteger(0x2809, 0x1004), 1);
  EXPECT_EQ(dataset->GetString(0x0010, 0x0010), "Doe^John");
  EXPECT_EQ(NextStream(received, reader), "stream one");
  EXPECT_EQ(NextStream(received, reader), std::string("\x00\x01\x02", 3));
  EXPECT_EQ(NextStream(received, reader), "first");
  EXPECT_EQ(NextStream(received, reader), "second");
  EXPECT_EQ(reader.Left(), 0u);
}

TEST(AssociateFilePdu, AnswerZeroEndsTheWrite) {
  auto pdu = Request();
  // Long(1) answers the first stream and Long(0) the second, so the write stops before either
  // string.
  TMemoryTransport writer(Long(1) + Long(0));
  pdu->Write(writer);
  EXPECT_EQ(writer.Left(), 0u);
  TMemoryTransport reader(writer.Output);
  TAssociateFilePdu received;
  received.Read(reader, PduReadByte(reader));
  EXPECT_EQ(NextStream(received, reader), "stream one");
  EXPECT_EQ(NextStream(received, reader), std::string("\x00\x01\x02", 3));
  EXPECT_EQ(reader.Left(), 0u);  // neither string was sent
}

TEST(AssociateFilePdu, WithoutDatasetSendsAnEmptyOneSoTheStreamsStayInPlace) {
  TAssociateFilePdu pdu;
  pdu.AddStream(StreamOf("payload"));
  TMemoryTransport writer(Long(1));
  pdu.Write(writer);
  // The count of 2 includes the empty data set put in its place, whose four zero bytes follow the
  // count.
  EXPECT_EQ(writer.Output.substr(0, 10), Hex("44 00 00000002 00000000"));

  TMemoryTransport reader(writer.Output);
  TAssociateFilePdu received;
  received.Read(reader, PduReadByte(reader));
  ASSERT_NE(received.GetDataset(), nullptr);
  EXPECT_EQ(received.GetDataset()->GetCount(), 0);
  EXPECT_EQ(NextStream(received, reader), "payload");
}

TEST(AssociateFilePdu, CountZeroIsReadWithoutDataset) {
  TMemoryTransport t(Hex("44 00 00000000"));
  TAssociateFilePdu pdu;
  pdu.Read(t, PduReadByte(t));
  // With a count of zero, Read stops after the header and creates no data set.
  EXPECT_EQ(pdu.GetReceivedCount(), 0);
  EXPECT_EQ(pdu.GetDataset(), nullptr);
  EXPECT_EQ(t.Left(), 0u);
}

TEST(AssociateFilePdu, ClearFreesTheStreams) {
  auto pdu = Request();
  // Clear empties the stream list but leaves the two strings in place.
  pdu->Clear();
  EXPECT_TRUE(pdu->GetStreams().empty());
  EXPECT_EQ(pdu->GetStrings().GetCount(), 2);
}

TEST(AssociateFilePdu, BadInputRaisesAndKeepsNoDataset) {
  TAssociateFilePdu pdu;
  TMemoryTransport wrongType(Hex("02 00 00000000"));
  EXPECT_EQ(ThrownMessage([&] { pdu.Read(wrongType, PduReadByte(wrongType)); }),
            "PDU-type field of Associate File PDU not 68");

  // (0010,0010) PN announcing 32 bytes with three behind it.
  const std::string element = Hex("1000 1000") + "PN" + Hex("2000") + "Doe";
  // A count of 1, then the element's size as a long, then the element, so the data set reader runs
  // out inside the value.
  TMemoryTransport cut(Hex("44 00 00000001") + Long(static_cast<uint32_t>(element.size())) + element);
  const std::string message = ThrownMessage([&] { pdu.Read(cut, PduReadByte(cut)); });
  // Passing 0 as the start to rfind tests only whether the message begins with this prefix.
  EXPECT_EQ(message.rfind("ReadDataPDUData ", 0), 0u) << message;
  // After the failed read, no partly read data set is kept.
  EXPECT_EQ(pdu.GetDataset(), nullptr);
}

}  // namespace
