/*
 * Copies each generated English row's text into the message-block string found by its number,
 * skipping numbers that have no string.
 */
#include "vemmsg_eng.h"

#include "GeneratedTables.h"
#include "VemMsg.h"

void AssignVemMsgEng() {
  for (int i = 0; i < kestra::detail::VemMsgEngRowCount; ++i) {
    const auto& row = kestra::detail::VemMsgEngRows[i];
    if (std::string* text = VemMsgByNumber(row.Number)) *text = std::string(row.Text);
  }
}
