// The frame loader: reads the fragments of an undefined-length pixel element when a file is loaded with
// LoadInThread. The read must be complete before the element reader goes on, so it runs on the calling
// thread; a second thread that the reader only waits for would add nothing.
#pragma once

#include "Classes.h"

class TDicomAttribute;
class TDicomStream;

class TDicomLoadFrameThread : public TObject {
 public:
  // A loader with no element and no stream.
  TDicomLoadFrameThread() = default;

  // Stores Attribute and Stream (neither owned) and runs Execute at once on the calling thread.
  void Start(TDicomAttribute* Attribute, TDicomStream* Stream);
  // With element and stream set: reads the fragments at the stream's position into the element, every
  // frame in memory (never deferred). Errors of the read reach the caller.
  virtual void Execute();

  TDicomAttribute* GetAttribute() const { return FAttribute; }
  TDicomStream* GetStream() const { return FStream; }

 private:
  TDicomAttribute* FAttribute = nullptr;
  TDicomStream* FStream = nullptr;
};

// Installs the loader as the element reader's frame-loader handler (SetFrameLoaderHandler) unless a handler
// is installed already. Safe to call more than once; the data-set list calls it when it is created.
void RegisterDicomLoadFrameThread();
