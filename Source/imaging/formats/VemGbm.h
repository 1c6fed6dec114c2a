#pragma once

// The bitmap module's bridge to the picture classes: a whole bitmap read into or written from a
// `TDibGraphic`, with the file type chosen by a file name.

#include <string>

#include "DibGraphic.h"

class EGbmError : public Exception {
 public:
  explicit EGbmError(std::string message) : Exception(std::move(message)) {}
};

// The rest of Stream from its position, as a stream that starts there: Stream itself when it is at its
// start, otherwise Copy filled with the rest. The answer is positioned at 0.
TStream* StreamFromPosition(TStream* Stream, TMemoryStream& Copy);

// Reads a bitmap from the start of Stream into Graphic (NewImage, then the pixels straight into its bits).
void GbmRead(TStream* Stream, TDibGraphic& Graphic, const std::string& FileName,
             const TProgressEvent& OnProgress, const std::string& Options);
// Writes Graphic at the stream's position.
void GbmWrite(TStream* Stream, TDibGraphic& Graphic, const std::string& FileName,
              const TProgressEvent& OnProgress);
