#!/usr/bin/python3
"""Writes the seed corpus of the definitions target into fuzz/corpus-work/definitions/ (not kept in git):
the definitions of the definition-language tests (tests/client/definitions/DefinitionFixtures.cpp) in GBK,
each cut into its blocks, and a few small texts.

  /usr/bin/python3 fuzz/definition_seeds.py [--out DIR]
"""
import argparse
import hashlib
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "client", "definitions", "DefinitionFixtures.cpp")

SMALL = [
    "",
    "(* comment (* nested *) *)",
    "TABLEGROUP G { } VIEWGROUP V { } TASKGROUP T { }",
    "VIEWGROUP V{ VIEW W{ PLUGIN IS P DATABASE IS D FETCH = 70000 A ( B ) FROM \"f\" WHERE 'w' } }",
    "TASKGROUP T{ TASK K{ PLUGIN IS P DATASET IS S MASTER ( M BY A = B , C = D ) } }",
    "TABLEGROUP G{ TABLE T( t ){ PLUGIN IS P DATABASE IS D USERGROUP { U TO ALL; } REPORT { R } "
    "GROUP G1{ A INT, B CHAR( 10 ) } PRIMARY KEY ( A ) TRIGGER{ x := 1; } } }",
]


def literals(source):
    """The C string definitions of the fixture file, by name."""
    found = {}
    for name, body in re.findall(r"const char\* const (\w+) =(.*?);\n", source, re.S):
        parts = re.findall(r'"((?:[^"\\]|\\.)*)"', body)
        text = "".join(parts)
        text = text.replace("\\r", "\r").replace("\\n", "\n").replace('\\"', '"').replace("\\\\", "\\")
        found[name] = text
    return found


def write(folder, data):
    name = hashlib.sha1(data).hexdigest()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=os.path.join(HERE, "corpus-work", "definitions"))
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    with open(FIXTURES, encoding="utf-8") as f:
        fixtures = literals(f.read())
    count = 0
    for text in list(fixtures.values()) + SMALL:
        data = text.encode("gbk")
        write(args.out, data)
        count += 1
        # Each block on its own as well, so that short inputs start from every kind of block.
        for block in re.split(r"(?=TABLEGROUP|TASKGROUP|VIEWGROUP)", text):
            if block.strip():
                write(args.out, block.encode("gbk"))
                count += 1
    print(f"{count} seeds in {args.out}")


if __name__ == "__main__":
    main()
