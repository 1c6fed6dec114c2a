/*
 * Reads and writes DICOM upper-layer PDUs and their items over a TDicomTransport. It builds the
 * A-ASSOCIATE-RQ from a TRequest, parses the A-ASSOCIATE-AC into a TAcknowledge, reads A-ABORT and
 * A-ASSOCIATE-RJ, and carries a file PDU holding a data set and streams. Each write computes its
 * length field from GetLength before sending the bytes, so GetLength and Write must agree byte for
 * byte. Each read receives the type byte already consumed by its caller, then reads the reserved
 * byte and the length, and usually wraps the body in a TLengthWindow. Received UIDs missing from
 * the table get a placeholder entry held by the reading item.
 */
#include "DCM_Pdu.h"

#include "DCM_Stream.h"
#include "DCM_ValueText.h"
#include "SysUtils.h"

namespace {

// A view of the transport that lets through only the bytes an item or PDU announced: a read past them
// raises instead of taking bytes of what follows (or waiting for bytes a peer never sends).
class TLengthWindow : public TDicomTransport {
 public:
  // Length is the announced byte count; What names the item in error messages.
  TLengthWindow(TDicomTransport& Inner, int64_t Length, const char* What)
      : FInner(Inner), FLeft(Length), FWhat(What) {}

  int64_t Left() const { return FLeft; }

  void Read(void* Buffer, int64_t Count) override {
    // The check comes before the inner read, so an overrun consumes nothing: with 6 bytes left, a
    // read of 8 raises.
    if (Count > FLeft)
      throw Exception(Format("%s overruns its length: %d bytes wanted, %d left", FWhat, Count, FLeft));
    FInner.Read(Buffer, Count);
    FLeft -= Count;
  }
  // Passes over the announced bytes that were not read, so the inner transport ends exactly at the
  // item's end.
  void SkipRest() { PduSkip(*this, FLeft); }

  void SetMaxPduLength(int Length) override { FInner.SetMaxPduLength(Length); }
  void Flush() override { FInner.Flush(); }
  // Writes go straight to the inner transport; only Read is counted against the window.
  void Write(const void* Buffer, int64_t Count) override { FInner.Write(Buffer, Count); }
  void WriteStream(TStream* Stream) override { FInner.WriteStream(Stream); }
  void ReadStream(TStream* Stream) override { FInner.ReadStream(Stream); }
  void WriteString(const std::string& Text) override { FInner.WriteString(Text); }

 private:
  TDicomTransport& FInner;
  int64_t FLeft;
  const char* FWhat;
};

void CheckType(uint8_t Received, uint8_t Own, const char* Text) {
  // The expected type is appended in decimal: an expected 0x10 appends "16".
  if (Received != Own) throw Exception(Text + std::to_string(Own));
}

// A 16-bit length field for Length bytes; raises when they do not fit.
uint16_t Length16(int64_t Length, const char* What) {
  // The limit is 65535; a length of 65536 raises.
  if (Length < 0 || Length > 0xFFFF)
    throw Exception(Format("%s too long for its 16-bit length field: %d bytes", What, Length));
  return static_cast<uint16_t>(Length);
}

void WriteTextItem(TDicomTransport& T, uint8_t Type, const std::string& Text, const char* What) {
  // The layout is type, a zero reserved byte, a 16-bit length, then the text: 4 + size bytes in
  // all.
  PduWriteByte(T, Type);
  PduWriteByte(T, 0);
  PduWriteWord(T, Length16(static_cast<int64_t>(Text.size()), What));
  PduWriteString(T, Text);
}

// Stands in where a transfer syntax is empty or was refused.
const TUIDEntry& ImplicitVRLittleEndian() {
  return DicomUIDTable().FindByCode(tsImplicitVRLittleEndian);
}

// The 16-bit length of a text sub-item (52H, 55H) and its text; answers the bytes consumed.
int ReadTextSubItem(TDicomTransport& T, std::string& Text) {
  PduSkip(T, 1);
  const uint16_t n = PduReadWord(T);
  PduReadString(T, n, Text);
  return n + 4;
}

// The 16-bit length and the SOP class UID of a 54H or 56H sub-item, looked up in the UID table.
const TUIDEntry* ReadSOPClass(TDicomTransport& T, std::unique_ptr<TUIDEntry>& Owned) {
  // Only the UID's own 16-bit length and bytes are read; the item header was consumed by the
  // caller. Owned is reset first, which frees any placeholder from an earlier read.
  const uint16_t n = PduReadWord(T);
  std::string uid;
  PduReadString(T, n, uid);
  Owned.reset();
  return LookupReceivedUID(uid, Owned);
}

}  // namespace

// A UID found in the table returns its table entry. Any other UID gets a placeholder with code 0,
// held by Owned, so the pointer stays valid only while Owned keeps it.
const TUIDEntry* LookupReceivedUID(const std::string& UID, std::unique_ptr<TUIDEntry>& Owned) {
  try {
    return &DicomUIDTable().FindByUID(UID);
  } catch (const Exception&) {
    Owned = std::make_unique<TUIDEntry>(0, UID, "unknown uid", "??", uidSOPClass);
    return Owned.get();
  }
}

// ---- Items ----

void TApplicationContextItem::Write(TDicomTransport& T) const {
  WriteTextItem(T, ItemType, Name, "Application context name");
}

int TApplicationContextItem::Read(TDicomTransport& T) {
  CheckType(PduReadByte(T), ItemType, "itemtype field of received Application Context Item  not ");
  PduSkip(T, 1);
  const uint16_t n = PduReadWord(T);
  PduReadString(T, n, Name);
  // The count includes the type, reserved and length bytes.
  return n + 4;
}

void TAbstractSyntaxItem::Write(TDicomTransport& T) const {
  WriteTextItem(T, ItemType, AbstractSyntax->UID, "Abstract syntax UID");
}

int TTransferSyntaxItem::GetLength() const {
  // Four header bytes plus the UID; a missing TransferSyntax is written as an empty UID.
  return (TransferSyntax ? static_cast<int>(TransferSyntax->UID.size()) : 0) + 4;
}

void TTransferSyntaxItem::Write(TDicomTransport& T) const {
  WriteTextItem(T, ItemType, TransferSyntax ? TransferSyntax->UID : std::string(), "Transfer syntax UID");
}

int TTransferSyntaxItem::Read(TDicomTransport& T) {
  CheckType(PduReadByte(T), ItemType, "itemtype field of received Transfer Syntax Item not ");
  PduSkip(T, 1);
  const uint16_t n = PduReadWord(T);
  FOwned.reset();
  // A zero-length transfer syntax is taken as Implicit VR Little Endian.
  if (n == 0) {
    TransferSyntax = &ImplicitVRLittleEndian();
  } else {
    std::string uid;
    // No window of its own: the read is bounded only by the transport passed in, for example the
    // presentation context's window.
    PduReadString(T, n, uid);
    TransferSyntax = LookupReceivedUID(uid, FOwned);
  }
  return n + 4;
}

TPresentationContextItem::TPresentationContextItem(int Id, TTransferSyntaxItems ATransferSyntaxes,
                                                   std::unique_ptr<TAbstractSyntaxItem> AAbstractSyntax)
    : ContextId(Id),
      TransferSyntaxes(std::move(ATransferSyntaxes)),
      AbstractSyntax(std::move(AAbstractSyntax)) {}

int TPresentationContextItem::GetLength() const {
  // The 4 counts the context id and its 3 reserved bytes, not the item's own header, which Write
  // adds. For example, a 20-character abstract syntax (24) and one 17-character transfer syntax
  // (21) give 49; the item then takes 53 bytes on the wire.
  int length = 4 + AbstractSyntax->GetLength();
  for (const auto& ts : TransferSyntaxes) length += ts->GetLength();
  return length;
}

void TPresentationContextItem::Write(TDicomTransport& T) const {
  PduWriteByte(T, ItemType);
  PduWriteByte(T, 0);
  PduWriteWord(T, Length16(GetLength(), "Presentation context item"));
  PduWriteByte(T, static_cast<uint8_t>(ContextId));
  PduWriteZeros(T, 3);
  AbstractSyntax->Write(T);
  for (const auto& ts : TransferSyntaxes) ts->Write(T);
}

// ---- Sub-items ----

void TMaximumLengthSubItem::Write(TDicomTransport& T) const {
  PduWriteByte(T, GetItemType());
  PduWriteByte(T, 0);
  // A fixed length of 4 and a 32-bit value make 8 bytes in all, the same 8 that Read returns.
  PduWriteWord(T, 4);
  PduWriteLong(T, MaximumLength);
}

int TMaximumLengthSubItem::Read(TDicomTransport& T, uint8_t ReceivedType) {
  CheckType(ReceivedType, GetItemType(), "itemtype field of received Maximum Length Item  not ");
  PduSkip(T, 1);
  // Any length other than 4 is rejected rather than skipped.
  if (PduReadWord(T) != 4) throw Exception("length of MaximumLengthSubItem should be 4");
  MaximumLength = PduReadLong(T);
  return 8;
}

void TImplementationClassUIDSubItem::Write(TDicomTransport& T) const {
  WriteTextItem(T, GetItemType(), ImplementationClassUID, "Implementation class UID");
}

int TImplementationClassUIDSubItem::Read(TDicomTransport& T, uint8_t ReceivedType) {
  CheckType(ReceivedType, GetItemType(), "itemtype field of received Implementation Class UID Item  not ");
  return ReadTextSubItem(T, ImplementationClassUID);
}

void TAsynchronousOperationsWindowSubItem::Write(TDicomTransport& T) const {
  PduWriteByte(T, GetItemType());
  PduWriteByte(T, 0);
  PduWriteWord(T, 4);
  PduWriteWord(T, static_cast<uint16_t>(MaxOperationsInvoked));
  PduWriteWord(T, static_cast<uint16_t>(MaxOperationsPerformed));
}

int TAsynchronousOperationsWindowSubItem::Read(TDicomTransport& T, uint8_t ReceivedType) {
  CheckType(ReceivedType, GetItemType(),
            "itemtype field of received AsynchronousOperationsWindowSubItem  not ");
  PduSkip(T, 1);
  if (PduReadWord(T) != 4) throw Exception("length of AsynchronousOperationsWindowSubItem should be 4");
  MaxOperationsInvoked = static_cast<int16_t>(PduReadWord(T));
  MaxOperationsPerformed = static_cast<int16_t>(PduReadWord(T));
  return 8;
}

int TScuScpRoleSubItem::GetLength() const {
  // Four header bytes, a 2-byte UID length, the UID and two role bytes. Write's length field
  // leaves out the header: a 17-character UID gives a field of 21 and 25 bytes in all.
  return (FSOPClass ? static_cast<int>(FSOPClass->UID.size()) : 0) + 8;
}

void TScuScpRoleSubItem::Write(TDicomTransport& T) const {
  const std::string uid = FSOPClass ? FSOPClass->UID : std::string();
  PduWriteByte(T, GetItemType());
  PduWriteByte(T, 0);
  PduWriteWord(T, Length16(static_cast<int64_t>(uid.size()) + 4, "SCP/SCU role selection item"));
  PduWriteWord(T, static_cast<uint16_t>(uid.size()));
  PduWriteString(T, uid);
  PduWriteByte(T, static_cast<uint8_t>(ScuRole));
  PduWriteByte(T, static_cast<uint8_t>(ScpRole));
}

int TScuScpRoleSubItem::Read(TDicomTransport& T, uint8_t ReceivedType) {
  CheckType(ReceivedType, GetItemType(), "itemtype field of received ScuScpRoleSubItem  not ");
  PduSkip(T, 1);
  const uint16_t itemLength = PduReadWord(T);
  // The UID and the two role bytes must lie inside the announced item; bytes past them are passed over.
  TLengthWindow item(T, itemLength, "ScuScpRoleSubItem");
  // The UID length is read inside the window, so a UID running past the item raises.
  FSOPClass = ReadSOPClass(item, FOwned);
  ScuRole = static_cast<int8_t>(PduReadByte(item));
  ScpRole = static_cast<int8_t>(PduReadByte(item));
  item.SkipRest();
  // Returns the announced length plus the header, not the bytes actually parsed.
  return itemLength + 4;
}

void TImplementationVersionNameSubItem::Write(TDicomTransport& T) const {
  WriteTextItem(T, GetItemType(), ImplementationVersionName, "Implementation version name");
}

int TImplementationVersionNameSubItem::Read(TDicomTransport& T, uint8_t ReceivedType) {
  CheckType(ReceivedType, GetItemType(), "itemtype field of received Implementation Version Name Item  not ");
  return ReadTextSubItem(T, ImplementationVersionName);
}

int TExtendedNegotiationSubItem::GetLength() const {
  // Four header bytes, a 2-byte UID length, the UID and the application information; Write's
  // length field is everything after the header.
  return (FSOPClass ? static_cast<int>(FSOPClass->UID.size()) : 0) +
         static_cast<int>(ApplicationInformation.size()) + 6;
}

void TExtendedNegotiationSubItem::Write(TDicomTransport& T) const {
  const std::string uid = FSOPClass ? FSOPClass->UID : std::string();
  PduWriteByte(T, GetItemType());
  PduWriteByte(T, 0);
  PduWriteWord(T, Length16(static_cast<int64_t>(uid.size() + ApplicationInformation.size()) + 2,
                           "Extended negotiation item"));
  PduWriteWord(T, static_cast<uint16_t>(uid.size()));
  PduWriteString(T, uid);
  PduWriteString(T, ApplicationInformation);
}

int TExtendedNegotiationSubItem::Read(TDicomTransport& T, uint8_t ReceivedType) {
  CheckType(ReceivedType, GetItemType(), "itemtype field of received Extended Negotiation Item  not ");
  PduSkip(T, 1);
  const uint16_t itemLength = PduReadWord(T);
  TLengthWindow item(T, itemLength, "ExtendedNegotiationSubItem");
  FSOPClass = ReadSOPClass(item, FOwned);
  // Whatever is left in the item after the UID is the application information.
  PduReadString(item, item.Left(), ApplicationInformation);
  return itemLength + 4;
}

// ---- User information ----

int TUserInfoItem::GetLength() const {
  // FUnknown holds unknown sub-items with their own headers, so its size counts as it stands; the
  // 4 is this item's header, which Write's length field leaves out.
  int length = 4 + static_cast<int>(FUnknown.size());
  for (const auto& sub : FSubItems) length += sub->GetLength();
  return length;
}

void TUserInfoItem::Write(TDicomTransport& T) const {
  PduWriteByte(T, ItemType);
  PduWriteByte(T, 0);
  PduWriteWord(T, Length16(GetLength() - 4, "User information item"));
  for (const auto& sub : FSubItems) sub->Write(T);
  // Unknown sub-items are written after the known ones, so their position may differ from how they
  // arrived, but their bytes are the same.
  PduWriteString(T, FUnknown);
}

int TUserInfoItem::Read(TDicomTransport& T, uint8_t ReceivedType) {
  CheckType(ReceivedType, ItemType, "itemtype field of received User Info Item  not ");
  PduSkip(T, 1);
  const uint16_t length = PduReadWord(T);
  TLengthWindow item(T, length, "User Info Item");
  // A sub-item whose length runs past the item raises from the window.
  while (item.Left() > 0) {
    const uint8_t type = PduReadByte(item);
    std::unique_ptr<TSubItem> sub;
    switch (type) {
      case 0x51:
        sub = std::make_unique<TMaximumLengthSubItem>();
        break;
      case 0x52:
        sub = std::make_unique<TImplementationClassUIDSubItem>();
        break;
      case 0x53:
        sub = std::make_unique<TAsynchronousOperationsWindowSubItem>();
        break;
      case 0x54:
        sub = std::make_unique<TScuScpRoleSubItem>();
        break;
      case 0x55:
        sub = std::make_unique<TImplementationVersionNameSubItem>();
        break;
      case 0x56:
        sub = std::make_unique<TExtendedNegotiationSubItem>();
        break;
      default:
        break;
    }
    if (sub) {
      // The sub-item's return value is not needed, because the window tracks the bytes consumed.
      sub->Read(item, type);
      FSubItems.push_back(std::move(sub));
      continue;
    }
    // A sub-item this side does not know: kept as it came, so that the item writes the same bytes again.
    const uint8_t reserved = PduReadByte(item);
    const uint16_t d = PduReadWord(item);
    std::string data;
    PduReadString(item, d, data);
    FUnknown += static_cast<char>(type);
    FUnknown += static_cast<char>(reserved);
    // The length is stored high byte first, the byte order of DICOM PDU length fields.
    FUnknown += static_cast<char>(d >> 8);
    FUnknown += static_cast<char>(d & 0xFF);
    FUnknown += data;
    ++FUnknownCount;
  }
  return length + 4;
}

// ---- Presentation context response ----

void TPresentationContextResponseItem::Read(TDicomTransport& T, uint8_t ReceivedType) {
  CheckType(ReceivedType, ItemType, "itemtype field of received Presentation Context Item  not ");
  PduSkip(T, 1);
  // ItemLength is kept after the read.
  ItemLength = PduReadWord(T);
  TLengthWindow item(T, ItemLength, "Presentation Context Item");
  ContextId = PduReadByte(item);
  PduSkip(item, 1);
  Result = PduReadByte(item);
  PduSkip(item, 1);
  // A refused context may carry any transfer-syntax bytes (they have no meaning): passed over.
  if (Result == 0) TransferSyntax->Read(item);
  item.SkipRest();
}

// ---- Abort and reject ----

void TAbortPdu::Read(TDicomTransport& T, uint8_t ReceivedType) {
  CheckType(ReceivedType, PduType, "PDU-type field of Abort PDU not ");
  PduSkip(T, 1);
  // The 32-bit PDU length bounds the body; after 2 reserved bytes come the source and the reason,
  // and SkipRest consumes any trailing bytes so that the next PDU starts in the right place.
  TLengthWindow pdu(T, PduReadLong(T), "Abort PDU");
  PduSkip(pdu, 2);
  Source = static_cast<int8_t>(PduReadByte(pdu));
  Reason = static_cast<int8_t>(PduReadByte(pdu));
  pdu.SkipRest();
}

std::unique_ptr<TDicomAbort> TAbortPdu::GetAbort() const {
  return std::make_unique<TDicomAbort>(Source, Reason);
}

void TAssociateRejectPdu::Read(TDicomTransport& T, uint8_t ReceivedType) {
  CheckType(ReceivedType, PduType, "PDU-type field of Associate Reject PDU not ");
  PduSkip(T, 1);
  TLengthWindow pdu(T, PduReadLong(T), "Associate Reject PDU");
  // The body is a reserved byte, then result, source and reason.
  PduSkip(pdu, 1);
  Result = static_cast<int8_t>(PduReadByte(pdu));
  Source = static_cast<int8_t>(PduReadByte(pdu));
  Reason = static_cast<int8_t>(PduReadByte(pdu));
  pdu.SkipRest();
}

std::unique_ptr<TDicomReject> TAssociateRejectPdu::GetReject() const {
  return std::make_unique<TDicomReject>(Source, Result, Reason);
}

// ---- A-ASSOCIATE-AC ----

TAssociateAcknowledgePdu::TAssociateAcknowledgePdu()
    : ApplicationContext(std::make_unique<TApplicationContextItem>()) {}

TAssociateAcknowledgePdu::~TAssociateAcknowledgePdu() = default;

void TAssociateAcknowledgePdu::Read(TDicomTransport& T, uint8_t ReceivedType) {
  CheckType(ReceivedType, PduType, "PDU-type field of Associate Acknowledge PDU not ");
  PduSkip(T, 1);
  TLengthWindow pdu(T, PduReadLong(T), "Associate Acknowledge PDU");
  // The protocol version is read but not checked; the second word is reserved.
  PduReadWord(pdu);  // protocol version
  PduReadWord(pdu);
  std::string title;
  PduReadString(pdu, 16, title);
  CalledTitle = Trim33(title);
  PduReadString(pdu, 16, title);
  CallingTitle = Trim33(title);
  // 32 reserved bytes follow the two 16-byte titles.
  PduSkip(pdu, 32);
  ApplicationContext->Read(pdu);
  // Presentation context responses (21H) are kept in the order received. A later user information
  // item (50H) replaces an earlier one. Any other item is skipped by its 16-bit length and
  // counted.
  while (pdu.Left() > 0) {
    const uint8_t type = PduReadByte(pdu);
    if (type == 0x21) {
      auto item = std::make_unique<TPresentationContextResponseItem>();
      item->Read(pdu, type);
      PresentationContexts.push_back(std::move(item));
    } else if (type == 0x50) {
      auto item = std::make_unique<TUserInfoItem>();
      item->Read(pdu, type);
      UserInfo = std::move(item);
    } else {
      PduSkip(pdu, 1);
      PduSkip(pdu, PduReadWord(pdu));
      ++SkippedItemCount;
    }
  }
  // Runs only after the whole PDU has been read, since it needs every item.
  BuildAcknowledge();
}

void TAssociateAcknowledgePdu::BuildAcknowledge() {
  auto ack = std::make_unique<TAcknowledge>();
  ack->CalledTitle = CalledTitle;
  ack->CallingTitle = CallingTitle;
  ack->ApplicationContextUID = ApplicationContext->Name;
  for (const auto& pc : PresentationContexts) {
    const TUIDEntry* ts = pc->TransferSyntax->GetTransferSyntax();
    // A refused context, or one without a transfer syntax, is recorded with Implicit VR Little
    // Endian.
    ack->AddContextResult(static_cast<uint8_t>(pc->ContextId), pc->Result,
                          pc->Result == 0 && ts ? *ts : ImplicitVRLittleEndian());
  }
  // Without a user information item the acknowledgement keeps its defaults.
  if (UserInfo) {
    for (const auto& sub : UserInfo->GetSubItems()) {
      switch (sub->GetItemType()) {
        case 0x51:
          // When a kind of sub-item appears more than once, the last one wins. Extended
          // negotiation and unknown sub-items are not copied.
          ack->MaxPduLength = static_cast<int>(static_cast<TMaximumLengthSubItem&>(*sub).MaximumLength);
          break;
        case 0x52:
          ack->ImplementationClassUID =
              static_cast<TImplementationClassUIDSubItem&>(*sub).ImplementationClassUID;
          break;
        case 0x53: {
          const auto& window = static_cast<TAsynchronousOperationsWindowSubItem&>(*sub);
          ack->MaxOperationsInvoked = window.MaxOperationsInvoked;
          ack->MaxOperationsPerformed = window.MaxOperationsPerformed;
          break;
        }
        case 0x54: {
          const auto& role = static_cast<TScuScpRoleSubItem&>(*sub);
          ack->SetRole(*role.GetSOPClass(), role.ScuRole, role.ScpRole);
          break;
        }
        case 0x55:
          ack->ImplementationVersionName =
              static_cast<TImplementationVersionNameSubItem&>(*sub).ImplementationVersionName;
          break;
        default:
          break;
      }
    }
  }
  FAcknowledge = std::move(ack);
}

// ---- A-ASSOCIATE-RQ ----

namespace {

void CheckTitle(const std::string& Title, const char* What) {
  // WriteTitle pads to 16 with spaces, so it relies on this check to keep 16 - size non-negative.
  if (Title.size() > 16) throw Exception(Format("%s longer than 16 characters: '%s'", What, Title));
}

void WriteTitle(TDicomTransport& T, const std::string& Title) {
  PduWriteString(T, Title);
  PduWriteString(T, std::string(16 - Title.size(), ' '));
}

}  // namespace

TAssociateRequestPdu::TAssociateRequestPdu(const TRequest& ARequest)
    : CalledTitle(ARequest.CalledTitle),
      CallingTitle(ARequest.CallingTitle),
      ApplicationContext(std::make_unique<TApplicationContextItem>()),
      UserInfo(std::make_unique<TUserInfoItem>()),
      Request(&ARequest) {
  CheckTitle(CalledTitle, "Called AE title");
  CheckTitle(CallingTitle, "Calling AE title");
  // One presentation context item per requested context, carrying the same context id.
  for (int i = 0; i < ARequest.GetContextCount(); ++i) {
    auto abstract = std::make_unique<TAbstractSyntaxItem>(ARequest.GetAbstractSyntax(i));
    TTransferSyntaxItems transfers;
    for (int j = 0; j < ARequest.GetTransferSyntaxCount(i); ++j)
      transfers.push_back(std::make_unique<TTransferSyntaxItem>(ARequest.GetTransferSyntax(i, j)));
    PresentationContexts.push_back(std::make_unique<TPresentationContextItem>(
        ARequest.GetContextId(i), std::move(transfers), std::move(abstract)));
  }
  // Sub-items go out in this order: maximum length, class UID, version name, roles, extended
  // negotiation, then the asynchronous window.
  UserInfo->Add(std::make_unique<TMaximumLengthSubItem>(static_cast<uint32_t>(ARequest.MaxPduLength)));
  UserInfo->Add(std::make_unique<TImplementationClassUIDSubItem>(ARequest.ImplementationClassUID));
  UserInfo->Add(std::make_unique<TImplementationVersionNameSubItem>(ARequest.ImplementationVersionName));
  for (int i = 0; i < ARequest.GetRoleCount(); ++i) {
    const int scu = ARequest.GetRoleScu(i);
    const int scp = ARequest.GetRoleScp(i);
    // A role item is sent only when both roles are proposed.
    if (scu != RoleNotProposed && scp != RoleNotProposed)
      UserInfo->Add(std::make_unique<TScuScpRoleSubItem>(ARequest.GetRoleAbstractSyntax(i), scu, scp));
  }
  for (int i = 0; i < ARequest.GetContextCount(); ++i) {
    const std::string text = ARequest.GetExtendedNegotiation(i);
    if (!text.empty())
      UserInfo->Add(std::make_unique<TExtendedNegotiationSubItem>(ARequest.GetAbstractSyntax(i), text));
  }
  // The window item is sent only when it differs from 1 invoked and 1 performed.
  if (ARequest.MaxOperationsInvoked != 1 || ARequest.MaxOperationsPerformed != 1)
    UserInfo->Add(std::make_unique<TAsynchronousOperationsWindowSubItem>(ARequest.MaxOperationsInvoked,
                                                                         ARequest.MaxOperationsPerformed));
}

TAssociateRequestPdu::~TAssociateRequestPdu() = default;

int64_t TAssociateRequestPdu::GetLength() const {
  // 74 is the 6-byte PDU header, 2 version bytes, 2 reserved bytes, two 16-byte titles and 32
  // reserved bytes. Each context adds 4 for the header its GetLength leaves out; Write sends the
  // total minus the 6-byte header.
  int64_t length = 74 + ApplicationContext->GetLength();
  for (const auto& pc : PresentationContexts) length += pc->GetLength() + 4;
  return length + UserInfo->GetLength();
}

void TAssociateRequestPdu::Write(TDicomTransport& T) const {
  PduWriteByte(T, PduType);
  PduWriteByte(T, 0);
  PduWriteLong(T, static_cast<uint32_t>(GetLength() - 6));
  PduWriteWord(T, static_cast<uint16_t>(ProtocolVersion));
  PduWriteWord(T, 0);
  WriteTitle(T, CalledTitle);
  WriteTitle(T, CallingTitle);
  PduWriteZeros(T, 32);
  ApplicationContext->Write(T);
  for (const auto& pc : PresentationContexts) pc->Write(T);
  UserInfo->Write(T);
  // Flushed once, after the whole PDU, so it leaves as one piece.
  T.Flush();
}

// ---- File PDU ----

TAssociateFilePdu::TAssociateFilePdu() = default;

TAssociateFilePdu::~TAssociateFilePdu() = default;

void TAssociateFilePdu::Clear() {
  // Only the stream list is emptied; the data set and the strings stay.
  FStreams.clear();
}

void TAssociateFilePdu::SetDataset(std::unique_ptr<TDicomAttributes> Dataset) {
  FDataset = std::move(Dataset);
}

void TAssociateFilePdu::Write(TDicomTransport& T) const {
  PduWriteByte(T, PduType);
  PduWriteByte(T, 0);
  // The count is one data set plus the number of streams.
  PduWriteLong(T, static_cast<uint32_t>(FStreams.size() + 1));
  // The count always announces a data set, so one goes out even when none is set (an empty one):
  // otherwise the peer would take the first memory stream for it.
  TMemoryStream data;
  if (FDataset) WriteData(*FDataset, &data, tsExplicitVRLittleEndian, 100);
  data.SetPosition(0);
  T.WriteStream(&data);
  for (const auto& stream : FStreams) {
    T.WriteStream(stream.get());
    // After each stream the peer answers with a 32-bit word; a zero stops the sending there.
    if (PduReadLong(T) == 0) return;
  }
  for (int i = 0; i < FStrings.GetCount(); ++i) {
    T.WriteString(FStrings[i]);
    if (PduReadLong(T) == 0) return;
  }
}

void TAssociateFilePdu::Read(TDicomTransport& T, uint8_t ReceivedType) {
  CheckType(ReceivedType, PduType, "PDU-type field of Associate File PDU not ");
  PduSkip(T, 1);
  FReceivedCount = static_cast<int32_t>(PduReadLong(T));
  // A count of zero or below means nothing follows, and any earlier data set is left in place.
  if (FReceivedCount <= 0) return;
  TMemoryStream data;
  T.ReadStream(&data);
  auto dataset = std::make_unique<TDicomAttributes>();
  // Only the first stream, the data set, is read here; the streams after it are read one per
  // ReadToStream call.
  ReadDataPDUData(*dataset, 0, &data, tsExplicitVRLittleEndian);
  FDataset = std::move(dataset);
}

void TAssociateFilePdu::ReadToStream(TDicomTransport& T, TStream* Stream) {
  T.ReadStream(Stream);
}
