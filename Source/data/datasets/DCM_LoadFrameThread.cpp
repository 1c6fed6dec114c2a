/*
 * Runs the frame loader on the calling thread. Start stores the element and stream, then calls
 * Execute, which reads the fragments. Each handler call registered below uses a fresh loader.
 */
#include "DCM_LoadFrameThread.h"

#include "DCM_Attributes.h"
#include "DCM_Stream.h"
#include "Hooks.h"

void TDicomLoadFrameThread::Start(TDicomAttribute* Attribute, TDicomStream* Stream) {
  FAttribute = Attribute;
  FStream = Stream;
  Execute();
}

void TDicomLoadFrameThread::Execute() {
  // A missing element or stream makes the load a no-op.
  if (FAttribute == nullptr || FStream == nullptr) return;
  ReadFragments(*FAttribute, *FStream);
}

void RegisterDicomLoadFrameThread() {
  InstallDefaultHook(SetFrameLoaderHandler,
                     TFrameLoaderHandler([](TDicomAttribute& PixelData, TDicomStream& Stream) {
                       TDicomLoadFrameThread loader;
                       loader.Start(&PixelData, &Stream);
                     }));
}
