// The A-ASSOCIATE-RQ and the user-information sub-items as written, byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DCM_Pdu.h"
#include "ProtocolTestSupport.h"
#include "ThrownMessage.h"

using namespace protocol_test;

namespace {

// The code is a key into the UID table, as FindByCode shows below; kVerificationUID is the text of
// that UID, which the expected bytes spell out.
constexpr int kVerification = 0x1001;  // 1.2.840.10008.1.1
const std::string kVerificationUID = "1.2.840.10008.1.1";

// Leaves the storage-size, operation and implementation fields of the request at their defaults,
// so the user-information item carries only sub-items 51, 52 and 55, and no role, negotiation or
// window sub-items.
TEST(AssociateRequestPdu, SmallestRequestIsLaidOutAsTheStandardSays) {
  TRequest request;
  request.CalledTitle = "SRV";
  request.CallingTitle = "SCU";
  request.AddPresentationContext(kVerification, {tsImplicitVRLittleEndian});
  TAssociateRequestPdu pdu(request);
  TMemoryTransport t;
  pdu.Write(t);

  // The length 0xD1 = 209 counts everything after the 6-byte header: the 68-byte fixed part
  // (version 2, reserved 2, two 16-byte titles, 32 reserved) plus 25 + 50 + 66 for the items, so
  // the whole PDU is 215 bytes. The presentation context's 46 = 4 (id 01 and three reserved bytes)
  // + 21 (abstract syntax) + 21 (transfer syntax).
  const std::string expected = Hex("01 00 000000D1 0001 0000") + "SRV" + std::string(13, ' ') + "SCU" +
                               std::string(13, ' ') + std::string(32, '\0') +  //
                               Hex("10 00 0015") + "1.2.840.10008.3.1.1.1" +  // application context, 25 bytes
                               Hex("20 00 002E 01 000000") +              // presentation context, 50 bytes
                               Hex("30 00 0011") + kVerificationUID +     //
                               Hex("40 00 0011") + "1.2.840.10008.1.2" +  //
                               Hex("50 00 003E") +                        // user information, 66 bytes
                               Hex("51 00 0004 00004000") +               //
                               Hex("52 00 0020") + "1.2.826.0.1.3680043.9.5531.6.4.0" +  //
                               Hex("55 00 000E") + "VEM_Soft_1_000";
  EXPECT_EQ(pdu.GetLength(), 215);
  EXPECT_EQ(t.Output.size(), 215u);
  EXPECT_EQ(t.Output, expected);
  // A single Write flushes the transport exactly once, after all the bytes.
  EXPECT_EQ(t.Flushes, 1);
}

TEST(AssociateRequestPdu, ProposedRolesNegotiationAndOperationsFollowInTheirOrder) {
  TRequest request;
  request.CalledTitle = "SIXTEEN_CHARS_AE";
  request.AddPresentationContext(kVerification, {tsImplicitVRLittleEndian, tsExplicitVRLittleEndian});
  request.AddPresentationContext(0x101B, {tsJpegBaseline});
  request.SetRole(0x101B, 1, 0);
  // The first context has an empty negotiation, and only one 56 appears in the sub-item types, so
  // an empty entry writes no sub-item.
  request.ExtendedNegotiations = {"", std::string("\x01\x00", 2)};
  request.MaxOperationsPerformed = 4;
  TAssociateRequestPdu pdu(request);
  std::string types;
  for (const auto& sub : pdu.UserInfo->GetSubItems()) types += Format("%.2X ", sub->GetItemType());
  // The order is fixed: length, class UID, version name, the role of the one context given a role,
  // the one non-empty negotiation, and last the window sub-item 53, which the smallest request did
  // not carry.
  EXPECT_EQ(types, "51 52 55 54 56 53 ");

  TMemoryTransport t;
  pdu.Write(t);
  EXPECT_EQ(static_cast<int64_t>(t.Output.size()), pdu.GetLength());
  // The 32-bit length at bytes 2 to 5 excludes the 6-byte PDU header.
  EXPECT_EQ(t.Output.substr(2, 4), Long(static_cast<uint32_t>(pdu.GetLength() - 6)));
  // The called title starts at 10 (header 6, version 2, reserved 2); at exactly 16 characters it
  // gets no padding, and the unset calling title becomes 16 spaces.
  EXPECT_EQ(t.Output.substr(10, 16), "SIXTEEN_CHARS_AE");
  EXPECT_EQ(t.Output.substr(26, 16), std::string(16, ' '));
}

// The constructor checks both titles, each alone, and the message quotes the offending title
// whole.
TEST(AssociateRequestPdu, TitleLongerThanItsFieldIsRefused) {
  TRequest request;
  request.CalledTitle = "SEVENTEEN_CHARS_A";
  EXPECT_EQ(ThrownMessage([&] { TAssociateRequestPdu pdu(request); }),
            "Called AE title longer than 16 characters: 'SEVENTEEN_CHARS_A'");
  request.CalledTitle = "OK";
  request.CallingTitle = std::string(20, 'X');
  EXPECT_EQ(ThrownMessage([&] { TAssociateRequestPdu pdu(request); }),
            "Calling AE title longer than 16 characters: '" + std::string(20, 'X') + "'");
}

// Each item's GetLength includes its own 4-byte header. The role body 0x15 = 21 is a 2-byte UID
// length, the 17-byte UID and one byte each for the two roles; a default role item writes a zero
// UID length and two zero role bytes.
TEST(SubItems, AreWrittenAsTheStandardLaysThemOut) {
  const TUIDEntry& verification = DicomUIDTable().FindByCode(kVerification);
  struct Case {
    std::unique_ptr<TSubItem> item;
    std::string bytes;
  };
  Case cases[] = {
      {std::make_unique<TMaximumLengthSubItem>(32768), Hex("51 00 0004 00008000")},
      {std::make_unique<TImplementationClassUIDSubItem>("1.2.3"), Hex("52 00 0005") + "1.2.3"},
      {std::make_unique<TAsynchronousOperationsWindowSubItem>(2, 5), Hex("53 00 0004 0002 0005")},
      {std::make_unique<TScuScpRoleSubItem>(verification, 1, 0),
       Hex("54 00 0015 0011") + kVerificationUID + Hex("01 00")},
      {std::make_unique<TScuScpRoleSubItem>(), Hex("54 00 0004 0000 00 00")},
      {std::make_unique<TImplementationVersionNameSubItem>("X"), Hex("55 00 0001 58")},
      {std::make_unique<TExtendedNegotiationSubItem>(verification, std::string("\x01\x00", 2)),
       Hex("56 00 0015 0011") + kVerificationUID + Hex("01 00")},
  };
  for (const Case& c : cases) {
    TMemoryTransport t;
    c.item->Write(t);
    EXPECT_EQ(t.Output, c.bytes) << Format("sub-item %.2XH", c.item->GetItemType());
    EXPECT_EQ(c.item->GetLength(), static_cast<int>(c.bytes.size()));
  }
}

// 70000 exceeds the 65535 a 16-bit length can hold; construction accepts it and only Write raises.
TEST(Items, TextLongerThanALengthFieldIsRefused) {
  TImplementationVersionNameSubItem item(std::string(70000, 'V'));
  TMemoryTransport t;
  EXPECT_EQ(ThrownMessage([&] { item.Write(t); }),
            "Implementation version name too long for its 16-bit length field: 70000 bytes");
}

}  // namespace
