// Stands in for the device maker's acquisition program. Started by the front end with the device address,
// the port, the window title, "C" and "TWAIN", it logs its arguments, shows a window with the title it was
// given (unmapped when KESTRA_SHOW_WINDOW is "0"), leaves the DICOM files named in KESTRA_STANDIN_IMAGES in
// the acquisition folder, waits KESTRA_STANDIN_WAIT_MS (1500 by default), closes its window and ends.
//
// KESTRA_STANDIN_IMAGES: files separated by ":", each optionally "N=" + path to be left as N.DCM; without
// a number they become 1.DCM, 2.DCM, ... in order.
// KESTRA_STANDIN_MODE: "nowindow" (no window at all), "fail" (ends at once with status 3, nothing done),
// "nofiles" (no image left), "corrupt" (1.DCM holds bytes that are no DICOM file); empty: as above.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "Folders.h"
#include "StandInLog.h"
#include "StandInWindow.h"

namespace {

void LeaveImages(const std::string& Folder, const std::string& List) {
  size_t start = 0;
  int next = 1;
  while (start < List.size()) {
    size_t end = List.find(':', start);
    if (end == std::string::npos) end = List.size();
    std::string item = List.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    std::string name = std::to_string(next++) + ".DCM";
    const size_t eq = item.find('=');
    if (eq != std::string::npos && eq > 0 && item.find_first_not_of("0123456789") == eq) {
      name = item.substr(0, eq) + ".DCM";
      item = item.substr(eq + 1);
    }
    std::error_code ec;
    std::filesystem::copy_file(item, Folder + "/" + name, std::filesystem::copy_options::overwrite_existing,
                               ec);
    if (ec) std::fprintf(stderr, "acquisition stand-in: %s: %s\n", item.c_str(), ec.message().c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  LogStart("acquisition", argc, argv);
  const char* modeText = std::getenv("KESTRA_STANDIN_MODE");
  const std::string mode = modeText != nullptr ? modeText : "";
  if (mode == "fail") return 3;
  if (argc < 4) {
    std::fprintf(stderr, "acquisition stand-in: expected address, port and window title\n");
    return 2;
  }
  const char* show = std::getenv("KESTRA_SHOW_WINDOW");
  const bool mapped = show == nullptr || std::strcmp(show, "0") != 0;
  std::unique_ptr<TStandInWindow> window;
  if (mode != "nowindow") window = std::make_unique<TStandInWindow>(argv[3], mapped);

  const long waitMs = EnvNumber("KESTRA_STANDIN_WAIT_MS", 1500);
  usleep(static_cast<useconds_t>(waitMs / 2 * 1000));
  const std::string folder = GetTempFolder() + "DICOM16";
  std::filesystem::create_directories(folder);
  if (mode == "corrupt") {
    FILE* f = std::fopen((folder + "/1.DCM").c_str(), "wb");
    if (f != nullptr) {
      const char bytes[] = "not a DICOM file: the acquisition was interrupted";
      std::fwrite(bytes, 1, sizeof bytes - 1, f);
      std::fclose(f);
    }
  } else if (mode != "nofiles") {
    const char* images = std::getenv("KESTRA_STANDIN_IMAGES");
    if (images != nullptr) LeaveImages(folder, images);
  }
  usleep(static_cast<useconds_t>((waitMs - waitMs / 2) * 1000));
  return 0;
}
