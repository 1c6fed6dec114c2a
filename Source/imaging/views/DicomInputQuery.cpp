/*
 * A text-input dialog whose combo box list comes from an INI section when the form is created and
 * goes back to it when the form closes. FormCreate reads the numbered keys in order, and FormClose
 * adds the typed text when new, then rewrites only that section through UpdateSection, leaving the
 * file's other lines as they were. DicomInputBox creates the form, sets caption, prompt and
 * default text, shows it modally and destroys it on return.
 */
#include "DicomInputQuery.h"

#include <memory>
#include <vector>

#include "Files.h"
#include "Folders.h"
#include "IniFiles.h"
#include "StdCtrls.h"
#include "SysUtils.h"

std::string DicomInputQueryIniFileName;

namespace {

constexpr const char* kSection = "MarkText";
constexpr int kRemembered = 21;

std::string ItemKey(int N) {
  return "Item" + std::to_string(N);
}

// Any line whose trimmed text starts with '[' is a header; the name runs to the first ']', or to
// the end when there is none, so "[ MarkText ]" gives "MarkText".
bool IsSectionHeader(const std::string& Line, std::string* Name) {
  const std::string t = Trim(Line);
  if (t.empty() || t[0] != '[') return false;
  const size_t close = t.find(']');
  if (Name != nullptr)
    *Name = Trim(std::string_view(t).substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

// Lines without '=' give an empty key, so blank and comment lines never match a value.
std::string KeyOf(const std::string& Line) {
  const size_t eq = Line.find('=');
  return eq == std::string::npos ? std::string() : Trim(std::string_view(Line).substr(0, eq));
}

// Sets the keys of Values in section kSection of the INI text, keeping every other line as it is; keys not
// present are added at the end of the section (the section at the end of the text when missing).
std::string UpdateSection(const std::string& Text,
                          const std::vector<std::pair<std::string, std::string>>& Values) {
  // A final '\n' adds no empty line, because the loop stops once pos reaches the size.
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < Text.size()) {
    size_t end = Text.find('\n', pos);
    if (end == std::string::npos) end = Text.size();
    std::string line = Text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    pos = end + 1;
  }
  std::vector<bool> done(Values.size(), false);
  size_t insertAt = lines.size();
  bool found = false;
  bool inside = false;
  // Only the first section named kSection (any case) is edited, and the scan stops at the next
  // header; insertAt follows the last nonblank line inside, so added keys go before the section's
  // trailing blank lines.
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (IsSectionHeader(lines[i], &name)) {
      if (inside) {
        insertAt = i;
        inside = false;
        break;
      }
      if (!found && SameText(name, kSection)) {
        found = inside = true;
        insertAt = i + 1;
      }
      continue;
    }
    if (!inside) continue;
    const std::string key = KeyOf(lines[i]);
    if (!key.empty()) {
      for (size_t v = 0; v < Values.size(); ++v)
        if (!done[v] && SameText(key, Values[v].first)) {
          lines[i] = Values[v].first + "=" + Values[v].second;
          done[v] = true;
        }
    }
    if (!Trim(lines[i]).empty()) insertAt = i + 1;
  }
  if (!found) {
    // A blank line separates a new section from nonblank text before it.
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back("");
    lines.push_back(std::string("[") + kSection + "]");
    insertAt = lines.size();
  }
  std::vector<std::string> added;
  for (size_t v = 0; v < Values.size(); ++v)
    if (!done[v]) added.push_back(Values[v].first + "=" + Values[v].second);
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), added.begin(), added.end());
  std::string out;
  // Every line, the last included, ends in CRLF whatever the input used.
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// A remembered text goes into one INI line: line breaks would end it early.
std::string OneLine(std::string S) {
  for (char& c : S)
    if (c == '\r' || c == '\n') c = ' ';
  return S;
}

}  // namespace

std::string GetDicomInputQueryIniFileName() {
  if (!DicomInputQueryIniFileName.empty()) return DicomInputQueryIniFileName;
  return GetProgramFolder() + "DeDuze.ini";
}

TDicomInputQueryForm::TDicomInputQueryForm(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("DicomInputQueryForm");
  SetFormStyle(fsStayOnTop);
  Position = poMainFormCenter;
  SetBounds(0, 0, 395, 160);
  Label1 = new TLabel(this);
  Label1->SetParent(this);
  Label1->SetAutoSize(true);
  Label1->SetLeft(29);
  Label1->SetTop(51);
  ComboBox1 = new TComboBox(this);
  ComboBox1->SetParent(this);
  ComboBox1->SetBoundsRect(TRect{100, 42, 376, 63});
  // A text chosen from the list becomes the dialog's text.
  ComboBox1->OnChange = [this](TObject*) {
    // The index is -1 while the text is typed, so typing leaves the text alone.
    const int i = ComboBox1->GetItemIndex();
    if (i >= 0) ComboBox1->SetText(ComboBox1->GetItems().Get(i));
  };
  Button1 = new TButton(this);
  Button1->SetParent(this);
  Button1->SetBoundsRect(TRect{107, 86, 182, 111});
  Button1->SetCaption("OK");
  Button1->SetDefault(true);
  Button1->ModalResult = mrOk;
  Button2 = new TButton(this);
  Button2->SetParent(this);
  Button2->SetBoundsRect(TRect{205, 86, 280, 111});
  Button2->SetCaption("Cancel");
  Button2->SetCancel(true);
  Button2->ModalResult = mrCancel;
  OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
  OnClose = [this](TObject* Sender, TCloseAction& Action) { FormClose(Sender, Action); };
}

TDicomInputQueryForm::~TDicomInputQueryForm() {
  DoDestroy();
}

void TDicomInputQueryForm::FormCreate(TObject*) {
  const TIniFile ini(GetDicomInputQueryIniFileName());
  for (int n = 0; n < kRemembered; ++n) {
    const std::string value = ini.ReadString(kSection, ItemKey(n), "");
    // Reading stops at the first empty value, so any items after a gap are not loaded.
    if (value.empty()) break;
    ComboBox1->GetItems().Add(value);
  }
}

void TDicomInputQueryForm::FormClose(TObject*, TCloseAction&) {
  TStringList& items = ComboBox1->GetItems();
  const std::string text = OneLine(ComboBox1->GetText());
  // A new text goes to the end, so with 21 texts already remembered it is not written; an empty
  // text is added and written too, and then ends the list on the next read.
  if (items.IndexOf(text) < 0) items.Add(text);
  std::vector<std::pair<std::string, std::string>> values;
  for (int n = 0; n < kRemembered && n < items.GetCount(); ++n) values.emplace_back(ItemKey(n), items.Get(n));
  const std::string fileName = GetDicomInputQueryIniFileName();
  try {
    std::string old;
    // A missing file starts from empty text, which makes UpdateSection create the section.
    if (FileExists(fileName)) old = ReadFileBytes(fileName, 1 << 20);
    WriteFileAtomic(fileName, UpdateSection(old, values));
  } catch (const std::exception&) {
    // The remembered texts are a convenience; a file that cannot be read or written costs only them.
  }
}

void DicomInputBox(const std::string& Caption, const std::string& Prompt, std::string Default,
                   std::string& Value) {
  // The form has no owner; the unique_ptr destroys it when the function returns.
  std::unique_ptr<TDicomInputQueryForm> form(TForm::Create<TDicomInputQueryForm>(nullptr));
  form->SetCaption(Caption);
  form->Label1->SetCaption(Prompt);
  form->ComboBox1->SetText(Default);
  // Any result but mrOk gives back Default.
  Value = form->ShowModal() == mrOk ? form->ComboBox1->GetText() : Default;
}
