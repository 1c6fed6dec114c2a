// A string-keyed hash list whose buckets are unbalanced binary search trees.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Exception.h"

// Exception of the hash list.
class EHashList : public Exception {
 public:
  using Exception::Exception;
};

// Hash of a key: non-negative 32-bit. Comparison of two keys: negative, zero or positive.
using THashFunction = int32_t (*)(std::string_view Key);
using TCompareFunction = int (*)(std::string_view A, std::string_view B);

// The default hash: h = rotr(h, 6) + (h xor b) for each byte b, modulo 2^32; result h and 0x7FFFFFFF.
int32_t HashString(std::string_view Key);
// The default comparison: case-sensitive, byte-wise; a prefix sorts first.
int CompareStrKeys(std::string_view A, std::string_view B);

struct THashNode {
  std::string Key;
  void* Value = nullptr;  // not owned
  THashNode* Left = nullptr;
  THashNode* Right = nullptr;
};

// Owns its nodes, not the values.
class THashList {
 public:
  // Size buckets; a null HashFunc is HashString, a null CompareFunc is CompareStrKeys.
  explicit THashList(int Size, THashFunction HashFunc = nullptr, TCompareFunction CompareFunc = nullptr);
  virtual ~THashList();
  THashList(const THashList&) = delete;
  THashList& operator=(const THashList&) = delete;

  // The value stored under Key, or nullptr.
  void* Find(std::string_view Key) const;
  // Stores a new node; raises EHashList "Duplicate hash list entry: <Key>" when Key is present
  // (the list is then unchanged).
  void Add(std::string_view Key, void* Value);
  // Disposes every node.
  void Clear();
  // Reallocates the bucket array with Size empty buckets when Size differs; nodes still in the list
  // are disposed first.
  void SetSize(int Size);

  int GetSize() const { return FSize; }
  int GetCount() const { return FCount; }

 protected:
  virtual THashNode* NewNode();
  virtual void DisposeNode(THashNode* Node);

 private:
  THashNode* const* Locate(std::string_view Key) const;
  THashNode** Locate(std::string_view Key);

  THashFunction FHashFunc;
  TCompareFunction FCompareFunc;
  int FSize = 0;
  int FCount = 0;
  std::vector<THashNode*> FBuckets;  // roots of the trees; the nodes are owned by the list
};
