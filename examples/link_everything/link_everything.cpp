// link_everything IN.dcm
// Shows the file in a one-cell multi-viewer (no window), copies the cell's picture to the clipboard with
// the print key and takes it back; then makes the JPEG codec and the JPEG file format fail, each with its
// own exception class. Prints one line per check; exit status 1 when one does not hold.
#include <cstdio>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "CodecFrame.h"
#include "DCM32.h"
#include "DCM_Datasets.h"
#include "DCM_Image.h"
#include "Dcm_MultiViewer.h"
#include "Dcmjpeg8.h"
#include "Picture.h"
#include "Classes.h"
#include "VemJpgGr.h"

namespace {

int failures = 0;

void Check(bool Ok, const std::string& What) {
  std::printf("%s: %s\n", Ok ? "ok" : "FAILED", What.c_str());
  if (!Ok) ++failures;
}

void CopiesTheViewersPicture(const char* FileName) {
  TDicomDatasets list(nullptr);
  list.AddFromFile(FileName);
  TDicomMultiViewer viewer(nullptr);
  viewer.SetBounds(0, 0, 200, 200);
  viewer.SetColumns(1);
  viewer.SetRows(1);
  viewer.SetDicomDatasets(&list);
  viewer.SetCurrentImage(0);
  TCustomDicomImage* item = viewer.GetItem(0);
  item->OnMouseDown(item, mbLeft, 0, 50, 50);  // makes the cell the active one
  Clipboard().Clear();
  uint16_t key = 42;  // the print key
  item->OnKeyDown(item, key, 0);
  TVemBitmap32 copy;
  Check(Clipboard().HasFormat(CF_BITMAP), "the print key puts the cell's picture on the clipboard");
  if (!Clipboard().HasFormat(CF_BITMAP)) return;
  Clipboard().AssignTo(copy);
  TVemBitmap32& shown = item->GetBitmap();
  bool same = copy.GetWidth() == shown.GetWidth() && copy.GetHeight() == shown.GetHeight();
  for (int y = 0; same && y < copy.GetHeight(); ++y)
    for (int x = 0; same && x < copy.GetWidth(); ++x) same = copy.GetPixelS(x, y) == shown.GetPixelS(x, y);
  Check(same && copy.GetWidth() > 0, "the clipboard gives back the cell's picture");

  // The file formats read the same clipboard.
  TJpegGraphic jpeg;
  jpeg.Assign(&Clipboard());
  TMemoryStream stream;
  jpeg.SaveToStream(&stream);
  Check(jpeg.GetWidth() == copy.GetWidth() && stream.GetSize() > 0, "the JPEG format writes the clipboard's picture");
}

void EachJpegErrorIsItsOwnClass() {
  TCodecFrameInfo info;
  info.Columns = 4;
  info.Rows = 4;
  const std::vector<uint8_t> notJpeg(64, 0x55);
  std::string caught = "nothing";
  try {
    DecodeJpeg8(std::span<const uint8_t>(notJpeg), info);
  } catch (const EJpegError&) {
    caught = "the file format's JPEG error";
  } catch (const EJpegCodecError&) {
    caught = "the codec's JPEG error";
  } catch (const std::exception& e) {
    caught = std::string("another exception: ") + e.what();
  }
  Check(caught == "the codec's JPEG error", "a frame that is no JPEG raises the codec's JPEG error (" + caught + ")");

  caught = "nothing";
  try {
    TJpegGraphic jpeg;
    jpeg.NewImage(8, 8, ifBlackWhite, nullptr, 0, 0);
    TMemoryStream stream;
    jpeg.SaveToStream(&stream);
  } catch (const EJpegCodecError&) {
    caught = "the codec's JPEG error";
  } catch (const EJpegError&) {
    caught = "the file format's JPEG error";
  } catch (const std::exception& e) {
    caught = std::string("another exception: ") + e.what();
  }
  Check(caught == "the file format's JPEG error",
        "a black-and-white picture saved as JPEG raises the file format's JPEG error (" + caught + ")");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: link_everything IN.dcm\n", stderr);
    return 2;
  }
  RegisterDicomImaging();
  try {
    CopiesTheViewersPicture(argv[1]);
    EachJpegErrorIsItsOwnClass();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "link_everything: %s\n", e.what());
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
