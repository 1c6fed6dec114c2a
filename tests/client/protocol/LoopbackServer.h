// A study server on the loopback interface for the connection tests: a thread accepts connections one
// after the other and runs the test's handler on each, speaking through a socket transport and the PDU
// classes. Handlers see the connection's number (0 for the first) and end the connection by returning.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "DCM_Pdu.h"
#include "DCM_UID.h"
#include "ProtocolTestSupport.h"
#include "SocketTransport.h"
#include "VemDicomConnection.h"

namespace protocol_test {

class LoopbackServer {
 public:
  using THandler = std::function<void(int Index, TSocketTransport& T)>;

  explicit LoopbackServer(THandler Handler) : FHandler(std::move(Handler)) {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(FListen, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(FListen, 8) != 0 ||
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw Exception("Loopback server cannot listen");
    Port = ntohs(address.sin_port);
    FThread = std::thread([this] { Run(); });
  }
  ~LoopbackServer() {
    ::shutdown(FListen, SHUT_RDWR);
    FThread.join();
    ::close(FListen);
  }

  int Port = 0;
  std::atomic<int> Accepted{0};
  std::atomic<int> Failures{0};  // handlers that ended with an exception (the client went away)

 private:
  void Run() {
    for (;;) {
      const int s = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (s == -1) return;
      const int index = Accepted++;
      try {
        TSocketTransport transport(s, 10000);
        FHandler(index, transport);
      } catch (const std::exception&) {
        ++Failures;
      }
      ::close(s);
    }
  }
  THandler FHandler;
  int FListen = -1;
  std::thread FThread;
};

// A port on the loopback interface where nobody listens.
inline int ClosedPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(s, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(s);
  return ntohs(address.sin_port);
}

// The body of the A-ASSOCIATE-RQ the client sent (after the type, reserved byte and length).
inline std::string ReadAssociateRequest(TSocketTransport& T) {
  const uint8_t type = PduReadByte(T);
  if (type != pduAssociateRequest) throw Exception("not an A-ASSOCIATE-RQ");
  PduSkip(T, 1);
  std::string body;
  PduReadString(T, PduReadLong(T), body);
  return body;
}

// Accepts the first presentation context with implicit VR little endian and a maximum PDU length.
inline void SendAcknowledge(TSocketTransport& T, uint32_t MaxPduLength = 32768) {
  const std::string context = Item(0x21, std::string{1, 0, 0, 0} + Item(0x40, "1.2.840.10008.1.2"));
  const std::string bytes = Pdu(0x02, AcFixedPart("SRV", "SCU") + Item(0x10, "1.2.840.10008.3.1.1.1") +
                                          context + Item(0x50, Item(0x51, Long(MaxPduLength))));
  T.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

inline void SendBytes(TSocketTransport& T, const std::string& Bytes) {
  T.Write(Bytes.data(), static_cast<int64_t>(Bytes.size()));
}

// Reads one file PDU (its type byte included) and answers its data set.
inline std::unique_ptr<TDicomAttributes> ReadFilePdu(TSocketTransport& T) {
  TAssociateFilePdu pdu;
  pdu.Read(T, PduReadByte(T));
  return pdu.TakeDataset();
}

// Answers a request with a data set holding DBOperationResult and OperationMessage.
inline void SendAnswer(TSocketTransport& T, int Result, const std::string& Message) {
  auto answer = std::make_unique<TDicomAttributes>();
  answer->SetInteger(0x2809, 0x1004, Result);
  answer->SetString(0x2809, 0x1003, Message);
  TAssociateFilePdu pdu;
  pdu.SetDataset(std::move(answer));
  pdu.Write(T);
}

// Points Connection at a loopback server on Port, for verification over implicit VR little endian, with
// no host dialog when sending keeps failing.
inline void PointAtLoopback(TVemDicomSocketConnection& Connection, int Port) {
  Connection.SetHost("127.0.0.1");
  Connection.SetPort(Port);
  Connection.AbstractSyntaxes = {0x1001};
  Connection.TransferSyntaxes = {tsImplicitVRLittleEndian};
  Connection.PromptOnFailure = false;
}

}  // namespace protocol_test
