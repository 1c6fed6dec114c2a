// Raster files written by other programs (netpbm, libtiff's tools, ImageMagick) from one small colour
// picture, read by our readers and compared with the picture. A tool that is not installed skips its cases,
// except under CI=true, where scripts/install-deps.sh has installed them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FormatsTestSupport.h"
#include "Gbm.h"
#include "TempFolder.h"
#include "VemPcxGr.h"
#include "VemTifGr.h"

extern char** environ;

namespace {

// Runs Args with its standard output written to OutputFile (standard error discarded); answers the exit
// status, -1 when the program could not be started.
int RunToFile(const std::vector<std::string>& Args, const std::string& OutputFile) {
  std::vector<char*> argv;
  for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, OutputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool OnPath(const std::string& Tool) {
  const char* path = std::getenv("PATH");
  std::string all = path ? path : "";
  for (size_t start = 0; start <= all.size();) {
    const size_t end = std::min(all.find(':', start), all.size());
    if (access((all.substr(start, end - start) + "/" + Tool).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

#define REQUIRE_TOOL(tool)                                                                                \
  do {                                                                                                    \
    if (!OnPath(tool)) {                                                                                  \
      if (std::getenv("CI") && std::string(std::getenv("CI")) == "true") FAIL() << tool << " is missing"; \
      GTEST_SKIP() << tool << " is not installed";                                                        \
    }                                                                                                     \
  } while (false)

std::vector<uint8_t> ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The picture every tool starts from: 13 x 3 pixels (not a multiple of any byte's pixel count), in the
// colours of Colors (indexed by Pick), written as a plain PPM.
struct TPicture {
  std::vector<uint32_t> Colors;  // 0xRRGGBB
  static constexpr int Width = 13, Height = 3;
  uint32_t At(int X, int Y) const { return Colors[size_t((X * 7 + Y * 3 + X / 5) % int(Colors.size()))]; }
  std::string Ppm() const {
    std::string s = "P3\n" + std::to_string(Width) + " " + std::to_string(Height) + "\n255\n";
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) {
        const uint32_t c = At(x, y);
        s += std::to_string(c >> 16) + " " + std::to_string((c >> 8) & 0xFF) + " " +
             std::to_string(c & 0xFF) + "\n";
      }
    return s;
  }
};

void ExpectPicture(const TDibGraphic& G, const TPicture& P) {
  ASSERT_EQ(G.GetWidth(), P.Width);
  ASSERT_EQ(G.GetHeight(), P.Height);
  for (int y = 0; y < P.Height; ++y)
    for (int x = 0; x < P.Width; ++x) EXPECT_EQ(G.GetPixel(x, y), P.At(x, y)) << x << "," << y;
}

const TPicture kTwoColours{{0xFF0000, 0x0000FF}};
const TPicture kBlackWhite{{0x000000, 0xFFFFFF}};
const TPicture kFourColours{{0xFF0000, 0x0000FF, 0x00C000, 0x202020}};
const TPicture kNineColours{
    {0xFF0000, 0x0000FF, 0x00C000, 0x202020, 0xFFFFFF, 0x102030, 0xF0E0D0, 0x808000, 0x00FFFF}};

// Palette TIFF files of 1, 2, 4 and 8 index bits from netpbm, also recompressed by libtiff's own copier.
TEST(ForeignFiles, PaletteTiffOfEveryIndexDepth) {
  REQUIRE_TOOL("pnmtotiff");
  REQUIRE_TOOL("tiffcp");
  struct Case {
    const TPicture* picture;
    const char* indexBits;
    TImageFormat format;
  };
  for (const Case c : {Case{&kTwoColours, "1", ifColor16}, Case{&kFourColours, "2", ifColor16},
                       Case{&kNineColours, "4", ifColor16}, Case{&kNineColours, "8", ifColor256}}) {
    for (const char* compression : {"", "packbits", "zip"}) {
      SCOPED_TRACE(std::string(c.indexBits) + " bits " + compression);
      TempFolder folder;
      const std::string ppm = folder.Write("in.ppm", c.picture->Ppm());
      std::string tif = folder / "out.tif";
      ASSERT_EQ(RunToFile({"pnmtotiff", "-indexbits", c.indexBits, ppm}, tif), 0);
      if (*compression) {
        const std::string copy = folder / "copy.tif";
        ASSERT_EQ(RunToFile({"tiffcp", "-c", compression, tif, copy}, folder / "tiffcp.log"), 0);
        tif = copy;
      }
      TTiffGraphic g;
      TMemoryStream s;
      formats_test::SetBytes(s, ReadFile(tif));
      g.LoadPage(&s, 1);
      EXPECT_EQ(g.GetImageFormat(), c.format);
      ExpectPicture(g, *c.picture);
    }
  }
}

// PCX files of 1, 8 and 24 bits from netpbm and ImageMagick (version 5); 1-bit files read as black and white.
TEST(ForeignFiles, PcxFromNetpbmAndImageMagick) {
  REQUIRE_TOOL("ppmtopcx");
  REQUIRE_TOOL("convert");
  struct Case {
    const TPicture* picture;
    std::vector<std::string> args;  // the PPM's path is added last (netpbm) or in its place (ImageMagick)
  };
  const Case cases[] = {{&kBlackWhite, {"ppmtopcx"}},
                        {&kNineColours, {"ppmtopcx", "-8bit"}},
                        {&kNineColours, {"ppmtopcx", "-24bit"}},
                        {&kNineColours, {"convert", "PPM", "pcx:-"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    TempFolder folder;
    const std::string ppm = folder.Write("in.ppm", c.picture->Ppm());
    std::vector<std::string> args = c.args;
    if (args[0] == "convert")
      args[1] = ppm;
    else
      args.push_back(ppm);
    const std::string pcx = folder / "out.pcx";
    ASSERT_EQ(RunToFile(args, pcx), 0);
    TPcxGraphic g;
    TMemoryStream s;
    formats_test::SetBytes(s, ReadFile(pcx));
    g.LoadPage(&s, 1);
    ExpectPicture(g, *c.picture);
  }
}

// ImageMagick writes BMP with the 124-byte header unless told to write the 40-byte one: the first is refused
// with the code that names its size, the second read.
TEST(ForeignFiles, BmpFromImageMagickByHeaderSize) {
  REQUIRE_TOOL("convert");
  TempFolder folder;
  const std::string ppm = folder.Write("in.ppm", kNineColours.Ppm());
  struct Case {
    const char* target;
    GBM_ERR header;
  };
  for (const Case c : {Case{"bmp:-", GBM_ERR_BMP_CBFIX_V5}, Case{"bmp3:-", GBM_ERR_OK}}) {
    SCOPED_TRACE(c.target);
    const std::string bmp = folder / "out.bmp";
    ASSERT_EQ(RunToFile({"convert", ppm, c.target}, bmp), 0);
    TMemoryStream s;
    formats_test::SetBytes(s, ReadFile(bmp));
    int type = -1;
    ASSERT_EQ(gbm_guess_filetype("out.bmp", &type), GBM_ERR_OK);
    GBM gbm;
    ASSERT_EQ(gbm_read_header("out.bmp", &s, type, &gbm, ""), c.header);
    if (c.header != GBM_ERR_OK) continue;
    ASSERT_EQ(gbm.bpp, 24);
    std::vector<uint8_t> data(size_t((gbm.w * 24 + 31) / 32 * 4) * size_t(gbm.h));
    ASSERT_EQ(gbm_read_data(&s, type, &gbm, data.data(), nullptr), GBM_ERR_OK);
    const int stride = (gbm.w * 24 + 31) / 32 * 4;
    for (int y = 0; y < gbm.h; ++y)
      for (int x = 0; x < gbm.w; ++x) {
        const uint8_t* p = &data[size_t((gbm.h - 1 - y) * stride + 3 * x)];
        EXPECT_EQ(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0], kNineColours.At(x, y)) << x << "," << y;
      }
  }
}

}  // namespace
