// The message boxes of the client libraries (the study-server connection and the study tables). These
// libraries sit below the window layer, so they ask through this interface; the client dialogs library
// fills it with the window layer's message dialogs at start-up (RegisterClientDialogs).
#pragma once

#include <functional>
#include <string>

// The button a warning was answered with.
enum TPromptAnswer { paAbort, paRetry, paIgnore };

struct TClientPrompts {
  // A message with an OK button.
  std::function<void(const std::string& Text)> ShowMessage;
  // A warning with the buttons Abort, Retry, Ignore and Help; answers the button chosen.
  std::function<TPromptAnswer(const std::string& Text)> AbortRetryIgnore;
};

// Installs Prompts and answers the ones installed before. A member left empty has the default of a
// program without windows: the text goes to NotifyMessage (one line on the standard error stream unless
// a notifier is set) and a warning is answered with Abort, so that nothing is tried again unasked.
TClientPrompts SetClientPrompts(TClientPrompts Prompts);

void PromptMessage(const std::string& Text);
TPromptAnswer PromptAbortRetryIgnore(const std::string& Text);
