#include "ReplacementFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "TempFolder.h"
#include "ThrownMessage.h"

namespace {

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(TFileStream& File, const std::string& Bytes) {
  File.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
}

// The replaced file keeps its permissions; a link keeps pointing to the file it names, which gets the new
// bytes; a device or pipe is written in place; a writer's own error passes as it is and leaves the old file.
TEST(ReplacementFile, KeepsWhatTheOldFileWas) {
  TempFolder dir;
  const std::string kept = dir.Write("kept.txt", "old");
  ::chmod(kept.c_str(), 0640);
  SaveReplacingFile(kept, [](TFileStream& F) { Write(F, "new"); });
  EXPECT_EQ(ReadFile(kept), "new");
  struct stat st {};
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  const std::string real = dir.Write("real.txt", "old"), link = dir / "link.txt";
  std::filesystem::create_symlink(real, link);
  SaveReplacingFile(link, [](TFileStream& F) { Write(F, "through the link"); });
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(real), "through the link");

  // A named pipe stands for a device: nothing outside the test folder is written.
  const std::string pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  SaveReplacingFile(pipe, [](TFileStream& F) { Write(F, "into the pipe"); });
  char got[32] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 13);
  EXPECT_STREQ(got, "into the pipe");
  ::close(reader);
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));

  EXPECT_EQ(ThrownMessage([&] {
              SaveReplacingFile(kept, [](TFileStream& F) {
                Write(F, "half");
                throw EAbort("stopped");
              });
            }),
            "stopped");
  EXPECT_EQ(ReadFile(kept), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 4);
}

}  // namespace
