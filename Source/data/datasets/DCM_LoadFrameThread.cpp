#include "DCM_LoadFrameThread.h"

#include <mutex>

#include "DCM_Attributes.h"
#include "DCM_Stream.h"

void TDicomLoadFrameThread::Start(TDicomAttribute* Attribute, TDicomStream* Stream) {
  FAttribute = Attribute;
  FStream = Stream;
  Execute();
}

void TDicomLoadFrameThread::Execute() {
  if (FAttribute == nullptr || FStream == nullptr) return;
  ReadFragments(*FAttribute, *FStream);
}

void RegisterDicomLoadFrameThread() {
  static std::once_flag once;
  std::call_once(once, [] {
    SetFrameLoaderHandler([](TDicomAttribute& PixelData, TDicomStream& Stream) {
      TDicomLoadFrameThread loader;
      loader.Start(&PixelData, &Stream);
    });
  });
}
