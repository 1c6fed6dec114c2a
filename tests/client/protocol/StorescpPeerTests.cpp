// Another toolkit as the peer: DCMTK's storescp answers an A-ASSOCIATE-RQ written by these classes over a
// loopback TCP connection. Skipped where storescp is not installed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "DCM_Pdu.h"
#include "ProtocolTestSupport.h"
#include "StorescpPeer.h"

using namespace protocol_test;

namespace {

constexpr int kVerification = 0x1001;
constexpr int kPatientRootFind = 0x1024;  // no storage class: storescp refuses it

// A blocking loopback TCP connection as a transport. The receive time-out only keeps a silent peer from
// stalling the test run; nothing is measured.
class TSocketTransport : public TDicomTransport {
 public:
  explicit TSocketTransport(int Socket) : FSocket(Socket) {
    timeval timeout{30, 0};
    setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~TSocketTransport() override { ::close(FSocket); }

  void SetMaxPduLength(int) override {}
  void Flush() override {}
  void Read(void* Buffer, int64_t Count) override {
    auto* p = static_cast<char*>(Buffer);
    while (Count > 0) {
      const ssize_t n = ::recv(FSocket, p, static_cast<size_t>(Count), 0);
      if (n == 0) throw EReadError("Connection closed by the peer");
      if (n < 0) {
        if (errno == EINTR) continue;
        throw EReadError(Format("Socket read failed (errno %d)", errno));
      }
      p += n;
      Count -= n;
    }
  }
  void Write(const void* Buffer, int64_t Count) override {
    const auto* p = static_cast<const char*>(Buffer);
    while (Count > 0) {
      const ssize_t n = ::send(FSocket, p, static_cast<size_t>(Count), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw EWriteError(Format("Socket write failed (errno %d)", errno));
      }
      p += n;
      Count -= n;
    }
  }
  void WriteStream(TStream*) override { throw EWriteError("No streams on this transport"); }
  void ReadStream(TStream*) override { throw EReadError("No streams on this transport"); }
  void WriteString(const std::string&) override { throw EWriteError("No strings on this transport"); }

 private:
  int FSocket;
};

sockaddr_in Loopback(uint16_t Port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(Port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A connection to the peer, tried until it listens; nullptr when it never does.
std::unique_ptr<TSocketTransport> Connect(const testpeer::TStorescpPeer& Peer) {
  std::unique_ptr<TSocketTransport> transport;
  Peer.WhenListening([&] {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(static_cast<uint16_t>(Peer.Port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      transport = std::make_unique<TSocketTransport>(s);
      return true;
    }
    ::close(s);
    return false;
  });
  return transport;
}

std::unique_ptr<TRequest> VerificationRequest() {
  auto request = std::make_unique<TRequest>();
  request->CalledTitle = "KESTRA_SCP";
  request->CallingTitle = "KESTRA_SCU";
  request->AddPresentationContext(kVerification, {tsExplicitVRLittleEndian, tsImplicitVRLittleEndian});
  request->AddPresentationContext(kPatientRootFind, {tsImplicitVRLittleEndian});
  return request;
}

TEST(StorescpPeer, AcceptsVerificationAndRefusesWhatItDoesNotServe) {
  if (!testpeer::StorescpInstalled()) GTEST_SKIP() << "storescp is not installed";
  testpeer::TStorescpPeer peer({});
  std::unique_ptr<TSocketTransport> t = Connect(peer);
  ASSERT_TRUE(t) << "storescp did not start listening";

  // Role selection, extended negotiation and the operations window go along, so that the peer's reader
  // checks their layout too (it answers none of them).
  auto rq = VerificationRequest();
  rq->SetRole(kVerification, 1, 0);
  rq->MaxOperationsInvoked = 2;
  rq->ExtendedNegotiations = {std::string("\x01", 1)};
  TAssociateRequestPdu(*rq).Write(*t);
  const uint8_t type = PduReadByte(*t);
  ASSERT_EQ(type, pduAssociateAcknowledge);
  TAssociateAcknowledgePdu pdu;
  pdu.Read(*t, type);
  std::unique_ptr<TAcknowledge> ack = pdu.GetAcknowledge();
  EXPECT_EQ(ack->CalledTitle, "KESTRA_SCP");
  EXPECT_EQ(ack->CallingTitle, "KESTRA_SCU");
  EXPECT_EQ(ack->ApplicationContextUID, "1.2.840.10008.3.1.1.1");
  EXPECT_EQ(ack->ImplementationClassUID.rfind("1.2.276.0.7230010.3", 0), 0u) << ack->ImplementationClassUID;
  EXPECT_GT(ack->MaxPduLength, 0);
  ASSERT_EQ(ack->GetContextCount(), 2);
  EXPECT_EQ(ack->GetContextId(0), 1);
  EXPECT_EQ(ack->GetResult(0), 0);
  EXPECT_EQ(ack->GetTransferSyntax(0).Code, tsExplicitVRLittleEndian);
  EXPECT_EQ(ack->GetContextId(1), 3);
  EXPECT_EQ(ack->GetResult(1), 3);  // abstract syntax not supported
  EXPECT_EQ(ack->GetTransferSyntax(1).Code, tsImplicitVRLittleEndian);

  // A-RELEASE-RQ, answered by A-RELEASE-RP: the peer is still in step after our reading.
  t->Write(Hex("05 00 00000004 00000000").data(), 10);
  EXPECT_EQ(PduReadByte(*t), 0x06);
}

TEST(StorescpPeer, RefusingPeerAnswersWithARejection) {
  if (!testpeer::StorescpInstalled()) GTEST_SKIP() << "storescp is not installed";
  testpeer::TStorescpPeer peer({"--refuse"});
  std::unique_ptr<TSocketTransport> t = Connect(peer);
  ASSERT_TRUE(t) << "storescp did not start listening";

  TAssociateRequestPdu(*VerificationRequest()).Write(*t);
  const uint8_t type = PduReadByte(*t);
  ASSERT_EQ(type, pduAssociateReject);
  TAssociateRejectPdu pdu;
  pdu.Read(*t, type);
  std::string text;
  pdu.GetReject()->GetDescription(text);
  EXPECT_EQ(text,
            "[reject, result: REJECTED_PERMANENT, source: DICOM_UL_SERVICE_USER, reason: NO_REASON_GIVEN]");
}

}  // namespace
