// Another toolkit as the server: DCMTK's storescp answers the association the socket connection opens
// on demand. Skipped where storescp is not installed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LoopbackServer.h"
#include "StorescpPeer.h"
#include "ThrownMessage.h"
#include "VemDicomConnection.h"

using namespace protocol_test;

namespace {

// Connects Connection once the peer listens.
bool ConnectWhenListening(const testpeer::TStorescpPeer& Peer, TVemDicomSocketConnection& Connection) {
  // The callback connects and reports success by whether the connection is alive afterwards;
  // WhenListening decides when it runs and passes its result back.
  return Peer.WhenListening([&] {
    Connection.Connect(false);
    return IsConnectionAlive(Connection);
  });
}

// SetUp skips every test here when storescp cannot be found, so they pass without running rather
// than fail.
class StorescpConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testpeer::StorescpInstalled()) GTEST_SKIP() << "storescp is not installed";
  }
  // Proposes only the Verification abstract syntax with two transfer syntaxes to the peer on the
  // loopback address and port.
  void Configure(TVemDicomSocketConnection& Connection, int Port) {
    Connection.SetHost("127.0.0.1");
    Connection.SetPort(Port);
    Connection.CalledAETitle = "KESTRA_SCP";
    Connection.CallingAETitle = "KESTRA_SCU";
    Connection.AbstractSyntaxes = {0x1001};  // verification
    Connection.TransferSyntaxes = {tsExplicitVRLittleEndian, tsImplicitVRLittleEndian};
    Connection.PromptOnFailure = false;
  }
};

// The peer with no extra options accepts: the acknowledge holds one context result with result 0,
// and a second request finds the association open, sends nothing and returns nullptr.
TEST_F(StorescpConnectionTest, TheAssociationIsAcceptedAndKeptOpen) {
  testpeer::TStorescpPeer peer({});
  TVemDicomSocketConnection connection(nullptr);
  Configure(connection, peer.Port);
  ASSERT_TRUE(ConnectWhenListening(peer, connection));
  TDicomResponse* answer = RequestAssociation(connection);
  auto* acknowledge = dynamic_cast<TAcknowledge*>(answer);
  ASSERT_NE(acknowledge, nullptr);
  EXPECT_TRUE(AssociationIsOpen(connection.Association));
  ASSERT_EQ(acknowledge->GetContextCount(), 1);
  EXPECT_EQ(acknowledge->GetResult(0), 0);
  EXPECT_EQ(RequestAssociation(connection), nullptr);  // already open: nothing is sent
}

// With --refuse the peer rejects. SendFilePdu asks for the association itself and raises a message
// naming host and port and then the reject's description; afterwards the association is not open
// and the socket handle is back at -1.
TEST_F(StorescpConnectionTest, ARefusedAssociationNamesTheServer) {
  testpeer::TStorescpPeer peer({"--refuse"});
  TVemDicomSocketConnection connection(nullptr);
  Configure(connection, peer.Port);
  ASSERT_TRUE(ConnectWhenListening(peer, connection));
  TAssociateFilePdu pdu;
  const std::string message = ThrownMessage([&] { SendFilePdu(connection, pdu); });
  EXPECT_THAT(message, ::testing::StartsWith("Request connection be rejected:(127.0.0.1:" +
                                             std::to_string(peer.Port) + ")[reject, result: "));
  EXPECT_FALSE(AssociationIsOpen(connection.Association));
  EXPECT_EQ(connection.Socket.Handle, -1);
}

}  // namespace
