#!/usr/bin/python3
"""Writes Source/data/dict/tables/dict_standard.tsv and dict_overlays.tsv from the DICOM standard's data
dictionary as Debian's python3-pydicom ships it (pydicom/_dicom_dict.py).

Not part of the build: run it by hand when moving to another edition of the standard, then review
and commit the two data files. Indices of entries that the data file already holds are kept, so an
entry's index never changes; new entries get free numbers after the largest index in use.

    /usr/bin/python3 tools/import_standard_dict.py [repository root]

Conversion rules:
- name: the standard's keyword (one CamelCase word); retired elements are named RETIRED_<keyword>
  (a keyword's trailing "Retired", which the standard adds where a later element took the name, is
  dropped); elements without a keyword are left out;
- VR: "US or SS" becomes US_SS; "OB or OW" becomes OW_OB for the tags in OW_OB_TAGS and OW for the
  others; "US or OW" and "US or SS or OW" become OW; NONE stays NONE; the VRs of later editions that
  have no code of their own (OD, OF, OL, OV, SV, UC, UR, UV) become UNKNOWN;
- repeating groups: 50xx is entered under group 5000 and 60xx under group 6000; the other repeating
  elements (20,31xx; 28,04x0; 28,08x0; 1000; 1010; 7Fxx) are left out;
- every group gets a group-length element (gggg,0000), VR UL, named in GROUP_LENGTH_NAMES, except
  the groups in NO_GROUP_LENGTH; (0002,0000) is named "MetaElementGroupLength";
- tags that the toolkit's additions (dict_additions.tsv) define are left out here, so the toolkit's
  rows are the stored ones;
- the outside archive's seven private elements (TIANI_ROWS) belong to the standard block;
- indices: the numbers in PINNED are fixed; the others are given in ascending tag order from 0,
  skipping pinned and UNUSED numbers.
"""

import os
import re
import sys

sys.path.insert(0, "/usr/lib/python3/dist-packages")
import pydicom  # noqa: E402
from pydicom._dicom_dict import DicomDictionary, RepeatersDictionary  # noqa: E402

OW_OB_TAGS = {0x7FE00010, 0x5000200C, 0x50003000, 0x54000110, 0x54000112, 0x5400100A, 0x54001010}
LATER_EDITION_VRS = {"OD", "OF", "OL", "OV", "SV", "UC", "UR", "UV"}
NO_GROUP_LENGTH = {0x003A, 0x0060, 0x0070, 0x5400, 0xFFFC, 0xFFFE}

GROUP_LENGTH_NAMES = {
    0x0002: "MetaElementGroupLength",
    0x0004: "FileSetGroupLength",
    0x0008: "IdentifyingGroupLength",
    0x0010: "PatientGroupLength",
    0x0012: "ClinicalTrialGroupLength",
    0x0014: "NonDestructiveTestingGroupLength",
    0x0016: "PhotographyGroupLength",
    0x0018: "AcquisitionGroupLength",
    0x0020: "RelationshipGroupLength",
    0x0022: "OphthalmicGroupLength",
    0x0024: "VisualFieldGroupLength",
    0x0028: "ImagePresentationGroupLength",
    0x0032: "StudyGroupLength",
    0x0034: "FlowGroupLength",
    0x0038: "VisitGroupLength",
    0x0040: "ProcedureGroupLength",
    0x0042: "EncapsulatedDocumentGroupLength",
    0x0044: "ProductGroupLength",
    0x0046: "LensometryGroupLength",
    0x0048: "SlideMicroscopyGroupLength",
    0x0050: "DeviceGroupLength",
    0x0052: "OCTGroupLength",
    0x0054: "NuclearMedicineGroupLength",
    0x0062: "SegmentationGroupLength",
    0x0064: "DeformableRegistrationGroupLength",
    0x0066: "SurfaceGroupLength",
    0x0068: "ImplantGroupLength",
    0x006A: "MicroscopyAnnotationGroupLength",
    0x0072: "HangingProtocolGroupLength",
    0x0074: "UnifiedProcedureStepGroupLength",
    0x0076: "ImplantAssemblyGroupLength",
    0x0078: "ImplantTemplateGroupLength",
    0x0080: "SurfaceScanGroupLength",
    0x0082: "AssessmentGroupLength",
    0x0088: "StorageGroupLength",
    0x0100: "AuthorizationGroupLength",
    0x0400: "DigitalSignatureGroupLength",
    0x2000: "FilmSessionGroupLength",
    0x2010: "FilmBoxGroupLength",
    0x2020: "ImageBoxGroupLength",
    0x2030: "AnnotationBoxGroupLength",
    0x2040: "OverlayBoxGroupLength",
    0x2050: "PresentationLUTGroupLength",
    0x2100: "PrintJobGroupLength",
    0x2110: "PrinterGroupLength",
    0x2120: "PrintQueueGroupLength",
    0x2130: "PrintContentGroupLength",
    0x2200: "MediaCreationGroupLength",
    0x3002: "RTImageGroupLength",
    0x3004: "RTDoseGroupLength",
    0x3006: "RTStructureSetGroupLength",
    0x3008: "RTTreatmentRecordGroupLength",
    0x300A: "RTPlanGroupLength",
    0x300C: "RTRelationshipGroupLength",
    0x300E: "RTApprovalGroupLength",
    0x3010: "RTSecondGenerationGroupLength",
    0x4000: "TextGroupLength",
    0x4008: "ResultsGroupLength",
    0x4010: "ThreatDetectionGroupLength",
    0x4FFE: "MACParametersGroupLength",
    0x5000: "CurveGroupLength",
    0x5200: "FunctionalGroupsGroupLength",
    0x5600: "SpectroscopyGroupLength",
    0x6000: "OverlayGroupLength",
    0x7FE0: "PixelDataGroupLength",
    0xFFFA: "DigitalSignaturesGroupLength",
}

# Names the toolkit gives to standard elements in place of the converted keyword.
RENAMED = {
    0x00020000: "MetaElementGroupLength",
    0x00080040: "OldDataSetType",
    0x00080041: "OldDataSetSubtype",
}

# Private elements of an outside archive, stored with the standard entries (tag, VR, name, VM).
TIANI_ROWS = [
    (0x00090016, "LO", "TianiSOPClassUID", "1"),
    (0x00090018, "LO", "TianiSOPInstanceUID", "1"),
    (0x00110020, "LO", "TianiPatientID", "1"),
    (0x0021000D, "LO", "TianiStudyInstanceUID", "1"),
    (0x0021000E, "LO", "TianiSeriesInstanceUID", "1"),
    (0x00291050, "DS", "TianiWindowCenter", "1"),
    (0x00291051, "DS", "TianiWindowWidth", "1"),
]

# Dictionary indices that callers use as constants, and further fixed numbers.
PINNED = {
    0x00000000: 0,
    0x00020000: 27,
    0x00020002: 29,
    0x00020003: 30,
    0x00020010: 31,
    0x00020012: 32,
    0x00020013: 33,
    0x00080016: 62,
    0x00080018: 63,
    0x00080052: 78,
    0x0020000D: 425,
    0x0020000E: 426,
    0x00200012: 429,
    0x00200013: 430,
    0xFFFEE0DD: 1188,
    0x00082229: 1190,
    0x00400220: 1197,
    0x00500000: 1228,
    0x300E0000: 1258,
    0x00082110: 1259,
    0x54001010: 1505,
    0x00080056: 1511,
    0x00080040: 1516,
    0x00080041: 1517,
}
UNUSED = {1189, 1433, 1514, 1515}

# The overlay elements repeated in the groups 6002 to 6014.
OVERLAY_ELEMENTS = [0x0000, 0x0010, 0x0011, 0x0012, 0x0015, 0x0022, 0x0040, 0x0045, 0x0050, 0x0051,
                    0x0052, 0x0100, 0x0102, 0x1001, 0x1100, 0x1101, 0x1102, 0x1103, 0x1200, 0x1201,
                    0x1202, 0x1203, 0x1301, 0x1302, 0x1303, 0x1500, 0x3000]
OVERLAY_GROUPS = [0x6002, 0x6004, 0x6006, 0x6008, 0x6010, 0x6012, 0x6014]

VR_NAMES = {"UNKNOWN", "UL", "UI", "US", "AE", "AT", "LO", "SH", "OB", "CS", "SQ", "DA", "TM", "ST",
            "PN", "IS", "DS", "AS", "LT", "SL", "FD", "US_SS", "OW_OB", "SS", "OW", "NONE", "FL",
            "UT", "DT", "UN"}

FORMAT_NOTE = """# Format: as in dict_additions.tsv (tab-separated; escapes \\\\ \\t \\r \\n \\s; a leading or trailing
# blank is written \\s). Tag: gggg,eeee in hexadecimal. VR: a name of vr.tsv."""


def convert_vr(tag, vr):
    if vr == "US or SS":
        return "US_SS"
    if vr == "OB or OW":
        return "OW_OB" if tag in OW_OB_TAGS else "OW"
    if vr in ("US or OW", "US or SS or OW"):
        return "OW"
    if vr in LATER_EDITION_VRS or vr == "UN":
        return "UNKNOWN"
    if vr not in VR_NAMES:
        raise SystemExit(f"unexpected VR {vr!r} for {tag:08X}")
    return vr


def convert_name(keyword, retired):
    if not re.fullmatch(r"[A-Za-z][A-Za-z0-9]*", keyword):
        raise SystemExit(f"unexpected keyword {keyword!r}")
    if retired:
        if keyword.endswith("Retired"):
            keyword = keyword[: -len("Retired")]
        return "RETIRED_" + keyword
    return keyword


def read_rows(path, columns):
    rows = []
    if not os.path.exists(path):
        return rows
    header = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if header is None:
                header = fields
                if header != columns:
                    raise SystemExit(f"{path}: columns {header} instead of {columns}")
                continue
            rows.append(dict(zip(header, fields)))
    return rows


def tag_of(text):
    g, e = text.split(",")
    return (int(g, 16) << 16) | int(e, 16)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    tables = os.path.join(root, "Source", "data", "dict", "tables")
    additions = {tag_of(r["Tag"]) for r in read_rows(os.path.join(tables, "dict_additions.tsv"),
                                                      ["Tag", "VR", "Name", "VM"])}
    standard_path = os.path.join(tables, "dict_standard.tsv")
    old_index = {tag_of(r["Tag"]): int(r["Index"])
                 for r in read_rows(standard_path, ["Index", "Tag", "VR", "Name", "VM"])}

    entries = {}  # tag -> (vr, name, vm, block)
    left_out = []
    for tag, (vr, vm, _desc, retired, keyword) in DicomDictionary.items():
        if not keyword:
            left_out.append(f"({tag >> 16:04X},{tag & 0xFFFF:04X}) has no keyword")
            continue
        if tag in additions:
            left_out.append(f"({tag >> 16:04X},{tag & 0xFFFF:04X}) {keyword}: the toolkit's row is stored")
            continue
        name = RENAMED.get(tag, convert_name(keyword, retired == "Retired"))
        entries[tag] = (convert_vr(tag, vr), name, vm, "standard")
    for mask, (vr, vm, _desc, retired, keyword) in RepeatersDictionary.items():
        if mask[:4] in ("50xx", "60xx"):
            tag = int(mask[:2] + "00" + mask[4:], 16)
            entries[tag] = (convert_vr(tag, vr), convert_name(keyword, retired == "Retired"), vm, "standard")
    groups = sorted({t >> 16 for t in entries})
    for g in groups:
        if g in NO_GROUP_LENGTH or (g << 16) in entries:
            continue
        if g not in GROUP_LENGTH_NAMES:
            raise SystemExit(f"no group-length name for group {g:04X}")
        entries[g << 16] = ("UL", GROUP_LENGTH_NAMES[g], "1", "group length")
    for tag, vr, name, vm in TIANI_ROWS:
        assert tag not in entries
        entries[tag] = (vr, name, vm, "outside archive")

    # Indices: keep those of the existing data file; pinned numbers hold; new ones count up in tag order.
    index = {}
    for tag, number in PINNED.items():
        if tag not in entries:
            raise SystemExit(f"pinned tag {tag:08X} is not in the dictionary")
        index[tag] = number
    for tag in entries:
        if tag not in index and tag in old_index:
            index[tag] = old_index[tag]
    used = set(index.values()) | UNUSED
    if len(set(index.values())) != len(index):
        raise SystemExit("an index is given twice")
    fresh = 0 if not old_index else max(max(old_index.values()), max(PINNED.values())) + 1
    for tag in sorted(entries):
        if tag in index:
            continue
        while fresh in used:
            fresh += 1
        index[tag] = fresh
        used.add(fresh)

    edition = getattr(pydicom, "__dicom_version__", None) or pydicom._version.__dicom_version__
    with open(standard_path, "w", encoding="utf-8") as f:
        f.write(f"""# Standard entries of the data dictionary, added with explicit indices before everything else.
#
# Source of the "standard" rows: the data dictionary of DICOM PS3.6 and the command elements of
# PS3.7, edition {edition}, as shipped by Debian's python3-pydicom {pydicom.__version__}
# (/usr/lib/python3/dist-packages/pydicom/_dicom_dict.py), converted by tools/import_standard_dict.py
# (its docstring lists the rules). "group length" rows are the toolkit's group-length elements;
# "outside archive" rows are the private elements of an outside archive that the toolkit knows.
#
# Left out: the repeating elements other than those of the groups 50xx and 60xx; elements without a
# keyword; and these tags, which the toolkit defines itself (see dict_additions.tsv):
""")
        for line in left_out:
            f.write(f"#   {line}\n")
        f.write(f"""#
# Index: the dictionary index, fixed once given. Numbers that callers use as constants: 27, 29 to
# 33, 62, 63, 78, 425, 426, 429 and 430. 1189, 1433, 1514 and 1515 are not used.
{FORMAT_NOTE}
Index\tTag\tVR\tName\tVM
""")
        block = None
        for tag in sorted(entries, key=lambda t: (entries[t][3] != "standard", entries[t][3], t)):
            vr, name, vm, b = entries[tag]
            if b != block:
                f.write(f"\n# Block: {b}\n")
                block = b
            f.write(f"{index[tag]}\t{tag >> 16:04X},{tag & 0xFFFF:04X}\t{vr}\t{name}\t{vm}\n")

    with open(os.path.join(tables, "dict_overlays.tsv"), "w", encoding="utf-8") as f:
        f.write(f"""# The overlay elements of group 6000 repeated in the groups 6002, 6004, 6006, 6008, 6010, 6012 and
# 6014 (hexadecimal), with the VRs, names and VMs of the group 6000 entries. They are added with
# AddIfMissing after the standard entries and get the next free indices.
#
# Source: written by tools/import_standard_dict.py from the group 6000 rows of dict_standard.tsv.
{FORMAT_NOTE}
Tag\tVR\tName\tVM
""")
        for g in OVERLAY_GROUPS:
            f.write(f"\n# Block: group {g:04X}\n")
            for e in OVERLAY_ELEMENTS:
                vr, name, vm, _ = entries[(0x6000 << 16) | e]
                f.write(f"{g:04X},{e:04X}\t{vr}\t{name}\t{vm}\n")


if __name__ == "__main__":
    main()
