#pragma once

// Small helpers shared by the raster formats, and their exception.

#include <functional>
#include <string>

#include "Classes.h"
#include "DateUtils.h"
#include "Exception.h"

class EPavlixError : public Exception {
 public:
  explicit EPavlixError(std::string message) : Exception(std::move(message)) {}
};

// Progress of a long operation: the sender and a percentage 0 .. 100.
using TProgressEvent = std::function<void(TObject* Sender, int Percent)>;

// Date with the short date format temporarily replaced by Pattern (restored also on failure).
std::string FormatDateWith(const std::string& Pattern, TDateTime Date);
// Time with the long time format temporarily replaced by Pattern (restored also on failure).
std::string FormatTimeWith(const std::string& Pattern, TDateTime Time);

int ClampInt(int Value, int Low, int High);

// Reports (Current - Low) * 100 div (High - Low), clamped to 0 .. 100 (0 when High <= Low), through Event
// when it differs from Last, and answers it; answers 0 without reporting when Event is not set. Callers keep
// the answer as the next Last and start with Last = -1 so that 0 is always reported.
int ReportProgress(TObject* Sender, int Current, int Low, const TProgressEvent& Event, int High, int Last);

[[noreturn]] void RaiseLzwNotSupported();
