"""The one-definition check finds a class defined twice whatever literals stand before the second one."""
import contextlib, importlib.util, io, os, tempfile, unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "check-definitions.py")
spec = importlib.util.spec_from_file_location("check_definitions", SCRIPT)
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)

HEADER = "#pragma once\nclass TDicomHint {\n public:\n  int Width = 0;\n};\n"
TWIN = "class TDicomHint {\n  int Height = 0;\n};\n"

# What stands in the second file before its twin of the class; every row must leave the twin in sight.
BEFORE_TWIN = [
    ("nothing", ""),
    ("one digit separator", "constexpr long kLimit = 64'000;\n"),
    ("two digit separators", "constexpr long kProbe = 5'000'000;\n"),
    ("three digit separators", "constexpr long kBig = 1'000'000'000;\n"),
    ("hexadecimal with separators", "constexpr unsigned kMask = 0xFF'FF'00;\n"),
    ("binary with a separator", "constexpr unsigned kBits = 0b1010'0101;\n"),
    ("floating point with a separator", "constexpr double kRate = 1'000.5;\n"),
    ("a separator after a suffix-less literal, then a character", "int a = 1'0; char q = 'q';\n"),
    ("character literals", "char a = 'a', b = '\\'', c = '\"', d = '}';\n"),
    ("prefixed character literals", "auto a = u8'a'; auto b = L'{'; auto c = U'x'; auto d = u'y';\n"),
    ("a string holding quotes", "const char* s = \"it's '{'\";\n"),
    ("a raw string", "const char* r = R\"x(a ' b \" c)x\";\n"),
]


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                f.write(text)
        with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()) as err:
            ok = check.check_sources([root])
        return ok, err.getvalue()


class CheckDefinitions(unittest.TestCase):
    def test_a_twin_is_found_whatever_stands_before_it(self):
        for label, before in BEFORE_TWIN:
            with self.subTest(label):
                ok, err = run_check({"Dcm_View.h": HEADER, "Other.cpp": before + TWIN})
                self.assertFalse(ok, label)
                self.assertIn("TDicomHint is defined in more than one source", err)

    def test_literals_alone_define_nothing_twice(self):
        for label, before in BEFORE_TWIN:
            with self.subTest(label):
                ok, err = run_check({"Dcm_View.h": HEADER, "Other.cpp": before + "int f() { return 0; }\n"})
                self.assertTrue(ok, err)

    def test_installed_headers_are_read_past_a_separator(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "A.h"), "w") as f:
                f.write(HEADER)
            with open(os.path.join(folder, "B.h"), "w") as f:
                f.write("inline constexpr long kLimit = 64'000;\n" + TWIN)
            with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()):
                self.assertFalse(check.check_headers(folder))


if __name__ == "__main__":
    unittest.main()
