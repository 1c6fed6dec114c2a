#pragma once

#include <functional>
#include <string>

// One replaceable sink for the messages that non-UI code would show in a message box.
using TMessageNotifier = std::function<void(const std::string& text)>;

// Installs `n` and answers the previous one; an empty notifier restores the default (one line on stderr).
TMessageNotifier SetMessageNotifier(TMessageNotifier n);
void NotifyMessage(const std::string& text);
