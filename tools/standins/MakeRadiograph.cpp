// Writes the synthetic dental radiograph of the demonstration and of the whole-program tests: a DICOM file
// (explicit VR little endian, intra-oral X-ray for presentation) of 960 x 720 pixels with 16 bits stored,
// showing three teeth with enamel, dentin, pulp and roots in bone, with a fixed grain, so that every build
// makes the same bytes.
//   kestra_make_radiograph OUTPUT.dcm
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The pixel loop and the Rows and Columns elements both use these sizes, so the pixel data holds
// 720 × 960 × 2 = 1,382,400 bytes.
constexpr int Rows = 720;
constexpr int Columns = 960;
// Written both in the file meta (0002,0002) and in the data set (0008,0016), so the two match.
constexpr const char* SopClass = "1.2.840.10008.5.1.4.1.1.1.3";
constexpr const char* Root = "2.25.190523114207650328411398057216094183";

// Collects explicit VR little endian elements in Bytes, each padded to an even length.
class TWriter {
 public:
  void Element(uint16_t Group, uint16_t Element, const char* Vr, std::string Value) {
    const bool text = std::string(Vr) != "OB" && std::string(Vr) != "OW" && std::string(Vr) != "US" &&
                      std::string(Vr) != "UL";
    // An odd value gets one pad byte: NUL for UI and binary VRs, a blank for text. The
    // 27-character SOP class UID becomes 28 bytes.
    if (Value.size() % 2 != 0) Value += std::string(Vr) == "UI" ? '\0' : (text ? ' ' : '\0');
    U16(Group);
    U16(Element);
    Bytes.append(Vr, 2);
    // OB and OW get two reserved zero bytes and a 32-bit length. Every other VR gets a 16-bit
    // length.
    if (std::string(Vr) == "OB" || std::string(Vr) == "OW") {
      U16(0);
      U32(static_cast<uint32_t>(Value.size()));
    } else {
      U16(static_cast<uint16_t>(Value.size()));
    }
    Bytes += Value;
  }
  void Us(uint16_t Group, uint16_t Elem, uint16_t V) { Element(Group, Elem, "US", Le(V, 2)); }
  // Gives the low N bytes of V, least significant first: Le(720, 2) gives 0xD0 0x02.
  static std::string Le(uint32_t V, int N) {
    std::string s;
    for (int i = 0; i < N; ++i) s += static_cast<char>((V >> (8 * i)) & 0xFF);
    return s;
  }
  void U16(uint16_t V) { Bytes += Le(V, 2); }
  void U32(uint32_t V) { Bytes += Le(V, 4); }
  std::string Bytes;
};

// One tooth: crown centre (Cx, Cy), half width W; the root runs down to RootEnd.
struct TTooth {
  double Cx, Cy, W, RootEnd;
};

// Returns -1 outside the tooth. Inside it returns 21000 for pulp, 56000 for enamel and 43000 for
// dentin.
double ToothValue(const TTooth& T, double X, double Y) {
  const double dx = (X - T.Cx) / T.W;
  // Crown: an ellipse; root: a tapering band below it.
  const double crown = dx * dx + std::pow((Y - T.Cy) / (T.W * 1.1), 2);
  double taper = 1.0;
  // The root narrows linearly below the crown centre. At RootEnd the taper is 0.45, so the root
  // half width falls from 0.8 W to 0.36 W.
  if (Y > T.Cy) taper = 1.0 - 0.55 * (Y - T.Cy) / (T.RootEnd - T.Cy);
  const bool inCrown = crown <= 1.0;
  const bool inRoot = Y > T.Cy && Y < T.RootEnd && std::fabs(dx) <= taper * 0.8;
  if (!inCrown && !inRoot) return -1;
  const bool pulp = std::fabs(dx) <= taper * 0.22 && Y > T.Cy - T.W * 0.35 && Y < T.RootEnd - 20;
  if (pulp) return 21000;
  // Enamel is the outer rim of the crown ellipse (ellipse value above 0.62), down to 0.2 W below
  // its centre.
  const bool enamel = inCrown && crown > 0.62 && Y < T.Cy + T.W * 0.2;
  return enamel ? 56000 : 43000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestra_make_radiograph OUTPUT.dcm\n");
    return 2;
  }
  const TTooth teeth[] = {{250, 250, 120, 660}, {480, 235, 125, 670}, {715, 255, 118, 650}};
  std::string pixels;
  pixels.reserve(size_t(Rows) * Columns * 2);
  // A fixed seed for the linear congruential grain makes every run write the same bytes.
  uint32_t grain = 12345;
  for (int y = 0; y < Rows; ++y) {
    for (int x = 0; x < Columns; ++x) {
      // Soft tissue above, bone getting denser below, darker towards the sensor's edges.
      double v = y < 330 ? 9000 : 9000 + (y - 330) * 60.0;
      // The factor falls off quadratically from 1 at column 480 to 0.75 at columns 0 and 960.
      v *= 1.0 - 0.25 * std::pow((x - Columns / 2.0) / (Columns / 2.0), 2);
      for (const TTooth& t : teeth) {
        const double tooth = ToothValue(t, x, y);
        // A later tooth in the list overwrites an earlier one where they overlap.
        if (tooth >= 0) v = tooth;
      }
      grain = grain * 1103515245u + 12345u;
      // The grain uses bits 16 and up of the state and adds noise from -600 to +600.
      v += static_cast<double>((grain >> 16) % 1201) - 600.0;
      const long n = std::lround(std::fmin(65535.0, std::fmax(0.0, v)));
      pixels += TWriter::Le(static_cast<uint32_t>(n), 2);
    }
  }

  const std::string instance = std::string(Root) + ".1.1";
  TWriter meta;
  meta.Element(0x0002, 0x0001, "OB", std::string("\0\1", 2));
  meta.Element(0x0002, 0x0002, "UI", SopClass);
  meta.Element(0x0002, 0x0003, "UI", instance);
  meta.Element(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
  meta.Element(0x0002, 0x0012, "UI", std::string(Root) + ".9");
  TWriter file;
  // The group length (0002,0000) must precede the meta elements, so they are built in their own
  // writer first and measured.
  file.Bytes = std::string(128, '\0') + "DICM";
  file.Element(0x0002, 0x0000, "UL", TWriter::Le(static_cast<uint32_t>(meta.Bytes.size()), 4));
  file.Bytes += meta.Bytes;
  file.Element(0x0008, 0x0008, "CS", "ORIGINAL\\PRIMARY");
  file.Element(0x0008, 0x0016, "UI", SopClass);
  file.Element(0x0008, 0x0018, "UI", instance);
  file.Element(0x0008, 0x0060, "CS", "IO");
  file.Element(0x0010, 0x0010, "PN", "Demo^Radiograph");
  file.Element(0x0010, 0x0020, "LO", "DEMO0001");
  file.Element(0x0020, 0x000D, "UI", std::string(Root) + ".2");
  file.Element(0x0020, 0x000E, "UI", std::string(Root) + ".3");
  file.Us(0x0028, 0x0002, 1);
  file.Element(0x0028, 0x0004, "CS", "MONOCHROME2");
  file.Us(0x0028, 0x0010, Rows);
  file.Us(0x0028, 0x0011, Columns);
  file.Element(0x0028, 0x0030, "DS", "0.019\\0.019");
  // 16 bits allocated and stored, high bit 15, unsigned samples, which matches the 0 to 65535
  // clamp.
  file.Us(0x0028, 0x0100, 16);
  file.Us(0x0028, 0x0101, 16);
  file.Us(0x0028, 0x0102, 15);
  file.Us(0x0028, 0x0103, 0);
  // Window centre 30000 and width 50000.
  file.Element(0x0028, 0x1050, "DS", "30000");
  file.Element(0x0028, 0x1051, "DS", "50000");
  file.Element(0x7FE0, 0x0010, "OW", pixels);

  FILE* out = std::fopen(argv[1], "wb");
  // A failed open, a short write and a failed close all report the same error and end with status
  // 1.
  if (out == nullptr || std::fwrite(file.Bytes.data(), 1, file.Bytes.size(), out) != file.Bytes.size() ||
      std::fclose(out) != 0) {
    std::fprintf(stderr, "kestra_make_radiograph: %s cannot be written\n", argv[1]);
    return 1;
  }
  return 0;
}
