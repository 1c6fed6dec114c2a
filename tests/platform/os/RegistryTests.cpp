/*
 * Tests the file-backed registry emulation through TRegistry, against a store file that each test
 * places in its own temporary folder. Keys open or are created under paths that ignore case and
 * extra separators. Values keep their string or integer type and the spelling of their name. Type
 * mismatches, missing integers, writes without an open key and malformed store lines raise
 * ERegistryException. Two forked processes writing at once must keep every value, and the store
 * location falls back through environment variables.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "EnvScope.h"
#include "Files.h"
#include "Registry.h"
#include "TempFolder.h"

namespace {

const char* const kKey = "\\Software\\Feltrix\\KESTRA_TWAIN";

class RegistryTest : public ::testing::Test {
 protected:
  // Pointing KESTRA_REGISTRY below the fresh folder keeps each test's store apart, and each test
  // starts with no store file.
  void SetUp() override { env_.Set("KESTRA_REGISTRY", dir_ / "cfg/registry.ini"); }
  std::string StoreText() const { return ReadFileBytes(dir_ / "cfg/registry.ini", 1 << 20); }
  TempFolder dir_;
  EnvScope env_;
};

}  // namespace

TEST_F(RegistryTest, OpeningCreatesTheKeyAndTheFileOnlyWhenAsked) {
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey(kKey, false));
  EXPECT_FALSE(FileExists(dir_ / "cfg/registry.ini"));
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  // The current path is kept without its leading separator.
  EXPECT_EQ(reg.GetCurrentPath(), "Software\\Feltrix\\KESTRA_TWAIN");
  EXPECT_FALSE(reg.ValueExists("AutoFilter"));
  TRegistry other;
  EXPECT_TRUE(other.KeyExists("\\software\\FELTRIX\\kestra_twain\\"));  // case and separators do not matter
  EXPECT_TRUE(other.OpenKey("Software\\Feltrix", false));
  EXPECT_TRUE(other.OpenKey("KESTRA_TWAIN", false));  // below the key open now
  EXPECT_EQ(other.GetCurrentPath(), "Software\\Feltrix\\KESTRA_TWAIN");
}

TEST_F(RegistryTest, ValuesKeepTheirTypeAndNamesIgnoreCase) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  reg.WriteInteger("TCPIPPort", 4242);
  reg.WriteInteger("AutoGamma", -5);
  reg.WriteString("TCPIPAddress", "192.168.0.10");
  // Quotes, backslashes, control characters and the store's own syntax characters must survive the
  // write and the read back unchanged.
  reg.WriteString("CheckValue", "odd \"text\"\\ with\nline\tbreaks = ; [x]");
  reg.WriteString("tcpipaddress", "10.0.0.2");  // replaces the value, keeps its name
  reg.CloseKey();

  TRegistry again;
  ASSERT_TRUE(again.OpenKey(kKey, false));
  EXPECT_TRUE(again.ValueExists("tcpipport"));
  EXPECT_EQ(again.ReadInteger("TCPIPPORT"), 4242);
  EXPECT_EQ(again.ReadInteger("AutoGamma"), -5);
  EXPECT_EQ(again.ReadString("TCPIPAddress"), "10.0.0.2");
  EXPECT_EQ(again.ReadString("CheckValue"), "odd \"text\"\\ with\nline\tbreaks = ; [x]");
  EXPECT_EQ(again.ReadString("Missing"), "");
  EXPECT_NE(StoreText().find("\"TCPIPAddress\"=\"10.0.0.2\""), std::string::npos);
  // Integers are stored as eight hexadecimal digits: 4242 is 0x1092, so it is written as
  // dword:00001092.
  EXPECT_NE(StoreText().find("\"TCPIPPort\"=dword:00001092"), std::string::npos);
}

TEST_F(RegistryTest, AValueOfTheOtherTypeOrAMissingIntegerRaises) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  reg.WriteString("TCPIPPort", "8000");
  reg.WriteInteger("Language", 1);
  try {
    reg.ReadInteger("TCPIPPort");
    ADD_FAILURE() << "no exception";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message, "Invalid data type for 'TCPIPPort'");
  }
  try {
    reg.ReadString("language");
    ADD_FAILURE() << "no exception";
  } catch (const ERegistryException& e) {
    // The message quotes the name as the caller spelled it, here in lowercase.
    EXPECT_EQ(e.Message, "Invalid data type for 'language'");
  }
  try {
    reg.ReadInteger("AutoClose");
    ADD_FAILURE() << "no exception";
  } catch (const ERegistryException& e) {
    // A missing integer raises, while ReadString returned an empty string for a missing name
    // above.
    EXPECT_EQ(e.Message, "Failed to get data for 'AutoClose'");
  }
}

TEST_F(RegistryTest, WritingWithoutAnOpenKeyRaises) {
  TRegistry reg;
  EXPECT_THROW(reg.WriteInteger("AutoClose", 1), ERegistryException);
  // With no key open, ValueExists answers false instead of raising.
  EXPECT_FALSE(reg.ValueExists("AutoClose"));
}

TEST_F(RegistryTest, ADamagedFileRaisesNamingTheLine) {
  const struct {
    const char* text;
    const char* why;
  } cases[] = {
      {"[HKEY_CURRENT_USER\\A]\n\"x\"=dword:12\n", "line 2: a DWORD needs eight hexadecimal digits"},
      {"\"x\"=\"1\"\n", "line 1: a value before the first key"},
      {"[HKEY_LOCAL_MACHINE\\A]\n", "line 1: the key is not below HKEY_CURRENT_USER"},
      {"[HKEY_CURRENT_USER\\A]\n\"x\"=\"open\n", "line 2: a quoted text without its closing quote"},
      {"[HKEY_CURRENT_USER\\A]\n\"x\"=42\n", "line 2: a value is a quoted string or dword:XXXXXXXX"},
      {"[HKEY_CURRENT_USER\\A]\n\"x\"=\"\\q\"\n", "line 2: an unknown escape in a quoted text"},
  };
  ForceDirectories(dir_ / "cfg");
  // Each case rewrites the file and uses a fresh TRegistry, so the damaged text is read anew, and
  // the message must name the offending line and the reason.
  for (const auto& c : cases) {
    dir_.Write("cfg/registry.ini", c.text);
    TRegistry reg;
    try {
      reg.OpenKey("\\A", false);
      ADD_FAILURE() << c.text;
    } catch (const ERegistryException& e) {
      EXPECT_NE(e.Message.find(c.why), std::string::npos) << e.Message;
    }
  }
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kPerProcess = 60;
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
  }
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      int failures = 0;
      try {
        TRegistry reg;
        // Distinct exit codes tell a failed open (2), an exception (3) and a wrong read-back (1)
        // apart; _exit skips the forked copy's destructors and exit handlers, including the test
        // framework's.
        if (!reg.OpenKey(kKey, false)) ::_exit(2);
        for (int i = 0; i < kPerProcess; ++i) {
          reg.WriteInteger("P" + std::to_string(p) + "_" + std::to_string(i), i * 10 + p);
          // A reader in between always sees a whole file.
          if (reg.ReadInteger("P" + std::to_string(p) + "_" + std::to_string(i)) != i * 10 + p) ++failures;
        }
      } catch (...) {
        ::_exit(3);
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kKey, false));
  // After both children end, all 120 values from both processes must be present, so neither writer
  // overwrote what the other added.
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < kPerProcess; ++i)
      EXPECT_EQ(reg.ReadInteger("P" + std::to_string(p) + "_" + std::to_string(i)), i * 10 + p);
  // No temporary file is left beside the store.
  EXPECT_EQ(FindFiles(dir_ / "cfg", "registry.ini.*").size(), 1u);  // the lock file only
}

TEST_F(RegistryTest, TheStoreFollowsTheEnvironment) {
  EnvScope env;
  env.Unset("KESTRA_REGISTRY").Set("XDG_CONFIG_HOME", dir_ / "xdg");
  // With KESTRA_REGISTRY unset, XDG_CONFIG_HOME comes first and HOME/.config is used only without
  // it, each with kestra/registry.ini appended.
  EXPECT_EQ(TRegistry::StoreFileName(), dir_ / "xdg/kestra/registry.ini");
  env.Unset("XDG_CONFIG_HOME").Set("HOME", dir_ / "home");
  EXPECT_EQ(TRegistry::StoreFileName(), dir_ / "home/.config/kestra/registry.ini");
}
