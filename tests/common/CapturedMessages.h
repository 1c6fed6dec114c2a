// Collects the texts shown through the message notifier (NotifyMessage) while it lives, so that a test can
// check them and they do not reach the console.
#pragma once

#include <string>
#include <vector>

#include "Notify.h"

class CapturedMessages {
 public:
  CapturedMessages() {
    FPrevious = SetMessageNotifier([this](const std::string& Text) { Texts.push_back(Text); });
  }
  ~CapturedMessages() { SetMessageNotifier(FPrevious); }
  CapturedMessages(const CapturedMessages&) = delete;
  CapturedMessages& operator=(const CapturedMessages&) = delete;

  std::vector<std::string> Texts;

 private:
  TMessageNotifier FPrevious;
};
