// The pixel-data model of one element list (TDicomImage): image geometry and pixel format read from the
// data set, the display state, the colour tables and the frames; frame decompression and colour conversion.
//
// An element list makes its image through the image factory of the data layer (TDicomImageFactory);
// RegisterDicomImaging() installs this library's factory and must be called once at start-up by every
// program (and test) that wants images.
//
// Frames. The frames are the values of the Pixel Data element (TDicomImageData records, owned by that
// element). Frame N of the image is value N + FrameOffset of the element; FrameOffset is 1 when value 0 is
// the basic offset table of encapsulated data. DecompressFrame turns a frame into its raw form once:
//   1 sample, BitsAllocated 1          1 byte per pixel (0 or 1), unpacked from the stored bits
//   1 sample, BitsAllocated 2 to 8     1 byte per pixel
//   1 sample, BitsAllocated 9 to 16    16-bit little-endian word per pixel (signed when !IsUnsigned)
//   1 sample, BitsAllocated 17 to 32   32-bit little-endian word per pixel
//   3 samples                          samples of (BitsAllocated + 7) / 8 bytes (1, 2 or 4), laid out as
//                                      the frame's ColorLayout says: 0 R,G,B by pixel, 1 planes R, G, B,
//                                      2 B,G,R by pixel
//   after palette or YBR conversion    3 bytes per pixel (ColorConverted set), ColorLayout 2 (B,G,R by
//                                      pixel), or 1 (planes R, G, B) for planar YBR input
// A frame's Size is then exactly Columns x Rows x samples x sample bytes (3 x Columns x Rows after a
// conversion). A frame that cannot be decoded (codec failure, JPEG-LS) keeps its stored bytes and stays
// !Decoded, so a later save still writes the original pixel data; GetDecodeError tells why. A frame decoded
// from damaged data (a JPEG scan with corrupt bytes) is Decoded, with what the codec made of it;
// GetDataError tells that and why.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Classes.h"
#include "CodecFrame.h"
#include "DCM_Attributes.h"
#include "DCM_ImageAttachments.h"
#include "DCM_ImagePalette.h"
#include "Graphics.h"
#include "VemAVIReader.h"

class TDicomDataset;
// Rendering, display kernels and geometry: types of the members declared in their section below.
class TVemBitmap32;
class TBitmap;
class TDisplayTables;

// Photometric code of an interpretation text, by exact comparison: "MONOCHROME1" 0, "MONOCHROME2" 1,
// "RGB" 2, "ARGB" 3, "YBR_FULL_422" 4, "YBR_PARTIAL_422" 5, "YBR_FULL" 6, "CMYK" 7, any other text 0.
int GetPhotometricCode(std::string_view Text);

// Sample precision of the first start-of-frame marker of a JPEG stream; 0 when none is found before the
// data ends or the marker structure breaks.
int GetJpegPrecision(std::span<const uint8_t> Data);

// True for the transfer syntaxes whose frames DecompressFrame can turn into raw samples.
bool CanDecodeTransferSyntax(int TransferSyntax);

// Packs one-byte samples (0 or not 0) into bits, least significant bit first, as stored for Bits Allocated
// 1: the inverse of the unpacking that DecompressFrame does for such frames. The writer of native pixel
// data needs it for decoded 1-bit frames.
std::vector<uint8_t> PackOneBitSamples(std::span<const uint8_t> Samples);

// The four vectors of an image's plane.
struct TImagePlane {
  std::array<double, 3> Position{};
  std::array<double, 3> Normal{};
  std::array<double, 3> RowDirection{};
  std::array<double, 3> ColumnDirection{};
};

class TDicomImage : public TObject {
 public:
  // Reads the image description from AAttributes (which may be nullptr: then only the defaults are set).
  // Raises Exception "Rows Attribute not found", "Columns Attribute not found", "Bits Allocated Attribute not
  // found" or "none pixel data" when those elements are missing.
  explicit TDicomImage(TDicomAttributes* AAttributes);
  ~TDicomImage() override;
  TDicomImage(const TDicomImage&) = delete;
  TDicomImage& operator=(const TDicomImage&) = delete;

  // ---- Frames ----
  // Frame Index (counted from FrameOffset): value Index + FrameOffset of the Pixel Data element, or nullptr.
  TDicomImageData* GetFrame(int Index) const;
  // Values of the Pixel Data element (the offset table item included); 0 without frames.
  int GetFrameItemCount() const;
  int GetCurrentFrame() const { return CurrentFrame; }
  void SetCurrentFrame(int Index);
  int GetFrameCount() const { return NumberOfFrames; }
  // Frame records of the Pixel Data element (the offset table not counted), whatever NumberOfFrames says.
  int GetFrameListCount() const;
  // Frame Index of the video of (2809,0024) into Bitmap (24 bits per pixel). False, leaving Bitmap alone,
  // without a video or for a frame the video cannot give.
  bool ReadVideoFrame(int Index, TBitmap& Bitmap);
  void SetCineFrame(int Index);
  // Unless CineActive: every frame that came from a stream goes back to its stored form; CurrentFrame 0.
  void UnloadFrames();
  // The description of the raw frame for the codecs (Columns, Rows, samples, bits, sign, planar, photometric
  // code of the interpretation).
  TCodecFrameInfo GetCodecFrameInfo() const;
  // Bytes of one raw frame: Columns x Rows x SamplesPerPixel x sample bytes (1, 2 or 4).
  int64_t GetRawFrameSize() const;
  // True when frame data of this image hold 3 bytes per pixel after decoding: 3 samples of up to 8 bits,
  // or a frame that a palette or YBR conversion turned into colour bytes.
  bool IsColorFrame(const TDicomImageData& Frame) const;

  // ---- Display state ----
  void SetWindowCenter(int Value);
  void SetWindowWidth(int Value);
  void SetInvert(bool Value);
  // Accepted only when 0.01 < Value < 100.
  void SetZoom(double Value);
  void SetPanX(double Value);
  void SetPanY(double Value);
  void SetRenderDirty(bool Value) { RenderDirty = Value; }
  void SetGeometryDirty(bool Value) { GeometryDirty = Value; }
  void SetViewport(const TRect& ViewRect, const TRect& BitmapRect, double Scale, double PixelSize);
  void SetCalibration(double PixelSize);
  TImagePlane GetImagePlane() const;
  // Back to the display the file describes: no inversion, geometry reset (through the installed handler),
  // window from (0028,1050)/(0028,1051), no colour tables, pixel spacing read again, zoom 1, no pan.
  void ResetDisplay();
  // When private sequence (2813,2000) has an item, hands item 0 to the installed presentation-state handler.
  void ApplyEmbeddedPresentationState();

  // ---- Decompression (DCM_ImageDecompress.cpp) ----
  // Turns frame Index into its raw form (see the top of this file). Answers true when the frame is raw (or
  // there is no such frame), false when it could not be decoded: the frame then keeps its stored bytes and
  // GetDecodeError(Index) tells why. Raises Exception "Decompress error for jpeg" for a JPEG frame that does
  // not start with FF D8, "Not Suport image's format:<name>" for a transfer syntax without decoder,
  // ERleError for RLE data that does not fit the image, EReadError when a deferred frame cannot be read, and
  // Exception when a native frame is shorter than the image says.
  bool DecompressFrame(int Index);
  // Why frame Index could not be decoded by the last DecompressFrame; empty when it could.
  std::string GetDecodeError(int Index) const;
  // Whether frame Index was decoded with data errors: the codec's first word about damaged coded data (for
  // example "Corrupt JPEG data: bad Huffman code"), the pixels from there on being what the codec made of
  // the damage; empty when the frame was whole or is not decoded. Such a frame counts as decoded.
  std::string GetDataError(int Index) const;
  // Exchanges the bytes of every sample of frame Index (2-byte samples for BitsAllocated 9 to 16, 4-byte
  // samples above); 8-bit frames are left as they are.
  void SwapFrameBytes(int Index);
  // Palette and YBR conversion of a decoded frame to colour bytes (see the top of this file).
  void ConvertColor(TDicomImageData& Frame);
  // Builds OverlayPlane from the graphics overlays of the data set, once.
  void BuildOverlayPlane();
  // Smallest and largest sample of the frame, rescaled (m x RescaleSlope + RescaleIntercept, cut toward
  // zero), into MinValue and MaxValue; 0 and 256 for colour, 0 and 0 without data.
  void GetMinMaxSigned(TDicomImageData& Frame);
  void GetMinMaxUnsigned(TDicomImageData& Frame);

  // ---- Colour tables (DCM_ImagePalette.cpp) ----
  // Reads a 768-byte table (red, green, blue; 256 bytes each) from position 0 of Stream into a new palette;
  // a null Stream empties LUTs. A whole-image table replaces the tables before it.
  void LoadLUT(TStream* Stream);
  void ClearLUTs();
  bool HasLUT() const { return !LUTs.empty(); }
  // The last palette whose rectangle holds (X, Y), or nullptr.
  TDicomImagePalette* FindLUTAt(int X, int Y) const;
  // Loads the Palette Color Lookup Table elements (plain or segmented) into the first palette of LUTs.
  void LoadPaletteLUT();

  // ---- Rendering, geometry, statistics, overlays, encoding ----
  // (declarations of the modules that build on this model go here)

  // ---- Rendering, display kernels and geometry (DCM_ImageRender.cpp, DCM_ImageGeometry.cpp,
  //      DCM_ImageRegion.cpp; the kernels in DCM_DisplayKernels.h, free functions in DCM_ImageRender.h) ----
  // Renders the current frame into Bitmap: decoding, rescale and window, inversion, colour tables, pixel
  // aspect, the private marker and the overlay planes (see DCM_ImageRender.h). False, with the 512 x 512
  // "No Image Data" or "No Image Data or decompress fail" picture, when there is nothing to draw.
  // Exceptions of DecompressFrame pass to the caller.
  bool RenderToBitmap32(TVemBitmap32& Bitmap);
  // The same into a 24-bit bitmap, without overlay planes and without any picture when there is nothing
  // to draw (false).
  bool RenderToBitmap(TBitmap& Bitmap);
  // The window in stored sample units: c := Trunc((WindowCenter - RescaleIntercept) / RescaleSlope),
  // h := |Trunc(WindowWidth / RescaleSlope / 2)|, Low := c - h, High := c + h (limited to the int range).
  void GetStoredWindow(int& Low, int& High) const;
  // The inversion the kernels apply: (PhotometricInterpretation = "MONOCHROME1") xor Invert.
  bool GetDisplayInvert() const;
  // DecompressFrame for a frame that is to be shown or changed: a frame decoded now (in the stored
  // orientation of the file) is brought into the image's current rotation and flips, so that every
  // decoded frame matches Columns, Rows and the flags. Same result and exceptions as DecompressFrame.
  bool DecompressFrameForDisplay(int Index);
  // Geometry. Every decodable frame is decoded and changed in place; frames without data are skipped.
  // The display is always the file's picture turned by Rotation counter-clockwise quarter turns and then
  // flipped by the flags, so a quarter turn exchanges the two flip flags along with Columns and Rows.
  void SetFlipHorizontal(bool Value);
  void SetFlipVertical(bool Value);
  // Turns to Quarter mod 4 counter-clockwise quarter turns (any integer; -1 is 3).
  void Rotate(int Quarter);
  // Re-cut every decoded frame to Count columns / rows (padded with 4095 for samples of more than 8 bits
  // and bytes 255 otherwise) and store Count in (0028,0011) / (0028,0010). Counts below 1 are refused.
  void SetColumns(int Count);
  void SetRows(int Count);
  // The patient orientation letters of the four sides, in white, at the edges of Bitmap.
  void DrawOrientationLetters(TVemBitmap32& Bitmap);
  // Window from the samples of the current frame inside a rectangle (rows Top - 1 .. Bottom - 1, columns
  // Left .. Right, of the unflipped picture), limited to the frame; nothing without decoded data.
  void AutoWindow(int Left, int Top, int Right, int Bottom);
  // Mean, standard deviation and area (cm2) of the rescaled samples of a rectangle (rows from 1, columns
  // from 0, of the unflipped picture), limited to the frame; all 0 when there is nothing to measure.
  void GetRegionStatistics(int X0, int Y0, int X1, int Y1, double& Mean, double& StdDev, double& Area);
  // Value text of pixel (X, Y) of the current frame; empty outside the frame or without decoded data.
  void GetPixelValueText(int X, int Y, std::string& Text);
  // Window tables of the kernels, kept between renderings (made by the first rendering).
  std::shared_ptr<TDisplayTables> DisplayTables;

  // ---- Text overlays, ruler and text list (imaging_render: DCM_ImageTextOverlay.cpp,
  //      DCM_ImageOverlayTexts.cpp; the overlay-text item and the free helpers in DCM_ImageOverlay.h) ----
  // The corner texts of the modality layouts (or the overlay texts when OverlayTexts is not empty), the
  // frame number and the zoom; WithWindow adds the window line. Sets OverlayFontSize for Bitmap first.
  void DrawTextOverlay(TVemBitmap32& Bitmap, bool WithWindow);
  // One cleaned text line at a corner: Position 0 top-left, 1 bottom-left, 2 top-right, 3 bottom-right
  // (others at (0, 0)); Line counts from 1, top lines downwards and bottom lines upwards. Nothing for an
  // empty text. Font: DrawObjectFont at OverlayFontSize.
  void DrawOverlayTextLine(TVemBitmap32& Bitmap, int Position, const std::string& Text, int Line);
  void DrawOverlayTextLine(TBitmap& Bitmap, int Position, const std::string& Text, int Line);
  // Body Part Examined and Series Description at top-right lines 3 and 4, when (2811,020D) is 1.
  void DrawBodyPartText(TVemBitmap32& Bitmap);
  // The measurement rulers: Vertical along the right edge, Horizontal along the bottom edge.
  void DrawRuler(TVemBitmap32& Bitmap, bool Vertical, bool Horizontal);
  // Font size of the overlays for a Width x Height bitmap, by OverlaySizeMode and OverlayPercentage.
  int GetOverlayFontSize(int Width, int Height) const;
  // The expanded OverlayTexts items at their corners, the institution name and, WithWindow, the window.
  void DrawOverlayTexts(TVemBitmap32& Bitmap, bool WithWindow);
  void DrawOverlayTexts(TBitmap& Bitmap, bool WithWindow);
  // The name/value lines of TextList in blue, names right-aligned at CentreX, values left-aligned after it.
  void DrawTextList(TVemBitmap32& Bitmap, double Top, double CentreX);

  // ---- Fields ----
  std::unique_ptr<TVemAVIReader> AVIReader;    // reader of the video in (2809,0024)
  std::string AVIFileName;                     // temporary file of that video; deleted with the image
  int AVIFileLock = -1;                        // that file open and locked while the image lives
  TDicomDataset* PresentationState = nullptr;  // presentation state last applied (not owned)
  uint8_t MagnificationType = 0;
  double PixelAspect = 1.0;  // vertical to horizontal pixel size
  bool AspectByHeight = false;
  int OverlayFontSize = 0;
  uint8_t OverlaySizeMode = 3;  // 0 width, 1 height, 2 the larger, 3 the smaller
  double OverlayPercentage = 2.5;
  int Columns = 0;
  int Rows = 0;
  int BitsAllocated = 0;
  int BitsStored = 0;
  int SamplesPerPixel = 1;
  std::string PhotometricInterpretation = "MONOCHROME2";
  double RescaleIntercept = 0.0;
  double RescaleSlope = 1.0;
  int PixelPaddingValue = 0;
  uint64_t Jpeg2000FrameLimit = kDefaultJpeg2000FrameLimit;  // largest JPEG 2000 frame decoded, in bytes
  int PlanarConfiguration = 0;                               // 0 R,G,B by pixel; 1 planes; 2 B,G,R by pixel
  bool IsUnsigned = true;
  TDrawObjectsPtr DrawObjects;  // made through the annotation-list hooks; nullptr without them
  double PanX = 0.0;
  double PanY = 0.0;
  double Zoom = 1.0;
  std::unique_ptr<TCoodZoom> Mapper;
  TStringList TextList;
  bool CineActive = false;
  TDrawObjectEvent OnAfterNewDrawObject;
  TDrawObjectEvent OnAfterObjectSize;
  TDrawObjectEvent OnAfterObjectMove;
  std::vector<std::unique_ptr<TObject>> OverlayTexts;
  std::vector<uint16_t> OverlayPlane;  // Columns x Rows words, bit k for overlay k; empty when none
  int OverlayCount = 0;
  bool DrawObjectUnitMM = false;
  uint32_t DrawObjectColor = 0xFFFF0000;
  uint32_t OverlayTextColor = 0xFF000000;
  TFont DrawObjectFont;  // font of new draw objects and of the text overlays; red from the constructor
  std::vector<std::unique_ptr<TDicomImagePalette>> LUTs;
  bool RenderDirty = true;
  bool GeometryDirty = true;
  double WindowSensitivityFast = 3.0;
  double WindowSensitivity = 1.0;
  TDicomAttribute* Frames = nullptr;  // the Pixel Data element (owned by the element list)
  int CineFrame = 0;
  int WindowCenter = 0;
  int WindowWidth = 0;
  int NumberOfFrames = 0;
  int FrameOffset = 0;
  int CurrentFrame = 0;
  TDicomAttributes* Attributes = nullptr;
  int InstanceNumber = 0;
  double PixelSpacingX = 0.0;  // centimetres
  double PixelSpacingY = 0.0;
  bool Invert = false;
  bool FlipVertical = false;
  bool FlipHorizontal = false;
  int Rotation = 0;
  std::array<double, 3> RowDirection{};
  std::array<double, 3> ColumnDirection{};
  std::array<double, 3> ImagePosition{};

 private:
  void ReadPixelSpacing();
  void LinkVideo();
  // Decoding steps of DecompressFrame; each leaves the frame as it was when it fails.
  bool DecompressJpeg(TDicomImageData& Frame, int Item);
  void DecompressRle(TDicomImageData& Frame);
  bool DecompressJpeg2000(TDicomImageData& Frame, int Item);
  void CheckNativeFrame(TDicomImageData& Frame);
  void ScanFrameRange(TDicomImageData& Frame, bool Signed);
  void ConvertPalette(TDicomImageData& Frame);
  void ConvertYbr(TDicomImageData& Frame, bool Partial);
  void ConvertYbr422(TDicomImageData& Frame, bool Partial);

  std::map<int, std::string> FDecodeErrors;  // by value index of the Pixel Data element
  std::map<int, std::string> FDataErrors;    // the same, for frames decoded from damaged data
};

// Handler that applies the presentation state embedded in item 0 of (2813,2000); installed by the
// presentation-state module. Without one the embedded state is ignored.
using TEmbeddedPresentationStateHandler = std::function<void(TDicomImage& Image, TDicomAttributes& Item)>;
TEmbeddedPresentationStateHandler SetEmbeddedPresentationStateHandler(
    TEmbeddedPresentationStateHandler Handler);

// Handler that turns the current frame back to the file's orientation (no rotation, no flips); installed by
// the geometry module and called by ResetDisplay. Without one ResetDisplay leaves the geometry alone.
using TResetGeometryHandler = std::function<void(TDicomImage& Image)>;
TResetGeometryHandler SetResetGeometryHandler(TResetGeometryHandler Handler);

// Installs the image half of the data layer's factory (this library's images), unless a program installed
// an image half of its own; the waveform half is left as it is. RegisterDicomImaging calls it.
void RegisterDicomImageModel();

// The whole pipeline's registration: the image model above, rendering (RegisterDicomRendering) and the
// pixel encoder's write hooks (RegisterDicomImageEncoding). Call once at start-up; calling it again does no
// harm. It is declared here, where every caller already looks, but defined by the registration unit at the
// top of the pipeline (Source/imaging/registration, ImagingRegistration.h), which kestra::imaging links.
void RegisterDicomImaging();
