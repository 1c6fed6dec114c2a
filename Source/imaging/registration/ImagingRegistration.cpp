#include "ImagingRegistration.h"

#include "DCM_Image.h"
#include "DCM_ImageEncode.h"
#include "DCM_ImageRender.h"

// The three registrations run in this order: model, rendering, encoding.
void RegisterDicomImaging() {
  RegisterDicomImageModel();
  RegisterDicomRendering();
  RegisterDicomImageEncoding();
}
