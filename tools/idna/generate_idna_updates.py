#!/usr/bin/env python3
"""Derives the UTS #46 mapping changes between two Unicode versions and writes them as C++.

ICU 72, which the Linux build uses, carries the IDNA mapping of Unicode 15.0; the URL library
must map domains as the newer version does. This compares the IDNA mapping tables of both
versions (tools/idna/data, see PROVENANCE.md) code point by code point, keeps the changes of
code points that Unicode 15.0 already assigned (ICU treats the others as unassigned, so no
table fixes them), and writes src/platform/url/idna_updates_table.cpp.

Processing is non-transitional and without UseSTD3ASCIIRules, so the old table's
"disallowed_STD3_valid" reads as valid and "disallowed_STD3_mapped" as mapped; the new table
has no such statuses.

For a code point that became valid, mapping cannot make ICU accept it. The library then hands
ICU a stand-in and puts the code point back in ICU's result; the stand-ins are chosen here from
the Unicode 15.0 character data so that every check of ToASCII treats them alike: valid and the
target of no mapping, the same Bidi_Class, Joining_Type and combining class, not a mark, and
untouched by normalisation.

Usage (Debian's unicode-data package, 15.0.0, provides the character database):
    python3 tools/idna/generate_idna_updates.py [--ucd /usr/share/unicode]
"""
import argparse
import json
import pathlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA = pathlib.Path(__file__).resolve().parent / "data"
OLD_TABLE = DATA / "tr46-4.1.1-mappingTable.json"  # Unicode 15.0.0
NEW_TABLE = DATA / "tr46-5.1.1-mappingTable.json"  # Unicode 16.0.0
OUTPUT = ROOT / "src/platform/url/idna_updates_table.cpp"
UCD_VERSION = "15.0.0"

MAPPED, VALID, DISALLOWED, STD3_VALID, STD3_MAPPED, DEVIATION, IGNORED = 1, 2, 3, 4, 5, 6, 7
STAND_INS_PER_CODE_POINT = 16


def load_table(path):
    """Code point -> (status, mapping) with the STD3 statuses folded as non-STD3 processing reads them."""
    table = {}
    for entry in json.loads(path.read_text(encoding="utf-8")):
        first, last = (entry[0], entry[0]) if isinstance(entry[0], int) else entry[0]
        status = entry[1]
        mapping = entry[2] if len(entry) > 2 else None
        if status == STD3_VALID:
            status = VALID
        elif status == STD3_MAPPED:
            status = MAPPED
        for code_point in range(first, last + 1):
            table[code_point] = (status, mapping)
    return table


def ucd_lines(ucd, name):
    for line in (ucd / name).read_text(encoding="utf-8").splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            yield [field.strip() for field in line.split(";")]


def code_point_range(text):
    first, _, last = text.partition("..")
    return range(int(first, 16), int(last or first, 16) + 1)


def check_ucd_version(ucd):
    age = (ucd / "DerivedAge.txt").read_text(encoding="utf-8").splitlines()[0]
    if UCD_VERSION not in age:
        raise SystemExit(f"{ucd} holds {age!r}; the stand-ins need the Unicode {UCD_VERSION} data ICU 72 uses")


def assigned_code_points(ucd):
    assigned = set()
    for fields in ucd_lines(ucd, "DerivedAge.txt"):
        assigned.update(code_point_range(fields[0]))
    return assigned


def character_properties(ucd):
    """Code point -> (general category, combining class, bidi class, decomposition) of UnicodeData.txt."""
    properties = {}
    range_start = None
    for fields in ucd_lines(ucd, "UnicodeData.txt"):
        code_point = int(fields[0], 16)
        value = (fields[2], int(fields[3]), fields[4], fields[5])
        if fields[1].endswith(", First>"):
            range_start = code_point
            continue
        if fields[1].endswith(", Last>"):
            for inner in range(range_start, code_point + 1):
                properties[inner] = value
            continue
        properties[code_point] = value
    return properties


def joining_types(ucd, properties):
    explicit = {int(fields[0], 16): fields[2] for fields in ucd_lines(ucd, "ArabicShaping.txt")}

    def joining_type(code_point):
        if code_point in explicit:
            return explicit[code_point]
        category = properties.get(code_point, ("Cn",))[0]
        return "T" if category in ("Mn", "Me", "Cf") else "U"

    return joining_type


def in_canonical_decompositions(properties):
    """Code points that take part in some canonical decomposition, and so in composition."""
    involved = set()
    for decomposition in (value[3] for value in properties.values()):
        if decomposition and not decomposition.startswith("<"):
            involved.update(int(part, 16) for part in decomposition.split())
    involved.update(range(0x1100, 0x1200))  # conjoining jamo compose algorithmically
    involved.update(range(0xAC00, 0xD7A4))
    return involved


def mapping_targets(*tables):
    targets = set()
    for table in tables:
        for status, mapping in table.values():
            if mapping:
                targets.update(ord(ch) for ch in mapping)
    return targets


def stand_ins_for(code_point, old, properties, joining_type, excluded):
    category, combining, bidi, _ = properties[code_point]
    found = []
    for candidate in range(0x80, 0x30000):
        if candidate in excluded or old.get(candidate, (DISALLOWED,))[0] != VALID:
            continue
        other = properties.get(candidate)
        if other is None or other[0].startswith("M") or other[3]:
            continue
        if (other[1], other[2], joining_type(candidate)) != (combining, bidi, joining_type(code_point)):
            continue
        found.append(candidate)
        if len(found) == STAND_INS_PER_CODE_POINT:
            return found
    raise SystemExit(f"no stand-in for U+{code_point:04X}")


def utf8_literal(text):
    return '"' + "".join(f"\\x{byte:02X}" for byte in text.encode("utf-8")) + '"'


def changes(old, new, assigned):
    for code_point in range(0x110000):
        before = old.get(code_point, (DISALLOWED, None))
        after = new.get(code_point, (DISALLOWED, None))
        if before != after and code_point in assigned:
            yield code_point, before, after


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ucd", type=pathlib.Path, default=pathlib.Path("/usr/share/unicode"))
    args = parser.parse_args()
    check_ucd_version(args.ucd)
    old, new = load_table(OLD_TABLE), load_table(NEW_TABLE)
    properties = character_properties(args.ucd)
    joining_type = joining_types(args.ucd, properties)
    excluded = in_canonical_decompositions(properties) | mapping_targets(old, new)

    rows = []
    for code_point, before, after in changes(old, new, assigned_code_points(args.ucd)):
        status, mapping = after
        if status == MAPPED:
            for target in map(ord, mapping):
                if old.get(target, (DISALLOWED,))[0] not in (VALID, DEVIATION):
                    raise SystemExit(f"U+{code_point:04X} maps to U+{target:04X}, which ICU does not keep")
            rows.append(f"    {{0x{code_point:04X}, IdnaUpdate::Kind::mapped, {utf8_literal(mapping)}, {{}}}},")
        elif status == IGNORED:
            rows.append(f"    {{0x{code_point:04X}, IdnaUpdate::Kind::ignored, \"\", {{}}}},")
        elif status == VALID:
            stand_ins = ", ".join(f"0x{s:04X}" for s in stand_ins_for(code_point, old, properties, joining_type, excluded))
            rows.append(f"    {{0x{code_point:04X}, IdnaUpdate::Kind::valid, \"\", {{{stand_ins}}}}},")
        else:
            raise SystemExit(f"U+{code_point:04X}: no rule for the change {before} -> {after}")

    OUTPUT.write_text(f"""// Generated by tools/idna/generate_idna_updates.py from the UTS #46 mapping tables of Unicode
// 15.0.0 (ICU 72) and 16.0.0 and the Unicode 15.0.0 character database. Do not edit.
#include "platform/url/idna_updates.h"

namespace mirobe::url {{

constexpr IdnaUpdate idna_updates_table[] = {{
{chr(10).join(rows)}
}};

std::span<const IdnaUpdate> idna_updates() {{ return idna_updates_table; }}

}}  // namespace mirobe::url
""", encoding="utf-8")
    print(f"wrote {len(rows)} changes to {OUTPUT.relative_to(ROOT)}")


if __name__ == "__main__":
    main()
