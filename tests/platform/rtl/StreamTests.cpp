#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Classes.h"

namespace {

// A fresh temporary folder per test, removed afterwards.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("rtl_tests_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

std::string ReadAll(TStream& s) {
  std::string r(static_cast<size_t>(s.GetSize()), '\0');
  s.SetPosition(0);
  s.ReadBuffer(r.data(), static_cast<int64_t>(r.size()));
  return r;
}

}  // namespace

TEST(MemoryStream, GrowsWhenWrittenPastItsEnd) {
  TMemoryStream m;
  EXPECT_EQ(m.GetSize(), 0);
  EXPECT_EQ(m.GetCapacity(), 0);
  m.WriteBuffer("abc", 3);
  EXPECT_EQ(m.GetSize(), 3);
  EXPECT_EQ(m.GetCapacity(), 0x2000);  // grows in 8 KiB steps
  std::string big(0x2001, 'x');
  m.WriteBuffer(big.data(), static_cast<int64_t>(big.size()));
  EXPECT_EQ(m.GetSize(), 3 + 0x2001);
  EXPECT_EQ(m.GetCapacity(), 0x4000);
  // A write beyond the end leaves zeros in the gap.
  m.SetPosition(m.GetSize() + 4);
  m.WriteBuffer("z", 1);
  EXPECT_EQ(m.GetSize(), 3 + 0x2001 + 5);
  const std::string all = ReadAll(m);
  EXPECT_EQ(all.substr(0, 3), "abc");
  EXPECT_EQ(all.substr(all.size() - 5), std::string(4, '\0') + "z");
  m.SetSize(2);
  EXPECT_EQ(m.GetPosition(), 2);
  EXPECT_EQ(ReadAll(m), "ab");
  m.Clear();
  EXPECT_EQ(m.GetSize(), 0);
  EXPECT_EQ(m.GetCapacity(), 0);
  EXPECT_EQ(m.GetMemory(), nullptr);
}

TEST(MemoryStream, ReadsAndSeeks) {
  TMemoryStream m;
  m.WriteBuffer("0123456789", 10);
  EXPECT_EQ(m.Seek(-3, soEnd), 7);
  char buf[8] = {};
  EXPECT_EQ(m.Read(buf, 8), 3);
  EXPECT_STREQ(buf, "789");
  EXPECT_EQ(m.Read(buf, 8), 0);
  m.SetPosition(8);
  EXPECT_THROW(m.ReadBuffer(buf, 3), EReadError);
  EXPECT_THROW(m.Seek(-1, soBeginning), EStreamError);
  EXPECT_EQ(m.Seek(2, soCurrent), 12);  // past the end is a position
  EXPECT_EQ(m.Read(buf, 1), 0);
}

// A stream that refuses to take more than a few bytes.
class TinyStream : public TMemoryStream {
 public:
  int64_t Write(const void* buffer, int64_t count) override {
    return TMemoryStream::Write(buffer, std::min<int64_t>(count, 2));
  }
};

TEST(MemoryStream, WriteBufferReportsShortWrites) {
  TinyStream t;
  try {
    t.WriteBuffer("abcd", 4);
    ADD_FAILURE();
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message, "Stream write error");
  }
}

TEST(MemoryStream, CopyFromWholeSourceOrPart) {
  TMemoryStream src;
  src.WriteBuffer("hello world", 11);
  TMemoryStream dst;
  EXPECT_EQ(dst.CopyFrom(&src, 0), 11);  // 0: the whole source from its start
  EXPECT_EQ(ReadAll(dst), "hello world");
  src.SetPosition(6);
  TMemoryStream part;
  EXPECT_EQ(part.CopyFrom(&src, 5), 5);
  EXPECT_EQ(ReadAll(part), "world");
  src.SetPosition(6);
  EXPECT_THROW(part.CopyFrom(&src, 6), EReadError);
}

TEST_F(TempDir, FileStreamCreateWriteReadShared) {
  const std::string name = Path("a.bin");
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("DICM", 4);
    EXPECT_EQ(f.GetSize(), 4);
  }
  TFileStream r1(name, fmOpenRead | fmShareDenyNone);
  TFileStream r2(name, fmOpenRead | fmShareDenyNone);  // reads are shared
  EXPECT_EQ(ReadAll(r1), "DICM");
  EXPECT_EQ(ReadAll(r2), "DICM");
  TMemoryStream m;
  m.LoadFromFile(name);
  EXPECT_EQ(ReadAll(m), "DICM");
  m.SaveToFile(Path("b.bin"));
  std::ifstream in(Path("b.bin"), std::ios::binary);
  std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(back, "DICM");
  {
    TFileStream rw(name, fmOpenReadWrite);
    rw.Seek(0, soEnd);
    rw.WriteBuffer("!", 1);
    rw.SetSize(2);
    EXPECT_EQ(rw.GetSize(), 2);
  }
  EXPECT_EQ(std::filesystem::file_size(name), 2u);
  {
    TFileStream again(name, fmCreate | fmShareExclusive);  // truncates and is writable
    again.WriteBuffer("xyz", 3);
  }
  EXPECT_EQ(std::filesystem::file_size(name), 3u);
}

TEST_F(TempDir, FileStreamErrorsNameTheFile) {
  const std::string missing = Path("missing.dcm");
  try {
    TFileStream f(missing, fmOpenRead);
    ADD_FAILURE();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message, "Cannot open file \"" + missing + "\". No such file or directory");
  }
  try {
    TFileStream f(Path("no/such/folder/x.dcm"), fmCreate);
    ADD_FAILURE();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message.rfind("Cannot create file \"", 0), 0u) << e.Message;
  }
  EXPECT_THROW(TFileStream(dir_.string(), fmOpenRead), EFOpenError);  // a folder is not a file
  const std::string ro = Path("ro.bin");
  { TFileStream f(ro, fmCreate); }
  TFileStream r(ro, fmOpenRead);
  EXPECT_THROW(r.WriteBuffer("x", 1), EWriteError);
  char c;
  EXPECT_THROW(r.ReadBuffer(&c, 1), EReadError);
}
