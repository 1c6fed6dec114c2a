/*
 * Tests the numbered message table, in which each message is a global std::string that InitVemMsg
 * fills and VemMsgByNumber returns by address. The case table ties chosen texts, with their odd
 * blanks and breaks, both to their variable and to their number. The other tests count the filled
 * entries, keep carriage returns and line feeds to two messages, and show that a second
 * initialisation leaves edited texts alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "VemMsg.h"

namespace {

// Initialises first so any test may call it alone, then dereferences the lookup, so callers pass
// only numbers the table holds.
const std::string& Text(int number) {
  InitVemMsg();
  return *VemMsgByNumber(number);
}

// One expectation: the number, the global it must resolve to, and the exact text that global
// holds.
struct Case {
  int Number;
  const std::string* Variable;
  std::string Expected;
};

// Texts other modules read, and those whose blanks and line breaks are easy to lose.
const Case kCases[] = {
    {1, &msgNumberOfMasterfieldsDoesntCorrespond,
     "Number of masterfields doesn't correspond to number of indexfields."},
    {4, &msgFielddef, "Fielddef "},
    {5, &msgDatatypeNotSupported, "Datatype %d not supported."},
    {53, &msgFieldNameIsNotFound, "Field name '%s'is not found"},
    {56, &msgCompressionNotSupportedWithImages, "%s compression not supported with %s images"},
    {84, &msgGrayScaleTransparentPNGImages,
     "Gray scale transparent PNG images are not supported.\rUse the ifColor16 or ifColor256 image format "
     "instead."},
    {97, &msgNotSuportImagesFormat, "Not Suport image's format:"},
    {99, &msgSongFontName, "Song font name"},
    {107, &msgConnectErrorServer, "connect error: %d ( server %s : %d )"},
    {108, &msgUnused108, ""},
    {110, &msgAreYouConfirmDeleteThe, "Are you confirm delete the image"},
    {115, &msgTestBeforeBurn, "test  before burn"},
    {120, &msgOK, "OK "},
    {155, &msgPerimeterCentimetreDimensionCm2, "Perimeter %f centimetre, dimension %f cm2"},
    {157, &msgRetryAgainNow, "retry again now?"},
    {182, &msgPrintCurrentPagePrintAll, "Print current page,\r\nPrint All Selected page? "},
    {196, &msgDatabaseNotSettedDicomClient, "Database not setted (DicomClient)"},
    {208, &msgNotSpecifyDatabaseName, "not specify database name  "},
    {220, &msgConnectAbortErrorBecauseOf,
     "Connect abort error ,because of network reason,your application not received,and you cancel "
     "attempt,please retry after the network and server recovery!"},
    {221, &msgRequestConnectionBeRejected, "Request connection be rejected:"},
    {226, &msgServerErrorWhenExecuteSQL, "server error when execute SQL:"},
    {245, &msgSaveImageBeCancelPlease, " save image be cancel ,please set OnNewImage event"},
    {252, &msgTheAttributeIsNotSQ, "The Attribute is not SQ type"},
};

// Checks both ways: the global holds the text, and the lookup gives that global's own address
// rather than an equal string elsewhere.
TEST(VemMsg, TextsAsTheToolkitHasThem) {
  InitVemMsg();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Number);
    EXPECT_EQ(*c.Variable, c.Expected);
    EXPECT_EQ(VemMsgByNumber(c.Number), c.Variable);
  }
}

// 251 non-empty texts with 108 empty; numbers 0, 253 and -1 lie outside the table, and the lookup
// answers null for them.
TEST(VemMsg, AllButPosition108AreFilled) {
  int filled = 0;
  for (int n = 1; n <= VemMsgCount; ++n) filled += !Text(n).empty();
  EXPECT_EQ(filled, 251);
  EXPECT_TRUE(Text(108).empty());
  EXPECT_EQ(VemMsgByNumber(0), nullptr);
  EXPECT_EQ(VemMsgByNumber(253), nullptr);
  EXPECT_EQ(VemMsgByNumber(-1), nullptr);
}

TEST(VemMsg, LineBreaksAreExact) {
  const std::string& t84 = Text(84);
  EXPECT_NE(t84.find('\r'), std::string::npos);
  EXPECT_EQ(t84.find('\n'), std::string::npos);
  const std::string& t182 = Text(182);
  EXPECT_NE(t182.find("\r\n"), std::string::npos);
  for (int n = 1; n <= VemMsgCount; ++n) {
    if (n == 84 || n == 182) continue;
    EXPECT_EQ(Text(n).find_first_of("\r\n\t"), std::string::npos) << n;
  }
}

// The first call makes sure the table is built, so the second is a repeat; the saved text is put
// back because later tests share these globals.
TEST(VemMsg, SecondInitialisationDoesNothing) {
  InitVemMsg();
  std::string saved = msgOK;
  msgOK = "changed";
  InitVemMsg();
  EXPECT_EQ(msgOK, "changed");
  msgOK = saved;
}

}  // namespace
