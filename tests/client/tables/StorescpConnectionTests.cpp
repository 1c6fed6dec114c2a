// Another toolkit as the server: DCMTK's storescp answers the association the socket connection opens
// on demand. Skipped where storescp is not installed.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackServer.h"
#include "TempFolder.h"
#include "ThrownMessage.h"
#include "VemDicomConnection.h"

extern char** environ;

using namespace tables_test;

namespace {

// The absolute path is checked by SetUp and spawned directly, so no PATH lookup takes place.
constexpr const char* kStorescp = "/usr/bin/storescp";

// storescp on a free loopback port for the life of the object; ended by its process id.
class Storescp {
 public:
  // The fixed options, then Options, then the port as the last argument; FFolder is already
  // constructed here, so its path can be passed as the output directory.
  explicit Storescp(std::vector<std::string> Options) : Port(ClosedPort()) {
    std::vector<std::string> args = {kStorescp, "--aetitle", "KESTRA_SCP", "--output-directory",
                                     FFolder.Path().string()};
    args.insert(args.end(), Options.begin(), Options.end());
    args.push_back(std::to_string(Port));
    std::vector<char*> argv;
    // argv points into the strings of args, which must outlive the posix_spawn call below.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both output streams go to /dev/null so storescp's messages stay out of the test output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // A failed spawn leaves FPid at -1, so ConnectWhenListening answers false at once and the
    // destructor signals nothing.
    if (posix_spawn(&FPid, kStorescp, &actions, nullptr, argv.data(), environ) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Storescp() {
    // SIGTERM, then a blocking waitpid that reaps the child before the object is gone.
    if (FPid > 0) {
      ::kill(FPid, SIGTERM);
      ::waitpid(FPid, nullptr, 0);
    }
  }
  // Connects Connection once storescp listens (a bounded number of tries).
  bool ConnectWhenListening(TVemDicomSocketConnection& Connection) const {
    // At most 200 tries 50 ms apart, about ten seconds, while storescp starts listening.
    for (int attempt = 0; FPid > 0 && attempt < 200; ++attempt) {
      Connection.Connect(false);
      if (IsConnectionAlive(Connection)) return true;
      // When storescp has already exited, further tries cannot succeed, so this stops early
      // instead of using up all the tries.
      if (::waitpid(FPid, nullptr, WNOHANG) == FPid) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  int Port;

 private:
  TempFolder FFolder;
  pid_t FPid = -1;
};

class StorescpConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kStorescp)) GTEST_SKIP() << "storescp is not installed";
  }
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

TEST_F(StorescpConnectionTest, TheAssociationIsAcceptedAndKeptOpen) {
  Storescp peer({});
  TVemDicomSocketConnection connection(nullptr);
  Configure(connection, peer.Port);
  // ASSERT stops the test when storescp never listened, because nothing below could run.
  ASSERT_TRUE(peer.ConnectWhenListening(connection));
  TDicomResponse* answer = RequestAssociation(connection);
  auto* acknowledge = dynamic_cast<TAcknowledge*>(answer);
  ASSERT_NE(acknowledge, nullptr);
  EXPECT_TRUE(AssociationIsOpen(connection.Association));
  // One abstract syntax was offered, so one context comes back; result 0 is the DICOM code for an
  // accepted presentation context.
  ASSERT_EQ(acknowledge->GetContextCount(), 1);
  EXPECT_EQ(acknowledge->GetResult(0), 0);
  EXPECT_EQ(RequestAssociation(connection), nullptr);  // already open: nothing is sent
}

TEST_F(StorescpConnectionTest, ARefusedAssociationNamesTheServer) {
  // --refuse makes storescp reject the association request, so the rejection path is exercised.
  Storescp peer({"--refuse"});
  TVemDicomSocketConnection connection(nullptr);
  Configure(connection, peer.Port);
  ASSERT_TRUE(peer.ConnectWhenListening(connection));
  TAssociateFilePdu pdu;
  const std::string message = ThrownMessage([&] { SendFilePdu(connection, pdu); });
  // The expected message carries the host and this peer's port.
  EXPECT_THAT(message, ::testing::StartsWith("Request connection be rejected:(127.0.0.1:" +
                                             std::to_string(peer.Port) + ")[reject, result: "));
  EXPECT_FALSE(AssociationIsOpen(connection.Association));
  // A handle of -1 shows that the socket was closed after the rejection.
  EXPECT_EQ(connection.Socket.Handle, -1);
}

}  // namespace
