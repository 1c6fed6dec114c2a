// The protocol data units of the server client: A-ASSOCIATE-RQ (01H), which it writes, the answers
// A-ASSOCIATE-AC (02H), A-ASSOCIATE-RJ (03H) and A-ABORT (07H), which it reads, with their items and
// user-information sub-items, and the file PDU (44H) that carries one request or answer data set with
// memory streams and strings both ways. Multi-byte fields are big-endian on the wire.
//
// In every Read taking a received type, the caller has already taken the type byte from the transport.
// Every length read from the peer is checked against the item or PDU that encloses it: an item that
// claims more than its container holds raises before anything past the container is read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "DCM_Attributes.h"
#include "DCM_Response.h"
#include "DCM_Transport.h"
#include "DCM_UID.h"

inline constexpr uint8_t pduAssociateRequest = 0x01;
inline constexpr uint8_t pduAssociateAcknowledge = 0x02;
inline constexpr uint8_t pduAssociateReject = 0x03;
inline constexpr uint8_t pduAbort = 0x07;
inline constexpr uint8_t pduAssociateFile = 0x44;

inline constexpr const char* DefaultApplicationContextName = "1.2.840.10008.3.1.1.1";

// The table's entry for a received UID, or a new "unknown uid" entry (code 0, kind 1, abbreviation "??")
// placed in Owned.
const TUIDEntry* LookupReceivedUID(const std::string& UID, std::unique_ptr<TUIDEntry>& Owned);

class TApplicationContextItem : public TObject {
 public:
  TApplicationContextItem() = default;
  int GetLength() const { return static_cast<int>(Name.size()) + 4; }
  void Write(TDicomTransport& T) const;
  // Reads its own type byte; answers the bytes consumed.
  int Read(TDicomTransport& T);

  const uint8_t ItemType = 0x10;
  std::string Name = DefaultApplicationContextName;
};

class TAbstractSyntaxItem : public TObject {
 public:
  explicit TAbstractSyntaxItem(const TUIDEntry& Entry) : AbstractSyntax(&Entry) {}
  int GetLength() const { return static_cast<int>(AbstractSyntax->UID.size()) + 4; }
  void Write(TDicomTransport& T) const;

  const uint8_t ItemType = 0x30;
  const TUIDEntry* AbstractSyntax;  // not owned
};

class TTransferSyntaxItem : public TObject {
 public:
  TTransferSyntaxItem() = default;
  explicit TTransferSyntaxItem(const TUIDEntry& Entry) : TransferSyntax(&Entry) {}
  int GetLength() const;
  void Write(TDicomTransport& T) const;
  // Reads its own type byte; answers the bytes consumed. An empty UID gives implicit VR little endian.
  int Read(TDicomTransport& T);
  const TUIDEntry* GetTransferSyntax() const { return TransferSyntax; }

  const uint8_t ItemType = 0x40;

 private:
  const TUIDEntry* TransferSyntax = nullptr;
  std::unique_ptr<TUIDEntry> FOwned;  // the entry of a UID the table does not know
};

using TTransferSyntaxItems = std::vector<std::unique_ptr<TTransferSyntaxItem>>;

class TPresentationContextItem : public TObject {
 public:
  TPresentationContextItem(int Id, TTransferSyntaxItems TransferSyntaxes,
                           std::unique_ptr<TAbstractSyntaxItem> AbstractSyntax);
  // The item length: the bytes after the length field.
  int GetLength() const;
  void Write(TDicomTransport& T) const;

  const uint8_t ItemType = 0x20;
  int ContextId;
  TTransferSyntaxItems TransferSyntaxes;
  std::unique_ptr<TAbstractSyntaxItem> AbstractSyntax;
};

// Base of the user-information sub-items. GetLength answers the whole size, header included.
class TSubItem : public TObject {
 public:
  virtual int GetLength() const { return 0; }
  virtual void Write(TDicomTransport& /*T*/) const {}
  // Answers the bytes consumed, header included.
  virtual int Read(TDicomTransport& /*T*/, uint8_t /*ReceivedType*/) { return 0; }
  uint8_t GetItemType() const { return FItemType; }

 protected:
  explicit TSubItem(uint8_t ItemType) : FItemType(ItemType) {}

 private:
  uint8_t FItemType;
};

class TMaximumLengthSubItem : public TSubItem {
 public:
  TMaximumLengthSubItem() : TSubItem(0x51) {}
  explicit TMaximumLengthSubItem(uint32_t Length) : TSubItem(0x51), MaximumLength(Length) {}
  int GetLength() const override { return 8; }
  void Write(TDicomTransport& T) const override;
  int Read(TDicomTransport& T, uint8_t ReceivedType) override;

  uint32_t MaximumLength = 0;
};

class TImplementationClassUIDSubItem : public TSubItem {
 public:
  TImplementationClassUIDSubItem() : TSubItem(0x52) {}
  explicit TImplementationClassUIDSubItem(std::string UID) : TSubItem(0x52), ImplementationClassUID(UID) {}
  int GetLength() const override { return static_cast<int>(ImplementationClassUID.size()) + 4; }
  void Write(TDicomTransport& T) const override;
  int Read(TDicomTransport& T, uint8_t ReceivedType) override;

  std::string ImplementationClassUID;
};

class TAsynchronousOperationsWindowSubItem : public TSubItem {
 public:
  TAsynchronousOperationsWindowSubItem() : TSubItem(0x53) {}
  TAsynchronousOperationsWindowSubItem(int Invoked, int Performed)
      : TSubItem(0x53), MaxOperationsInvoked(Invoked), MaxOperationsPerformed(Performed) {}
  int GetLength() const override { return 8; }
  void Write(TDicomTransport& T) const override;
  int Read(TDicomTransport& T, uint8_t ReceivedType) override;

  int MaxOperationsInvoked = 0;
  int MaxOperationsPerformed = 0;
};

class TScuScpRoleSubItem : public TSubItem {
 public:
  TScuScpRoleSubItem() : TSubItem(0x54) {}
  TScuScpRoleSubItem(const TUIDEntry& SOPClass, int Scu, int Scp)
      : TSubItem(0x54), ScuRole(Scu), ScpRole(Scp), FSOPClass(&SOPClass) {}
  int GetLength() const override;
  void Write(TDicomTransport& T) const override;
  int Read(TDicomTransport& T, uint8_t ReceivedType) override;
  const TUIDEntry* GetSOPClass() const { return FSOPClass; }

  int ScuRole = 0;
  int ScpRole = 0;

 private:
  const TUIDEntry* FSOPClass = nullptr;
  std::unique_ptr<TUIDEntry> FOwned;
};

class TImplementationVersionNameSubItem : public TSubItem {
 public:
  TImplementationVersionNameSubItem() : TSubItem(0x55) {}
  explicit TImplementationVersionNameSubItem(std::string Name)
      : TSubItem(0x55), ImplementationVersionName(Name) {}
  int GetLength() const override { return static_cast<int>(ImplementationVersionName.size()) + 4; }
  void Write(TDicomTransport& T) const override;
  int Read(TDicomTransport& T, uint8_t ReceivedType) override;

  std::string ImplementationVersionName;
};

class TExtendedNegotiationSubItem : public TSubItem {
 public:
  TExtendedNegotiationSubItem() : TSubItem(0x56) {}
  TExtendedNegotiationSubItem(const TUIDEntry& SOPClass, std::string Information)
      : TSubItem(0x56), ApplicationInformation(Information), FSOPClass(&SOPClass) {}
  int GetLength() const override;
  void Write(TDicomTransport& T) const override;
  int Read(TDicomTransport& T, uint8_t ReceivedType) override;
  const TUIDEntry* GetSOPClass() const { return FSOPClass; }

  std::string ApplicationInformation;

 private:
  const TUIDEntry* FSOPClass = nullptr;
  std::unique_ptr<TUIDEntry> FOwned;
};

class TUserInfoItem : public TObject {
 public:
  TUserInfoItem() = default;
  void Add(std::unique_ptr<TSubItem> SubItem) { FSubItems.push_back(std::move(SubItem)); }
  const std::vector<std::unique_ptr<TSubItem>>& GetSubItems() const { return FSubItems; }
  // 4 + the sub-items' sizes + the size of the received sub-items of unknown type.
  int GetLength() const;
  // The known sub-items in list order, then the received sub-items of unknown type as they came.
  void Write(TDicomTransport& T) const;
  int Read(TDicomTransport& T, uint8_t ReceivedType);
  // Total size (headers included) of the received sub-items of unknown type.
  int GetUnknownSize() const { return static_cast<int>(FUnknown.size()); }
  int GetUnknownCount() const { return FUnknownCount; }

  const uint8_t ItemType = 0x50;

 private:
  std::vector<std::unique_ptr<TSubItem>> FSubItems;
  std::string FUnknown;  // the bytes of the sub-items of unknown type, headers included
  int FUnknownCount = 0;
};

class TPresentationContextResponseItem : public TObject {
 public:
  TPresentationContextResponseItem() : TransferSyntax(std::make_unique<TTransferSyntaxItem>()) {}
  void Read(TDicomTransport& T, uint8_t ReceivedType);
  // Item length + 4.
  int GetSize() const { return ItemLength + 4; }

  const uint8_t ItemType = 0x21;
  int ContextId = 0;
  int ItemLength = 0;
  int Result = 0;
  std::unique_ptr<TTransferSyntaxItem> TransferSyntax;
};

class TAbortPdu : public TObject {
 public:
  void Read(TDicomTransport& T, uint8_t ReceivedType);
  std::unique_ptr<TDicomAbort> GetAbort() const;

  const uint8_t PduType = pduAbort;
  int Source = 0;
  int Reason = 0;
};

class TAssociateRejectPdu : public TObject {
 public:
  void Read(TDicomTransport& T, uint8_t ReceivedType);
  std::unique_ptr<TDicomReject> GetReject() const;

  const uint8_t PduType = pduAssociateReject;
  int Result = 0;
  int Source = 0;
  int Reason = 0;
};

class TAssociateAcknowledgePdu : public TObject {
 public:
  TAssociateAcknowledgePdu();
  ~TAssociateAcknowledgePdu() override;
  // Reads the PDU and builds the acknowledgement from it.
  void Read(TDicomTransport& T, uint8_t ReceivedType);
  // Hands the acknowledgement built by Read to the caller (nullptr before a Read, or once taken).
  std::unique_ptr<TAcknowledge> GetAcknowledge() { return std::move(FAcknowledge); }

  const uint8_t PduType = pduAssociateAcknowledge;
  std::string CalledTitle;
  std::string CallingTitle;
  std::unique_ptr<TApplicationContextItem> ApplicationContext;
  std::unique_ptr<TUserInfoItem> UserInfo;  // the last one received; nullptr without one
  std::vector<std::unique_ptr<TPresentationContextResponseItem>> PresentationContexts;
  int SkippedItemCount = 0;  // items of a type the PDU does not carry, passed over

 private:
  void BuildAcknowledge();
  std::unique_ptr<TAcknowledge> FAcknowledge;
};

class TAssociateRequestPdu : public TObject {
 public:
  // Builds the items from the request (which stays the caller's). Raises for an AE title of more than 16
  // characters, which the fixed 16-byte fields cannot hold.
  explicit TAssociateRequestPdu(const TRequest& Request);
  ~TAssociateRequestPdu() override;
  // The whole PDU size, header included.
  int64_t GetLength() const;
  // Writes the PDU and flushes the transport.
  void Write(TDicomTransport& T) const;

  const uint8_t PduType = pduAssociateRequest;
  int ProtocolVersion = 1;
  std::string CalledTitle;
  std::string CallingTitle;
  std::unique_ptr<TApplicationContextItem> ApplicationContext;
  std::vector<std::unique_ptr<TPresentationContextItem>> PresentationContexts;
  std::unique_ptr<TUserInfoItem> UserInfo;
  const TRequest* Request;
};

class TAssociateFilePdu : public TObject {
 public:
  TAssociateFilePdu();
  ~TAssociateFilePdu() override;
  // Frees the memory streams.
  void Clear();
  void SetDataset(std::unique_ptr<TDicomAttributes> Dataset);
  TDicomAttributes* GetDataset() const { return FDataset.get(); }
  // Hands the data set to the caller (nullptr when none was set or read).
  std::unique_ptr<TDicomAttributes> TakeDataset() { return std::move(FDataset); }
  void AddStream(std::unique_ptr<TMemoryStream> Stream) { FStreams.push_back(std::move(Stream)); }
  const std::vector<std::unique_ptr<TMemoryStream>>& GetStreams() const { return FStreams; }
  TStringList& GetStrings() { return FStrings; }

  // Writes the header, the data set (an empty one when none is set: the count announces it), then each
  // memory stream and each string, reading the peer's 32-bit answer after each; an answer of 0 ends the
  // write there.
  void Write(TDicomTransport& T) const;
  // Reads the header and, when the count is above 0, the data set.
  void Read(TDicomTransport& T, uint8_t ReceivedType);
  // Receives the next transport stream into Stream.
  void ReadToStream(TDicomTransport& T, TStream* Stream);
  // The number of streams announced by a received PDU.
  int GetReceivedCount() const { return FReceivedCount; }

  const uint8_t PduType = pduAssociateFile;

 private:
  std::vector<std::unique_ptr<TMemoryStream>> FStreams;
  TStringList FStrings;
  std::unique_ptr<TDicomAttributes> FDataset;
  int FReceivedCount = 0;
};
