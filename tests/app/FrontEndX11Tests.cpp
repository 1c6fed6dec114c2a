// The whole front end in real X11 windows, as the TWAIN data source starts it: the stand-in data source runs
// the program, the stand-in acquisition program delivers the synthetic radiograph, and a person's clicks
// come from outside through xdotool. Checked by the run log, the window's pixels and the files written.
// Everything the run writes lies in a temporary root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BitmapFiles.h"
#include "DamagedJpeg.h"
#include "EnvScope.h"
#include "FilterComposition.h"
#include "GammaLUT.h"
#include "PlugInFilters.h"
#include "PollUntil.h"
#include "Registry.h"
#include "RunProgram.h"
#include "TempFolder.h"
#include "XvfbServer.h"
#include "uConst.h"

// Last: Xlib's macros (None, Bool, Status) would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using kestra::testing::PollUntil;
using kestra::testing::TXvfbServer;
namespace fs = std::filesystem;

// Places of the controls in the main window (client coordinates): "Save / Close", a point on the gamma
// slider's track right of its thumb (one page up), and the image view.
constexpr int SaveX = 12 + 724 + 59, SaveY = 12 + 22 + 17;
constexpr int GammaTrackX = 12 + 2 + 740 + 80, GammaTrackY = 12 + 530 + 28 + 8;
// The gamma value under the slider ("1.00").
constexpr int GammaValueX = 12 + 2 + 740, GammaValueY = 12 + 530 + 50, GammaValueWidth = 40,
              GammaValueHeight = 16;
constexpr int OptionsX = 12 + 604 + 55, OptionsY = 12 + 22 + 17;
// In the options dialog: the password field, "Cancel", the address field and "Confirm".
constexpr int PasswordX = 3 + 160 + 100, PasswordY = 3 + 168 + 12;
constexpr int CancelX = 3 + 540 + 50, CancelY = 3 + 14 + 16;
constexpr int AddressX = 3 + 160 + 100, AddressY = 3 + 100 + 12;
constexpr int ConfirmX = 3 + 430 + 50, ConfirmY = 3 + 14 + 16;
// The plug-in filter list (its box, and the second row of the list dropped down below it, whatever the row
// height from 12 to 22 pixels) and "Apply".
constexpr int FilterListX = 14 + 76 + 60, FilterListY = 542 + 26 + 11,
              FilterListSecondRowY = 542 + 26 + 22 + 23;
constexpr int ApplyX = 14 + 308 + 31, ApplyY = 542 + 25 + 12;
constexpr int ViewLeft = 12 + 16, ViewTop = 12 + 112, ViewWidth = 822, ViewHeight = 370;

constexpr int Rows = 720, Columns = 960;

// What the server shows in a rectangle of the window (every third pixel of every third row).
std::vector<unsigned long> Shown(const std::string& Window, int Left, int Top, int Width, int Height);

// The place of a top-level window in the stacking order of the screen (higher is in front).
int StackPlace(const std::string& Window);

std::string ReadText(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class FrontEndX11 : public ::testing::Test {
 protected:
  static TXvfbServer& Server() {
    static TXvfbServer server;
    return server;
  }

  void SetUp() override {
    KESTRA_NEED_X_SERVER(Server());
    for (const char* folder : {"windows", "temp", "appdata", "programdata"})
      fs::create_directories(Root.Path() / folder);
    Env.Set("WINDIR", Root / "windows")
        .Set("TMP", Root / "temp/")
        .Set("TEMP", Root / "temp/")
        .Set("APPDATA", Root / "appdata")
        .Set("PROGRAMDATA", Root / "programdata")
        .Set("ALLUSERSPROFILE", Root / "programdata")
        .Set("KESTRA_REGISTRY", Root / "registry.ini")
        .Set("KESTRA_STANDIN_LOG", Root / "standins.log")
        .Set("KESTRA_STANDIN_IMAGES", KESTRA_RADIOGRAPH)
        .Set("KESTRA_STANDIN_WAIT_MS", "1500")
        .Unset("KESTRA_STANDIN_MODE");
    const fs::path program = Root.Path() / "windows" / AcquisitionProgramPath;
    fs::create_directories(program.parent_path());
    fs::copy_file(KESTRA_ACQUISITION, program);
    TRegistry store;
    ASSERT_TRUE(store.OpenKey(SettingsKey, true));
    store.WriteInteger("WindowWaitSeconds", 10);
  }
  void TearDown() override {
    if (Pid > 0) {
      kill(-Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    EXPECT_EQ(Outside(), OutsideBefore) << "written outside the temporary root";
  }

  // The places the front end would write to without the root: the settings store, the private temporary
  // folder's acquisition folder, the log folder and the hand-off folder, with their times of change.
  static std::vector<std::string> Outside() {
    const char* home = std::getenv("HOME");
    const std::string config = std::string(home != nullptr ? home : "/root") + "/.config";
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string temp = std::string(tmpdir != nullptr && *tmpdir != 0 ? tmpdir : "/tmp") + "/kestra-" +
                             std::to_string(getuid()) + "/DICOM16";
    std::vector<std::string> seen;
    for (const std::string& place :
         {config + "/kestra/registry.ini", temp, std::string("/var/lib/kestra/ZEL_KESTRA_Twain/LOGs"),
          config + "/Scan_0001.bmp"}) {
      std::error_code ec;
      const auto time = fs::last_write_time(place, ec);
      seen.push_back(place + (ec ? " missing" : " " + std::to_string(time.time_since_epoch().count())));
    }
    return seen;
  }
  const std::vector<std::string> OutsideBefore = Outside();

  // Starts the front end through the data source (handing over as HandOff), or alone; its standard error
  // goes to ErrorFile when one is named.
  void Start(bool WithDataSource, const std::string& HandOff = "Scan_0001.bmp",
             const std::string& ErrorFile = "") {
    std::vector<std::string> args;
    if (WithDataSource) args = {KESTRA_DATASOURCE, "--handoff", HandOff, "--"};
    args.push_back(KESTRA_TWAIN_PROGRAM);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A process group of its own, so that a test that fails can end the front end with the data source.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!ErrorFile.empty())
      posix_spawn_file_actions_addopen(&actions, 2, ErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int rc = posix_spawn(&Pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ASSERT_EQ(rc, 0);
  }
  // Waits for the started program to end; its exit status, -1 after TimeoutMs.
  int WaitForExit(int TimeoutMs = 20000) {
    int status = 0;
    if (!PollUntil([&] { return waitpid(Pid, &status, WNOHANG) == Pid; }, TimeoutMs)) return -1;
    Pid = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Log() const {
    const fs::path folder = Root.Path() / "programdata/ZEL_KESTRA_Twain/LOGs";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) return ReadText(e.path().string());
    return "";
  }
  bool WaitForLog(const std::string& Text, int TimeoutMs = 20000) const {
    return PollUntil([&] { return Log().find(Text) != std::string::npos; }, TimeoutMs);
  }
  // The messages of the log, without their time.
  std::vector<std::string> LogMessages() const {
    std::vector<std::string> out;
    std::string text = Log();
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      const size_t arrow = line.find(" -> ");
      out.push_back(arrow == std::string::npos ? line : line.substr(arrow + 4));
      start = end + 2;
    }
    return out;
  }
  // The shown windows titled Title, as xdotool finds them.
  static std::vector<std::string> Windows(const std::string& Title) {
    std::string out;
    testprocess::RunProgram({"xdotool", "search", "--onlyvisible", "--name", "^" + Title + "$"}, &out);
    std::vector<std::string> ids;
    size_t start = 0;
    while (start < out.size()) {
      size_t end = out.find('\n', start);
      if (end == std::string::npos) end = out.size();
      const std::string id = out.substr(start, end - start);
      if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos) ids.push_back(id);
      start = end + 1;
    }
    return ids;
  }
  // The main window once it is shown with its image side (884 x 636).
  static std::string MainWindow() {
    std::string main;
    PollUntil([&] {
      for (const std::string& id : Windows("Kestra TWAIN")) {
        std::string geometry;
        testprocess::RunProgram({"xdotool", "getwindowgeometry", id}, &geometry);
        if (geometry.find("884x636") != std::string::npos) {
          main = id;
          return true;
        }
      }
      return false;
    });
    return main;
  }
  static int Xdotool(const std::vector<std::string>& Args) { return TXvfbServer::Xdotool(Args, true); }
  static void Click(const std::string& Window, int X, int Y) {
    // A synchronous move waits for the pointer to arrive, which it never does when it is already there.
    ASSERT_EQ(Xdotool({"mousemove", "0", "0"}), 0);
    ASSERT_EQ(Xdotool({"mousemove", "--sync", "--window", Window, std::to_string(X), std::to_string(Y)}), 0);
    ASSERT_EQ(Xdotool({"click", "1"}), 0);
  }
  // Whether the rectangle of Window shows more than one colour within about ten seconds: what lies there
  // has been drawn, so the window is mapped and the program handles its events.
  static bool Drawn(const std::string& Window, int Left, int Top, int Width, int Height) {
    return PollUntil([&] {
      const std::vector<unsigned long> pixels = Shown(Window, Left, Top, Width, Height);
      return std::set<unsigned long>(pixels.begin(), pixels.end()).size() > 1;
    });
  }
  // Clicks the button whose centre is (X, Y) once its caption is drawn.
  static void ClickButton(const std::string& Window, int X, int Y) {
    ASSERT_TRUE(Drawn(Window, X - 30, Y - 8, 61, 17)) << "no button drawn at " << X << ", " << Y;
    Click(Window, X, Y);
  }
  // How many windows of the front end are shown (they carry the class "Kestra"; the stand-ins' do not).
  static size_t OwnWindows() {
    std::string out;
    testprocess::RunProgram({"xdotool", "search", "--onlyvisible", "--class", "^Kestra$"}, &out);
    return size_t(std::count(out.begin(), out.end(), '\n'));
  }
  // The first shown window titled Title, within about ten seconds; "" when none comes.
  static std::string WaitForWindow(const std::string& Title) {
    std::vector<std::string> ids;
    PollUntil([&] {
      ids = Windows(Title);
      return !ids.empty();
    });
    return ids.empty() ? "" : ids[0];
  }
  // The first box of the front end shown in front of the main window (a window with the main window's
  // caption but not its size), within about ten seconds; "" when none comes.
  static std::string FrontEndBox() {
    std::string box;
    PollUntil([&] {
      for (const std::string& id : Windows("Kestra TWAIN")) {
        std::string geometry;
        testprocess::RunProgram({"xdotool", "getwindowgeometry", id}, &geometry);
        if (geometry.find("884x636") == std::string::npos) box = id;
      }
      return !box.empty();
    });
    return box;
  }
  // Asks Window to close, as a window manager's close button does (WM_DELETE_WINDOW).
  static void RequestClose(const std::string& Window);
  std::vector<std::string> AppData() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Root.Path() / "appdata"))
      names.push_back(e.path().filename());
    return names;
  }

  // The plug-in filter "Sharpen" (with its soft-tissue step) in the plug-in folder, and the settings that
  // let plug-in filters run, with the stand-in soft-tissue library; the library's calls are traced.
  fs::path SetUpPlugIn() {
    const fs::path plugIns = fs::path(GetFilterBaseFolder()) / PlugInFolderName;
    EXPECT_EQ(plugIns.string().rfind(Root.Path().string(), 0), 0u) << plugIns;
    fs::create_directories(plugIns);
    const fs::path plugIn = plugIns / "Sharpen.ini";
    std::ofstream(plugIn) << "[SYSTEM]\r\nTitle=Sharpen\r\n[Computation]\r\nMode=1\r\nLevel=4\r\n"
                             "[Correction]\r\nCount=2\r\nLevel1=20000\r\nCoeff1=0.3\r\nLevel2=60000\r\n"
                             "Coeff2=0.7\r\n"
                             "[Ceph Filter]\r\nOnBegin=1\r\n[Gamma]\r\nLevel=80\r\nCounter=1\r\n";
    Env.Set("KESTRA_SOFTTISSUE_TRACE", Root / "softtissue.log");
    TRegistry store;
    EXPECT_TRUE(store.OpenKey(SettingsKey, true));
    store.WriteInteger("AdvancedFilters", 1);
    store.WriteString("SoftTissueLibrary", KESTRA_SOFTTISSUE_FULL);
    return plugIn;
  }
  // The soft-tissue library ran once, and the handed-over bitmap is the radiograph through the kernels with
  // the settings of PlugIn, under the window the filter found.
  void ExpectFilteredHandOff(const fs::path& PlugIn) const;
  static int AutoFilterStored() {
    TRegistry store;
    return store.OpenKey(SettingsKey, false) && store.ValueExists("AutoFilter")
               ? store.ReadInteger("AutoFilter")
               : -1;
  }

  TempFolder Root;
  EnvScope Env;
  pid_t Pid = 0;
};

void FrontEndX11::RequestClose(const std::string& Window) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(Window);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
}

// The number of distinct gray levels the server shows in a rectangle of the window.
// Whether Expected appear in Lines in this order.
bool InOrderIn(const std::vector<std::string>& Lines, const std::vector<std::string>& Expected) {
  size_t at = 0;
  for (const std::string& e : Expected) {
    while (at < Lines.size() && Lines[at] != e) ++at;
    if (at++ == Lines.size()) return false;
  }
  return true;
}

std::vector<unsigned long> Shown(const std::string& Window, int Left, int Top, int Width, int Height) {
  std::vector<unsigned long> pixels;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return pixels;
  XImage* image = XGetImage(display, std::stoul(Window), Left, Top, unsigned(Width), unsigned(Height),
                            AllPlanes, ZPixmap);
  if (image != nullptr) {
    for (int y = 0; y < Height; y += 3)
      for (int x = 0; x < Width; x += 3) pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return pixels;
}

// The place of a top-level window in the stacking order of the screen (higher is in front); -1 when not
// found.
int StackPlace(const std::string& Window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return -1;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  int place = -1;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count; ++i)
      if (children[i] == std::stoul(Window)) place = int(i);
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(display);
  return place;
}

// The radiograph's samples: the pixel data closes the file.
std::vector<uint16_t> RadiographSamples() {
  const std::string bytes = ReadText(KESTRA_RADIOGRAPH);
  std::vector<uint16_t> samples(size_t(Rows) * Columns);
  const size_t start = bytes.size() - samples.size() * 2;
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = uint16_t(uint8_t(bytes[start + 2 * i]) | uint8_t(bytes[start + 2 * i + 1]) << 8);
  return samples;
}

// The pixels of Sent that are not Samples under the window (Centre, Width) (in stored units: the window runs
// from Low = Centre - Width / 2 to High = Centre + Width / 2, each sample cut to 0..255 by the
// single-precision factor 255 / (High - Low)) and the gamma table of Gamma, in gray.
size_t MappingMisses(const TBitmapFileImage& Sent, const std::vector<uint16_t>& Samples, int Centre,
                     int Width, double Gamma) {
  const int low = Centre - Width / 2, high = Centre + Width / 2;
  const float factor = 255.0f / float(high - low);
  const TGammaTable gamma = GammaTable(Gamma);
  size_t wrong = 0;
  for (int y = 0; y < Rows; ++y)
    for (int x = 0; x < Columns; ++x) {
      const int v = Samples[size_t(y) * Columns + size_t(x)];
      const int w = v < low ? 0 : v > high ? 255 : int(std::trunc(double(factor) * double(v - low)));
      const TBitmapRGB c = Sent.Color(x, y);
      if (c.R != gamma[size_t(w)] || c.G != c.R || c.B != c.R) ++wrong;
    }
  return wrong;
}

// The same for the radiograph under the window of its file (centre 30000, width 50000).
size_t MappingMisses(const TBitmapFileImage& Sent, double Gamma) {
  return MappingMisses(Sent, RadiographSamples(), 30000, 50000, Gamma);
}

void FrontEndX11::ExpectFilteredHandOff(const fs::path& PlugIn) const {
  EXPECT_EQ(ReadText(Root / "softtissue.log"),
            "_LodInvert size=24 width=960 height=720 reserved=0 rect=0,0,959,719 value=65535\n"
            "_LodFilterDentalSoftTissue size=24 width=960 height=720 reserved=0 rect=0,0,959,719 value=150\n"
            "_LodInvert size=24 width=960 height=720 reserved=0 rect=0,0,959,719 value=65535\n");
  ASSERT_EQ(AppData(), std::vector<std::string>{"Scan_0001.bmp"});
  const TBitmapFileImage sent = ReadBitmapFile(Root / "appdata/Scan_0001.bmp");
  ASSERT_EQ(sent.BitCount, 8);
  ASSERT_EQ(sent.Width, Columns);
  ASSERT_EQ(sent.Height, Rows);
  const std::vector<uint16_t> filtered = filtercomposition::Composed(
      RadiographSamples(), Columns, Rows, 16, false, ReadFilterFileSettings(PlugIn.string()));
  const auto [centre, width] = filtercomposition::CentralWindow(filtered, Columns, Rows);
  ASSERT_GT(width, 0);
  EXPECT_EQ(MappingMisses(sent, filtered, centre, width, 1.0), 0u);
  EXPECT_NE(MappingMisses(sent, 1.0), 0u) << "the image went over unfiltered";
}

TEST_F(FrontEndX11, TheDataSourceStartsTheRoadAndTheUserHandsOverTheAdjustedImage) {
  Start(true);
  ASSERT_TRUE(WaitForLog("Startup - Images acquired")) << Log();
  const std::string window = MainWindow();
  ASSERT_FALSE(window.empty());
  // The view shows the radiograph: many gray levels where it lies.
  std::vector<unsigned long> before;
  PollUntil([&] {
    before = Shown(window, ViewLeft, ViewTop, ViewWidth, ViewHeight);
    return std::set<unsigned long>(before.begin(), before.end()).size() > 40;
  });
  EXPECT_GT(std::set<unsigned long>(before.begin(), before.end()).size(), 40u);

  // One page up on the gamma slider (1.00 to 1.10); once the value under the slider reads the new gamma
  // (the view is drawn with it in the same step, after the slider's delay), "Save / Close". The view alone
  // may still change from the load.
  const auto gammaValue = [&] {
    return Shown(window, GammaValueX, GammaValueY, GammaValueWidth, GammaValueHeight);
  };
  const std::vector<unsigned long> gammaBefore = gammaValue();
  Click(window, GammaTrackX, GammaTrackY);
  EXPECT_TRUE(PollUntil([&] { return gammaValue() != gammaBefore; })) << "the gamma value did not change";
  EXPECT_NE(Shown(window, ViewLeft, ViewTop, ViewWidth, ViewHeight), before)
      << "the view did not change with the gamma";
  Click(window, SaveX, SaveY);
  ASSERT_EQ(WaitForExit(), 0) << Log();

  const std::string standins = ReadText(Root / "standins.log");
  EXPECT_NE(standins.find("acquisition \"192.168.10.100\" \"8000\" \"KESTRA_TWAIN_KB\" \"C\" \"TWAIN\""),
            std::string::npos)
      << standins;
  EXPECT_EQ(AppData(), std::vector<std::string>{"Scan_0001.bmp"});
  const TBitmapFileImage sent = ReadBitmapFile(Root / "appdata/Scan_0001.bmp");
  ASSERT_EQ(sent.BitCount, 8);
  ASSERT_EQ(sent.Width, Columns);
  ASSERT_EQ(sent.Height, Rows);

  EXPECT_EQ(MappingMisses(sent, 1.10), 0u);

  const std::vector<std::string> log = LogMessages();
  EXPECT_EQ(log.back(), "Destroy Twain interface ---------------------->");
  EXPECT_EQ(std::count(log.begin(), log.end(), "Close TWAIN interface ---------------------> DONE"), 0);
}

// With AutoClose the whole road runs without anybody: the image as loaded goes over one second after it is
// shown, and the program ends.
TEST_F(FrontEndX11, WithAutoCloseTheImageGoesOverByItself) {
  TRegistry store;
  ASSERT_TRUE(store.OpenKey(SettingsKey, true));
  store.WriteInteger("AutoClose", 1);
  Start(true);
  ASSERT_EQ(WaitForExit(30000), 0) << Log();
  EXPECT_TRUE(InOrderIn(LogMessages(),
                        {"Startup - Images acquired", "Close TWAIN interface ---------------------> DONE",
                         "Destroy Twain interface ---------------------->"}));
  ASSERT_EQ(AppData(), std::vector<std::string>{"Scan_0001.bmp"});
  const TBitmapFileImage sent = ReadBitmapFile(Root / "appdata/Scan_0001.bmp");
  ASSERT_EQ(sent.BitCount, 8);
  ASSERT_EQ(sent.Width, Columns);
  EXPECT_EQ(MappingMisses(sent, 1.0), 0u);
}

// The plug-in filter chosen in the settings as the automatic one runs on the acquired image, its soft-tissue
// step through the stand-in library the settings name; with AutoClose the filtered image goes over by
// itself, under the window the filter found.
TEST_F(FrontEndX11, TheAutomaticPlugInFilterRunsBeforeTheImageGoesOver) {
  const fs::path plugIn = SetUpPlugIn();
  TRegistry store;
  ASSERT_TRUE(store.OpenKey(SettingsKey, true));
  store.WriteInteger("AutoFilter", 1);
  store.WriteInteger("AutoClose", 1);
  Start(true);
  ASSERT_EQ(WaitForExit(90000), 0) << Log();
  EXPECT_TRUE(InOrderIn(LogMessages(), {"Apply plugin filter: 1", "Filter close", "Startup - Images acquired",
                                        "Close TWAIN interface ---------------------> DONE"}))
      << Log();
  ExpectFilteredHandOff(plugIn);
}

// The user picks the plug-in filter in the list, presses "Apply", and hands the filtered image over.
TEST_F(FrontEndX11, TheUserAppliesAPlugInFilterChosenInTheList) {
  const fs::path plugIn = SetUpPlugIn();
  Start(true);
  ASSERT_TRUE(WaitForLog("Startup - Images acquired")) << Log();
  const std::string window = MainWindow();
  ASSERT_FALSE(window.empty());
  // The list drops down below the box, in a window of its own; its second row is the filter.
  ASSERT_TRUE(Drawn(window, FilterListX - 60, FilterListY - 11, 226, 22));
  const size_t shown = OwnWindows();
  Click(window, FilterListX, FilterListY);
  PollUntil([&] { return OwnWindows() != shown; });
  ASSERT_GT(OwnWindows(), shown) << "the list did not drop down";
  Click(window, FilterListX, FilterListSecondRowY);
  // The choice is stored at once.
  PollUntil([] { return AutoFilterStored() == 1; });
  ASSERT_EQ(AutoFilterStored(), 1);
  Click(window, ApplyX, ApplyY);
  ASSERT_TRUE(WaitForLog("Filter close", 60000)) << Log();
  ClickButton(window, SaveX, SaveY);
  ASSERT_EQ(WaitForExit(), 0) << Log();
  EXPECT_TRUE(InOrderIn(LogMessages(), {"Startup - Images acquired", "Apply plugin filter: 1", "Filter close",
                                        "Destroy Twain interface ---------------------->"}))
      << Log();
  ExpectFilteredHandOff(plugIn);
}

TEST_F(FrontEndX11, WithoutTheDataSourceItClosesByItselfHandingNothingOver) {
  Start(false);
  ASSERT_EQ(WaitForExit(), 0) << Log();
  const std::vector<std::string> expected = {"Create Twain interface ---------------------->",
                                             "Load filter List - START",
                                             "Load filter List - DONE",
                                             "Load Options - START",
                                             "Load Options - DONE",
                                             "Close TWAIN interface ---------------------> DONE",
                                             "Destroy Twain interface ---------------------->"};
  EXPECT_EQ(LogMessages(), expected);
  EXPECT_TRUE(AppData().empty());
  EXPECT_FALSE(fs::exists(Root / "standins.log"));
}

// The road stops early; the user is told and leaves with "Save / Close", and nothing is handed over.
TEST_F(FrontEndX11, WhenNoImageComesTheUserLeavesWithSaveCloseAndNothingIsHandedOver) {
  struct TCase {
    const char* Name;
    const char* Mode;  // of the acquisition stand-in; "missing": no program at all
    const char* LastRoadLine;
  };
  const TCase cases[] = {
      {"program missing", "missing", "Cannot Start Virtual keyboard"},
      {"no image", "nofiles", "Startup - NO Images acquired"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Root.Path() / "programdata/ZEL_KESTRA_Twain");
    const fs::path program = Root.Path() / "windows" / AcquisitionProgramPath;
    fs::remove(program);
    if (std::string(c.Mode) != "missing") fs::copy_file(KESTRA_ACQUISITION, program);
    Env.Set("KESTRA_STANDIN_MODE", c.Mode);
    Start(true);
    ASSERT_TRUE(WaitForLog(c.LastRoadLine)) << Log();
    const std::string window = MainWindow();
    ASSERT_FALSE(window.empty());
    ClickButton(window, SaveX, SaveY);
    ASSERT_EQ(WaitForExit(), 0) << Log();
    const std::vector<std::string> log = LogMessages();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], c.LastRoadLine);
    EXPECT_EQ(log.back(), "Destroy Twain interface ---------------------->");
    EXPECT_TRUE(AppData().empty());
  }
}

TEST_F(FrontEndX11, ACorruptImageIsReportedAndTheWindowStillCloses) {
  Env.Set("KESTRA_STANDIN_MODE", "corrupt");
  Start(true);
  ASSERT_TRUE(WaitForLog("Load dicom image: ")) << Log();
  // The error box in front of the main window; Enter closes it.
  const std::string box = FrontEndBox();
  ASSERT_FALSE(box.empty());
  ASSERT_EQ(Xdotool({"windowfocus", "--sync", box}), 0);
  ASSERT_EQ(Xdotool({"key", "Return"}), 0);
  const std::string window = MainWindow();
  ASSERT_FALSE(window.empty());
  ClickButton(window, SaveX, SaveY);
  ASSERT_EQ(WaitForExit(), 0) << Log();
  const std::vector<std::string> log = LogMessages();
  EXPECT_EQ(std::count(log.begin(), log.end(), "Startup - Images acquired"), 0);
  EXPECT_EQ(log.back(), "Destroy Twain interface ---------------------->");
  EXPECT_TRUE(AppData().empty());
}

// The service technician opens the options, types the service password and presses Enter: the calibration
// program runs with the device's address and port while both windows are away, then the dialog is back.
TEST_F(FrontEndX11, TheServicePasswordStartsTheCalibrationProgram) {
  fs::remove(Root.Path() / "windows" / AcquisitionProgramPath);
  fs::copy_file(KESTRA_CALIBRATION, Root.Path() / "windows" / CalibrationProgramPath);
  // The calibration window stays (after the front end's time to notice it) until the test has looked: no
  // race with a fixed time.
  const std::string release = Root / "calibration-done";
  Env.Set("KESTRA_STANDIN_RELEASE", release);
  Start(true);
  ASSERT_TRUE(WaitForLog("Cannot Start Virtual keyboard")) << Log();
  const std::string window = MainWindow();
  ASSERT_FALSE(window.empty());
  ClickButton(window, OptionsX, OptionsY);
  const std::string dialog = WaitForWindow("Kestra - Options");
  ASSERT_FALSE(dialog.empty());
  ASSERT_TRUE(Drawn(dialog, PasswordX - 100, PasswordY - 12, 200, 24));
  Click(dialog, PasswordX, PasswordY);
  ASSERT_EQ(Xdotool({"windowfocus", "--sync", dialog}), 0);
  ASSERT_EQ(Xdotool({"type", "--delay", "30", "9462"}), 0);
  ASSERT_EQ(Xdotool({"key", "Return"}), 0);

  PollUntil([&] { return ReadText(Root / "standins.log").find("calibration") != std::string::npos; });
  EXPECT_NE(ReadText(Root / "standins.log").find("calibration \"192.168.10.100\" \"8000\""),
            std::string::npos)
      << ReadText(Root / "standins.log");
  EXPECT_FALSE(WaitForWindow(".*ZELCALIB.*PRNV.*").empty());
  EXPECT_TRUE(Windows("Kestra TWAIN").empty());
  EXPECT_TRUE(Windows("Kestra - Options").empty());
  std::ofstream(release) << "done";

  const std::string again = WaitForWindow("Kestra - Options");
  ASSERT_FALSE(again.empty());
  ClickButton(again, CancelX, CancelY);
  const std::string back = MainWindow();
  ASSERT_FALSE(back.empty());
  ClickButton(back, SaveX, SaveY);
  ASSERT_EQ(WaitForExit(), 0) << Log();
  // The password reached no log.
  EXPECT_EQ(Log().find("9462"), std::string::npos);
}

// The user selects the whole address and types a new one over it, and Enter confirms it; an address typed
// after the old one is refused with a box naming the field while the dialog stays; Escape then leaves the
// dialog and the stored address as it was.
TEST_F(FrontEndX11, TheUserTypesOverTheAddressAndTheOptionsRefuseABadOne) {
  fs::remove(Root.Path() / "windows" / AcquisitionProgramPath);
  Start(true);
  ASSERT_TRUE(WaitForLog("Cannot Start Virtual keyboard")) << Log();
  const std::string window = MainWindow();
  ASSERT_FALSE(window.empty());
  const auto storedAddress = [] {
    TRegistry store;
    return store.OpenKey(SettingsKey, false) && store.ValueExists("TCPIPAddress")
               ? store.ReadString("TCPIPAddress")
               : std::string("<none>");
  };

  ClickButton(window, OptionsX, OptionsY);
  std::string dialog = WaitForWindow("Kestra - Options");
  ASSERT_FALSE(dialog.empty());
  ASSERT_TRUE(Drawn(dialog, AddressX - 100, AddressY - 12, 200, 24));
  Click(dialog, AddressX, AddressY);
  ASSERT_EQ(Xdotool({"windowfocus", "--sync", dialog}), 0);
  ASSERT_EQ(Xdotool({"key", "ctrl+a"}), 0);
  ASSERT_EQ(Xdotool({"type", "--delay", "30", "10.9.9.9"}), 0);
  ASSERT_EQ(Xdotool({"key", "Return"}), 0);
  EXPECT_TRUE(PollUntil([&] { return storedAddress() == "10.9.9.9"; })) << storedAddress();
  EXPECT_TRUE(PollUntil([&] { return Windows("Kestra - Options").empty(); }));

  ClickButton(window, OptionsX, OptionsY);
  dialog = WaitForWindow("Kestra - Options");
  ASSERT_FALSE(dialog.empty());
  ASSERT_TRUE(Drawn(dialog, AddressX - 100, AddressY - 12, 200, 24));
  Click(dialog, AddressX, AddressY);
  ASSERT_EQ(Xdotool({"windowfocus", "--sync", dialog}), 0);
  ASSERT_EQ(Xdotool({"key", "End"}), 0);
  ASSERT_EQ(Xdotool({"type", "--delay", "30", "0.1"}), 0);
  ClickButton(dialog, ConfirmX, ConfirmY);
  const std::string box = FrontEndBox();
  ASSERT_FALSE(box.empty()) << "no box with the window's caption";
  // The box is in front of the dialog, which stays.
  EXPECT_GT(StackPlace(box), StackPlace(dialog));
  EXPECT_FALSE(Windows("Kestra - Options").empty());
  ASSERT_EQ(Xdotool({"windowfocus", "--sync", box}), 0);
  ASSERT_EQ(Xdotool({"key", "Return"}), 0);
  EXPECT_TRUE(PollUntil([&] { return Windows("Kestra TWAIN").size() == 1; }));
  EXPECT_EQ(storedAddress(), "10.9.9.9");
  ASSERT_EQ(Xdotool({"windowfocus", "--sync", dialog}), 0);
  ASSERT_EQ(Xdotool({"key", "Escape"}), 0);
  EXPECT_TRUE(PollUntil([&] { return Windows("Kestra - Options").empty(); }));
  EXPECT_EQ(storedAddress(), "10.9.9.9");

  ClickButton(window, SaveX, SaveY);
  ASSERT_EQ(WaitForExit(), 0) << Log();
}

// With 33 plug-in filters and the main window moved 150 pixels down, the filter list opens above its box,
// whole on the screen, wider than the box for its long entries.
TEST_F(FrontEndX11, TheFilterListStaysOnTheScreenWhenTheWindowIsMovedDown) {
  fs::remove(Root.Path() / "windows" / AcquisitionProgramPath);
  const fs::path plugIns = fs::path(GetFilterBaseFolder()) / PlugInFolderName;
  ASSERT_EQ(plugIns.string().rfind(Root.Path().string(), 0), 0u) << plugIns;
  fs::create_directories(plugIns);
  for (int i = 1; i <= 33; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    std::ofstream(plugIns / ("F" + n + ".ini")) << "[SYSTEM]\r\nTitle=Filter " << n << "\r\n";
  }
  Start(true);
  ASSERT_TRUE(WaitForLog("Cannot Start Virtual keyboard")) << Log();
  const std::string window = MainWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(Drawn(window, FilterListX - 60, FilterListY - 11, 226, 22));
  const auto geometry = [](const std::string& Window) {
    std::string out;
    testprocess::RunProgram({"xdotool", "getwindowgeometry", Window}, &out);
    int x = 0, y = 0, w = 0, h = 0;
    const size_t position = out.find("Position: "), size = out.find("Geometry: ");
    if (position != std::string::npos) std::sscanf(out.c_str() + position, "Position: %d,%d", &x, &y);
    if (size != std::string::npos) std::sscanf(out.c_str() + size, "Geometry: %dx%d", &w, &h);
    return std::array<int, 4>{x, y, w, h};
  };
  const std::array<int, 4> before = geometry(window);
  ASSERT_EQ(
      Xdotool({"windowmove", "--sync", window, std::to_string(before[0]), std::to_string(before[1] + 150)}),
      0);
  ASSERT_EQ(geometry(window)[1], before[1] + 150);
  ASSERT_TRUE(Drawn(window, FilterListX - 60, FilterListY - 11, 226, 22));

  std::string all;
  testprocess::RunProgram({"xdotool", "search", "--onlyvisible", "--class", "^Kestra$"}, &all);
  Click(window, FilterListX, FilterListY);
  std::string list;
  PollUntil([&] {
    std::string now;
    testprocess::RunProgram({"xdotool", "search", "--onlyvisible", "--class", "^Kestra$"}, &now);
    std::istringstream ids(now);
    for (std::string id; std::getline(ids, id);)
      if (all.find(id + "\n") == std::string::npos) list = id;
    return !list.empty();
  });
  ASSERT_FALSE(list.empty()) << "the list did not drop down";
  const std::array<int, 4> shown = geometry(list);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const int screenHeight = DisplayHeight(display, DefaultScreen(display));
  XCloseDisplay(display);
  const int boxTop = before[1] + 150 + FilterListY - 11;
  EXPECT_GE(shown[1], 0);
  EXPECT_LE(shown[1] + shown[3], boxTop);
  EXPECT_LE(shown[1] + shown[3], screenHeight);
  EXPECT_GT(shown[2], 226);
  ASSERT_EQ(Xdotool({"windowfocus", "--sync", window}), 0);
  ASSERT_EQ(Xdotool({"key", "Escape"}), 0);
  ClickButton(window, SaveX, SaveY);
  ASSERT_EQ(WaitForExit(), 0) << Log();
}

// A hand-off name that is refused: the user sees the error in a box with the window's caption, nothing is
// written, and the user ends the acquisition without handing anything over: by "Yes" in the box, or by
// closing the box and then the window. The data source ends as when no image was acquired.
TEST_F(FrontEndX11, AfterAFailedHandOffTheUserEndsWithoutHandingOver) {
  for (const bool closeRequest : {false, true}) {
    SCOPED_TRACE(closeRequest ? "close request" : "yes in the box");
    fs::remove_all(Root.Path() / "programdata/ZEL_KESTRA_Twain");
    Start(true, "../outside.bmp");
    ASSERT_TRUE(WaitForLog("Startup - Images acquired")) << Log();
    const std::string window = MainWindow();
    ASSERT_FALSE(window.empty());
    ClickButton(window, SaveX, SaveY);
    ASSERT_TRUE(WaitForLog("Hand-off file not written: ")) << Log();
    const std::string box = FrontEndBox();
    ASSERT_FALSE(box.empty()) << "no box with the window's caption";
    if (closeRequest) {
      // The box closed without an answer leaves the window open; the window's close request ends it.
      RequestClose(box);
      PollUntil([] { return Windows("Kestra TWAIN").size() == 1; });
      ASSERT_FALSE(MainWindow().empty());
      RequestClose(MainWindow());
    } else {
      ASSERT_EQ(Xdotool({"windowfocus", "--sync", box}), 0);
      ASSERT_EQ(Xdotool({"key", "Return"}), 0);
    }
    ASSERT_EQ(WaitForExit(), 0) << Log();
    const std::vector<std::string> log = LogMessages();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3].rfind("Hand-off file not written: ", 0), 0u) << Log();
    EXPECT_EQ(log[log.size() - 2], "Closed without handing the image over");
    EXPECT_EQ(log.back(), "Destroy Twain interface ---------------------->");
    EXPECT_TRUE(AppData().empty());
    EXPECT_FALSE(fs::exists(Root.Path() / "outside.bmp"));
  }
}

// A JPEG-lossless X-ray damaged in the middle of its scan: with AutoClose the user is told in a box and
// nothing goes over by itself; the picture goes over when the user then presses "Save / Close".
TEST_F(FrontEndX11, ADamagedImageGoesOverOnlyWhenTheUserSavesIt) {
  const std::string damaged =
      damagedjpeg::LosslessWithDamagedScan(KESTRA_RADIOGRAPH, Root / "radiograph-lossless.dcm");
  ASSERT_FALSE(damaged.empty()) << "dcmcjpeg missing";
  std::ofstream(Root / "damaged.dcm", std::ios::binary) << damaged;
  Env.Set("KESTRA_STANDIN_IMAGES", Root / "damaged.dcm");
  TRegistry store;
  ASSERT_TRUE(store.OpenKey(SettingsKey, true));
  store.WriteInteger("AutoClose", 1);
  Start(true, "Scan_0001.bmp", Root / "stderr.txt");
  ASSERT_TRUE(WaitForLog("Dicom image decoded with data errors: Corrupt JPEG data")) << Log();
  const std::string box = FrontEndBox();
  ASSERT_FALSE(box.empty());
  ASSERT_EQ(Xdotool({"windowfocus", "--sync", box}), 0);
  ASSERT_EQ(Xdotool({"key", "Return"}), 0);
  const std::string window = MainWindow();
  ASSERT_FALSE(window.empty());
  ClickButton(window, SaveX, SaveY);
  ASSERT_EQ(WaitForExit(), 0) << Log();
  const std::vector<std::string> log = LogMessages();
  EXPECT_EQ(std::count(log.begin(), log.end(), "Close TWAIN interface ---------------------> DONE"), 0)
      << "auto-close handed the damaged picture over";
  EXPECT_TRUE(
      InOrderIn(log, {"Startup - Images acquired", "Destroy Twain interface ---------------------->"}));
  ASSERT_EQ(AppData(), std::vector<std::string>{"Scan_0001.bmp"});
  const TBitmapFileImage sent = ReadBitmapFile(Root / "appdata/Scan_0001.bmp");
  EXPECT_EQ(sent.Width, Columns);
  EXPECT_NE(MappingMisses(sent, 1.0), 0u) << "the damage did not reach the pixels";
}

// The acquisition program's file is a launcher that starts the real program in the background and ends at
// once: the front end waits for the real program, whose image goes over.
TEST_F(FrontEndX11, AProgramStartedByALauncherIsWaitedFor) {
  const fs::path program = Root.Path() / "windows" / AcquisitionProgramPath;
  fs::remove(program);
  std::ofstream(program) << "#!/bin/sh\n( sleep 1; exec \"" << KESTRA_ACQUISITION
                         << "\" \"$@\" ) &\nexit 0\n";
  fs::permissions(program, fs::perms::owner_all);
  TRegistry store;
  ASSERT_TRUE(store.OpenKey(SettingsKey, true));
  store.WriteInteger("AutoClose", 1);
  Start(true);
  ASSERT_EQ(WaitForExit(30000), 0) << Log();
  EXPECT_TRUE(InOrderIn(LogMessages(),
                        {"Startup - VKey activated", "Startup - VKey terminated", "Startup - Images acquired",
                         "Close TWAIN interface ---------------------> DONE"}))
      << Log();
  ASSERT_EQ(AppData(), std::vector<std::string>{"Scan_0001.bmp"});
  EXPECT_EQ(MappingMisses(ReadBitmapFile(Root / "appdata/Scan_0001.bmp"), 1.0), 0u);
}

// When the X server goes away under the running program, the program ends at once with one line on its
// standard error and status 1; nothing of its teardown runs through the dead connection (that teardown
// used to end in a call on the already destroyed clock).
TEST_F(FrontEndX11, WhenTheXServerGoesAwayTheProgramEndsAtOnce) {
  fs::remove(Root.Path() / "windows" / AcquisitionProgramPath);
  // A server of its own; the shared one stays for the other tests.
  Env.Unset("DISPLAY");
  TXvfbServer own;
  ASSERT_TRUE(own.Ready()) << own.Failure();
  // The data source's window, so that the front end stays; once the server is gone this connection is
  // never used again.
  static Display* dataSource = nullptr;
  dataSource = XOpenDisplay(nullptr);
  ASSERT_NE(dataSource, nullptr);
  const Window window =
      XCreateSimpleWindow(dataSource, DefaultRootWindow(dataSource), 0, 0, 200, 100, 0, 0, 0);
  XStoreName(dataSource, window, TwainWindowTitle);
  XMapWindow(dataSource, window);
  XSync(dataSource, False);

  Start(false, "", Root / "stderr.txt");
  ASSERT_TRUE(WaitForLog("Cannot Start Virtual keyboard")) << Log();
  // The road is over and the window drawn: the program waits in its loop.
  const std::string shown = MainWindow();
  ASSERT_FALSE(shown.empty());
  ASSERT_TRUE(Drawn(shown, SaveX - 30, SaveY - 8, 61, 17));
  own.Kill();
  EXPECT_EQ(WaitForExit(), 1) << Log();
  const std::string errors = ReadText(Root / "stderr.txt");
  EXPECT_NE(errors.find("X connection to \"" + own.Display() + "\" lost\n"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
}

}  // namespace
