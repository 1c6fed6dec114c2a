// The local study cache as the data-set table sees it. The cache sits above the study tables (its index
// tables are database tables), so the data-set table reaches it through this interface, which the cache
// library installs (RegisterImageCache); without it, a table told to use the cache says so.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DateUtils.h"

class TDicomAttributes;
class TStream;

struct TCachedImageRow {
  std::string InstanceUID;
  TDateTime LastUpdateTime = 0;
  bool ToBeSaved = false;
};

class TImageCacheLink {
 public:
  virtual ~TImageCacheLink() = default;

  // Stores Bytes, the file of the image whose element list is List, in the cache below Root and records
  // it in the index tables (in memory). False when the cache declines the image (a presentation state, or
  // a cache that cannot be opened); raises for names it refuses and for failed writes.
  virtual bool StoreImage(const std::string& Root, TDicomAttributes& List, std::string_view Bytes) = 0;
  // Whether the index knows the image UID; when it does, File is its file opened for reading (nullptr
  // when the file is missing) and ToBeSaved its mark.
  virtual bool FindImage(const std::string& Root, const std::string& UID, std::unique_ptr<TStream>& File,
                         bool& ToBeSaved) = 0;
  // Drops index rows of the study whose files are missing; true when the study is known and images of
  // it remain.
  virtual bool CheckStudy(const std::string& Root, const std::string& StudyUID) = 0;
  // The index rows of the study, in the order of the index.
  virtual std::vector<TCachedImageRow> StudyImages(const std::string& StudyUID) = 0;
  // Writes the index tables back to their files.
  virtual void WriteBack() = 0;
};

// The cache in use; nullptr until one is registered.
TImageCacheLink* GetImageCacheLink();
// Installs the cache (nullptr removes it) and answers the one it replaced; the caller keeps ownership.
TImageCacheLink* SetImageCacheLink(TImageCacheLink* Link);
