// Every file of the real-file corpus either loads or fails with a clear exception; the loadable ones
// survive load -> save -> load with the same elements and values.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "Corpus.h"
#include "DCM_Dataset.h"
#include "DCM_Stream.h"
#include "DCM_UID.h"
#include "RunProgram.h"
#include "StreamTestSupport.h"
#include "TempFolder.h"

namespace {

// Files that cannot be read, and a piece of the message they fail with.
const std::map<std::string, std::string>& ExpectedFailures() {
  static const std::map<std::string, std::string> failures = {
      // Raw streams without "DICM" are implicit VR little endian; these two are explicit.
      {"ExplVR_BigEndNoMeta.dcm", "(0800,0500) at offset 8 is 167793475 bytes long"},
      {"ExplVR_LitEndNoMeta.dcm", "(0008,0005) at offset 8 is 676675 bytes long"},
      // Cut off inside the pixel data / inside a sequence.
      {"MR_truncated.dcm", "(7FE0,0010) at offset 1500 is 8192 bytes long, but only 8130 bytes are left"},
      {"rtplan_truncated.dcm", "(300A,00B0) at offset 1418 is 976 bytes long, but only 711 bytes are left"},
      // The last directory record claims more bytes than the file holds.
      {"dicomdirtests/DICOMDIR-nooffset", "Item of sequence (0004,1220) at offset 10860 is 248 bytes long"},
      // The meta information names JPEG baseline, the data set is implicit VR.
      {"SC_rgb_jpeg.dcm", "GetTypeCode: Error DICOM Data type code:"},
      // Deflated explicit VR little endian is not in the UID table.
      {"image_dfl.dcm", "Unknown UID: '1.2.840.10008.1.2.1.99'"},
      {"meta_missing_tsyntax.dcm", "no SOP constant"},
      // Starts one byte into an explicit VR element.
      {"no_meta.dcm", "(0820,0500) at offset 8 is 173228800 bytes long"},
      // Not DICOM at all.
      {"README.txt", "bytes long, but only"},
      {"dicomdirtests/README.txt", "bytes long, but only"},
      {"dicomdirtests/TINY_ALPHA/README", "bytes long, but only"},
      {"rtplan.dump", "bytes long, but only"},
      {"rtstruct.dump", "bytes long, but only"},
      {"test1.json", "bytes long, but only"},
      {"test_PN.json", "bytes long, but only"},
      {"zipMR.gz", "bytes long, but only"},
  };
  return failures;
}

std::string Printable(std::string S) {
  for (char& c : S) {
    if (c < 32 || c > 126) c = '?';
  }
  return S;
}

std::string Relative(const std::filesystem::path& P) {
  return std::filesystem::relative(P, corpus::Root()).string();
}

// The transfer syntax of a loaded file: from its meta information, implicit little endian without.
int TransferSyntaxOf(TDicomDataset& D) {
  TDicomAttribute* ts = D.GetMetaAttributes()->Find(0x0002, 0x0010);
  if (ts == nullptr) return tsImplicitVRLittleEndian;
  return DicomUIDTable().FindByUID(Trim33(ts->GetAsString(0))).Code;
}

TEST(StreamCorpus, EveryFileLoadsOrFailsClearly) {
  REQUIRE_CORPUS();
  int loaded = 0;
  std::string report;
  for (const auto& path : corpus::AllFiles()) {
    const std::string name = Relative(path);
    TDicomDataset d;
    std::string error;
    try {
      d.LoadFromFile(path.string());
    } catch (Exception& e) {
      error = e.Message;
    }
    const auto expected = ExpectedFailures().find(name);
    if (expected == ExpectedFailures().end()) {
      EXPECT_EQ(error, "") << name;
      if (error.empty()) ++loaded;
    } else {
      EXPECT_NE(error.find(expected->second), std::string::npos) << name << ": " << error;
    }
    report += name + ": " + (error.empty() ? "ok" : Printable(error)) + "\n";
  }
  std::printf("%s", report.c_str());
  EXPECT_GT(loaded, 100);
}

// The data set of a file, saved in Target and read back, holds the same elements and values.
void ExpectRoundTrip(const std::string& Name, TDicomDataset& Source, int Target) {
  // Implicit VR carries no VR: tags the dictionary does not know come back as raw bytes.
  const bool skipUnknown = Target == tsImplicitVRLittleEndian;
  std::vector<std::string> before = fixture::Describe(*Source.GetAttributes(), skipUnknown);
  TMemoryStream saved;
  try {
    Source.SaveToStream(&saved, true, Target);
  } catch (Exception& e) {
    ADD_FAILURE() << Name << " saving as " << std::hex << Target << ": " << e.Message;
    return;
  }
  TDicomDataset reloaded;
  try {
    reloaded.LoadFromStream(&saved);
  } catch (Exception& e) {
    ADD_FAILURE() << Name << " reading back " << std::hex << Target << ": " << e.Message;
    return;
  }
  EXPECT_EQ(TransferSyntaxOf(reloaded), Target) << Name;
  std::vector<std::string> after = fixture::Describe(*reloaded.GetAttributes(), skipUnknown);
  // Group 0002 belongs to the meta information, which is rebuilt on every save.
  std::erase_if(before, [](const std::string& l) { return l.starts_with("(0002,"); });
  const std::string where = Name + " as " + IntToHex(Target, 4);
  for (size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
    if (before[i] != after[i]) {
      ADD_FAILURE() << where << ": line " << i << "\n  was: " << before[i].substr(0, 300)
                    << "\n  now: " << after[i].substr(0, 300);
      return;
    }
  }
  EXPECT_EQ(before.size(), after.size()) << where;
}

TEST(StreamCorpus, LoadableFilesSurviveSaveAndLoad) {
  REQUIRE_CORPUS();
  int checked = 0;
  for (const auto& path : corpus::AllFiles()) {
    const std::string name = Relative(path);
    if (ExpectedFailures().contains(name)) continue;
    TDicomDataset d;
    ASSERT_NO_THROW(d.LoadFromFile(path.string())) << name;
    const int source = TransferSyntaxOf(d);
    if (IsNativeTransferSyntax(source)) {
      // Pixel data is written as stored (big-endian samples are swapped on the way).
      for (int target : {tsExplicitVRLittleEndian, tsExplicitVRBigEndian, tsImplicitVRLittleEndian}) {
        ExpectRoundTrip(name, d, target);
      }
    } else {
      // Without the pixel encoder a compressed image can be written only in its own transfer syntax.
      ExpectRoundTrip(name, d, source);
    }
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

TEST(StreamCorpus, KeptStreamsAndTheFrameLoaderReadTheSameAsAPlainLoad) {
  REQUIRE_CORPUS();
  for (const auto& path : corpus::AllFiles()) {
    const std::string name = Relative(path);
    if (ExpectedFailures().contains(name)) continue;
    TDicomDataset plain;
    TDicomDataset kept;
    TDicomDataset loader;
    ASSERT_NO_THROW(plain.LoadFromFile(path.string())) << name;
    ASSERT_NO_THROW(kept.LoadFromFile(path.string(), true)) << name;
    ASSERT_NO_THROW(loader.LoadFromFile(path.string(), false, true)) << name;
    EXPECT_NE(kept.GetStream(), nullptr) << name;
    const std::vector<std::string> expected = fixture::Describe(*plain.GetAttributes());
    EXPECT_EQ(fixture::Describe(*kept.GetAttributes()), expected) << name;
    EXPECT_EQ(fixture::Describe(*loader.GetAttributes()), expected) << name;
  }
}

// DCMTK's dcmdump as an independent reader: what we write from every native file, in each native
// transfer syntax, it reads without a warning or an error, with the same patient name and pixel data.
std::string RunCommand(const std::vector<std::string>& Args,
                       testprocess::TCapture Capture = testprocess::TCapture::Both) {
  std::string out;
  if (testprocess::RunProgram(Args, &out, Capture) != 0) out += "\n<exit status not 0>";
  return out;
}

// What RunCommand(Command + {File}) answers for each of Files, from one run over all of them when every
// file is read without an error, else from one run per file.
std::vector<std::string> RunForEachFile(const std::vector<std::string>& Command,
                                        const std::vector<std::string>& Files,
                                        testprocess::TCapture Capture = testprocess::TCapture::Both) {
  const auto oneByOne = [&] {
    std::vector<std::string> outputs;
    for (const std::string& f : Files) {
      std::vector<std::string> args = Command;
      args.push_back(f);
      outputs.push_back(RunCommand(args, Capture));
    }
    return outputs;
  };
  std::vector<std::string> args = Command;
  if (Capture == testprocess::TCapture::ErrorsOnly) {
    // Nothing at all on the error output of the whole run stands for nothing from each file.
    args.insert(args.end(), Files.begin(), Files.end());
    if (RunCommand(args, Capture).empty()) return std::vector<std::string>(Files.size());
    return oneByOne();
  }
  // "+F" heads each file's part with "# dcmdump (i/n): <file>"; a blank line ends every part but the last.
  args.push_back("+F");
  args.insert(args.end(), Files.begin(), Files.end());
  std::string all;
  if (testprocess::RunProgram(args, &all, Capture) != 0) return oneByOne();
  std::vector<std::string> outputs;
  size_t at = 0;
  for (size_t i = 0; i < Files.size(); ++i) {
    const std::string head =
        "# dcmdump (" + std::to_string(i + 1) + "/" + std::to_string(Files.size()) + "): " + Files[i] + "\n";
    if (all.compare(at, head.size(), head) != 0) return oneByOne();
    at += head.size();
    // A part without a line has no blank line of its own: the head's line end starts the separator.
    const size_t next =
        i + 1 < Files.size() ? all.find("\n\n# dcmdump (" + std::to_string(i + 2) + "/", at - 1) : all.size();
    if (next == std::string::npos) return oneByOne();
    if (next < at)
      outputs.emplace_back();
    else
      outputs.push_back(all.substr(at, next - at) + (i + 1 < Files.size() ? "\n" : ""));
    at = next + 2;
  }
  return outputs;
}

TEST(StreamCorpus, DcmtkReadsWhatWeWrite) {
  REQUIRE_CORPUS();
  if (!std::filesystem::exists("/usr/bin/dcmdump")) GTEST_SKIP() << "dcmdump (dcmtk) is not installed";
  // Every file is written first, then dcmdump reads them all in two runs.
  struct TWritten {
    std::string Name;
    int Source;
    int Target;
    bool WideSamples;
    std::string Original;
    std::string File;
  };
  TempFolder folder;
  std::vector<TWritten> written;
  int checked = 0;
  for (const auto& path : corpus::AllFiles()) {
    const std::string name = Relative(path);
    if (ExpectedFailures().contains(name) || name.find("DICOMDIR") != std::string::npos) continue;
    TDicomDataset d;
    ASSERT_NO_THROW(d.LoadFromFile(path.string())) << name;
    const int source = TransferSyntaxOf(d);
    if (!IsNativeTransferSyntax(source)) continue;
    // 32-bit samples: DCMTK reads big-endian OW as 16-bit words, this toolkit (like pydicom) as samples.
    const bool wideSamples = d.GetAttributes()->GetInteger(0x0028, 0x0100) > 16;
    for (int target : {tsExplicitVRLittleEndian, tsExplicitVRBigEndian, tsImplicitVRLittleEndian}) {
      const std::string out = folder / (std::to_string(written.size()) + ".dcm");
      d.SaveToFile(out, true, target);
      written.push_back({name, source, target, wideSamples, path.string(), out});
    }
    ++checked;
  }
  std::vector<std::string> files;
  std::vector<std::string> probed;  // each original before the files written from it
  for (size_t i = 0; i < written.size(); ++i) {
    files.push_back(written[i].File);
    if (i % 3 == 0) probed.push_back(written[i].Original);
    probed.push_back(written[i].File);
  }
  const std::vector<std::string> dumps =
      RunForEachFile({"/usr/bin/dcmdump", "-q"}, files, testprocess::TCapture::ErrorsOnly);
  const std::vector<std::string> probes =
      RunForEachFile({"/usr/bin/dcmdump", "-q", "+P", "0010,0010", "+P", "7fe0,0010"}, probed);
  ASSERT_EQ(dumps.size(), written.size());
  ASSERT_EQ(probes.size(), written.size() / 3 * 4);
  for (size_t i = 0; i < written.size(); ++i) {
    const TWritten& w = written[i];
    EXPECT_EQ(dumps[i], "") << w.Name << " as " << IntToHex(w.Target, 4);
    // dcmdump shows OW pixel words as numbers, whatever their byte order in the file. Where the
    // pixel VR differs (no VR in implicit files; 8-bit samples become OB in big endian) or the two
    // readers take big-endian bytes apart differently, only the lengths are compared.
    std::string got = probes[i / 3 * 4 + i % 3 + 1];
    std::string want = probes[i / 3 * 4];
    const auto pixelVR = [](const std::string& Dump) {
      const size_t at = Dump.find("(7fe0,0010) ");
      return at == std::string::npos ? std::string() : Dump.substr(at + 12, 2);
    };
    if (w.Target == tsImplicitVRLittleEndian || pixelVR(got) != pixelVR(want) ||
        (w.WideSamples && (w.Target == tsExplicitVRBigEndian || w.Source == tsExplicitVRBigEndian))) {
      const auto lengthOnly = [](std::string& Dump) {
        const size_t pixel = Dump.find("(7fe0,0010)");
        if (pixel != std::string::npos) Dump.erase(pixel, Dump.find('#', pixel) - pixel);
      };
      lengthOnly(got);
      lengthOnly(want);
    }
    EXPECT_EQ(got, want) << w.Name << " as " << IntToHex(w.Target, 4);
  }
  EXPECT_GT(checked, 50);
}

// A time with digits below a millisecond, as pydicom's DCMTK-written file holds it, is a time (so files sort
// by it) and is saved as it was read.
TEST(Corpus, ContentTimeWithMicrosecondsIsATimeSavedAsRead) {
  REQUIRE_CORPUS();
  TDicomDataset d;
  d.LoadFromFile(corpus::File("SC_rgb_jpeg_dcmd.dcm").string());
  const TDicomAttribute* time = d.GetAttributes()->Find(0x0008, 0x0033);
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->GetValueKind(), vkTime);
  EXPECT_EQ(time->GetAsDateTime(0), EncodeTime(3, 3, 8, 56));
  TMemoryStream m;
  d.SaveToStream(&m, true, TransferSyntaxOf(d), 100, false, -1);
  m.Seek(0, soBeginning);
  TDicomDataset back;
  back.LoadFromStream(&m);
  std::string text;
  GetValueText(*back.GetAttributes()->Find(0x0008, 0x0033), 0, text);
  EXPECT_EQ(text, "030308.056021");
  EXPECT_EQ(back.GetAttributes()->Find(0x0008, 0x0033)->GetAsDateTime(0), EncodeTime(3, 3, 8, 56));
}

}  // namespace
