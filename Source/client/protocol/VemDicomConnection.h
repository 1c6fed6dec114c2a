// The study-server connection as the study tables see it (TVemCustomDicomConnection): the server's host
// and port, the request operations the tables call, and file transfer built on Execute. The base answers
// "nothing received" everywhere; a concrete connection (or a test's scripted one) overrides what it serves.
//
// Beside it, the file-PDU exchange of a concrete connection: TVemDicomSocketConnection holds a TCP socket,
// the association opened on demand over it, and the host list it cycles through (asking the user through
// the host dialog that SetHostDialog installs) when sending keeps failing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "DCM_Attributes.h"
#include "DCM_Pdu.h"
#include "DCM_Response.h"
#include "DCM_Transport.h"

// The answers of the last request: element lists owned by the connection until a caller moves one out.
using TDicomAttributesList = std::vector<std::unique_ptr<TDicomAttributes>>;

class TVemCustomDicomConnection : public TComponent {
 public:
  explicit TVemCustomDicomConnection(TComponent* AOwner);
  ~TVemCustomDicomConnection() override;

  const std::string& GetHost() const { return FHost; }
  virtual void SetHost(const std::string& Value) { FHost = Value; }
  int GetPort() const { return FPort; }
  virtual void SetPort(int Value) { FPort = Value; }

  // The answers of the last request; nullptr when the connection keeps none.
  virtual TDicomAttributesList* GetResults() { return nullptr; }
  virtual void Disconnect() {}
  // The caller has finished with the results of a request.
  virtual void EndRequest() {}
  // Image identifiers of the query (at least the SOP Instance UID each) into GetResults; true when any
  // arrived. The query stays the caller's.
  virtual bool FindDatasets(TDicomAttributes* /*Query*/) { return false; }
  // Whole data sets of the query into GetResults; true when any arrived.
  virtual bool RetrieveDatasets(TDicomAttributes* /*Query*/) { return false; }
  // Sends a private request data set; true when answers arrived (GetResults, the first one carrying the
  // operation result and message). The request stays the caller's.
  virtual bool Execute(TDicomAttributes* /*Request*/) { return false; }
  // The server file Name ("GFILE"): the first answer, taken out of the results; nullptr without one.
  virtual std::unique_ptr<TDicomAttributes> GetFile(const std::string& Name);
  // Stores the bytes of LocalFile (when it exists) as the server file Name ("SFILE"); a refusal of the
  // server is shown in a message box.
  virtual void PutFile(const std::string& Name, const std::string& LocalFile);
  // The same with the bytes of Stream (nothing without one).
  virtual void PutStream(const std::string& Name, TStream* Stream);
  virtual void GetDefaultHost(std::string& Host) { Host = "127.0.0.1"; }

 protected:
  int32_t FState = 0;  // kept for concrete connections

 private:
  std::string FHost;
  int FPort = 0;
};

// Fills Request as the "SFILE" request that stores the whole of Stream (from its start) as the server file
// Name; the connection's PutStream and the database table's send it.
void SetFileSendRequest(TDicomAttributes& Request, const std::string& Name, TStream& Stream);

// ---- The file-PDU exchange ----

// A socket handle (-1 when none) and the last error seen on it (an errno value, 0 when none).
struct TSocketRecord {
  int Handle = -1;
  int32_t LastError = 0;
};

// The association of a connection with its server.
struct TDicomAssociation {
  TDicomAssociation();
  ~TDicomAssociation();
  // What was received on the association; ClearAssociation frees it.
  std::unique_ptr<TDicomAttributes> ReceivedCommand;
  std::unique_ptr<TDicomAttributes> ReceivedData;
  std::unique_ptr<TDicomAttributesList> ReceivedList;
  TDicomTransport* Transport = nullptr;  // not owned
  std::unique_ptr<TRequest> Request;
  std::unique_ptr<TAcknowledge> Acknowledge;
  std::unique_ptr<TDicomResponse> Refusal;  // the last TDicomReject or TDicomAbort read
  // The last answer read: Acknowledge or Refusal; nullptr before any.
  TDicomResponse* Answer = nullptr;
  std::string ErrorText;  // text of the last failed file-PDU send
};

class TSocketTransport;

// A connection to a study server over TCP that sends file PDUs on an association opened on demand.
class TVemDicomSocketConnection : public TVemCustomDicomConnection {
 public:
  explicit TVemDicomSocketConnection(TComponent* AOwner);
  ~TVemDicomSocketConnection() override;

  // Opens the socket and the transport to Host and Port; a failure leaves the socket record without a
  // handle and with the error. Flag is unused (callers pass false).
  virtual void Connect(bool Flag);
  // Closes the socket and drops the transport and the association.
  void Disconnect() override;
  TDicomAttributesList* GetResults() override { return &FResults; }
  // Sends Request as the data set of one file PDU (SendFilePdu) and reads the server's answer file PDU;
  // its data set becomes the one result. Raises when the answer cannot be read.
  bool Execute(TDicomAttributes* Request) override;
  void EndRequest() override { FResults.clear(); }

  TSocketRecord Socket;
  TDicomAssociation Association;
  std::string CallingAETitle;
  std::string CalledAETitle;
  int MaxPduLength = DefaultMaxPduLength;
  std::vector<int> AbstractSyntaxes;  // UID-table codes, one presentation context each
  std::vector<int> TransferSyntaxes;  // UID-table codes proposed in every context
  TStringList HostList;               // "host:port" texts
  int FirstHostIndex = -1;
  int NextHostIndex = 0;
  bool PromptOnFailure = true;
  // Bounds the wait for the server to connect, accept or answer bytes.
  int TimeoutMs = 30000;
  // Bounds a whole exchange (a request sent and its answer received, reconnections included), however the
  // server paces its bytes; every MiB received adds a second, so that a large answer is not cut short.
  int ExchangeTimeoutMs = 180000;
  int64_t ExchangeBytesPerSecond = int64_t(1) << 20;
  // The largest data set or file the server may send in one answer; a larger one is refused before it is
  // read. Far above any study image.
  int64_t MaxAnswerBytes = int64_t(1) << 30;

  // Starts the time of one exchange (SendFilePdu does, before it sends).
  void BeginExchange();

 private:
  void CloseSocket();
  // Hands the exchange's deadline and the answer limit to the transport.
  void ApplyExchangeBounds();
  std::unique_ptr<TSocketTransport> FTransport;
  TDicomAttributesList FResults;
  int64_t FExchangeDeadline = 0;  // steady-clock nanoseconds; 0 before the first exchange
};

// Nothing to start or stop for sockets on this platform: the state is 999 (started) for the whole process.
int SocketStartupState();

bool IsConnectionAlive(TVemDicomSocketConnection& Connection);
// The socket error when Result is -1, else 0.
int32_t SocketLastError(int Result);
// Bytes waiting on the socket; Error gets the error of the query (0 on success); 0 when it failed.
int32_t SocketBytesPending(int Socket, int32_t& Error);
// Whether the socket still looks usable. The record's last error is first refreshed from the socket
// itself (a pending socket error, or ECONNRESET for a peer that has closed the connection).
bool SocketAlive(TSocketRecord& Record);
bool AssociationIsOpen(const TDicomAssociation& Association);
void ClearAssociation(TDicomAssociation& Association);
void ResetAssociation(TDicomAssociation& Association);
// Takes the request, sets its implementation class UID and version name and writes the A-ASSOCIATE-RQ.
void AssociationSendRequest(TDicomAssociation& Association, std::unique_ptr<TRequest> Request);
uint8_t AssociationReadPduType(TDicomAssociation& Association);
TDicomResponse* AssociationReadAnswer(TDicomAssociation& Association, uint8_t PduType);
// False (with ErrorText set) when writing the PDU raised.
bool AssociationSendFilePdu(TDicomAssociation& Association, const TAssociateFilePdu& Pdu);
// Opens the association unless it is open; answers the server's answer, nullptr when nothing was done.
TDicomResponse* RequestAssociation(TVemDicomSocketConnection& Connection);
// Sends one file PDU, reconnecting, retrying three times and choosing the next server as needed; raises
// on final failure. Bytes the server sent that nobody read put the connection out of step: it is closed and
// made again before the request goes out, so that they are never taken for the answer.
void SendFilePdu(TVemDicomSocketConnection& Connection, const TAssociateFilePdu& Pdu);
// Moves the connection to the next server of its host list, or asks the user through the host dialog
// once the list has gone round; true when the caller should try again.
bool SelectNextHost(TVemDicomSocketConnection& Connection, const std::string& Message);

// The host dialog as the connection asks it: shows Message and the connection's HostList ("host:port"
// each) with the first entry chosen; answers true when the user chose Retry. Host and Port come in as the
// connection's server and go out as the server chosen in the list or entered anew. The window layer
// installs it (RegisterClientDialogs); without one nobody can be asked: the message goes to NotifyMessage
// and the answer is Abort (false).
using THostDialog = std::function<bool(TVemDicomSocketConnection& Connection, const std::string& Message,
                                       std::string& Host, int& Port)>;
// Installs Dialog (empty: none) and answers the one installed before.
THostDialog SetHostDialog(THostDialog Dialog);
// Splits a host list entry "host:port" at its first colon; raises EConvertError for an entry without a
// port or with a port that is no integer.
void SplitHostEntry(const std::string& Entry, std::string& Host, int& Port);
