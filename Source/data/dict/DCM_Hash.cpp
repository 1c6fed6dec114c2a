/*
 * Stores string keys with untyped values in a fixed number of buckets, where each bucket is the
 * root of an unbalanced binary search tree ordered by the compare function. Locate does the one
 * walk that both Find and Add need: it hashes the key to a bucket, descends the tree, and returns
 * the link where the key sits or would sit. Nodes come from the virtual NewNode and DisposeNode,
 * so a subclass can change how they are allocated. SetSize always clears the list before it
 * replaces the buckets.
 */
#include "DCM_Hash.h"

#include <vector>

int32_t HashString(std::string_view Key) {
  uint32_t h = 0;
  // (h << 26) + (h >> 6) is h rotated right by 6 bits; for the key "AB", 'A' (65) gives h = 65,
  // then 'B' gives 0x04000001 + (65 ^ 66) = 0x04000004.
  for (unsigned char b : Key) h = ((h << 26) + (h >> 6)) + (h ^ b);
  // Clearing the top bit keeps the result non-negative as an int32_t.
  return static_cast<int32_t>(h & 0x7FFFFFFFu);
}

int CompareStrKeys(std::string_view A, std::string_view B) {
  int c = A.compare(B);  // byte-wise (char_traits<char> compares as unsigned char)
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

THashList::THashList(int Size, THashFunction HashFunc, TCompareFunction CompareFunc)
    : FHashFunc(HashFunc ? HashFunc : HashString), FCompareFunc(CompareFunc ? CompareFunc : CompareStrKeys) {
  SetSize(Size);
}

THashList::~THashList() {
  Clear();
  SetSize(0);
}

THashNode* THashList::NewNode() {
  return new THashNode;
}

void THashList::DisposeNode(THashNode* Node) {
  delete Node;
}

THashNode** THashList::Locate(std::string_view Key) {
  if (FSize <= 0) return nullptr;
  // A hash function may return a negative number; the bucket is taken from its unsigned value.
  uint32_t hash = static_cast<uint32_t>(FHashFunc(Key));
  // The address of the link is returned rather than the node, so Add can store a new node straight
  // into the empty slot the walk ended on.
  THashNode** link = &FBuckets[hash % static_cast<uint32_t>(FSize)];
  while (*link) {
    int c = FCompareFunc(Key, (*link)->Key);
    if (c == 0) break;
    link = c < 0 ? &(*link)->Left : &(*link)->Right;
  }
  return link;
}

THashNode* const* THashList::Locate(std::string_view Key) const {
  return const_cast<THashList*>(this)->Locate(Key);
}

void* THashList::Find(std::string_view Key) const {
  THashNode* const* link = Locate(Key);
  return (link && *link) ? (*link)->Value : nullptr;
}

void THashList::Add(std::string_view Key, void* Value) {
  THashNode** link = Locate(Key);
  if (!link) throw EHashList("Hash list has no buckets");
  // The duplicate test comes before any node is made, so a failed Add leaves the list and FCount
  // unchanged.
  if (*link) throw EHashList("Duplicate hash list entry: " + std::string(Key));
  THashNode* node = NewNode();
  node->Key = std::string(Key);
  node->Value = Value;
  node->Left = nullptr;
  node->Right = nullptr;
  *link = node;
  ++FCount;
}

void THashList::Clear() {
  // Post-order (left subtree, right subtree, node) without recursion: trees built from sorted keys
  // are as deep as they are long.
  std::vector<std::pair<THashNode*, bool>> stack;
  for (int i = 0; i < FSize; ++i) {
    if (FBuckets[i]) stack.emplace_back(FBuckets[i], false);
    while (!stack.empty()) {
      // The pair is copied out because the emplace_back calls below may reallocate the stack and
      // invalidate references into it.
      auto [node, childrenDone] = stack.back();
      if (childrenDone) {
        stack.pop_back();
        DisposeNode(node);
        continue;
      }
      // The node is marked before its children are pushed, so it is disposed only after both
      // subtrees; Left is pushed last so it is handled first.
      stack.back().second = true;
      if (node->Right) stack.emplace_back(node->Right, false);
      if (node->Left) stack.emplace_back(node->Left, false);
    }
    FBuckets[i] = nullptr;
  }
  FCount = 0;
}

void THashList::SetSize(int Size) {
  // With zero buckets, Locate returns nullptr, so Find answers nullptr and Add raises EHashList.
  if (Size < 0) Size = 0;
  if (Size == FSize) return;
  // Nodes hang from the old buckets, so they must be disposed before the bucket array is replaced.
  Clear();
  FBuckets.assign(static_cast<size_t>(Size), nullptr);
  FSize = Size;
}
