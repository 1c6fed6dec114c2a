/*
 * Checks the stream classes against fixed expectations: memory streams grow, read, seek and copy,
 * and file streams open in their modes, name the file in their errors, gather small reads and
 * writes into few system calls, and report write failures provoked through RLIMIT_FSIZE. One test
 * replays scripted and random steps on a file stream and a memory stream side by side and requires
 * equal results, equal positions and equal final bytes. TempDir gives each test its own folder,
 * made in SetUp and deleted with its contents in TearDown, and Path builds names inside it.
 * ReadAll reads a whole stream from position 0.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Classes.h"
#include "SystemCalls.h"
#include "ThrownMessage.h"

namespace {

// A fresh temporary folder per test, removed afterwards.
class TempDir : public ::testing::Test {
 protected:
  // The folder name joins the process id and the test's name, so two test processes or two tests
  // do not share a folder.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("rtl_tests_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  // Runs after the test body, when its local streams are already destroyed, so remove_all also
  // takes the files they wrote.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

// Sizes the string from GetSize and then rewinds, so the position before the call does not matter;
// afterwards the position is at the end, and ReadBuffer throws if fewer bytes come than that size.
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
  // 3 + 0x2001 = 0x2004 bytes no longer fit in one 8 KiB step, so the capacity rounds up to the
  // next multiple, 0x4000.
  EXPECT_EQ(m.GetCapacity(), 0x4000);
  // A write beyond the end leaves zeros in the gap.
  m.SetPosition(m.GetSize() + 4);
  m.WriteBuffer("z", 1);
  // The size grows by the 4 skipped bytes plus the 1 written.
  EXPECT_EQ(m.GetSize(), 3 + 0x2001 + 5);
  const std::string all = ReadAll(m);
  EXPECT_EQ(all.substr(0, 3), "abc");
  EXPECT_EQ(all.substr(all.size() - 5), std::string(4, '\0') + "z");
  m.SetSize(2);
  // Shrinking below the position pulls the position back to the new end, 2.
  EXPECT_EQ(m.GetPosition(), 2);
  EXPECT_EQ(ReadAll(m), "ab");
  // Clear frees the memory itself, not only the size, so GetMemory becomes null.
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
  // Read asks for 8 but returns the 3 that remain, without throwing; at the end it returns 0.
  EXPECT_EQ(m.Read(buf, 8), 3);
  EXPECT_STREQ(buf, "789");
  EXPECT_EQ(m.Read(buf, 8), 0);
  m.SetPosition(8);
  // ReadBuffer needs all 3 bytes and only 2 remain after position 8, so it throws.
  EXPECT_THROW(m.ReadBuffer(buf, 3), EReadError);
  EXPECT_THROW(m.Seek(-1, soBeginning), EStreamError);
  // 12 is 10 + 2: the short ReadBuffer still moved the position to the end, 10, and the refused
  // seek before the start left it there.
  EXPECT_EQ(m.Seek(2, soCurrent), 12);  // past the end is a position
  EXPECT_EQ(m.Read(buf, 1), 0);
}

// A stream that refuses to take more than a few bytes.
class TinyStream : public TMemoryStream {
 public:
  // Takes at most 2 bytes per call, so WriteBuffer("abcd", 4) gets a count of 2 back.
  int64_t Write(const void* buffer, int64_t count) override {
    return TMemoryStream::Write(buffer, std::min<int64_t>(count, 2));
  }
};

TEST(MemoryStream, WriteBufferReportsShortWrites) {
  TinyStream t;
  try {
    // The test expects WriteBuffer to throw on the short count instead of calling Write again for
    // the other 2 bytes, which would succeed.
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
  // With a count, CopyFrom starts at the source's current position: from 6 the next 5 bytes are
  // "world".
  src.SetPosition(6);
  TMemoryStream part;
  EXPECT_EQ(part.CopyFrom(&src, 5), 5);
  EXPECT_EQ(ReadAll(part), "world");
  src.SetPosition(6);
  // From position 6 only 5 of the 11 bytes remain, so a count of 6 throws EReadError.
  EXPECT_THROW(part.CopyFrom(&src, 6), EReadError);
}

TEST_F(TempDir, FileStreamCreateWriteReadShared) {
  const std::string name = Path("a.bin");
  {
    // The block closes the stream before the file is opened again below.
    TFileStream f(name, fmCreate);
    f.WriteBuffer("DICM", 4);
    EXPECT_EQ(f.GetSize(), 4);
  }
  // Two read streams on one file at once; with fmShareDenyNone neither open fails.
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
    // Appending "!" makes 5 bytes, then SetSize(2) cuts the file; file_size below checks that the
    // cut reached the disk once the stream closed.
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
  // 3 bytes, not 5: fmCreate emptied the 2 left from before.
  EXPECT_EQ(std::filesystem::file_size(name), 3u);
}

TEST_F(TempDir, FileStreamErrorsNameTheFile) {
  const std::string missing = Path("missing.dcm");
  try {
    // Opening a missing file throws EFOpenError whose message quotes the full path and adds the
    // system's reason.
    TFileStream f(missing, fmOpenRead);
    ADD_FAILURE();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message, "Cannot open file \"" + missing + "\". No such file or directory");
  }
  try {
    TFileStream f(Path("no/such/folder/x.dcm"), fmCreate);
    ADD_FAILURE();
  } catch (const EFCreateError& e) {
    // A parent folder that does not exist makes creation fail; only the start of the message is
    // compared.
    EXPECT_EQ(e.Message.rfind("Cannot create file \"", 0), 0u) << e.Message;
  }
  EXPECT_THROW(TFileStream(dir_.string(), fmOpenRead), EFOpenError);  // a folder is not a file
  const std::string ro = Path("ro.bin");
  { TFileStream f(ro, fmCreate); }
  TFileStream r(ro, fmOpenRead);
  // A stream opened with fmOpenRead refuses writes with EWriteError, and reading 1 byte from the
  // empty file throws EReadError.
  EXPECT_THROW(r.WriteBuffer("x", 1), EWriteError);
  char c;
  EXPECT_THROW(r.ReadBuffer(&c, 1), EReadError);
}

// Small reads and writes are gathered into few system calls; large ones go straight through.
TEST_F(TempDir, FileStreamGathersSmallReadsAndWrites) {
  const std::string name = Path("small.bin");
  {
    TFileStream f(name, fmCreate);
    TSystemCallCounter calls;
    // 10000 writes of 4 bytes give 40000 bytes, which the test expects to reach the file in one
    // write call together with the patch at offset 8.
    for (int i = 0; i < 10000; ++i) f.WriteBuffer(&i, 4);
    EXPECT_EQ(f.GetPosition(), 40000);
    // A length patched behind the bytes it counts, as the DICOM writer does, is patched in the buffer.
    f.Seek(8, soBeginning);
    f.WriteBuffer("LEN!", 4);
    // The seeks back and forth are expected to cause no write of their own, since the count below
    // is 1.
    f.Seek(0, soEnd);
    f.Flush();
    EXPECT_EQ(calls.Counts().Writes, 1);
  }
  {
    TFileStream f(name, fmOpenRead);
    TSystemCallCounter calls;
    uint16_t half = 0;
    // 20000 reads of 2 bytes cover the same 40000 bytes with at most 3 read calls.
    for (int i = 0; i < 20000; ++i) f.ReadBuffer(&half, 2);
    EXPECT_EQ(f.Read(&half, 2), 0);
    EXPECT_LE(calls.Counts().Reads, 3);
  }
  {
    TFileStream f(name, fmCreate);
    const std::vector<char> frame(1 << 20, 'p');
    f.WriteBuffer("head", 4);
    TSystemCallCounter calls;
    f.WriteBuffer(frame.data(), static_cast<int64_t>(frame.size()));
    EXPECT_EQ(calls.Counts().Writes, 2) << "the 4 bytes before, then the frame in one call";
  }
  // The file holds the 4 header bytes and the 1 MiB frame: 1048576 + 4 = 1048580.
  EXPECT_EQ(std::filesystem::file_size(name), (1u << 20) + 4);
}

// Every sequence of reads, writes, seeks and size changes gives the same answers and the same bytes as
// on a memory stream, across the buffer's edges and past the end of the file.
TEST_F(TempDir, FileStreamAnswersAsAMemoryStreamDoes) {
  // N is the count for W and R, the offset for the three seeks and the new size for Shrink, and is
  // unused by the other kinds.
  enum TKind { W, R, SeekBeg, SeekCur, SeekEnd, Size, Shrink, Flush, Reopen };
  struct TStep {
    TKind Kind;
    int64_t N;
  };
  struct TCase {
    const char* Name;
    std::vector<TStep> Steps;
  };
  const std::vector<TCase> cases = {
      {"small writes around a large one, read back across them",
       {{W, 3}, {W, 5}, {W, 70000}, {W, 2}, {SeekBeg, 1}, {R, 10}, {R, 70000}, {R, 10}}},
      {"writes over what was just read",
       {{W, 100000},
        {SeekBeg, 50},
        {R, 20},
        {W, 10},
        {R, 20},
        {SeekCur, -40},
        {R, 40},
        {SeekEnd, -5},
        {W, 10},
        {SeekEnd, 0},
        {R, 5},
        {SeekBeg, 99990},
        {R, 30}}},
      {"a write past the end leaves zeros before it",
       {{W, 10}, {SeekBeg, 70000}, {W, 3}, {SeekBeg, 5}, {R, 20}, {SeekBeg, 69990}, {R, 20}, {Size, 0}}},
      {"the size counts bytes still in the buffer",
       {{W, 100}, {Size, 0}, {SeekCur, -50}, {W, 10}, {Size, 0}, {SeekEnd, 0}, {W, 1}, {Size, 0}}},
      {"shrinking below the position moves it to the end",
       {{W, 1000}, {SeekBeg, 0}, {R, 600}, {Shrink, 10}, {Size, 0}, {R, 5}, {SeekBeg, 0}, {R, 20}}},
      {"a file written up to a 64 KiB edge and past it",
       {{W, 65535},
        {W, 1},
        {W, 1},
        {W, 65536},
        {W, 65535},
        {SeekBeg, 65534},
        {R, 4},
        {SeekBeg, 131070},
        {R, 70000}}},
      {"seeks inside what was read, and a seek to the same place",
       {{W, 1000},
        {SeekBeg, 0},
        {R, 1},
        {SeekBeg, 500},
        {R, 4},
        {SeekCur, -504},
        {R, 2},
        {SeekCur, 0},
        {W, 2},
        {SeekCur, 0},
        {R, 3}}},
      {"what was written is in the file for the next open",
       {{W, 7},
        {Flush, 0},
        {Reopen, 0},
        {R, 10},
        {SeekBeg, 3},
        {W, 70001},
        {Reopen, 0},
        {SeekEnd, -3},
        {R, 10}}},
  };
  // A random walk of the same steps adds their mixtures.
  TCase walk{"random walk", {}};
  // The fixed seed makes the walk the same steps on each run; std::mt19937's sequence is set by
  // the C++ standard.
  std::mt19937 random(38);
  const int64_t sizes[] = {1, 2, 3, 8, 100, 5000, 65536, 70000};
  for (int i = 0; i < 2000; ++i) {
    // kind runs 0 to 11: 0 to 3 are writes and 4 to 7 reads, a third each, while 8, 9, 10 and 11
    // are a seek from the beginning, from the current place, from the end, and a size check.
    const int kind = static_cast<int>(random() % 12);
    // The lengths run from one byte to 70000, past 64 KiB.
    const int64_t n = sizes[random() % 8];
    if (kind < 4)
      walk.Steps.push_back({W, n});
    else if (kind < 8)
      walk.Steps.push_back({R, n});
    else if (kind == 8)
      walk.Steps.push_back({SeekBeg, static_cast<int64_t>(random() % 300000)});
    else if (kind == 9)
      walk.Steps.push_back({SeekCur, static_cast<int64_t>(random() % 20001) - 10000});
    else if (kind == 10)
      walk.Steps.push_back({SeekEnd, -static_cast<int64_t>(random() % 2000)});
    else
      walk.Steps.push_back({Size, 0});
  }
  std::vector<TCase> all = cases;
  all.push_back(walk);

  // fill is shared by every case and step, so the letters continue from one write to the next
  // instead of starting at 'a' again; the same bytes go to the file and to the model.
  int fill = 0;
  for (const TCase& c : all) {
    const std::string name = Path("mixed.bin");
    TMemoryStream model;
    // fmCreate on the same name empties the previous case's file, so each case starts from 0 bytes
    // like the fresh model.
    auto file = std::make_unique<TFileStream>(name, fmCreate);
    int index = 0;
    for (const TStep& step : c.Steps) {
      const std::string where = std::string(c.Name) + ", step " + std::to_string(index++);
      switch (step.Kind) {
        case W: {
          std::vector<char> bytes(static_cast<size_t>(step.N));
          for (char& b : bytes) b = static_cast<char>('a' + fill++ % 26);
          ASSERT_EQ(file->Write(bytes.data(), step.N), model.Write(bytes.data(), step.N)) << where;
          break;
        }
        case R: {
          // Both buffers start as '?', so bytes a read leaves unfilled are compared as well.
          std::vector<char> got(static_cast<size_t>(step.N), '?');
          std::vector<char> want(static_cast<size_t>(step.N), '?');
          ASSERT_EQ(file->Read(got.data(), step.N), model.Read(want.data(), step.N)) << where;
          ASSERT_EQ(got, want) << where;
          break;
        }
        case SeekBeg:
        case SeekCur:
        case SeekEnd: {
          const TSeekOrigin origin =
              step.Kind == SeekBeg ? soBeginning : (step.Kind == SeekCur ? soCurrent : soEnd);
          // A seek before the start fails on both and leaves the position.
          int64_t want = -1;
          // The model decides: if its seek throws, the file's seek must throw too, and break only
          // leaves the switch, so the position check below still runs after the refused seek.
          try {
            want = model.Seek(step.N, origin);
          } catch (const EStreamError&) {
            EXPECT_THROW(file->Seek(step.N, origin), EStreamError) << where;
            break;
          }
          ASSERT_EQ(file->Seek(step.N, origin), want) << where;
          break;
        }
        case Size:
          ASSERT_EQ(file->GetSize(), model.GetSize()) << where;
          break;
        case Shrink:
          file->SetSize(step.N);
          model.SetSize(step.N);
          break;
        case Flush:
          // Only the file stream has a buffer to flush; the model stays as it is.
          file->Flush();
          break;
        case Reopen: {
          // Closes the stream with whatever it still buffered and reopens the file read-write at
          // the same position, so later reads must find earlier writes in the file itself.
          const int64_t at = file->GetPosition();
          file.reset();
          file = std::make_unique<TFileStream>(name, fmOpenReadWrite);
          file->Seek(at, soBeginning);
          break;
        }
      }
      ASSERT_EQ(file->GetPosition(), model.GetPosition()) << where;
    }
    // A second stream opened separately must see the model's bytes, so Flush has to have written
    // them all.
    file->Flush();
    TFileStream other(name, fmOpenRead);  // the bytes are in the file, not only in the stream
    const std::string want(static_cast<const char*>(model.GetMemory()), static_cast<size_t>(model.GetSize()));
    EXPECT_EQ(ReadAll(other) == want, true) << c.Name;
    // Closing the stream and reading with std::ifstream checks the bytes on disk once more.
    file.reset();
    std::ifstream in(name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}) == want, true) << c.Name;
  }
}

// A write the file refuses is reported even when the bytes were first kept in the buffer: by Flush, by the
// operation that had to write them, or as a short write, with the file's name and the system's reason.
// From then on the stream writes nothing: a write that follows a seek that failed would land at the old
// position.
TEST_F(TempDir, FileStreamReportsAWriteThatFailsAfterTheBuffer) {
  const std::string name = Path("limited.bin");
  // The message joins the quoted path and the system's text for EFBIG.
  const std::string failed = "Cannot write file \"" + name + "\": File too large";
  const std::vector<char> bytes(70000, 'x');
  // Report is the one operation each case calls to make the buffered failure surface.
  struct TCase {
    const char* Name;
    std::function<void(TFileStream&)> Report;
  };
  const std::vector<TCase> cases = {
      {"Flush", [](TFileStream& f) { f.Flush(); }},
      {"a seek outside the buffered bytes", [](TFileStream& f) { f.Seek(1000, soBeginning); }},
      {"a seek to the end", [](TFileStream& f) { f.GetSize(); }},
      {"a read",
       [](TFileStream& f) {
         char c;
         f.Read(&c, 1);
       }},
      {"a write that does not fit in the buffer",
       [&](TFileStream& f) { f.WriteBuffer(bytes.data(), 70000); }},
      {"a change of size", [](TFileStream& f) { f.SetSize(10); }},
  };
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, a write over RLIMIT_FSIZE fails with EFBIG instead of ending the
  // process; previous keeps the old handler for the end of the test.
  auto* const previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved;
  // Only the soft limit drops, to 100 bytes, so setrlimit can raise it again later.
  limit.rlim_cur = 100;
  for (const TCase& c : cases) {
    std::filesystem::remove(name);
    TFileStream f(name, fmCreate);
    // The limit is set only after the open, which creates the file empty.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The 150 bytes stay in the buffer, so no error is known yet and GetLastWriteError is still 0.
    EXPECT_EQ(f.Write(bytes.data(), 150), 150) << c.Name << ": kept in the buffer";
    EXPECT_EQ(f.GetLastWriteError(), 0) << c.Name;
    try {
      // The system takes the first 100 of the 150 bytes, up to the limit, and refuses the rest,
      // which the operation reports.
      c.Report(f);
      ADD_FAILURE() << c.Name << " reported nothing";
    } catch (const EWriteError& e) {
      EXPECT_EQ(e.Message, failed) << c.Name;
    }
    // The stream keeps the errno value of the failure.
    EXPECT_EQ(f.GetLastWriteError(), EFBIG) << c.Name;
    setrlimit(RLIMIT_FSIZE, &saved);
    // Failed for good, also now that the file could take more.
    f.SetPosition(0);
    // With the limit lifted, Write returns 0, WriteBuffer throws, Flush repeats the first message
    // and SetSize throws.
    EXPECT_EQ(f.Write("yz", 2), 0) << c.Name;
    EXPECT_THROW(f.WriteBuffer("yz", 2), EWriteError) << c.Name;
    EXPECT_EQ(ThrownMessage([&] { f.Flush(); }), failed) << c.Name << ": reported again";
    EXPECT_THROW(f.SetSize(0), EWriteError) << c.Name;
    char first = 0;
    f.SetPosition(0);
    // Reads still work and find the first of the 100 bytes that reached the file.
    EXPECT_EQ(f.Read(&first, 1), 1) << c.Name << ": reads go on";
    EXPECT_EQ(first, 'x') << c.Name;
    EXPECT_EQ(std::filesystem::file_size(name), 100u) << c.Name;
  }
  // The destructor cannot report; it writes what it can and closes the file.
  {
    TFileStream f(name, fmCreate);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // Leaving the block destroys the stream with 150 bytes buffered and the limit still at 100.
    f.WriteBuffer(bytes.data(), 150);
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(std::filesystem::file_size(name), 100u);
  // A device is written straight away, and its error comes with the write.
  TFileStream full("/dev/full", fmOpenWrite);
  EXPECT_EQ(ThrownMessage([&] { full.WriteBuffer("x", 1); }),
            "Cannot write file \"/dev/full\": No space left on device");
  EXPECT_EQ(full.GetLastWriteError(), ENOSPC);
}
