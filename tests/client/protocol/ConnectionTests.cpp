// The study-server connection: the base class's file operations on Execute, and the file-PDU exchange of
// the socket connection against a server on the loopback interface (association on demand, reconnection,
// retries, the next server from the host list and then the host dialog, refusals and a server that stalls).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "ConnectionTestSupport.h"
#include "DCM_Stream.h"
#include "EnvScope.h"
#include "LoopbackServer.h"
#include "TempFolder.h"
#include "ThrownMessage.h"
#include "VemDicomConnection.h"

using namespace protocol_test;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

constexpr const char* kConnectAbort =
    "Connect abort error ,because of network reason,your application not received,and you cancel "
    "attempt,please retry after the network and server recovery!";

std::string Local(int Port) {
  return "127.0.0.1:" + std::to_string(Port);
}

// ---- The base class ----

TEST(CustomDicomConnection, ServesNothingByItself) {
  TVemCustomDicomConnection connection(nullptr);
  std::string host;
  connection.GetDefaultHost(host);
  EXPECT_EQ(host, "127.0.0.1");
  EXPECT_EQ(connection.GetFile("a.dcm"), nullptr);
}

TEST(CustomDicomConnection, GetFileTakesTheFirstAnswerAndEmptiesTheResults) {
  ScriptedConnection connection(nullptr);
  connection.Answers.push_back(ResultAnswer(1, "first"));
  connection.Results.push_back(ResultAnswer(1, "left over"));
  std::unique_ptr<TDicomAttributes> file = connection.GetFile("dir/a.dcm");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Text(*file, 0x2809, 0x1003), "left over");  // the first in the list
  EXPECT_TRUE(connection.Results.empty());
  ASSERT_EQ(connection.Requests.size(), 1u);
  EXPECT_EQ(Text(*connection.Requests[0], 0x2809, 0x0001), "GFILE");
  EXPECT_EQ(Text(*connection.Requests[0], 0x2809, 0x0017), "dir/a.dcm");
}

TEST(CustomDicomConnection, PutFileSendsTheBytesAndShowsARefusal) {
  TempFolder folder;
  const std::string local = folder.Write("local.bin", std::string("\x01\x02\x03\x04", 4));
  struct Case {
    int Result;
    std::vector<std::string> Boxes;
  };
  for (const Case& c : {Case{1, {}}, Case{0, {"disk full"}}}) {
    PromptScript dialogs;
    ScriptedConnection connection(nullptr);
    connection.Answers.push_back(ResultAnswer(c.Result, "disk full"));
    connection.PutFile("srv/x.bin", local);
    ASSERT_EQ(connection.Requests.size(), 1u);
    TDicomAttributes& request = *connection.Requests[0];
    EXPECT_EQ(Text(request, 0x2809, 0x0001), "SFILE");
    EXPECT_EQ(Text(request, 0x2809, 0x0017), "srv/x.bin");
    TDicomAttribute* bytes = request.Find(0x2809, 0x1001);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(GetValueLength(*bytes, tsImplicitVRLittleEndian), 4);
    EXPECT_EQ(dialogs.Texts, c.Boxes);
  }
}

TEST(CustomDicomConnection, PutFileAndPutStreamSendNothingWithoutASource) {
  ScriptedConnection connection(nullptr);
  connection.PutFile("x", "/nonexistent/kestra/file.bin");
  connection.PutStream("x", nullptr);
  EXPECT_TRUE(connection.Requests.empty());
}

// ---- The file-PDU exchange ----

class SocketConnectionTest : public ::testing::Test {
 protected:
  std::unique_ptr<TVemDicomSocketConnection> NewConnection(int Port) {
    auto c = std::make_unique<TVemDicomSocketConnection>(nullptr);
    c->SetHost("127.0.0.1");
    c->SetPort(Port);
    c->CallingAETitle = "SCU";
    c->CalledAETitle = "SRV";
    c->AbstractSyntaxes = {0x1001};
    c->TransferSyntaxes = {tsImplicitVRLittleEndian};
    c->TimeoutMs = 10000;
    return c;
  }
  static TDicomAttributes& Request(const std::string& Code) {
    static TDicomAttributes request;
    request.SetString(0x2809, 0x0001, Code);
    return request;
  }
  // A file PDU with one memory stream, which the server must acknowledge.
  static const TAssociateFilePdu& StreamPdu() {
    static TAssociateFilePdu pdu;
    pdu.Clear();
    auto data = std::make_unique<TDicomAttributes>();
    data->SetString(0x2809, 0x0001, "SFILE");
    pdu.SetDataset(std::move(data));
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteBuffer("image", 5);
    pdu.AddStream(std::move(stream));
    return pdu;
  }

  // The host dialog answered by Answer with the connection's host list and the message, while it lives.
  struct HostDialogScript {
    explicit HostDialogScript(std::function<bool(const TStringList&, const std::string&)> Answer) {
      FPrevious =
          SetHostDialog([Answer](TVemDicomSocketConnection& Connection, const std::string& Message,
                                 std::string&, int&) { return Answer(Connection.HostList, Message); });
    }
    ~HostDialogScript() { SetHostDialog(FPrevious); }
    THostDialog FPrevious;
  };

  PromptScript dialogs;
};

TEST_F(SocketConnectionTest, OpensTheAssociationOnDemandAndKeepsItForTheNextRequest) {
  std::mutex lock;
  std::string associateRequest;
  std::vector<std::string> codes;
  LoopbackServer server([&](int, TSocketTransport& T) {
    std::string body = ReadAssociateRequest(T);
    {
      std::lock_guard guard(lock);
      associateRequest = body;
    }
    SendAcknowledge(T, 32768);
    for (int i = 0; i < 2; ++i) {
      std::unique_ptr<TDicomAttributes> request = ReadFilePdu(T);
      const std::string code = request ? request->GetString(0x2809, 0x0001) : "?";
      {
        std::lock_guard guard(lock);
        codes.push_back(code);
      }
      SendAnswer(T, 1, "done " + code);
    }
  });
  auto connection = NewConnection(server.Port);
  EXPECT_FALSE(AssociationIsOpen(connection->Association));

  ASSERT_TRUE(connection->Execute(&Request("EXEC")));
  EXPECT_TRUE(AssociationIsOpen(connection->Association));
  ASSERT_EQ(connection->GetResults()->size(), 1u);
  EXPECT_EQ(Text(*connection->GetResults()->front(), 0x2809, 0x1003), "done EXEC");
  auto* transport = dynamic_cast<TSocketTransport*>(connection->Association.Transport);
  ASSERT_NE(transport, nullptr);
  EXPECT_EQ(transport->GetMaxPduLength(), 32768);

  ASSERT_TRUE(connection->Execute(&Request("GENID")));
  EXPECT_EQ(Text(*connection->GetResults()->front(), 0x2809, 0x1003), "done GENID");
  connection->EndRequest();
  EXPECT_TRUE(connection->GetResults()->empty());
  EXPECT_EQ(server.Accepted, 1);

  std::lock_guard guard(lock);
  EXPECT_EQ(codes, (std::vector<std::string>{"EXEC", "GENID"}));
  EXPECT_EQ(associateRequest.substr(4, 16), "SRV             ");
  EXPECT_EQ(associateRequest.substr(20, 16), "SCU             ");
  EXPECT_THAT(associateRequest, HasSubstr("1.2.826.0.1.3680043.9.5531.6.4.0"));
  EXPECT_THAT(associateRequest, HasSubstr("VEM_Soft_1_000"));
}

TEST_F(SocketConnectionTest, ReconnectsWhenTheServerDroppedTheConnection) {
  LoopbackServer server([&](int, TSocketTransport& T) {
    ReadAssociateRequest(T);
    SendAcknowledge(T);
    ReadFilePdu(T);
    SendAnswer(T, 1, "ok");  // and ends the connection
  });
  auto connection = NewConnection(server.Port);
  ASSERT_TRUE(connection->Execute(&Request("EXEC")));
  // Waits until the server's close has reached the client's socket.
  pollfd entry{connection->Socket.Handle, POLLIN, 0};
  ASSERT_EQ(::poll(&entry, 1, 10000), 1);
  ASSERT_TRUE(connection->Execute(&Request("EXEC")));
  EXPECT_EQ(server.Accepted, 2);
  EXPECT_TRUE(dialogs.Texts.empty());
}

// Takes the association and the file PDU with its stream, then goes away without acknowledging it.
void FailingServer(int, TSocketTransport& T) {
  ReadAssociateRequest(T);
  SendAcknowledge(T);
  ReadFilePdu(T);
  TMemoryStream stream;
  T.ReadStream(&stream);
}

// Takes the association and the file PDU and acknowledges its stream.
void GoodServer(std::string& Received, int, TSocketTransport& T) {
  ReadAssociateRequest(T);
  SendAcknowledge(T);
  ReadFilePdu(T);
  TMemoryStream stream;
  T.ReadStream(&stream);
  Received.assign(static_cast<const char*>(stream.GetMemory()), static_cast<size_t>(stream.GetSize()));
  PduWriteLong(T, 1);
}

TEST_F(SocketConnectionTest, FourFailedSendsWithoutPromptRaiseAndLeaveTheAssociationReset) {
  LoopbackServer bad(FailingServer);
  auto connection = NewConnection(bad.Port);
  connection->PromptOnFailure = false;
  EXPECT_EQ(ThrownMessage([&] { SendFilePdu(*connection, StreamPdu()); }), kConnectAbort);
  EXPECT_EQ(bad.Accepted, 4);
  EXPECT_FALSE(AssociationIsOpen(connection->Association));
  EXPECT_EQ(connection->Association.Request, nullptr);
  EXPECT_EQ(connection->Association.ErrorText, "Connection closed by the server");
}

// Closing the socket raises every time; the connection is closed all the same.
class DisconnectRaises : public TVemDicomSocketConnection {
 public:
  using TVemDicomSocketConnection::TVemDicomSocketConnection;
  void Disconnect() override {
    TVemDicomSocketConnection::Disconnect();
    if (Armed) throw Exception("close failed");
  }
  bool Armed = false;
};

TEST_F(SocketConnectionTest, AFailingDisconnectIsShownAndTheRetriesGoOn) {
  LoopbackServer bad(FailingServer);
  DisconnectRaises connection(nullptr);
  PointAtLoopback(connection, bad.Port);
  connection.Armed = true;
  EXPECT_EQ(ThrownMessage([&] { SendFilePdu(connection, StreamPdu()); }), kConnectAbort);
  EXPECT_EQ(bad.Accepted, 4);
  EXPECT_EQ(dialogs.Texts, std::vector<std::string>(4, "close failed"));
  connection.Armed = false;
}

TEST_F(SocketConnectionTest, FourFailedSendsMoveToTheNextServerOfTheList) {
  std::string received;
  LoopbackServer bad(FailingServer);
  LoopbackServer good([&](int i, TSocketTransport& T) { GoodServer(received, i, T); });
  auto connection = NewConnection(bad.Port);
  connection->HostList.Add(Local(bad.Port));
  connection->HostList.Add(Local(good.Port));
  SendFilePdu(*connection, StreamPdu());
  EXPECT_EQ(bad.Accepted, 4);
  EXPECT_EQ(good.Accepted, 1);
  EXPECT_EQ(connection->GetPort(), good.Port);
  EXPECT_TRUE(AssociationIsOpen(connection->Association));
  EXPECT_EQ(received, "image");
}

TEST_F(SocketConnectionTest, FourFailedSendsOnTheLastServerAskTheUserAndAbortRaises) {
  LoopbackServer bad(FailingServer);
  auto connection = NewConnection(bad.Port);
  std::string memo;
  std::vector<std::string> hosts;
  HostDialogScript dialog([&](const TStringList& Hosts, const std::string& Message) {
    memo = Message;
    for (int i = 0; i < Hosts.GetCount(); ++i) hosts.push_back(Hosts[i]);
    return false;  // Abort
  });
  EXPECT_EQ(ThrownMessage([&] { SendFilePdu(*connection, StreamPdu()); }), kConnectAbort);
  EXPECT_EQ(bad.Accepted, 4);
  EXPECT_EQ(memo, "Connection closed by the server\r\nretry again now?");
  EXPECT_EQ(hosts, std::vector<std::string>{Local(bad.Port)});
}

TEST_F(SocketConnectionTest, AServerThatCannotBeReachedGivesWayToTheNextOne) {
  LoopbackServer good([](int, TSocketTransport& T) {
    ReadAssociateRequest(T);
    SendAcknowledge(T);
    ReadFilePdu(T);
    SendAnswer(T, 1, "ok");
  });
  const int closedPort = ClosedPort();
  auto connection = NewConnection(closedPort);
  connection->HostList.Add(Local(closedPort));
  connection->HostList.Add(Local(good.Port));
  ASSERT_TRUE(connection->Execute(&Request("EXEC")));
  EXPECT_EQ(connection->GetPort(), good.Port);

  auto lonely = NewConnection(closedPort);
  lonely->PromptOnFailure = false;
  EXPECT_EQ(ThrownMessage([&] { lonely->Execute(&Request("EXEC")); }), kConnectAbort);
}

TEST_F(SocketConnectionTest, TheUserIsToldWhichServerCannotBeReached) {
  const int closedPort = ClosedPort();
  auto connection = NewConnection(closedPort);
  std::string memo;
  HostDialogScript dialog([&](const TStringList&, const std::string& Message) {
    memo = Message;
    return false;  // Abort
  });
  EXPECT_EQ(ThrownMessage([&] { connection->Execute(&Request("EXEC")); }), kConnectAbort);
  EXPECT_EQ(memo, "Can not connect to server (127.0.0.1:" + std::to_string(closedPort) +
                      ")!Please check you network\r\nretry again now?");
}

TEST_F(SocketConnectionTest, RefusalsAndStrangeAnswersToTheAssociationRaise) {
  using protocol_test::Hex;
  using protocol_test::Pdu;
  struct Case {
    const char* Name;
    std::string Answer;
    bool AbstractSyntax;
    std::string Expected;  // the start of the message; the port follows "127.0.0.1:"
  };
  TDicomReject reject(1, 1, 7);
  std::string rejectText;
  reject.GetDescription(rejectText);
  TDicomAbort abort(2, 1);
  std::string abortText;
  abort.GetDescription(abortText);
  const Case cases[] = {
      {"rejected", Pdu(0x03, Hex("00 01 01 07")), true,
       "Request connection be rejected:(127.0.0.1:%d)" + rejectText},
      {"aborted", Pdu(0x07, Hex("00 00 02 01")), true,
       "Request connection be rejected:(127.0.0.1:%d)" + abortText},
      {"another PDU", Pdu(0x05, Hex("00000000")), true, "No DicomResponse To receive!"},
      {"no abstract syntax", "", false, "No PresentationContext!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    LoopbackServer server([&](int, TSocketTransport& T) {
      if (!c.AbstractSyntax) return;
      ReadAssociateRequest(T);
      SendBytes(T, c.Answer);
      PduReadByte(T);  // until the client goes away
    });
    auto connection = NewConnection(server.Port);
    if (!c.AbstractSyntax) connection->AbstractSyntaxes.clear();
    EXPECT_EQ(ThrownMessage([&] { connection->Execute(&Request("EXEC")); }),
              Format(c.Expected.c_str(), server.Port));
    EXPECT_FALSE(AssociationIsOpen(connection->Association));
  }
}

TEST_F(SocketConnectionTest, AnAnswerThatIsNoSingleDataSetEndsTheConnection) {
  using protocol_test::Hex;
  using protocol_test::Pdu;
  TDicomAbort abort(0, 0);
  std::string abortText;
  abort.GetDescription(abortText);
  struct Case {
    const char* Name;
    std::function<void(TSocketTransport&)> Answer;
    std::string Expected;
  };
  const Case cases[] = {
      {"abort", [](TSocketTransport& T) { SendBytes(T, Pdu(0x07, Hex("00 00 00 00"))); },
       "Request connection be rejected:(127.0.0.1:%d)" + abortText},
      {"another PDU", [](TSocketTransport& T) { SendBytes(T, Pdu(0x04, Hex("00000000"))); },
       "No DicomResponse To receive!"},
      {"a stream after the data set",
       [](TSocketTransport& T) {
         TAssociateFilePdu pdu;
         pdu.SetDataset(std::make_unique<TDicomAttributes>());
         auto stream = std::make_unique<TMemoryStream>();
         stream->WriteBuffer("x", 1);
         pdu.AddStream(std::move(stream));
         pdu.Write(T);
       },
       "The server announced 2 streams in its answer; one data set was expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    LoopbackServer server([&](int, TSocketTransport& T) {
      ReadAssociateRequest(T);
      SendAcknowledge(T);
      ReadFilePdu(T);
      c.Answer(T);
      PduReadByte(T);  // until the client goes away
    });
    auto connection = NewConnection(server.Port);
    EXPECT_EQ(ThrownMessage([&] { connection->Execute(&Request("EXEC")); }),
              Format(c.Expected.c_str(), server.Port));
    EXPECT_EQ(connection->Socket.Handle, -1);
    EXPECT_FALSE(AssociationIsOpen(connection->Association));
  }
}

TEST_F(SocketConnectionTest, AServerThatStallsEndsTheRequestWithATimeOut) {
  LoopbackServer server([](int, TSocketTransport& T) {
    ReadAssociateRequest(T);
    PduReadByte(T);  // never answers; ends when the client goes away
  });
  auto connection = NewConnection(server.Port);
  connection->TimeoutMs = 200;
  EXPECT_EQ(ThrownMessage([&] { connection->Execute(&Request("EXEC")); }),
            "Time-out after 200 ms waiting for the server");
  EXPECT_FALSE(AssociationIsOpen(connection->Association));
  EXPECT_EQ(connection->Socket.Handle, -1);
}

// A server that sends an unasked-for answer after a proper one: those unread bytes would be taken for the
// answer to the next request. The connection is made again before that request goes out.
TEST_F(SocketConnectionTest, UnreadBytesBeforeARequestMakeTheConnectionAgain) {
  LoopbackServer server([](int Index, TSocketTransport& T) {
    ReadAssociateRequest(T);
    SendAcknowledge(T);
    std::unique_ptr<TDicomAttributes> request = ReadFilePdu(T);
    const std::string code = request ? request->GetString(0x2809, 0x0001) : "?";
    SendAnswer(T, 1, (Index == 0 ? "first " : "fresh ") + code);
    if (Index == 0) {
      SendAnswer(T, 1, "stale");
      // Still serving on this connection: a request sent here would be answered after the stale answer.
      ReadFilePdu(T);
      SendAnswer(T, 1, "late");
    }
  });
  auto connection = NewConnection(server.Port);
  ASSERT_TRUE(connection->Execute(&Request("EXEC")));
  EXPECT_EQ(Text(*connection->GetResults()->front(), 0x2809, 0x1003), "first EXEC");
  pollfd entry{connection->Socket.Handle, POLLIN, 0};
  ASSERT_EQ(::poll(&entry, 1, 10000), 1) << "the unasked-for answer did not arrive";
  ASSERT_TRUE(connection->Execute(&Request("GENID")));
  EXPECT_EQ(Text(*connection->GetResults()->front(), 0x2809, 0x1003), "fresh GENID");
  EXPECT_EQ(server.Accepted, 2);
}

// The time-out bounds each wait; the exchange as a whole has its own bound, which a server that sends its
// answer a byte at a time (each byte well within the time-out) runs into.
TEST_F(SocketConnectionTest, AServerThatTricklesItsAnswerRunsIntoTheExchangeTimeOut) {
  LoopbackServer server([](int, TSocketTransport& T) {
    ReadAssociateRequest(T);
    SendAcknowledge(T);
    ReadFilePdu(T);
    SendBytes(T, std::string("\x44\x00\x00\x00\x00\x01\x00\x00\x10\x00", 10));  // a 4096-byte data set
    for (int i = 0; i < 100; ++i) {  // ends when the client goes away (or after 10 s)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      SendBytes(T, std::string(1, '\0'));
    }
  });
  auto connection = NewConnection(server.Port);
  connection->TimeoutMs = 2000;
  connection->ExchangeTimeoutMs = 700;
  EXPECT_EQ(ThrownMessage([&] { connection->Execute(&Request("EXEC")); }),
            "Time-out after 700 ms for the whole exchange with the server");
  EXPECT_EQ(connection->Socket.Handle, -1);
}

// An answer larger than the connection's limit is refused from its announced length, before any of its
// bytes is read or room is made for it.
TEST_F(SocketConnectionTest, AnAnswerAboveTheLimitIsRefusedFromItsAnnouncedLength) {
  LoopbackServer server([](int, TSocketTransport& T) {
    ReadAssociateRequest(T);
    SendAcknowledge(T);
    ReadFilePdu(T);
    SendBytes(T, std::string("\x44\x00\x00\x00\x00\x01\x20\x00\x00\x00", 10));  // 512 MiB announced
    PduReadByte(T);  // ends when the client goes away
  });
  auto connection = NewConnection(server.Port);
  connection->MaxAnswerBytes = int64_t(1) << 20;
  EXPECT_EQ(ThrownMessage([&] { connection->Execute(&Request("EXEC")); }),
            "The server announced 536870912 bytes, more than the limit of 1048576 bytes");
  EXPECT_EQ(connection->Socket.Handle, -1);
}

// The answer's data set goes through a scratch file in the temporary folder on its way to the results; the
// file has no name left once it is open, so nothing stays behind, neither after an answer nor after a
// failed one.
TEST_F(SocketConnectionTest, TheAnswerPassesThroughAScratchFileThatLeavesNothingBehind) {
  TempFolder temp;
  EnvScope env;
  env.Set("TMP", temp.Path().string());
  LoopbackServer server([](int Index, TSocketTransport& T) {
    ReadAssociateRequest(T);
    SendAcknowledge(T);
    ReadFilePdu(T);
    if (Index == 0) {
      auto answer = std::make_unique<TDicomAttributes>();
      answer->SetInteger(0x2809, 0x1004, 1);
      answer->SetString(0x2809, 0x1003, std::string(300000, 'x'));
      TAssociateFilePdu pdu;
      pdu.SetDataset(std::move(answer));
      pdu.Write(T);
      return;
    }
    SendBytes(T, std::string("\x44\x00\x00\x00\x00\x01\x00\x00\x10\x00", 10) + "cut");
  });
  auto connection = NewConnection(server.Port);
  ASSERT_TRUE(connection->Execute(&Request("EXEC")));
  EXPECT_EQ(Text(*connection->GetResults()->front(), 0x2809, 0x1003).size(), 300000u);
  EXPECT_TRUE(std::filesystem::is_empty(temp.Path()));
  // Waits until the first connection's close has reached the client's socket, so that the second request
  // goes on a new connection, whose answer is cut short.
  pollfd entry{connection->Socket.Handle, POLLIN, 0};
  ASSERT_EQ(::poll(&entry, 1, 10000), 1);
  EXPECT_EQ(ThrownMessage([&] { connection->Execute(&Request("EXEC")); }), "Connection closed by the server");
  EXPECT_TRUE(std::filesystem::is_empty(temp.Path()));
}

}  // namespace
