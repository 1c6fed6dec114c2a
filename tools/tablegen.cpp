// tablegen: turns the tab-separated table files of Source/data/dict/tables into C++ tables.
//
//   tablegen vr   <out.cpp> vr.tsv
//   tablegen dict <out.cpp> vr.tsv dict_standard.tsv dict_overlays.tsv dict_additions.tsv
//   tablegen uid  <out.cpp> uids.tsv
//   tablegen msg  <out.cpp> vemmsg_eng.tsv
//
// Table files: '#' starts a comment line, blank lines are ignored, the first other line names the
// columns, fields are separated by one tab. Escapes inside a field: \\ \t \r \n and \s (blank); a
// field must not begin or end with a raw blank. Every error names the file and line and fails the
// build. The output defines the arrays declared in Source/data/dict/GeneratedTables.h.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Row {
  std::string File;
  int Line = 0;
  std::vector<std::string> Fields;
};

[[noreturn]] void Fail(const std::string& where, const std::string& message) {
  std::cerr << where << ": error: " << message << "\n";
  std::exit(1);
}

std::string Where(const Row& row) {
  return row.File + ":" + std::to_string(row.Line);
}

std::string Unescape(const std::string& field, const std::string& where) {
  if (!field.empty() && (field.front() == ' ' || field.back() == ' '))
    Fail(where, "a field begins or ends with a raw blank; write it as \\s: '" + field + "'");
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    char c = field[i];
    if (c == '\r') Fail(where, "raw carriage return in a field (write \\r)");
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 1 >= field.size()) Fail(where, "a field ends with a lone backslash");
    char e = field[++i];
    switch (e) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 's':
        out += ' ';
        break;
      default:
        Fail(where, std::string("unknown escape \\") + e);
    }
  }
  return out;
}

// Reads a table file: checks the column line and the number of fields of every row, unescapes fields.
std::vector<Row> ReadTable(const std::string& path, const std::vector<std::string>& columns) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path, "cannot open");
  std::vector<Row> rows;
  std::string line;
  int number = 0;
  bool header = false;
  while (std::getline(in, line)) {
    ++number;
    std::string where = path + ":" + std::to_string(number);
    if (!line.empty() && line.back() == '\r') Fail(where, "CR LF line end (the files use LF)");
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
      size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (!header) {
      if (fields != columns) {
        std::string expected;
        for (const auto& c : columns) expected += (expected.empty() ? "" : " ") + c;
        Fail(where, "the column line must name: " + expected);
      }
      header = true;
      continue;
    }
    if (fields.size() != columns.size())
      Fail(where,
           "expected " + std::to_string(columns.size()) + " fields, found " + std::to_string(fields.size()));
    Row row{path, number, {}};
    for (const auto& f : fields) row.Fields.push_back(Unescape(f, where));
    rows.push_back(std::move(row));
  }
  if (!header) Fail(path, "no column line");
  return rows;
}

long ParseNumber(const Row& row, const std::string& text, int base, long min, long max) {
  if (text.empty()) Fail(Where(row), "empty number");
  size_t skip = (base == 16 && text.size() > 2 && text[0] == '0' && text[1] == 'x') ? 2 : 0;
  const char* begin = text.c_str() + skip;
  char* end = nullptr;
  long value = std::strtol(begin, &end, base);
  if (*begin == '\0' || *end != '\0' || *begin == '-' || *begin == '+' || *begin == ' ')
    Fail(Where(row), "not a number: '" + text + "'");
  if (value < min || value > max) Fail(Where(row), "number out of range: '" + text + "'");
  return value;
}

uint32_t ParseTag(const Row& row, const std::string& text) {
  bool ok = text.size() == 9 && text[4] == ',';
  for (size_t i = 0; ok && i < text.size(); ++i)
    if (i != 4) ok = (text[i] >= '0' && text[i] <= '9') || (text[i] >= 'A' && text[i] <= 'F');
  if (!ok) Fail(Where(row), "a tag is written gggg,eeee in upper-case hexadecimal: '" + text + "'");
  return (static_cast<uint32_t>(std::stoul(text.substr(0, 4), nullptr, 16)) << 16) |
         static_cast<uint32_t>(std::stoul(text.substr(5, 4), nullptr, 16));
}

std::string Literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\%03o", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string Hex(uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
  return buf;
}

void WriteFile(const std::string& path, const std::string& body) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "// Generated by tools/tablegen from Source/data/dict/tables; do not edit.\n"
      << "#include \"GeneratedTables.h\"\n\nnamespace kestra::detail {\n\n"
      << body << "\n}  // namespace kestra::detail\n";
  if (!out) Fail(path, "cannot write");
}

struct VRTable {
  std::map<std::string, int> Codes;  // name -> code
};

VRTable ReadVR(const std::string& path, std::string* body) {
  auto rows = ReadTable(path, {"Name", "Code", "Size"});
  VRTable table;
  std::ostringstream out;
  out << "constinit const TVRRow VRRows[] = {\n";
  int index = 0;
  for (const auto& row : rows) {
    const std::string& name = row.Fields[0];
    if (name.empty()) Fail(Where(row), "empty VR name");
    int code = static_cast<int>(ParseNumber(row, row.Fields[1], 10, 0, 255));
    int size = static_cast<int>(ParseNumber(row, row.Fields[2], 10, 0, 8));
    if (size != 0 && size != 2 && size != 4 && size != 8) Fail(Where(row), "size must be 0, 2, 4 or 8");
    if (index < 29 && code != index) Fail(Where(row), "the first 29 rows give the codes 0 to 28 in order");
    if (index >= 29 && code > 28) Fail(Where(row), "a further name must name one of the codes 0 to 28");
    if (!table.Codes.emplace(name, code).second) Fail(Where(row), "VR name given twice: " + name);
    out << "    {" << Literal(name) << ", " << code << ", " << size << "},\n";
    ++index;
  }
  if (index < 29) Fail(path, "the table must give the 29 codes 0 to 28");
  out << "};\nconst int VRRowCount = " << index << ";\n";
  if (body) *body = out.str();
  return table;
}

// Longest name and VM the arrays of TDictRow in GeneratedTables.h hold (their sizes less the NUL).
constexpr size_t DictNameMax = 71;
constexpr size_t DictVMMax = 7;

struct DictRow {
  std::string Where;
  int Index = -1;
  uint32_t Tag = 0;
  int VR = 0;
  std::string Name, VM;
};

std::vector<DictRow> ReadDict(const std::string& path, const VRTable& vr, bool withIndex) {
  std::vector<std::string> columns = {"Tag", "VR", "Name", "VM"};
  if (withIndex) columns.insert(columns.begin(), "Index");
  std::vector<DictRow> out;
  for (const auto& row : ReadTable(path, columns)) {
    size_t f = withIndex ? 1 : 0;
    DictRow d;
    d.Where = Where(row);
    if (withIndex) d.Index = static_cast<int>(ParseNumber(row, row.Fields[0], 10, 0, 32767));
    d.Tag = ParseTag(row, row.Fields[f]);
    auto it = vr.Codes.find(row.Fields[f + 1]);
    if (it == vr.Codes.end()) Fail(Where(row), "unknown VR name '" + row.Fields[f + 1] + "'");
    d.VR = it->second;
    d.Name = row.Fields[f + 2];
    d.VM = row.Fields[f + 3];
    if (d.VM.empty()) Fail(Where(row), "empty VM");
    // Names and VMs go into fixed-size character arrays (see TDictRow), ended by a NUL.
    if (d.Name.size() > DictNameMax) Fail(Where(row), "name longer than " + std::to_string(DictNameMax));
    if (d.VM.size() > DictVMMax) Fail(Where(row), "VM longer than " + std::to_string(DictVMMax));
    if (d.Name.find('\0') != std::string::npos || d.VM.find('\0') != std::string::npos)
      Fail(Where(row), "NUL character in a name or VM");
    out.push_back(d);
  }
  return out;
}

void WriteDictRows(std::ostringstream& out, const std::string& name, const std::vector<DictRow>& rows) {
  out << "constinit const TDictRow " << name << "[] = {\n";
  for (const auto& d : rows)
    out << "    {" << d.Index << ", " << Hex(d.Tag, 8) << ", " << d.VR << ", " << Literal(d.Name) << ", "
        << Literal(d.VM) << "},\n";
  if (rows.empty()) out << "    {-1, 0, 0, \"\", \"\"},\n";
  out << "};\nconst int " << name << "Count = " << rows.size() << ";\n\n";
}

// The process-wide dictionary resolved here once, as TDDictArray::FillStandard resolves it at run time:
// every standard row with its own index, then each overlay and addition row whose tag is not there yet
// with one more than the largest index so far. Written as the entries in ascending tag order (tag, final
// index, which table and row hold the rest) and their positions in ascending index order.
void WriteDictPlaces(std::ostringstream& out, const std::vector<DictRow>& standard,
                     const std::vector<DictRow>& overlays, const std::vector<DictRow>& additions) {
  struct Place {
    uint32_t Tag;
    int Index;
    int Table;
    size_t Row;
  };
  std::vector<Place> places;
  std::set<uint32_t> tags;
  int maxIndex = -1;
  for (size_t i = 0; i < standard.size(); ++i) {
    places.push_back({standard[i].Tag, standard[i].Index, 0, i});
    tags.insert(standard[i].Tag);
    maxIndex = std::max(maxIndex, standard[i].Index);
  }
  const std::vector<DictRow>* added[] = {&overlays, &additions};
  for (int table = 1; table <= 2; ++table) {
    const std::vector<DictRow>& rows = *added[table - 1];
    for (size_t i = 0; i < rows.size(); ++i)
      if (tags.insert(rows[i].Tag).second) places.push_back({rows[i].Tag, ++maxIndex, table, i});
  }
  for (const auto* rows : {&standard, &overlays, &additions})
    if (rows->size() > 0xFFFF) Fail("tablegen", "more than 65535 rows in one dictionary table");
  if (places.size() > 0xFFFF) Fail("tablegen", "more than 65535 dictionary entries");
  std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.Tag < b.Tag; });
  std::vector<size_t> byIndex(places.size());
  for (size_t i = 0; i < byIndex.size(); ++i) byIndex[i] = i;
  std::sort(byIndex.begin(), byIndex.end(),
            [&places](size_t a, size_t b) { return places[a].Index < places[b].Index; });

  out << "constinit const TDictPlace DictPlacesByTag[] = {\n";
  for (const Place& p : places)
    out << "    {" << Hex(p.Tag, 8) << ", " << p.Index << ", " << p.Table << ", " << p.Row << "},\n";
  if (places.empty()) out << "    {0, -1, 0, 0},\n";
  out << "};\nconst int DictPlaceCount = " << places.size() << ";\n\n";
  out << "constinit const uint16_t DictPositionsByIndex[] = {";
  for (size_t i = 0; i < byIndex.size(); ++i) out << (i % 16 == 0 ? "\n    " : " ") << byIndex[i] << ",";
  if (byIndex.empty()) out << "0,";
  out << "\n};\n\n";
}

int Dict(const std::string& out, const std::vector<std::string>& in) {
  if (in.size() != 4) Fail("tablegen", "dict needs vr.tsv, the standard, overlay and addition tables");
  VRTable vr = ReadVR(in[0], nullptr);
  auto standard = ReadDict(in[1], vr, true);
  auto overlays = ReadDict(in[2], vr, false);
  auto additions = ReadDict(in[3], vr, false);
  std::set<uint32_t> tags;
  std::set<int> indices;
  for (const auto& d : standard) {
    if (!tags.insert(d.Tag).second) Fail(d.Where, "tag " + Hex(d.Tag, 8) + " given twice");
    if (!indices.insert(d.Index).second) Fail(d.Where, "index " + std::to_string(d.Index) + " given twice");
  }
  std::stable_sort(standard.begin(), standard.end(),
                   [](const DictRow& a, const DictRow& b) { return a.Tag < b.Tag; });
  std::ostringstream body;
  WriteDictRows(body, "StandardDictRows", standard);
  WriteDictRows(body, "OverlayDictRows", overlays);
  WriteDictRows(body, "AdditionDictRows", additions);
  WriteDictPlaces(body, standard, overlays, additions);
  WriteFile(out, body.str());
  return 0;
}

int Uid(const std::string& out, const std::vector<std::string>& in) {
  if (in.size() != 1) Fail("tablegen", "uid needs uids.tsv");
  auto rows = ReadTable(in[0], {"Code", "Kind", "Abbreviation", "UID", "Description"});
  std::set<std::string> uids;
  std::ostringstream body;
  body << "constinit const TUIDRow UIDRows[] = {\n";
  for (const auto& row : rows) {
    if (row.Fields[0].rfind("0x", 0) != 0) Fail(Where(row), "a code is written 0x followed by hex digits");
    long code = ParseNumber(row, row.Fields[0], 16, 0, 0x7FFFFFFF);
    long kind = ParseNumber(row, row.Fields[1], 10, 1, 4);
    const std::string& abbreviation = row.Fields[2];
    if (abbreviation.empty() || abbreviation.size() > 8)
      Fail(Where(row), "abbreviation of 1 to 8 characters");
    if (!uids.insert(row.Fields[3]).second) Fail(Where(row), "UID given twice: " + row.Fields[3]);
    body << "    {" << Hex(static_cast<uint32_t>(code), 4) << ", " << kind << ", " << Literal(abbreviation)
         << ", " << Literal(row.Fields[3]) << ", " << Literal(row.Fields[4]) << "},\n";
  }
  body << "};\nconst int UIDRowCount = " << rows.size() << ";\n\n";
  // The process-wide table's lookups: row positions in code order (stable, so that the row given first
  // comes first among rows of one code) and in byte order of the UIDs.
  if (rows.size() > 0xFFFF) Fail(in[0], "more than 65535 rows");
  std::vector<size_t> byCode(rows.size()), byUID(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) byCode[i] = byUID[i] = i;
  std::stable_sort(byCode.begin(), byCode.end(), [&rows](size_t a, size_t b) {
    return std::stol(rows[a].Fields[0], nullptr, 16) < std::stol(rows[b].Fields[0], nullptr, 16);
  });
  std::sort(byUID.begin(), byUID.end(),
            [&rows](size_t a, size_t b) { return rows[a].Fields[3] < rows[b].Fields[3]; });
  for (const auto& [name, order] : {std::pair{"UIDRowsByCode", &byCode}, std::pair{"UIDRowsByUID", &byUID}}) {
    body << "constinit const uint16_t " << name << "[] = {";
    for (size_t i = 0; i < order->size(); ++i) body << (i % 16 == 0 ? "\n    " : " ") << (*order)[i] << ",";
    if (order->empty()) body << "0,";
    body << "\n};\n";
  }
  WriteFile(out, body.str());
  return 0;
}

int Msg(const std::string& out, const std::vector<std::string>& in) {
  if (in.size() != 1) Fail("tablegen", "msg needs vemmsg_eng.tsv");
  auto rows = ReadTable(in[0], {"Number", "Text"});
  std::set<long> numbers;
  std::ostringstream body;
  body << "constinit const TMessageRow VemMsgEngRows[] = {\n";
  for (const auto& row : rows) {
    long number = ParseNumber(row, row.Fields[0], 10, 1, 252);
    if (!numbers.insert(number).second) Fail(Where(row), "message number given twice");
    body << "    {" << number << ", " << Literal(row.Fields[1]) << "},\n";
  }
  body << "};\nconst int VemMsgEngRowCount = " << rows.size() << ";\n";
  WriteFile(out, body.str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: tablegen vr|dict|uid|msg <out.cpp> <table files...>\n";
    return 2;
  }
  std::string mode = argv[1], out = argv[2];
  std::vector<std::string> in(argv + 3, argv + argc);
  if (mode == "vr") {
    if (in.size() != 1) Fail("tablegen", "vr needs vr.tsv");
    std::string body;
    ReadVR(in[0], &body);
    WriteFile(out, body);
    return 0;
  }
  if (mode == "dict") return Dict(out, in);
  if (mode == "uid") return Uid(out, in);
  if (mode == "msg") return Msg(out, in);
  Fail("tablegen", "unknown mode " + mode);
}
