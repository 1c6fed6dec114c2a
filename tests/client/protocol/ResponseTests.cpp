// Association parameters, refusals and their descriptions, the byte primitives and the status table.
#include <gtest/gtest.h>

#include <string>

#include "DCM_Response.h"
#include "DCM_Status.h"
#include "ProtocolTestSupport.h"
#include "ThrownMessage.h"

using namespace protocol_test;

namespace {

constexpr int kVerification = 0x1001;  // 1.2.840.10008.1.1
constexpr int kSecondaryCapture = 0x101B;

// Spaces for the fixed-width columns of the description tables.
std::string Pad(size_t N) {
  return std::string(N, ' ');
}

// Starts from non-empty text so the tests show that GetDescription replaces the string rather than
// appending to it.
std::string Describe(const TDicomResponse& Response) {
  std::string text = "stale";
  Response.GetDescription(text);
  return text;
}

// The id of context i is 2*i+1 kept to eight bits: index 127 gives 255 and index 128 gives 257 &
// 0xFF = 1, so ids repeat after 128 contexts. An empty transfer-syntax list is accepted, and every
// context also adds a role entry, which is why the two counts match.
TEST(Request, ContextIdsAreOddAndWrapInEightBits) {
  TRequest request;
  EXPECT_EQ(request.AddPresentationContext(kVerification, {tsImplicitVRLittleEndian}), 1);
  EXPECT_EQ(request.AddPresentationContext(kVerification, {tsImplicitVRLittleEndian}), 3);
  EXPECT_EQ(request.AddPresentationContext(kVerification, {tsImplicitVRLittleEndian}), 5);
  // Together with the three contexts above this makes 128, indices 0 to 127.
  for (int i = 3; i < 128; ++i) request.AddPresentationContext(kVerification, {});
  EXPECT_EQ(request.GetContextId(127), 255);
  EXPECT_EQ(request.AddPresentationContext(kVerification, {}), 1);
  EXPECT_EQ(request.GetContextCount(), 129);
  EXPECT_EQ(request.GetRoleCount(), 129);
}

// A code the UID table lacks raises "UID not found" whether it is the abstract syntax or the last
// transfer syntax; in neither case is a context or role added, even when the abstract syntax and
// the first transfer syntax were valid.
TEST(Request, UnknownCodeRaisesAndLeavesTheRequestAsItWas) {
  TRequest request;
  EXPECT_EQ(ThrownMessage([&] { request.AddPresentationContext(0x7FFF, {tsImplicitVRLittleEndian}); }),
            "UID not found");
  EXPECT_EQ(ThrownMessage([&] {
              request.AddPresentationContext(kVerification, {tsImplicitVRLittleEndian, 0x7FFF});
            }),
            "UID not found");
  EXPECT_EQ(request.GetContextCount(), 0);
  EXPECT_EQ(request.GetRoleCount(), 0);
}

// Contexts and their transfer syntaxes are indexed from 0 in the order added; an index past the
// end raises EListError. Roles are looked up by abstract syntax, given as a code or a table entry.
TEST(Request, HoldsItsContextsAndRoles) {
  TRequest request;
  request.AddPresentationContext(kVerification, {tsImplicitVRLittleEndian, tsExplicitVRLittleEndian});
  request.AddPresentationContext(kSecondaryCapture, {tsJpegBaseline});
  EXPECT_EQ(request.GetAbstractSyntax(1).Code, kSecondaryCapture);
  EXPECT_EQ(request.GetTransferSyntaxCount(0), 2);
  EXPECT_EQ(request.GetTransferSyntax(0, 1).Code, tsExplicitVRLittleEndian);
  // A context added with no SetRole reports RoleNotProposed, and so does an abstract syntax the
  // request has no context for (0x1002 below).
  EXPECT_EQ(request.GetScuRole(kVerification), RoleNotProposed);
  request.SetRole(kSecondaryCapture, 1, 0);
  // SetRole on the abstract syntax of an existing context changes that context's role entry, so
  // the count stays at 2.
  EXPECT_EQ(request.GetRoleCount(), 2);
  EXPECT_EQ(request.GetScuRole(kSecondaryCapture), 1);
  EXPECT_EQ(request.GetScpRole(request.GetAbstractSyntax(1)), 0);
  EXPECT_EQ(request.GetScpRole(0x1002), RoleNotProposed);
  EXPECT_EQ(request.GetExtendedNegotiation(0), "");
  EXPECT_THROW(request.GetTransferSyntax(1, 1), EListError);
  EXPECT_THROW(request.GetContextId(2), EListError);
}

// Unset fields print their defaults: an empty application context UID, 16384 for the PDU size, 1
// for both operation counts and the built-in implementation UID and name. A role not proposed
// prints as -1 in both role columns, and each context row is followed by one row per transfer
// syntax with the table's description.
TEST(Request, DescriptionListsEveryContextWithUnproposedRoles) {
  TRequest request;
  request.CalledTitle = "ANY";
  request.CallingTitle = "ME";
  request.AddPresentationContext(kVerification, {tsImplicitVRLittleEndian});
  const std::string want = std::string("*** request ***\r\n") +
                           "application context UID: \r\n"
                           "called title: ANY\r\n"
                           "calling title: ME\r\n"
                           "max pdu size: 16384\r\n"
                           "max operation invoked: 1\r\n"
                           "max operation performed: 1\r\n"
                           "implementation class UID: 1.2.826.0.1.3680043.9.5531.6.4.0\r\n"
                           "implementation version Name: VEM_Soft_1_000\r\n" +
                           Pad(17) + "abstract syntax scu scp\r\n" +  //
                           Pad(15) + "1.2.840.10008.1.1  -1  -1\r\n" + "   nr" + Pad(17) +
                           "abstract syntax  pcid" + Pad(44) + "description\r\n" + "    0" + Pad(15) +
                           "1.2.840.10008.1.1     1" + Pad(33) + "Verification SOP Class\r\n" + "ts- 0" +
                           Pad(15) + "1.2.840.10008.1.2" + Pad(14) +
                           "Implicit VR Little Endian Transfer Syntax\r\n" + "***************";
  EXPECT_EQ(Describe(request), want);
}

// Result 0 prints "accepted" with its transfer syntax UID, 3 and 4 print their reason with no
// syntax, and 9, which has no name, prints no row at all while the row numbers keep counting, so
// numbering jumps from 1 to 3.
TEST(Acknowledge, DescriptionNamesEachResultAndLeavesOutUnknownOnes) {
  TAcknowledge ack;
  ack.CalledTitle = "SRV";
  ack.CallingTitle = "ME";
  ack.ApplicationContextUID = "1.2.840.10008.3.1.1.1";
  ack.AddContextResult(1, 0, tsExplicitVRLittleEndian);
  ack.AddContextResult(3, 3, tsImplicitVRLittleEndian);
  ack.AddContextResult(5, 9, tsImplicitVRLittleEndian);
  ack.AddContextResult(7, 4, tsImplicitVRLittleEndian);
  ack.SetRole(kVerification, 1, 0);
  const std::string want = std::string("*** acknowledge ***\r\n") +
                           "max pdu size: 16384\r\n"
                           "max operation invoked: 1\r\n"
                           "max operation performed: 1\r\n"
                           "implementation class UID: 1.2.826.0.1.3680043.9.5531.6.4.0\r\n"
                           "implementation version name: VEM_Soft_1_000\r\n"
                           "ApplicationContextUid: 1.2.840.10008.3.1.1.1\r\n"
                           "CalledTitle: SRV\r\n"
                           "CallingTitle: ME\r\n" +
                           Pad(17) + "abstract syntax scu scp\r\n" +  //
                           Pad(15) + "1.2.840.10008.1.1   1   0\r\n" + "   nr  pcid" + Pad(26) +
                           "result     transfer syntax\r\n" + "    0     1" + Pad(24) +
                           "accepted 1.2.840.10008.1.2.1\r\n" + "    1     3" + Pad(5) +
                           "unsupported abstract syntax\r\n" + "    3     7" + Pad(3) +
                           "unsupported transfer syntaxes\r\n" + "*******************";
  EXPECT_EQ(Describe(ack), want);
}

// The acknowledge keeps one role entry per abstract syntax: the third call overwrites the first,
// leaving 2 entries with Verification now scu 0, scp 1.
TEST(Acknowledge, SetRoleReplacesTheEntryOfItsAbstractSyntax) {
  TAcknowledge ack;
  const TUIDEntry& verification = DicomUIDTable().FindByCode(kVerification);
  EXPECT_EQ(ack.GetScuRole(verification), RoleNotProposed);
  ack.SetRole(kVerification, 1, 0);
  ack.SetRole(kSecondaryCapture, 0, 1);
  ack.SetRole(kVerification, 0, 1);
  EXPECT_EQ(ack.GetRoleCount(), 2);
  EXPECT_EQ(ack.GetScuRole(verification), 0);
  EXPECT_EQ(ack.GetScpRole(verification), 1);
  // A transfer-syntax code missing from the UID table is refused when the result is added.
  EXPECT_EQ(ThrownMessage([&] { ack.AddContextResult(1, 0, 0x7FFF); }), "UID not found");
}

// Each value is named on its own, and a value with no name prints UNKNOWN in its slot, as the
// third reject and the last abort show. A plain TDicomResponse writes an empty description, wiping
// the stale text.
TEST(Refusals, DescriptionsNameTheirValues) {
  struct Case {
    std::unique_ptr<TDicomResponse> response;
    std::string text;
  };
  Case cases[] = {
      {std::make_unique<TDicomReject>(3, 1, 5),
       "[reject, result: REJECTED_PERMANENT, source: DICOM_UL_SERVICE_PROVIDER_PRESENTATION, reason: "
       "TEMPORARY_CONGESTION]"},
      {std::make_unique<TDicomReject>(1, 2, 7),
       "[reject, result: REJECTED_TRANSIENT, source: DICOM_UL_SERVICE_USER, reason: "
       "CALLED_AETITILE_NOT_RECOGNIZED]"},
      {std::make_unique<TDicomReject>(0, 3, 8),
       "[reject, result: UNKNOWN, source: UNKNOWN, reason: UNKNOWN]"},
      {std::make_unique<TDicomAbort>(1, 0), "[abort, source: UNKNOWN, reason: REASON_NOT_SPECIFIED]"},
      {std::make_unique<TDicomAbort>(2, 6),
       "[abort, source: DICOM_UL_SERVICE_PROVIDER, reason: INVALID_PDU_PARAMETER_VALUE]"},
      {std::make_unique<TDicomAbort>(0, 3), "[abort, source: DICOM_UL_SERVICE_USER, reason: UNKNOWN]"},
      {std::make_unique<TDicomResponse>(1, 1, 1), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(*c.response), c.text);
}

// Words and longs go out high byte first, PduWriteZeros writes N zero bytes and PduWriteString
// writes the raw bytes with no length, unlike the transport's own WriteString.
TEST(BytePrimitives, AreBigEndian) {
  TMemoryTransport t;
  PduWriteByte(t, 0x44);
  PduWriteWord(t, 0x1234);
  PduWriteLong(t, 16384);
  PduWriteZeros(t, 3);
  PduWriteString(t, "AB");
  EXPECT_EQ(t.Output, Hex("44 1234 00004000 000000 4142"));

  TMemoryTransport r(Hex("FFFE 80000001 07 414243 0102"));
  // PduReadWord yields the unsigned value 0xFFFE; only the cast gives -2.
  EXPECT_EQ(static_cast<int16_t>(PduReadWord(r)), -2);
  EXPECT_EQ(PduReadLong(r), 0x80000001u);
  EXPECT_EQ(PduReadByte(r), 7);
  std::string s;
  PduReadString(r, 3, s);
  EXPECT_EQ(s, "ABC");
  PduSkip(r, 2);
  // PduSkip consumes bytes unread, so the input is used up and the next read raises EReadError
  // from the transport.
  EXPECT_EQ(r.Left(), 0u);
  EXPECT_THROW(PduReadByte(r), EReadError);
}

// Codes rise strictly within each list, so a list has no duplicates, but the same code may sit in
// two lists: 0xA900 is in lists 0 and 1, 0xC616 in lists 0 and 3. The default entry, code 0, kind
// skNone and text "?", is separate from the lists, and list index 4 raises EListError.
TEST(StatusTable, HoldsFourSortedListsAndTheDefault) {
  const TStatus& table = StatusTable();
  // Entry counts of lists 0 to 3, in that order.
  const size_t sizes[] = {48, 6, 18, 1};
  for (int i = 0; i < TStatus::ListCount; ++i) {
    const TStatusEntries& list = table.GetList(i);
    ASSERT_EQ(list.size(), sizes[i]);
    for (size_t j = 1; j < list.size(); ++j) EXPECT_LT(list[j - 1]->Code, list[j]->Code);
  }
  const TStatusEntry& first = *table.GetList(0).front();
  EXPECT_EQ(first.Code, 0u);
  EXPECT_EQ(first.Kind, skSuccess);
  EXPECT_EQ(first.Text, "Success");
  const TStatusEntry& pending = *table.GetList(0).back();
  EXPECT_EQ(pending.Code, 0xFF01u);
  EXPECT_EQ(pending.Kind, skPending);
  EXPECT_EQ(pending.Text, "StatusEntry.PENDING - one or more Optional Keys were not supported");
  EXPECT_EQ(table.GetList(1)[3]->Text, "Failure: Identifier does not match SOP Class");
  EXPECT_EQ(table.GetList(3)[0]->Code, 0xC616u);
  EXPECT_EQ(table.GetDefault().Code, 0u);
  EXPECT_EQ(table.GetDefault().Kind, skNone);
  EXPECT_EQ(table.GetDefault().Text, "?");
  EXPECT_THROW(table.GetList(4), EListError);
}

// Every entry of the four lists, in their sorted order: code, kind and text as the toolkit shows them.
TEST(StatusTable, EveryEntryAsTheToolkitShowsIt) {
  // One expected entry: which of the four lists it belongs to, then its code, kind and text.
  struct Row {
    int List;
    uint32_t Code;
    int Kind;
    const char* Text;
  };
  const Row rows[] = {
      {0, 0x0000, skSuccess, "Success"},
      {0, 0x0001, skSuccess, "Success: Partial Study Content exists on system supporting SCP"},
      {0, 0x0002, skSuccess, "Success: None of the Study Content exists on system supporting SCP"},
      {0, 0x0003, skSuccess,
       "Success: It is StatusEntry.UNKNOWN whether or not study content exists on system supporting SCP"},
      {0, 0x0105, skFailure, "Failure: No such attribute"},
      {0, 0x0106, skFailure, "Failure: Invalid attribute value"},
      {0, 0x0107, skWarning, "Warning: Attribute list error"},
      {0, 0x0110, skFailure, "Failure: Processing StatusEntry.FAILURE"},
      {0, 0x0111, skFailure, "Failure: Duplicate SOP instance"},
      {0, 0x0112, skFailure, "Failure: No such object instance"},
      {0, 0x0113, skFailure, "Failure: No such event type"},
      {0, 0x0114, skFailure, "Failure: No such argument"},
      {0, 0x0115, skFailure, "Failure: Invalid argument value"},
      {0, 0x0116, skWarning, "Warning: Attribute Value Out of Range"},
      {0, 0x0117, skFailure, "Failure: Invalid object instance"},
      {0, 0x0118, skFailure, "Failure: No such SOP class"},
      {0, 0x0119, skFailure, "Failure: Class-instance conflict"},
      {0, 0x0120, skFailure, "Failure: Missing attribute"},
      {0, 0x0121, skFailure, "Failure: Missing attribute value"},
      {0, 0x0122, skFailure, "Refused: SOP class not supported"},
      {0, 0x0210, skFailure, "Failure: Duplicate invocation"},
      {0, 0x0211, skFailure, "Failure: Unrecognized operation"},
      {0, 0x0212, skFailure, "Failure: Mistyped argument"},
      {0, 0x0213, skFailure, "Failure: Resource limitation"},
      {0, 0xA700, skFailure, "Refused: Out of Resources"},
      {0, 0xA900, skFailure, "Failure: Data Set does not match SOP Class"},
      {0, 0xB000, skWarning, "Warning: Coercion of Data Elements"},
      {0, 0xB006, skWarning, "Warning: Elements Discarded"},
      {0, 0xB007, skWarning, "Warning: Data Set does not match SOP Class"},
      {0, 0xB600, skWarning, "Warning: Memory allocation not supported"},
      {0, 0xB601, skWarning, "Warning: Film session printing (collation) is not supported"},
      {0, 0xB602, skWarning,
       "Warning: Film Session SOP Instance hierarchy does not contain Image Box SOP Instances (empty page)"},
      {0, 0xB603, skWarning,
       "Warning: Film Box SOP Instance hierarchy does not contain Image Box SOP Instances (empty page)"},
      {0, 0xB604, skWarning,
       "Warning: Image size is larger than image box size, the image has been demagnified"},
      {0, 0xB605, skWarning,
       "Warning: Requested Min Density or Max Density outside of printers operating range"},
      {0, 0xB609, skWarning,
       "Warning: Image size is larger than the Image Box size. The Image has been cropped to fit"},
      {0, 0xB60A, skWarning,
       "Warning: Image size is larger than the Image Box size. Image or Combined Print Image has been "
       "decimated to fit"},
      {0, 0xC000, skFailure, "Failure: Cannot understand"},
      {0, 0xC600, skFailure,
       "Failure: Film Session SOP Instance hierarchy does not contain Film Box SOP Instances"},
      {0, 0xC601, skFailure, "Failure: Unable to create Print Job SOP Instance; print queue is full"},
      {0, 0xC602, skFailure, "Failure: Unable to create Print Job SOP Instance; print queue is full"},
      {0, 0xC603, skFailure, "Failure: Image size is larger than image box size"},
      {0, 0xC605, skFailure, "Failure: Insufficient memory in printer to store the image"},
      {0, 0xC613, skFailure, "Failure: Combined Print Image size is larger than the Image Box size"},
      {0, 0xC616, skFailure,
       "Failure: There is an existing Film Box that has not been printed and N-ACTION at the Film Session "
       "level is not supported"},
      {0, 0xFE00, skCancel, "StatusEntry.CANCEL"},
      {0, 0xFF00, skPending, "StatusEntry.PENDING"},
      {0, 0xFF01, skPending, "StatusEntry.PENDING - one or more Optional Keys were not supported"},
      {1, 0xA701, skFailure, "Refused: Out of Resources - Unable to calculate number of matches"},
      {1, 0xA702, skFailure, "Refused: Out of Resources - Unable to perform sub-operations"},
      {1, 0xA801, skFailure, "Refused: Move Destination StatusEntry.UNKNOWN"},
      {1, 0xA900, skFailure, "Failure: Identifier does not match SOP Class"},
      {1, 0xB000, skWarning, "Warning: Sub-operations Complete - One or more Failures"},
      {1, 0xC000, skFailure, "Failure: Unable to process"},
      {2, 0xB604, skWarning, "Warning: Annotation Box not supported, image printed without annotation"},
      {2, 0xB605, skWarning, "Warning: Image Overlay Box not supported, image printed without overlay"},
      {2, 0xB606, skWarning,
       "Warning: Presentation LUT not supported, image printed without applying any Presentation LUT"},
      {2, 0xB608, skWarning,
       "Warning: Presentation LUT not supported at Image Box level, image printed with Film Box Presentation "
       "LUT"},
      {2, 0xC600, skFailure, "Failure: Stored Print Storage SOP Instance does not contain Film Boxes"},
      {2, 0xC607, skFailure, "Failure: Stored Print Storage SOP Instance not available from Retrieve AE"},
      {2, 0xC608, skFailure, "Failure: Image SOP Instance not available from Retrieve AE"},
      {2, 0xC609, skFailure, "Failure: StatusEntry.FAILURE in retrieving Stored Print Storage SOP Instance"},
      {2, 0xC60A, skFailure, "Failure: StatusEntry.FAILURE in retrieving Image SOP Instance"},
      {2, 0xC60B, skFailure, "Failure: StatusEntry.UNKNOWN Retrieve AE title"},
      {2, 0xC60C, skFailure, "Failure: Print request rejected because printer cannot handle color image"},
      {2, 0xC60D, skFailure,
       "Failure: Stored Print Storage SOP Instance does not contain Image Boxes (empty page)"},
      {2, 0xC60E, skFailure, "Failure: Annotation Box not supported"},
      {2, 0xC60F, skFailure, "Failure: Image Overlay Box not supported"},
      {2, 0xC610, skFailure, "Failure: Presentation LUT not supported"},
      {2, 0xC613, skFailure, "Failure: Combined Print Image size is larger than the Image Box size"},
      {2, 0xC614, skFailure, "Failure: Presentation LUT not supported at Image Box level"},
      {2, 0xC615, skFailure, "Failure: Unable to establish an Association with the Retrieve AE"},
      {3, 0xC616, skFailure,
       "Failure: Combined Print Image requires cropping to fit Image Box. This is not supported in this SOP "
       "Class"},
  };
  const TStatus& table = StatusTable();
  // One cursor per list: rows of the same list must come in that list's stored order, while rows
  // of different lists could interleave.
  size_t next[TStatus::ListCount] = {};
  for (const Row& row : rows) {
    const TStatusEntries& list = table.GetList(row.List);
    // Takes the cursor's position for this row and moves it on for the next row of the same list.
    const size_t i = next[row.List]++;
    // Stops the test before indexing past the list if there are more rows than entries.
    ASSERT_LT(i, list.size()) << row.Text;
    EXPECT_EQ(list[i]->Code, row.Code) << row.Text;
    EXPECT_EQ(list[i]->Kind, row.Kind) << row.Text;
    EXPECT_EQ(list[i]->Text, row.Text);
  }
  // Each cursor must end at its list's size, so a list holding entries not in the rows fails too.
  for (int l = 0; l < TStatus::ListCount; ++l) EXPECT_EQ(table.GetList(l).size(), next[l]) << l;
}

}  // namespace
