/*
 * Implements the study-server connection: file requests built on Execute, checks on whether a
 * socket is alive, the association handshake, and the socket connection that sends one file PDU
 * and reads its answer. Execute turns the request into a file PDU. SendFilePdu, after
 * BeginExchange has fixed the deadline, reconnects a stale or dead socket, opens the association
 * if needed, writes the PDU and retries or moves to another host through SelectNextHost. Execute
 * then reads the single answer data set through a scratch file into FResults. Connect makes the
 * transport that the association borrows, and CloseSocket drops socket, transport and association
 * together, so any failed read starts the next request on a fresh connection.
 */
#include "VemDicomConnection.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "ClientPrompts.h"
#include "DCM_Stream.h"
#include "Folders.h"
#include "Hooks.h"
#include "Notify.h"
#include "RequestElements.h"
#include "SocketTransport.h"
#include "SysUtils.h"
#include "VemMsg.h"

// ---- TVemCustomDicomConnection ----

TVemCustomDicomConnection::TVemCustomDicomConnection(TComponent* AOwner) : TComponent(AOwner) {}

TVemCustomDicomConnection::~TVemCustomDicomConnection() = default;

// Builds a "GFILE" request. Answers nullptr when Execute reports no answers or the results are
// missing or empty; otherwise the first answer is moved out of the list.
std::unique_ptr<TDicomAttributes> TVemCustomDicomConnection::GetFile(const std::string& Name) {
  TDicomAttributes request;
  request.SetString(RequestGroup, FunctionCodeElement, "GFILE");
  request.SetString(RequestGroup, FileNameElement, Name);
  if (!Execute(&request)) return nullptr;
  TDicomAttributesList* results = GetResults();
  if (results == nullptr || results->empty()) return nullptr;
  std::unique_ptr<TDicomAttributes> first = std::move(results->front());
  // The other answers are not wanted; the list is emptied as the caller took what it needs.
  results->clear();
  return first;
}

// A missing path, a directory, or a filesystem error (swallowed in error) returns without sending
// anything; the file stream lives only for this call.
void TVemCustomDicomConnection::PutFile(const std::string& Name, const std::string& LocalFile) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(LocalFile, error)) return;
  TFileStream file(LocalFile, fmOpenRead);
  PutStream(Name, &file);
}

// The OB value is a copy of the whole stream, read from position 0 whatever the caller's position
// was.
void SetFileSendRequest(TDicomAttributes& Request, const std::string& Name, TStream& Stream) {
  Request.SetString(RequestGroup, FunctionCodeElement, "SFILE");
  Request.SetString(RequestGroup, FileNameElement, Name);
  auto bytes = std::make_unique<TOBStream>();
  const int64_t size = Stream.GetSize();
  // An empty stream skips the copy, so the request still carries the element, with an empty value.
  if (size > 0) {
    Stream.SetPosition(0);
    bytes->CopyFrom(&Stream, size);
  }
  // The copy is rewound to its first byte after being filled.
  bytes->SetPosition(0);
  Request.FindOrAdd(RequestGroup, FileStreamElement)->AddValue(TDicomValue(std::move(bytes)));
}

void TVemCustomDicomConnection::PutStream(const std::string& Name, TStream* Stream) {
  if (Stream == nullptr) return;
  TDicomAttributes request;
  SetFileSendRequest(request, Name, *Stream);
  if (!Execute(&request)) return;
  TDicomAttributesList* results = GetResults();
  // Without an answer the call ends silently; no message is shown.
  if (results == nullptr || results->empty() || !results->front()) return;
  TDicomAttributes& answer = *results->front();
  // Any operation result other than 1 counts as a refusal and shows the server's message text.
  if (answer.GetInteger(RequestGroup, DBOperationResultElement) != 1)
    PromptMessage(answer.GetString(RequestGroup, OperationMessageElement));
}

// ---- Sockets ----

int SocketStartupState() {
  return 999;
}

int32_t SocketLastError(int Result) {
  return Result == -1 ? errno : 0;
}

// FIONREAD gives the bytes readable without blocking. A failed query answers 0 and sets Error, so
// callers cannot tell "nothing pending" from failure without Error.
int32_t SocketBytesPending(int Socket, int32_t& Error) {
  int count = 0;
  const int result = ::ioctl(Socket, FIONREAD, &count);
  Error = SocketLastError(result);
  return result == -1 ? 0 : count;
}

namespace {

// What a socket call would report now: a pending socket error, or ECONNRESET once the peer has closed
// its side (readable with nothing to read). Keeps the last error as it is when the socket shows neither.
void RefreshLastError(TSocketRecord& Record) {
  int pending = 0;
  socklen_t size = sizeof pending;
  // Reading SO_ERROR also clears the pending error on the socket, so from here on the record holds
  // the only copy.
  if (::getsockopt(Record.Handle, SOL_SOCKET, SO_ERROR, &pending, &size) == -1) {
    Record.LastError = errno;
    return;
  }
  if (pending != 0) {
    Record.LastError = pending;
    return;
  }
  // A zero time-out makes poll only sample the socket's state; it never waits.
  pollfd entry{Record.Handle, POLLIN, 0};
  if (::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLHUP | POLLERR | POLLIN)) != 0) {
    int32_t error = 0;
    // Readable or hung up with zero bytes pending means the peer has closed. The ioctl's own error
    // wins over ECONNRESET when the query itself failed.
    if (SocketBytesPending(Record.Handle, error) == 0) Record.LastError = error != 0 ? error : ECONNRESET;
  }
}

}  // namespace

// Example: no handle gives EBADF and false. A handle with ECONNRESET but 10 unread bytes gives
// true, since the refreshed error is replaced by the ioctl's (0) and bytes are pending.
bool SocketAlive(TSocketRecord& Record) {
  if (Record.Handle != -1) RefreshLastError(Record);
  const int32_t e = Record.LastError;
  // These errors still count as usable without checking for pending bytes.
  if (Record.Handle != -1 && (e == 0 || e == EWOULDBLOCK || e == ENOTSOCK || e == ETIMEDOUT)) return true;
  int32_t error = 0;
  const int32_t pending = Record.Handle == -1 ? 0 : SocketBytesPending(Record.Handle, error);
  if (Record.Handle == -1) error = EBADF;
  Record.LastError = error;
  return error == 0 && pending > 0;
}

bool IsConnectionAlive(TVemDicomSocketConnection& Connection) {
  return SocketAlive(Connection.Socket);
}

// ---- The association ----

TDicomAssociation::TDicomAssociation() = default;

TDicomAssociation::~TDicomAssociation() = default;

// Open needs both halves; a rejected or aborted request leaves Acknowledge empty, so the
// association stays closed.
bool AssociationIsOpen(const TDicomAssociation& Association) {
  return Association.Request && Association.Acknowledge;
}

// Drops only what was received; the request and acknowledgement survive. ReceivedList is created
// on first use and is never null afterwards.
void ClearAssociation(TDicomAssociation& Association) {
  Association.ReceivedCommand.reset();
  Association.ReceivedData.reset();
  if (!Association.ReceivedList) Association.ReceivedList = std::make_unique<TDicomAttributesList>();
  Association.ReceivedList->clear();
}

void ResetAssociation(TDicomAssociation& Association) {
  ClearAssociation(Association);
  // Answer is cleared only when it points into the acknowledgement about to be freed; a pointer to
  // Refusal stays valid because Refusal is kept.
  if (Association.Answer == Association.Acknowledge.get()) Association.Answer = nullptr;
  Association.Request.reset();
  Association.Acknowledge.reset();
}

namespace {

TDicomTransport& TransportOf(TDicomAssociation& Association) {
  // Raised after a failed Connect or after CloseSocket, both of which leave no transport.
  if (Association.Transport == nullptr) throw Exception("The association has no transport");
  return *Association.Transport;
}

}  // namespace

void AssociationSendRequest(TDicomAssociation& Association, std::unique_ptr<TRequest> Request) {
  // The request is kept before writing, but without an acknowledgement the association does not
  // count as open even if the write succeeds.
  Association.Request = std::move(Request);
  Association.Request->ImplementationClassUID = DefaultImplementationClassUID;
  Association.Request->ImplementationVersionName = DefaultImplementationVersionName;
  TAssociateRequestPdu pdu(*Association.Request);
  pdu.Write(TransportOf(Association));
}

uint8_t AssociationReadPduType(TDicomAssociation& Association) {
  return PduReadByte(TransportOf(Association));
}

TDicomResponse* AssociationReadAnswer(TDicomAssociation& Association, uint8_t PduType) {
  TDicomTransport& transport = TransportOf(Association);
  switch (PduType) {
    case pduAssociateAcknowledge: {
      TAssociateAcknowledgePdu pdu;
      pdu.Read(transport, PduType);
      Association.Acknowledge = pdu.GetAcknowledge();
      Association.Answer = Association.Acknowledge.get();
      // Every later PDU on this transport is bounded by the length the server acknowledged.
      if (Association.Acknowledge) transport.SetMaxPduLength(Association.Acknowledge->MaxPduLength);
      break;
    }
    case pduAssociateReject: {
      TAssociateRejectPdu pdu;
      pdu.Read(transport, PduType);
      Association.Refusal = pdu.GetReject();
      Association.Answer = Association.Refusal.get();
      break;
    }
    case pduAbort: {
      TAbortPdu pdu;
      pdu.Read(transport, PduType);
      Association.Refusal = pdu.GetAbort();
      Association.Answer = Association.Refusal.get();
      break;
    }
    // An unknown type reads nothing and answers whatever Answer held before.
    default:
      break;
  }
  return Association.Answer;
}

bool AssociationSendFilePdu(TDicomAssociation& Association, const TAssociateFilePdu& Pdu) {
  // Turns a raised write into false, so SendFilePdu can retry instead of unwinding.
  try {
    Pdu.Write(TransportOf(Association));
  } catch (const Exception& e) {
    Association.ErrorText = e.Message;
    return false;
  }
  return true;
}

TDicomResponse* RequestAssociation(TVemDicomSocketConnection& Connection) {
  TDicomAssociation& association = Connection.Association;
  // An open association is left as it is, and nothing is sent.
  if (AssociationIsOpen(association)) return nullptr;
  ResetAssociation(association);
  auto request = std::make_unique<TRequest>();
  request->CalledTitle = Connection.CalledAETitle;
  request->CallingTitle = Connection.CallingAETitle;
  request->MaxPduLength = Connection.MaxPduLength;
  // Raised before any byte is sent.
  if (Connection.AbstractSyntaxes.empty()) throw Exception("No PresentationContext!");
  for (int code : Connection.AbstractSyntaxes)
    request->AddPresentationContext(code, Connection.TransferSyntaxes);
  ClearAssociation(association);
  AssociationSendRequest(association, std::move(request));
  const uint8_t type = AssociationReadPduType(association);
  // The unread PDU stays on the socket; the caller's ResetAssociation and disconnect discard it.
  if (type != pduAssociateAcknowledge && type != pduAssociateReject && type != pduAbort)
    throw Exception("No DicomResponse To receive!");
  return AssociationReadAnswer(association, type);
}

// ---- Sending with retries ----

namespace {

// A failure while closing is shown, not raised, so the caller's own exception or retry carries on.
void DisconnectShowingErrors(TVemDicomSocketConnection& Connection) {
  try {
    Connection.Disconnect();
  } catch (const Exception& e) {
    PromptMessage(e.Message);
  }
}

[[noreturn]] void RaiseConnectAbort() {
  throw Exception(msgConnectAbortErrorBecauseOf);
}

}  // namespace

void SendFilePdu(TVemDicomSocketConnection& Connection, const TAssociateFilePdu& Pdu) {
  TDicomAssociation& association = Connection.Association;
  // The deadline is set once, so reconnections and retries all share one exchange time.
  Connection.BeginExchange();
  int attempts = 0;
  for (;;) {
    if (Connection.Socket.Handle != -1) {
      int32_t error = 0;
      // Unread bytes mean the server is out of step; after Disconnect the handle is -1, so the
      // liveness check fails and a fresh connection is made.
      if (SocketBytesPending(Connection.Socket.Handle, error) > 0) Connection.Disconnect();
    }
    if (!IsConnectionAlive(Connection)) {
      Connection.Connect(false);
      if (!IsConnectionAlive(Connection)) {
        ResetAssociation(association);
        const std::string message = Format("Can not connect to server (%s:%d)!Please check you network",
                                           Connection.GetHost().c_str(), Connection.GetPort()) +
                                    "\r\n" + msgRetryAgainNow;
        // On a new host the loop starts again from the pending-bytes check, without touching the
        // retry count.
        if (Connection.PromptOnFailure && SelectNextHost(Connection, message)) continue;
        RaiseConnectAbort();
      }
      // A new socket makes any earlier association meaningless.
      ResetAssociation(association);
    }
    if (AssociationIsOpen(association)) {
      // An open association is reused; only its received items are dropped.
      ClearAssociation(association);
    } else {
      TDicomResponse* answer = nullptr;
      try {
        answer = RequestAssociation(Connection);
      } catch (const Exception&) {
        // The server broke off or answered nonsense: nothing of this association can be used again.
        ResetAssociation(association);
        DisconnectShowingErrors(Connection);
        throw;
      }
      // A refusal is final: it raises with host:port and the server's own description, with no
      // retry.
      if (dynamic_cast<TDicomReject*>(answer) != nullptr || dynamic_cast<TDicomAbort*>(answer) != nullptr) {
        std::string description;
        answer->GetDescription(description);
        const std::string text = msgRequestConnectionBeRejected + "(" + Connection.GetHost() + ":" +
                                 IntToStr(Connection.GetPort()) + ")" + description;
        ResetAssociation(association);
        DisconnectShowingErrors(Connection);
        throw Exception(text);
      }
    }
    if (AssociationSendFilePdu(association, Pdu)) return;
    ResetAssociation(association);
    DisconnectShowingErrors(Connection);
    // Worked count: failures raise attempts 0→1→2→3, so four sends go to the same server before a
    // host is chosen. attempts is never reset, so after a switch every further failed send goes
    // straight to SelectNextHost.
    if (attempts < 3) {
      ++attempts;
      continue;
    }
    if (Connection.PromptOnFailure &&
        SelectNextHost(Connection, association.ErrorText + "\r\n" + msgRetryAgainNow))
      continue;
    RaiseConnectAbort();
  }
}

void SplitHostEntry(const std::string& Entry, std::string& Host, int& Port) {
  const size_t colon = Entry.find(':');
  if (colon == std::string::npos) {
    Host = Entry;
    Port = StrToInt("");  // raises the conversion error for an entry without a port
    return;
  }
  Host = Entry.substr(0, colon);
  Port = StrToInt(Entry.substr(colon + 1));
}

namespace {

THostDialog& InstalledHostDialog() {
  // A function-local static, built on first use and shared by every connection in the process.
  static THostDialog dialog;
  return dialog;
}

}  // namespace

THostDialog SetHostDialog(THostDialog Dialog) {
  return ExchangeHook(InstalledHostDialog(), std::move(Dialog));
}

// Example: list "a:1,b:2,c:3" with current "a:1" gives First 0, Next 1. Calls switch to b, then c;
// Next wraps to 0, which equals First, so the next call asks the dialog. A one-entry list asks at
// once, since (0+1)%1 is 0. FirstHostIndex is set only once per connection.
bool SelectNextHost(TVemDicomSocketConnection& Connection, const std::string& Message) {
  TStringList& hosts = Connection.HostList;
  const std::string current = Connection.GetHost() + ":" + IntToStr(Connection.GetPort());
  if (Connection.FirstHostIndex == -1) {
    if (hosts.GetCount() == 0) hosts.Add(current);
    Connection.FirstHostIndex = hosts.IndexOf(current);
    Connection.NextHostIndex = (Connection.FirstHostIndex + 1) % hosts.GetCount();
  }
  if (Connection.NextHostIndex != Connection.FirstHostIndex) {
    std::string host;
    int port = 0;
    SplitHostEntry(hosts[Connection.NextHostIndex], host, port);
    Connection.SetHost(host);
    Connection.SetPort(port);
    Connection.NextHostIndex = (Connection.NextHostIndex + 1) % hosts.GetCount();
    return true;
  }
  // Next is reset so that after the dialog the list is cycled again from the entry after the
  // first.
  Connection.NextHostIndex = (Connection.FirstHostIndex + 1) % hosts.GetCount();
  std::string host = Connection.GetHost();
  int port = Connection.GetPort();
  // A copy: the dialog may install another one while it is open.
  const THostDialog dialog = CurrentHook(InstalledHostDialog());
  if (!dialog) {
    NotifyMessage(Message);
    return false;
  }
  const bool retry = dialog(Connection, Message, host, port);
  // A server changed in the dialog is kept and added to the list even when the user chose Abort.
  if (host != Connection.GetHost() || port != Connection.GetPort()) {
    Connection.SetHost(host);
    Connection.SetPort(port);
    const std::string entry = host + ":" + IntToStr(port);
    if (hosts.IndexOf(entry) < 0) hosts.Add(entry);
  }
  return retry;
}

// ---- TVemDicomSocketConnection ----

TVemDicomSocketConnection::TVemDicomSocketConnection(TComponent* AOwner)
    : TVemCustomDicomConnection(AOwner) {}

TVemDicomSocketConnection::~TVemDicomSocketConnection() {
  CloseSocket();
}

namespace {

// A socket connected to Host:Port within TimeoutMs; -1 with Error set when none could be made.
int ConnectSocket(const std::string& Host, int Port, int TimeoutMs, int32_t& Error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port is passed as digits, so no service-name lookup is done.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  // An out-of-range port or a failed lookup both report EHOSTUNREACH.
  if (Port < 0 || Port > 65535 || ::getaddrinfo(Host.c_str(), IntToStr(Port).c_str(), &hints, &found) != 0) {
    Error = EHOSTUNREACH;
    return -1;
  }
  Error = ECONNREFUSED;
  int result = -1;
  // Addresses are tried in order until one connects; Error keeps the failure of the last one
  // tried.
  for (addrinfo* a = found; a != nullptr && result == -1; a = a->ai_next) {
    // Non-blocking so that the connect wait can be bounded by poll; the socket stays non-blocking
    // afterwards.
    const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (s == -1) {
      Error = errno;
      continue;
    }
    int error = 0;
    if (::connect(s, a->ai_addr, a->ai_addrlen) == -1) {
      error = errno;
      if (error == EINPROGRESS) {
        pollfd entry{s, POLLOUT, 0};
        int n;
        // An interrupted poll restarts with the full time-out.
        do n = ::poll(&entry, 1, TimeoutMs);
        while (n == -1 && errno == EINTR);
        socklen_t size = sizeof error;
        // Once writable, SO_ERROR gives the outcome of the connect.
        if (n == 1 && ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) == -1) error = errno;
        if (n == 0) error = ETIMEDOUT;
        if (n == -1) error = errno;
      }
    }
    if (error == 0) {
      result = s;
    } else {
      Error = error;
      ::close(s);
    }
  }
  ::freeaddrinfo(found);
  if (result != -1) Error = 0;
  return result;
}

}  // namespace

void TVemDicomSocketConnection::Connect(bool) {
  // Closing first means the association and transport always belong to the current handle.
  CloseSocket();
  Socket.Handle = ConnectSocket(GetHost(), GetPort(), TimeoutMs, Socket.LastError);
  // On failure the handle is -1 and LastError carries the connect error; the association has no
  // transport.
  if (Socket.Handle == -1) return;
  FTransport = std::make_unique<TSocketTransport>(Socket.Handle, TimeoutMs);
  Association.Transport = FTransport.get();
  // A transport made in the middle of an exchange gets that exchange's deadline too.
  ApplyExchangeBounds();
}

void TVemDicomSocketConnection::BeginExchange() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // Stored as steady-clock nanoseconds since its epoch; with the default 180000 ms that is now
  // plus 1.8e11 ns.
  FExchangeDeadline =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now + std::chrono::milliseconds(ExchangeTimeoutMs))
          .count();
  ApplyExchangeBounds();
}

void TVemDicomSocketConnection::ApplyExchangeBounds() {
  // With no transport there is nothing to bound; Connect calls this again once a transport exists.
  if (!FTransport) return;
  FTransport->SetStreamLimit(MaxAnswerBytes);
  // Zero means BeginExchange never ran, so no deadline is set.
  if (FExchangeDeadline != 0)
    FTransport->SetExchangeDeadline(
        std::chrono::steady_clock::time_point(std::chrono::nanoseconds(FExchangeDeadline)), ExchangeTimeoutMs,
        ExchangeBytesPerSecond);
}

void TVemDicomSocketConnection::Disconnect() {
  CloseSocket();
}

void TVemDicomSocketConnection::CloseSocket() {
  ResetAssociation(Association);
  // The borrowed pointer is cleared before the transport it points to is freed.
  Association.Transport = nullptr;
  FTransport.reset();
  if (Socket.Handle != -1) ::close(Socket.Handle);
  Socket.Handle = -1;
  // The error is reset to 0; SocketAlive reports EBADF for the closed record.
  Socket.LastError = 0;
}

namespace {

// An unnamed file in the temporary folder: created exclusively, its name removed at once, so that nothing
// is left behind however the exchange ends.
struct TScratchFile {
  TScratchFile() {
    std::string name = GetTempFolder() + "kestra-answer-XXXXXX";
    // mkstemp fills in the XXXXXX and creates the file exclusively, owner-only.
    const int fd = ::mkstemp(name.data());
    if (fd == -1)
      throw EFCreateError(Format("Cannot create file \"%s\". %s", name.c_str(), std::strerror(errno)));
    ::close(fd);
    try {
      Stream = std::make_unique<TFileStream>(name, fmOpenReadWrite);
    } catch (...) {
      ::unlink(name.c_str());
      throw;
    }
    ::unlink(name.c_str());
  }
  std::unique_ptr<TFileStream> Stream;
};

}  // namespace

bool TVemDicomSocketConnection::Execute(TDicomAttributes* Request) {
  // Cleared first, so a failed request leaves no stale results.
  FResults.clear();
  TAssociateFilePdu pdu;
  if (Request != nullptr) {
    // The file PDU owns its data set; it gets a copy so that the request stays the caller's.
    TMemoryStream bytes;
    // The round trip through Explicit VR Little Endian makes a deep copy for the PDU.
    WriteData(*Request, &bytes, tsExplicitVRLittleEndian, 100);
    auto copy = std::make_unique<TDicomAttributes>();
    ReadDataPDUData(*copy, 0, &bytes, tsExplicitVRLittleEndian);
    pdu.SetDataset(std::move(copy));
  }
  SendFilePdu(*this, pdu);
  try {
    TDicomTransport& transport = TransportOf(Association);
    const uint8_t type = AssociationReadPduType(Association);
    // An abort is read fully and raised with the server's description.
    if (type == pduAbort) {
      TDicomResponse* abort = AssociationReadAnswer(Association, type);
      std::string description;
      abort->GetDescription(description);
      throw Exception(msgRequestConnectionBeRejected + "(" + GetHost() + ":" + IntToStr(GetPort()) + ")" +
                      description);
    }
    if (type != pduAssociateFile) throw Exception("No DicomResponse To receive!");
    PduSkip(transport, 1);
    const int32_t count = static_cast<int32_t>(PduReadLong(transport));
    // An answer carries its data set only; streams after it would be taken for the next answer.
    if (count > 1)
      throw Exception(
          Format("The server announced %d streams in its answer; one data set was expected", count));
    // A count of 0 or below leaves the results empty, so Execute answers false.
    if (count == 1) {
      // The data set's bytes go to a scratch file as they arrive and are read from there, so that a large
      // answer is held once (as elements), not twice.
      TScratchFile scratch;
      // The transport refuses a data set over MaxAnswerBytes before reading its bytes.
      transport.ReadStream(scratch.Stream.get());
      scratch.Stream->SetPosition(0);
      auto dataset = std::make_unique<TDicomAttributes>();
      ReadDataPDUData(*dataset, 0, scratch.Stream.get(), tsExplicitVRLittleEndian);
      FResults.push_back(std::move(dataset));
    }
  } catch (const Exception&) {
    // What the server sent can no longer be told from what follows: start afresh on the next request.
    CloseSocket();
    throw;
  }
  // True exactly when the one data set was read.
  return !FResults.empty();
}
