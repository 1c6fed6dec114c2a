// Reading the answers to an association request: A-ASSOCIATE-AC with its items, A-ASSOCIATE-RJ and
// A-ABORT, from bytes laid out as a peer sends them, and the malformed forms a peer may send.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "DCM_Pdu.h"
#include "ProtocolTestSupport.h"
#include "ThrownMessage.h"

using namespace protocol_test;

namespace {

const std::string kVerificationUID = "1.2.840.10008.1.1";

// An A-ASSOCIATE-AC from SRV to SCU whose variable part is the application context item and Rest.
std::string Ac(const std::string& Rest) {
  // The application context item always comes first, because the reader checks its type before
  // reading any other item.
  return Pdu(0x02, AcFixedPart("SRV", "SCU") + Item(0x10, "1.2.840.10008.3.1.1.1") + Rest);
}

std::string Context(uint8_t Id, uint8_t Result, const std::string& TransferSyntaxItem) {
  // The four bytes are the context ID, a reserved byte, the result and a reserved byte, followed
  // by the transfer syntax item.
  return Item(0x21, std::string{static_cast<char>(Id), 0, static_cast<char>(Result), 0} + TransferSyntaxItem);
}

void ReadAc(TMemoryTransport& T, TAssociateAcknowledgePdu& Pdu) {
  Pdu.Read(T, PduReadByte(T));
}

TEST(AssociateAcknowledgePdu, BuildsTheAcknowledgementFromEveryItem) {
  // 0x58 is the one unknown sub-item. 0xFFFF in the operations window is read as a signed -1.
  // Word(17) is the length of kVerificationUID, and 01 00 give the SCU and SCP roles.
  const std::string userInfo = Item(0x51, Long(32768)) + Item(0x52, "1.2.276.0.7230010") + Item(0x58, "abc") +
                               Item(0x55, "PEER_1") + Item(0x53, Hex("0003 FFFF")) +
                               Item(0x54, Word(17) + kVerificationUID + Hex("01 00")) +
                               Item(0x56, Word(17) + kVerificationUID + "\x01");
  TMemoryTransport t(
      Ac(Context(1, 0, Item(0x40, "1.2.840.10008.1.2.1")) +
         Context(3, 3, Item(0x40, "1.2.840.10008.1.2.1")) +  // refused: its syntax is passed over
         Context(5, 0, Item(0x40, "")) +                     // no UID: implicit VR little endian
         Context(7, 0, Item(0x40, "1.2.3.4.5.6")) +          // a UID the table does not know
         Item(0x60, "zz") +                                  // an item the PDU does not carry
         Item(0x50, userInfo)));
  auto pdu = std::make_unique<TAssociateAcknowledgePdu>();
  ReadAc(t, *pdu);
  EXPECT_EQ(t.Left(), 0u);
  // The 0x60 item is counted as skipped, and reading continues past it.
  EXPECT_EQ(pdu->SkippedItemCount, 1);
  ASSERT_TRUE(pdu->UserInfo);
  EXPECT_EQ(pdu->UserInfo->GetUnknownCount(), 1);
  // 7 is the 4-byte sub-item header plus the three bytes of "abc".
  EXPECT_EQ(pdu->UserInfo->GetUnknownSize(), 7);
  // Index 1 is the context with ID 3: 4 header fields plus a 23-byte transfer syntax item (4 + 19)
  // give 27, and adding the 4-byte item header gives 31.
  EXPECT_EQ(pdu->PresentationContexts[1]->GetSize(), 31);  // item length 27 + 4

  std::unique_ptr<TAcknowledge> ack = pdu->GetAcknowledge();
  ASSERT_TRUE(ack);
  // GetAcknowledge hands over its result only once; the second call returns null.
  EXPECT_FALSE(pdu->GetAcknowledge());
  pdu.reset();  // the acknowledgement outlives the PDU, unknown UID included

  EXPECT_EQ(ack->CalledTitle, "SRV");
  EXPECT_EQ(ack->CallingTitle, "SCU");
  EXPECT_EQ(ack->ApplicationContextUID, "1.2.840.10008.3.1.1.1");
  EXPECT_EQ(ack->MaxPduLength, 32768);
  EXPECT_EQ(ack->ImplementationClassUID, "1.2.276.0.7230010");
  EXPECT_EQ(ack->ImplementationVersionName, "PEER_1");
  EXPECT_EQ(ack->MaxOperationsInvoked, 3);
  // 0xFFFF read as a signed 16-bit value gives -1.
  EXPECT_EQ(ack->MaxOperationsPerformed, -1);
  ASSERT_EQ(ack->GetRoleCount(), 1);
  EXPECT_EQ(ack->GetScuRole(DicomUIDTable().FindByUID(kVerificationUID)), 1);
  EXPECT_EQ(ack->GetScpRole(DicomUIDTable().FindByUID(kVerificationUID)), 0);

  ASSERT_EQ(ack->GetContextCount(), 4);
  const int ids[] = {1, 3, 5, 7};
  const int results[] = {0, 3, 0, 0};
  // The refused context (ID 3) and the empty UID (ID 5) both report implicit VR little endian, and
  // the unknown UID reports code 0.
  const int codes[] = {tsExplicitVRLittleEndian, tsImplicitVRLittleEndian, tsImplicitVRLittleEndian, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ack->GetContextId(i), ids[i]);
    EXPECT_EQ(ack->GetResult(i), results[i]);
    EXPECT_EQ(ack->GetTransferSyntax(i).Code, codes[i]);
  }
  // The unknown UID is kept with placeholder description, abbreviation and kind.
  const TUIDEntry& unknown = ack->GetTransferSyntax(3);
  EXPECT_EQ(unknown.UID, "1.2.3.4.5.6");
  EXPECT_EQ(unknown.Description, "unknown uid");
  EXPECT_EQ(unknown.Abbreviation, "??");
  EXPECT_EQ(unknown.Kind, uidSOPClass);

  std::string text;
  ack->GetDescription(text);
  // The description has one line per context, and this one shows index 3, ID 7, "accepted" and the
  // raw UID.
  EXPECT_NE(text.find("    3     7" + std::string(24, ' ') + "accepted         1.2.3.4.5.6\r\n"),
            std::string::npos);
}

TEST(AssociateAcknowledgePdu, WithoutUserInformationKeepsTheDefaults) {
  TMemoryTransport t(Ac(Context(1, 0, Item(0x40, "1.2.840.10008.1.2"))));
  TAssociateAcknowledgePdu pdu;
  ReadAc(t, pdu);
  std::unique_ptr<TAcknowledge> ack = pdu.GetAcknowledge();
  // With no 0x50 item, the maximum PDU length and both implementation fields keep their defaults.
  EXPECT_EQ(ack->MaxPduLength, 16384);
  EXPECT_EQ(ack->ImplementationClassUID, "1.2.826.0.1.3680043.9.5531.6.4.0");
  EXPECT_EQ(ack->ImplementationVersionName, "VEM_Soft_1_000");
  EXPECT_EQ(ack->GetContextCount(), 1);
}

TEST(UserInfoItem, SubItemOfUnknownTypeIsWrittenAgainAsItCame) {
  const std::string bytes = Item(0x50, Item(0x51, Long(4096)) + Item(0x58, "abc") + Item(0x55, "V1"));
  TMemoryTransport t(bytes);
  TUserInfoItem item;
  // Read returns the bytes it consumed, 4-byte header included, and that equals GetLength.
  EXPECT_EQ(item.Read(t, PduReadByte(t)), static_cast<int>(bytes.size()));
  EXPECT_EQ(item.GetSubItems().size(), 2u);
  EXPECT_EQ(item.GetLength(), static_cast<int>(bytes.size()));
  TMemoryTransport out;
  item.Write(out);
  // The known sub-items first, then the one of unknown type.
  EXPECT_EQ(out.Output, Item(0x50, Item(0x51, Long(4096)) + Item(0x55, "V1") + Item(0x58, "abc")));
}

TEST(AssociateRejectPdu, GivesItsRejection) {
  // The body holds a reserved byte, then result 1, source 3 and reason 5, which GetDescription
  // maps to names.
  TMemoryTransport t(Pdu(0x03, Hex("00 01 03 05")));
  TAssociateRejectPdu pdu;
  pdu.Read(t, PduReadByte(t));
  std::unique_ptr<TDicomReject> reject = pdu.GetReject();
  EXPECT_EQ(reject->Code, 1);
  EXPECT_EQ(reject->Source, 3);
  EXPECT_EQ(reject->Reason, 5);
  std::string text;
  reject->GetDescription(text);
  EXPECT_EQ(text,
            "[reject, result: REJECTED_PERMANENT, source: DICOM_UL_SERVICE_PROVIDER_PRESENTATION, reason: "
            "TEMPORARY_CONGESTION]");
}

TEST(AbortPdu, GivesItsAbortWithSignedValues) {
  // After two reserved bytes, 02 becomes Source. 0xFE comes back as Code -2, read as a signed
  // byte, while Reason stays 0 and prints as UNKNOWN.
  TMemoryTransport t(Pdu(0x07, Hex("00 00 02 FE")));
  TAbortPdu pdu;
  pdu.Read(t, PduReadByte(t));
  std::unique_ptr<TDicomAbort> abort = pdu.GetAbort();
  EXPECT_EQ(abort->Source, 2);
  EXPECT_EQ(abort->Code, -2);
  EXPECT_EQ(abort->Reason, 0);
  std::string text;
  abort->GetDescription(text);
  EXPECT_EQ(text, "[abort, source: DICOM_UL_SERVICE_PROVIDER, reason: UNKNOWN]");
}

// Reads Bytes with the reader of the PDU or item the case names; the first byte is the received type.
using TReader = std::function<void(TMemoryTransport&)>;

// Each reader builds a fresh PDU per call, so one case's state never reaches the next.
const TReader AcReader = [](TMemoryTransport& T) {
  TAssociateAcknowledgePdu pdu;
  ReadAc(T, pdu);
};
const TReader RjReader = [](TMemoryTransport& T) {
  TAssociateRejectPdu pdu;
  pdu.Read(T, PduReadByte(T));
};
const TReader AbortReader = [](TMemoryTransport& T) {
  TAbortPdu pdu;
  pdu.Read(T, PduReadByte(T));
};
template <typename I>
TReader ItemReader() {
  return [](TMemoryTransport& T) {
    I item;
    item.Read(T, PduReadByte(T));
  };
}

TEST(MalformedAnswers, RaiseAClearErrorWithoutReadingPastTheirLength) {
  // A valid acknowledgement, which the cases cut short, relabel or hand to the wrong reader.
  const std::string good = Ac(Context(1, 0, Item(0x40, "1.2.840.10008.1.2")));
  struct Case {
    const char* what;
    std::string bytes;
    TReader reader;
    std::string message;
  };
  // "Overruns its length" comes from a PDU or item's own bound. For example, a body of "0001
  // 0000SRV" has 3 bytes left when the 16-byte called title is wanted. "Read past the end" comes
  // from the transport itself, as when the length field claims FFFFFFFF, or when the cut stream
  // leaves 12 of the 17 UID bytes.
  const Case cases[] = {
      {"reject read as an acknowledgement", Pdu(0x03, Hex("00 01 01 01")), AcReader,
       "PDU-type field of Associate Acknowledge PDU not 2"},
      {"length shorter than the fixed part", Pdu(0x02, Hex("0001 0000") + "SRV"), AcReader,
       "Associate Acknowledge PDU overruns its length: 16 bytes wanted, 3 left"},
      {"stream ends inside the PDU", good.substr(0, good.size() - 5), AcReader,
       "Transport read past the end: 17 bytes wanted, 12 left"},
      {"length beyond what the peer sends", Hex("02 00 FFFFFFFF") + good.substr(6), AcReader,
       "Transport read past the end: 1 bytes wanted, 0 left"},
      {"application context of another type",
       Pdu(0x02, AcFixedPart("SRV", "SCU") + Item(0x11, "1.2.840.10008.3.1.1.1")), AcReader,
       "itemtype field of received Application Context Item  not 16"},
      {"presentation context longer than the PDU", Ac(Hex("21 00 0100 01 00 00 00")), AcReader,
       "Associate Acknowledge PDU overruns its length: 1 bytes wanted, 0 left"},
      {"transfer syntax longer than its context", Ac(Context(1, 0, Hex("40 00 0020") + "1.2")), AcReader,
       "Presentation Context Item overruns its length: 32 bytes wanted, 3 left"},
      {"transfer syntax of another type", Ac(Context(1, 0, Item(0x41, "1.2"))), AcReader,
       "itemtype field of received Transfer Syntax Item not 64"},
      {"unknown item longer than the PDU", Ac(Hex("60 00 0100")), AcReader,
       "Associate Acknowledge PDU overruns its length: 256 bytes wanted, 0 left"},
      {"user information longer than the PDU", Ac(Hex("50 00 0010") + Item(0x51, Long(1))), AcReader,
       "Associate Acknowledge PDU overruns its length: 1 bytes wanted, 0 left"},
      {"sub-item longer than its user information", Ac(Item(0x50, Hex("52 00 0010") + "1.2")), AcReader,
       "User Info Item overruns its length: 16 bytes wanted, 3 left"},
      {"unknown sub-item longer than its user information", Ac(Item(0x50, Hex("58 00 0009") + "ab")),
       AcReader, "User Info Item overruns its length: 9 bytes wanted, 2 left"},
      {"operations window of length 6", Ac(Item(0x50, Item(0x53, Hex("0001 0001 0000")))), AcReader,
       "length of AsynchronousOperationsWindowSubItem should be 4"},
      {"maximum length of length 2", Ac(Item(0x50, Item(0x51, Hex("4000")))), AcReader,
       "length of MaximumLengthSubItem should be 4"},
      {"role UID longer than its sub-item", Ac(Item(0x50, Item(0x54, Hex("0020") + "1.2" + Hex("0100")))),
       AcReader, "ScuScpRoleSubItem overruns its length: 32 bytes wanted, 5 left"},
      {"role sub-item without its role bytes", Ac(Item(0x50, Item(0x54, Hex("0003") + "1.2"))), AcReader,
       "ScuScpRoleSubItem overruns its length: 1 bytes wanted, 0 left"},
      {"negotiation UID longer than its sub-item", Ac(Item(0x50, Item(0x56, Hex("0010") + "1.2"))), AcReader,
       "ExtendedNegotiationSubItem overruns its length: 16 bytes wanted, 3 left"},
      {"acknowledgement read as a rejection", good, RjReader, "PDU-type field of Associate Reject PDU not 3"},
      {"rejection of length 2", Pdu(0x03, Hex("00 01")), RjReader,
       "Associate Reject PDU overruns its length: 1 bytes wanted, 0 left"},
      {"rejection cut short", Hex("03 00 00000004 00"), RjReader,
       "Transport read past the end: 1 bytes wanted, 0 left"},
      {"acknowledgement read as an abort", good, AbortReader, "PDU-type field of Abort PDU not 7"},
      {"abort cut short", Hex("07 00 0000"), AbortReader,
       "Transport read past the end: 4 bytes wanted, 2 left"},
      {"context response of another type", Context(1, 0, Item(0x40, "")).replace(0, 1, "\x20"),
       ItemReader<TPresentationContextResponseItem>(),
       "itemtype field of received Presentation Context Item  not 33"},
      {"user information of another type", Item(0x51, ""), ItemReader<TUserInfoItem>(),
       "itemtype field of received User Info Item  not 80"},
      {"class UID of another type", Item(0x55, "x"), ItemReader<TImplementationClassUIDSubItem>(),
       "itemtype field of received Implementation Class UID Item  not 82"},
      {"role of another type", Item(0x55, "x"), ItemReader<TScuScpRoleSubItem>(),
       "itemtype field of received ScuScpRoleSubItem  not 84"},
      {"version name of another type", Item(0x52, "x"), ItemReader<TImplementationVersionNameSubItem>(),
       "itemtype field of received Implementation Version Name Item  not 85"},
      {"maximum length of another type", Item(0x52, "x"), ItemReader<TMaximumLengthSubItem>(),
       "itemtype field of received Maximum Length Item  not 81"},
      {"operations window of another type", Item(0x52, "x"),
       ItemReader<TAsynchronousOperationsWindowSubItem>(),
       "itemtype field of received AsynchronousOperationsWindowSubItem  not 83"},
      {"negotiation of another type", Item(0x52, "x"), ItemReader<TExtendedNegotiationSubItem>(),
       "itemtype field of received Extended Negotiation Item  not 86"},
  };
  for (const Case& c : cases) {
    // Each case gets its own transport, so a case that fails partway leaves no bytes behind for
    // the next.
    TMemoryTransport t(c.bytes);
    // The case's description is printed with any mismatch to name the failing input.
    EXPECT_EQ(ThrownMessage([&] { c.reader(t); }), c.message) << c.what;
  }
}

}  // namespace
