// The acquisition front end: one main window in a real X11 window; the program ends when it closes.
#include <cstdio>

#include "Dialogs.h"
#include "Forms.h"
#include "MainForm.h"

int main() {
  try {
    Application.UseX11();
    // Errors that end an event are shown in a real box, as the user expects.
    UseMessageBoxForms();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestra_twain: %s\n", e.what());
    return 1;
  }
  Application.Title = "Kestra TWAIN";
  TMainForm* form = Application.CreateForm<TMainForm>();
  Application.Run();
  // Destroyed here, while the window layer still stands, so that its last log line is written.
  delete form;
  return 0;
}
