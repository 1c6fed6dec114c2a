/*
 * Holds the registered cache link in a file-local pointer, read and swapped through the hook
 * helpers.
 */
#include "ImageCacheLink.h"

#include "Hooks.h"

namespace {
TImageCacheLink* CurrentLink = nullptr;
}

TImageCacheLink* GetImageCacheLink() {
  return CurrentHook(CurrentLink);
}

TImageCacheLink* SetImageCacheLink(TImageCacheLink* Link) {
  return ExchangeHook(CurrentLink, Link);
}
