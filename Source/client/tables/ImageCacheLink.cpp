#include "ImageCacheLink.h"

namespace {
TImageCacheLink* CurrentLink = nullptr;
}

TImageCacheLink* GetImageCacheLink() {
  return CurrentLink;
}

void SetImageCacheLink(TImageCacheLink* Link) {
  CurrentLink = Link;
}
