/*
 * Tests the string hash and key comparison behind THashList, and the list itself: a fixed number
 * of buckets, each holding a search tree that maps keys to pointers. Known hash values pin the
 * function exactly. The list tests cover adding, finding, refusing duplicates, clearing, resizing,
 * zero buckets and one-bucket trees. They also cover replacing the hash function, the compare
 * function or node creation. Find returns the pointer that was added under the key, or nullptr.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DCM_Hash.h"

namespace {

TEST(HashString, KnownValues) {
  struct Case {
    const char* Key;
    int32_t Hash;
  };
  const Case cases[] = {
      {"", 0},
      {"A", 65},
      {"abc", 370147431},
      {"1.2.840.10008.1.2", 269086342},
  };
  for (const Case& c : cases) EXPECT_EQ(HashString(c.Key), c.Hash) << c.Key;
  EXPECT_EQ(HashString("1.2.840.10008.1.2") % 158, 18);
}

TEST(HashString, AlwaysNonNegativeAndUsesEveryByte) {
  std::string key;
  // Each pass appends one byte from 0x80 to 0xFF (i = 1 gives 0x80 + 37 = 0xA5) and checks the
  // hash of the growing key, up to 300 bytes.
  for (int i = 0; i < 300; ++i) {
    key += static_cast<char>(0x80 + (i * 37) % 128);  // bytes above 0x7F count as unsigned
    EXPECT_GE(HashString(key), 0);
  }
  // Both keys have length 3, so a zero byte does not end the key: the hash still sees the byte
  // after it.
  EXPECT_NE(HashString(std::string("a\0b", 3)), HashString(std::string("a\0c", 3)));
  // A single 0xFF byte hashes to 255, not -1, so bytes are read as unsigned.
  EXPECT_EQ(HashString("\xFF"), 255);
}

TEST(CompareStrKeys, ByteWiseCaseSensitivePrefixFirst) {
  EXPECT_EQ(CompareStrKeys("abc", "abc"), 0);
  EXPECT_LT(CompareStrKeys("ab", "abc"), 0);
  EXPECT_GT(CompareStrKeys("abc", "ab"), 0);
  // 'B' is 0x42 and 'a' is 0x61, so upper case sorts first and no case folding happens.
  EXPECT_LT(CompareStrKeys("B", "a"), 0);
  EXPECT_GT(CompareStrKeys("\xE0", "z"), 0);  // unsigned bytes
  EXPECT_LT(CompareStrKeys("", "a"), 0);
}

TEST(HashList, AddAndFind) {
  THashList list(7);
  int one = 1, two = 2;
  list.Add("one", &one);
  list.Add("two", &two);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.Find("one"), &one);
  EXPECT_EQ(list.Find("two"), &two);
  EXPECT_EQ(list.Find("three"), nullptr);
  // Lookup is case-sensitive, and an empty key is just another missing key.
  EXPECT_EQ(list.Find("One"), nullptr);
  EXPECT_EQ(list.Find(""), nullptr);
}

TEST(HashList, DuplicateAddRaisesAndLeavesTheListUnchanged) {
  THashList list(3);
  int a = 1, b = 2;
  list.Add("key", &a);
  try {
    list.Add("key", &b);
    FAIL() << "no exception";
  } catch (const EHashList& e) {
    EXPECT_EQ(e.Message, "Duplicate hash list entry: key");
  }
  // The refused Add leaves the count and the first pointer as they were.
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.Find("key"), &a);
}

TEST(HashList, SizeOneIsOneSearchTree) {
  THashList list(1);
  std::vector<int> values(50);
  // 17 and 50 share no factor, so (i * 17) % 50 visits each of k0 to k49 once in scrambled order:
  // i = 1 gives k17, i = 2 gives k34, i = 3 gives k1.
  for (int i = 0; i < 50; ++i) list.Add("k" + std::to_string((i * 17) % 50), &values[i]);
  EXPECT_EQ(list.GetCount(), 50);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(list.Find("k" + std::to_string((i * 17) % 50)), &values[i]);
}

TEST(HashList, ChainsFromSortedKeysAreFoundAndCleared) {
  // Keys added in sorted order make the tree a chain as long as the list.
  THashList list(1);
  std::vector<char> values(2001);
  for (int i = 0; i <= 2000; ++i) {
    char key[16];
    // Zero-padding to eight digits makes byte order match numeric order (00000009 before
    // 00000010), so each key is added after all earlier ones.
    std::snprintf(key, sizeof key, "%08d", i);
    list.Add(key, &values[i]);
  }
  EXPECT_EQ(list.GetCount(), 2001);
  // Both ends of the chain are looked up.
  EXPECT_EQ(list.Find("00002000"), &values[2000]);
  EXPECT_EQ(list.Find("00000000"), &values[0]);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.Find("00000001"), nullptr);
}

TEST(HashList, ClearAndSetSize) {
  THashList list(4);
  int v = 0;
  list.Add("a", &v);
  list.Add("b", &v);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.Find("a"), nullptr);
  list.Add("a", &v);  // usable after Clear
  EXPECT_EQ(list.Find("a"), &v);
  list.SetSize(10);  // a non-empty list loses its nodes (no leak under the sanitizer)
  EXPECT_EQ(list.GetSize(), 10);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.Find("a"), nullptr);
}

TEST(HashList, ZeroBucketsFindNothingAndRefuseAdds) {
  // With no buckets, Find answers nullptr and Add raises EHashList instead of adding.
  THashList list(0);
  EXPECT_EQ(list.Find("a"), nullptr);
  EXPECT_THROW(list.Add("a", nullptr), EHashList);
  EXPECT_EQ(list.GetCount(), 0);
}

// Hashes by the first byte only, so keys that start alike share a hash: "aa" and "ab" both give
// 97.
int32_t FirstByte(std::string_view key) {
  return key.empty() ? 0 : static_cast<unsigned char>(key[0]);
}
// Swaps the arguments, so the tree orders keys from greatest to least.
int ReverseCompare(std::string_view a, std::string_view b) {
  return CompareStrKeys(b, a);
}
// Gives the same negative hash for every key.
int32_t Negative(std::string_view) {
  return -5;
}

TEST(HashList, ReplaceableFunctions) {
  THashList list(5, FirstByte, ReverseCompare);
  int x = 0, y = 0;
  list.Add("aa", &x);
  list.Add("ab", &y);  // same bucket, other side of the tree
  EXPECT_EQ(list.Find("aa"), &x);
  EXPECT_EQ(list.Find("ab"), &y);
  THashList negative(5, Negative);
  negative.Add("k", &x);  // a negative hash still lands in a bucket
  EXPECT_EQ(negative.Find("k"), &x);
}

class CountingList : public THashList {
 public:
  using THashList::THashList;
  int Created = 0;

 protected:
  // Counts each node the list asks for, then lets the base class make it.
  THashNode* NewNode() override {
    ++Created;
    return THashList::NewNode();
  }
};

TEST(HashList, NewNodeIsOverridable) {
  CountingList list(3);
  list.Add("a", nullptr);
  list.Add("b", nullptr);
  EXPECT_THROW(list.Add("a", nullptr), EHashList);
  EXPECT_EQ(list.Created, 2);  // no node made for the refused duplicate
}

}  // namespace
