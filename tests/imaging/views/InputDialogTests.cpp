// The text-input dialog with its remembered texts in the INI file, and the calibration dialog.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "CalibrateForm.h"
#include "DCM_DrawObjects.h"
#include "DCM_PresentationState.h"
#include "Dcm_View.h"
#include "DicomInputQuery.h"
#include "ExtCtrls.h"
#include "IniFiles.h"
#include "KeyCodes.h"
#include "StdCtrls.h"
#include "TestRobot.h"

namespace {

// Each test gets a fresh temporary folder and points the global DicomInputQueryIniFileName at an
// INI file inside it, so the remembered texts start empty unless a test writes the file first.
class InputDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the template has to be a writable array
    // and not a string literal; the ASSERT stops SetUp when the folder cannot be made.
    char folder[] = "/tmp/kestra-inputquery-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    Folder = folder;
    Ini = (Folder / "DeDuze.ini").string();
    DicomInputQueryIniFileName = Ini;
  }
  void TearDown() override {
    // The name is global state that DicomInputBox reads, so it is cleared before the folder goes;
    // a later caller then never writes into a removed path.
    DicomInputQueryIniFileName.clear();
    std::filesystem::remove_all(Folder);
  }
  // Binary mode lets the "\r\n" endings a test writes reach the file unchanged.
  void WriteIni(const std::string& Text) { std::ofstream(Ini, std::ios::binary) << Text; }
  std::string Item(int N) const {
    return TIniFile(Ini).ReadString("MarkText", "Item" + std::to_string(N), "<none>");
  }
  // Runs the dialog; Answer sees it, types Typed and confirms or cancels. Answers DicomInputBox's Value.
  std::string Ask(const std::string& Default, const std::string& Typed, bool Confirm,
                  const std::function<void(TDicomInputQueryForm&)>& Look = nullptr) {
    // The queued handler runs while the dialog is modal inside DicomInputBox; the reference
    // captures stay valid because DicomInputBox returns before Ask does.
    Robot.QueueModal([&](TForm& Form) {
      auto& dialog = static_cast<TDicomInputQueryForm&>(Form);
      if (Look) Look(dialog);
      dialog.ComboBox1->SetText(Typed);
      // Button1 confirms and Button2 cancels, as the expected answers in the tests show.
      Robot.Click(Confirm ? *dialog.Button1 : *dialog.Button2, 5, 5);
    });
    // "unset" would surface if DicomInputBox never wrote Value.
    std::string value = "unset";
    DicomInputBox("Caption", "Prompt", Default, value);
    return value;
  }
  TTestRobot Robot;
  std::filesystem::path Folder;
  std::string Ini;
};

TEST_F(InputDialog, OkAnswersTheTextCancelTheDefaultAndBothRememberIt) {
  EXPECT_EQ(Ask("old", "first", true,
                [](TDicomInputQueryForm& d) {
                  EXPECT_EQ(d.GetCaption(), "Caption");
                  EXPECT_EQ(d.Label1->GetCaption(), "Prompt");
                  EXPECT_EQ(d.ComboBox1->GetText(), "old");
                  // No INI file exists yet, so the dialog offers no remembered texts.
                  EXPECT_EQ(d.ComboBox1->GetItems().GetCount(), 0);
                }),
            "first");
  EXPECT_EQ(Item(0), "first");
  // Cancel answers the Default "keep", yet the typed "second" is still stored after "first".
  EXPECT_EQ(Ask("keep", "second", false), "keep");
  EXPECT_EQ(Item(0), "first");
  EXPECT_EQ(Item(1), "second");
  // Known texts (in any case) are not added twice; the list comes back in order.
  Ask("", "FIRST", true, [](TDicomInputQueryForm& d) {
    ASSERT_EQ(d.ComboBox1->GetItems().GetCount(), 2);
    EXPECT_EQ(d.ComboBox1->GetItems().Get(0), "first");
    EXPECT_EQ(d.ComboBox1->GetItems().Get(1), "second");
  });
  EXPECT_EQ(Item(2), "<none>");
}

TEST_F(InputDialog, ChoosingFromTheListTakesThatText) {
  WriteIni("[MarkText]\r\nItem0=apex\r\nItem1=crown\r\n");
  Robot.QueueModal([&](TForm& Form) {
    auto& dialog = static_cast<TDicomInputQueryForm&>(Form);
    dialog.ComboBox1->SelectByUser(1);
    Robot.Click(*dialog.Button1, 5, 5);
  });
  std::string value;
  DicomInputBox("Input", "Text", "", value);
  EXPECT_EQ(value, "crown");
}

TEST_F(InputDialog, ANewTextCanBeTyped) {
  Robot.QueueModal([&](TForm& Form) {
    auto& dialog = static_cast<TDicomInputQueryForm&>(Form);
    dialog.ComboBox1->SetFocus();
    // "\xC3\xA9" is a two-byte UTF-8 character; the backspace removes only the trailing "x", so
    // the expected text keeps both bytes.
    Robot.Type("mesial\xC3\xA9x");
    Robot.Key(VK_BACK, 0, "\b");
    Robot.Click(*dialog.Button1, 5, 5);
  });
  std::string value;
  DicomInputBox("Input", "Text", "", value);
  EXPECT_EQ(value, "mesial\xC3\xA9");
  EXPECT_EQ(Item(0), "mesial\xC3\xA9");
}

// As a user: a press on the field's text places the caret there (no list drops down), the arrow or Alt+Down
// opens the remembered texts, keys typed while they are open go to the field, Escape closes the list (not
// the dialog), and Enter confirms the text typed.
TEST_F(InputDialog, APressOnTheTextPlacesTheCaretAndKeysTypedWithTheListOpenAreKept) {
  WriteIni("[MarkText]\r\nItem0=apex\r\nItem1=crown\r\n");
  Robot.QueueModal([&](TForm& Form) {
    TComboBox& field = *static_cast<TDicomInputQueryForm&>(Form).ComboBox1;
    // x = 20 lies on the text, left of the arrow, so the press only places the caret.
    Robot.Click(field, 20, 10);
    EXPECT_FALSE(field.GetDroppedDown());
    Robot.Type("mes");
    Robot.Key(VK_DOWN, ssAlt);
    EXPECT_TRUE(field.GetDroppedDown());
    Robot.Type("ial");
    // The Escape is taken by the open list: the form stays visible with modal result mrNone.
    Robot.Key(VK_ESCAPE, 0, "\x1b");
    EXPECT_FALSE(field.GetDroppedDown());
    EXPECT_TRUE(Form.GetVisible());
    EXPECT_EQ(Form.GetModalResult(), mrNone);
    // Eight pixels in from the right edge is the arrow, which opens the list.
    Robot.Click(field, field.GetWidth() - 8, 10);
    EXPECT_TRUE(field.GetDroppedDown());
    Robot.Type(" 2");
    // Enter is sent twice here, with the list open, before the dialog is expected to have returned
    // "mesial 2".
    Robot.Key(VK_RETURN, 0, "\r");
    Robot.Key(VK_RETURN, 0, "\r");
  });
  std::string value;
  DicomInputBox("Input", "Text", "", value);
  EXPECT_EQ(value, "mesial 2");
  // The new text goes after the two stored ones, at Item2.
  EXPECT_EQ(Item(2), "mesial 2");
}

// With 21 texts already stored, confirming a new one leaves all 21 in place and writes no Item21;
// the sections before and after [MarkText] keep their keys.
TEST_F(InputDialog, AtMost21TextsAreWrittenAndOtherContentStays) {
  std::ostringstream ini;
  ini << "[Other]\r\nKey=value\r\n[MarkText]\r\n";
  for (int n = 0; n < 21; ++n) ini << "Item" << n << "=text " << n << "\r\n";
  ini << "[Last]\r\nA=1\r\n";
  WriteIni(ini.str());
  Ask("", "new one", true,
      [](TDicomInputQueryForm& d) { EXPECT_EQ(d.ComboBox1->GetItems().GetCount(), 21); });
  const TIniFile file(Ini);
  for (int n = 0; n < 21; ++n) EXPECT_EQ(Item(n), "text " + std::to_string(n));
  EXPECT_FALSE(file.ValueExists("MarkText", "Item21"));
  EXPECT_EQ(file.ReadString("Other", "Key", ""), "value");
  EXPECT_EQ(file.ReadString("Last", "A", ""), "1");
}

TEST_F(InputDialog, AnEmptyTextEndsTheRememberedList) {
  // Plain "\n" endings are read too; reading stops at the empty Item1, so only "a" is offered.
  WriteIni("[MarkText]\nItem0=a\nItem1=\nItem2=c\n");
  Ask("", "", true, [](TDicomInputQueryForm& d) { EXPECT_EQ(d.ComboBox1->GetItems().GetCount(), 1); });
  EXPECT_EQ(Item(0), "a");
  EXPECT_EQ(Item(1), "");
  EXPECT_EQ(Item(2), "c");  // beyond the list: left as it was
  // A confirmed empty text is remembered, and the next dialog stops reading at it.
  std::filesystem::remove(Ini);
  Ask("", "x", true);
  Ask("", "", true);
  Ask("", "y", true, [](TDicomInputQueryForm& d) { EXPECT_EQ(d.ComboBox1->GetItems().GetCount(), 1); });
  EXPECT_EQ(Item(0), "x");
  EXPECT_EQ(Item(1), "y");  // the new text takes the empty one's place
  EXPECT_EQ(Item(2), "<none>");
}

TEST_F(InputDialog, AnIniThatCannotBeWrittenCostsOnlyTheRememberedTexts) {
  // The INI path lies in a folder that does not exist; the answer is still returned and no folder
  // is created for it.
  DicomInputQueryIniFileName = (Folder / "missing" / "DeDuze.ini").string();
  EXPECT_EQ(Ask("", "text", true), "text");
  EXPECT_FALSE(std::filesystem::exists(Folder / "missing"));
}

TEST_F(InputDialog, ALineBreakInATextDoesNotBreakTheIni) {
  Ask("", "two\r\nItem5=lines", true);
  // Both the CR and the LF become spaces, hence two spaces, and no Item5 key appears.
  EXPECT_EQ(Item(0), "two  Item5=lines");
  EXPECT_EQ(Item(5), "<none>");
}

// New text and arrow objects ask for their text through this dialog once the views are registered.
TEST_F(InputDialog, TheViewsAskForTheTextOfNewTextObjectsWithIt) {
  RegisterDicomViews();
  TDrawObjectTextQuery query = GetDrawObjectTextQuery();
  ASSERT_TRUE(static_cast<bool>(query));
  // Cancel gives "" because the views pass an empty default.
  for (const bool confirm : {true, false}) {
    bool asked = false;
    Robot.QueueModal([&](TForm& Form) {
      auto& dialog = static_cast<TDicomInputQueryForm&>(Form);
      asked = true;
      EXPECT_EQ(dialog.GetCaption(), "Input");
      EXPECT_EQ(dialog.Label1->GetCaption(), "Text");
      EXPECT_EQ(dialog.ComboBox1->GetText(), "");
      dialog.ComboBox1->SetText("caries");
      Robot.Click(confirm ? *dialog.Button1 : *dialog.Button2, 5, 5);
    });
    std::string value;
    query(value);
    EXPECT_TRUE(asked);
    EXPECT_EQ(value, confirm ? "caries" : "");
  }
}

// A presentation state for another image is asked about with a Yes/No warning box.
TEST_F(InputDialog, TheViewsAskAboutAStateForAnotherImageWithAWarningBox) {
  RegisterDicomViews();
  // The setter returns the installed question; it is read by swapping in nullptr and then put back
  // at once.
  TPresentationStateQuestion ask = SetPresentationStateQuestion(nullptr);
  SetPresentationStateQuestion(ask);
  ASSERT_TRUE(static_cast<bool>(ask));
  for (const bool yes : {true, false}) {
    // The queued answer is taken by the next message box the robot sees.
    Robot.QueueMessageBoxAnswer(yes ? IDYES : IDNO);
    EXPECT_EQ(ask("The PresentationSate is not for this image.Apply it anyway?"), yes);
    ASSERT_FALSE(Robot.MessageBoxes().empty());
    EXPECT_EQ(Robot.MessageBoxes().back().Text,
              "The PresentationSate is not for this image.Apply it anyway?");
    EXPECT_EQ(Robot.MessageBoxes().back().Caption, "Warning");
  }
}

TEST(CalibrateDialog, TheCustomLengthIsEditableOnlyWithCustom) {
  TTestRobot robot;
  std::unique_ptr<TCalibrateForm> form(TForm::Create<TCalibrateForm>(nullptr));
  EXPECT_EQ(form->GetCaption(), "Calibrate");
  // Item 1 is chosen at start; the sixth item, "Custom", is the one that unlocks Edit1.
  EXPECT_EQ(form->RadioGroup1->GetItemIndex(), 1);
  EXPECT_EQ(form->RadioGroup1->GetItems().GetCount(), 6);
  EXPECT_EQ(form->RadioGroup1->GetItems().Get(5), "Custom");
  EXPECT_EQ(form->RadioGroup1->GetColumns(), 2);
  EXPECT_FALSE(form->Edit1->GetEnabled());
  EXPECT_FALSE(form->Edit2->GetEnabled());
  // The order 5, 0, 5 checks the edit being both enabled and disabled again.
  for (int i : {5, 0, 5, 4, 2}) {
    form->RadioGroup1->SetItemIndex(i);
    EXPECT_EQ(form->Edit1->GetEnabled(), i == 5) << i;
  }
  // Edit2 set before the modal run keeps its text through it.
  form->Edit2->SetText("123.45");
  robot.QueueModal([&](TForm& Dialog) {
    auto& d = static_cast<TCalibrateForm&>(Dialog);
    d.RadioGroup1->SetItemIndex(5);
    d.Edit1->SetText("2.5");
    robot.Click(*d.Button1, 5, 5);
  });
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_EQ(form->Edit1->GetText(), "2.5");
  EXPECT_EQ(form->Edit2->GetText(), "123.45");
}

}  // namespace
