#!/usr/bin/env python3
"""One definition per class name.

  check-definitions.py headers DIR      the headers directly in DIR (an installed include folder): no class,
                                        struct, union or enum is defined in two of them
  check-definitions.py sources ROOT...  every .h and .cpp below the ROOTs (the libraries and the program):
                                        no class is defined in two files, and a class that a .cpp file keeps to
                                        itself lies in an anonymous namespace

Two definitions of one name in a program are not an error the linker reports: the inline members, vtables and
type information of both are weak symbols, and the program silently runs one class's code on the other's
objects. A class local to a .cpp file outside an anonymous namespace is such a name waiting for its twin.
"""
import os, re, sys
from collections import defaultdict


number_tail = re.compile(r"[0-9A-Za-z_.']*$")


def is_digit_separator(text, i):
    # The ' at i splits the digits of a number (64'000, 0xFF'FF) rather than opening a character literal:
    # a letter or digit on each side, and the token it stands in begins with a digit (u8'a' and L'a' do not).
    if i == 0 or i + 1 >= len(text) or not text[i - 1].isalnum() or not text[i + 1].isalnum():
        return False
    start = number_tail.search(text, max(0, i - 256), i).start()
    word = text[start:i].lstrip(".")
    return word[:1].isdigit()


def strip(text):
    # Comments, string and character literals and preprocessor lines out.
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
        elif c == "'" and is_digit_separator(text, i):
            out.append(c)
            i += 1
        elif c == '"' or c == "'":
            raw = re.compile(r'R"([^(\s]*)\(').match(text, i - 1) if c == '"' and text[i - 1:i] == "R" else None
            if raw:
                end = text.find(")" + raw.group(1) + '"', i)
                i = n if end < 0 else end + len(raw.group(1)) + 2
            else:
                j = i + 1
                while j < n and text[j] != c:
                    j += 2 if text[j] == "\\" else 1
                i = j + 1
            out.append(" ")
        elif c == "#" and text[text.rfind("\n", 0, i) + 1:i].strip() == "":
            j = i
            while True:
                k = text.find("\n", j)
                if k < 0 or text[k - 1] != "\\":
                    break
                j = k + 1
            i = n if k < 0 else k
        else:
            out.append(c)
            i += 1
    return "".join(out)

token = re.compile(r"\b(namespace|class|struct|union|enum)\b|[{};]")
head = re.compile(r"\s*(?:class|struct)?\s*(?:\[\[[^\]]*\]\]\s*|alignas\([^)]*\)\s*)*([A-Za-z_]\w*)"
                  r"(?:\s+final)?\s*(?::(?!:)[^;{]*)?\{")
namespace = re.compile(r"\s*((?:[A-Za-z_]\w*(?:::)?)*)\s*\{")

def definitions(text):
    # The classes, structs, unions and enums defined at namespace scope, with their namespace.
    scopes, found, i = [], [], 0
    while m := token.search(text, i):
        word, i = m.group(1), m.end()
        if word is None:
            if m.group(0) == "{":
                scopes.append(None)
            elif m.group(0) == "}" and scopes:
                scopes.pop()
        elif None in scopes:
            continue  # inside a class, a function or an initialiser
        elif word == "namespace":
            if h := namespace.match(text, i):
                scopes.append(h.group(1) or "(anonymous)")
                i = h.end()
        elif h := head.match(text, i):
            found.append("::".join(scopes + [h.group(1)]))
            scopes.append(None)
            i = h.end()
    return found


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return strip(f.read())


def check_headers(folder):
    where = defaultdict(set)
    for name in sorted(os.listdir(folder)):
        for cls in definitions(read(os.path.join(folder, name))):
            where[cls].add(name)
    twice = sorted(cls for cls, files in where.items() if len(files) > 1)
    for cls in twice:
        print(f"check-definitions: {cls} is defined in more than one installed header: {', '.join(sorted(where[cls]))}",
              file=sys.stderr)
    if not twice:
        print(f"check-definitions: {len(where)} classes in the installed headers, each defined in one header")
    return not twice


def check_sources(roots):
    where, header_words = defaultdict(set), set()
    for root in roots:
        for folder, _, names in os.walk(root):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(folder, name)
                text = read(path)
                if name.endswith(".h"):
                    header_words.update(re.findall(r"[A-Za-z_]\w*", text))
                for cls in definitions(text):
                    if "(anonymous)" not in cls.split("::"):
                        where[cls].add(path)
    ok = True
    for cls, files in sorted(where.items()):
        if len(files) > 1:
            print(f"check-definitions: {cls} is defined in more than one source: {', '.join(sorted(files))}",
                  file=sys.stderr)
            ok = False
        elif all(f.endswith(".cpp") for f in files) and cls.split("::")[-1] not in header_words:
            print(f"check-definitions: {cls} is local to {next(iter(files))} but not in an anonymous namespace",
                  file=sys.stderr)
            ok = False
    if ok:
        print(f"check-definitions: {len(where)} classes in the sources, each defined in one file")
    return ok


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "headers":
        sys.exit(0 if check_headers(sys.argv[2]) else 1)
    if len(sys.argv) >= 3 and sys.argv[1] == "sources":
        sys.exit(0 if check_sources(sys.argv[2:]) else 1)
    sys.exit(__doc__)
