#!/usr/bin/env python3
"""An independent writer and reader of the package and wrapped-file formats,
written from the layout alone (struct + zlib), checked against kiln-pack.

usage: independent_format.py KILN_PACK WORK_DIR
"""
import os
import shutil
import struct
import subprocess
import sys
import zlib

HEADER = struct.Struct("<4s4sIIQQIIIIIIB71x")
ENTRY = struct.Struct("<QQIIIIQII")
assert HEADER.size == 128 and ENTRY.size == 48
DELETED, COMPRESSED = 1, 2

KILN_PACK = sys.argv[1]
WORK = sys.argv[2]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def name_hash(name):
    h = 0
    for b in name.encode():
        if b == 0x5C:
            b = 0x2F
        if 0x41 <= b <= 0x5A:
            b += 32
        h = (h * 131 + (b - 256 if b >= 128 else b)) & 0xFFFFFFFFFFFFFFFF
    return h


def run(*args, expect=0):
    result = subprocess.run([KILN_PACK, *args], capture_output=True, text=True)
    check(result.returncode == expect,
          f"kiln-pack {' '.join(args)}: exit {result.returncode}, expected {expect}\n{result.stdout}{result.stderr}")
    return result


def write_package(path, files, user_data_size=0, compress_tables=True, deleted=()):
    """files: list of (name, bytes, compress, version, user_data)."""
    data = b""
    entries = []
    for name, content, compress, version, user in files:
        stored = zlib.compress(content, 9) if compress else content
        flags = COMPRESSED if compress else 0
        if name in deleted:
            flags |= DELETED
        entry = ENTRY.pack(128 + len(data), name_hash(name), len(stored), len(content), flags, 4096, 0, version, 0)
        entries.append(entry + user.ljust(user_data_size, b"\0")[:user_data_size])
        data += stored
    entry_raw = b"".join(entries)
    names_raw = b"".join(n.encode() + b"\n" for n, *_ in files)
    entry_table = zlib.compress(entry_raw) if compress_tables else entry_raw
    name_table = zlib.compress(names_raw) if compress_tables else names_raw
    entry_offset = 128 + len(data)
    header = HEADER.pack(b"KZWQ", b"1001", 128, len(files), entry_offset, entry_offset + len(entry_table),
                         len(entry_table), len(name_table), len(names_raw), 65536, 0, 48 + user_data_size, 0)
    with open(path, "wb") as f:
        f.write(header + data + entry_table + name_table)


def read_package(path):
    """Returns (header dict, [entry dict with name and content])."""
    blob = open(path, "rb").read()
    (sig, version, header_size, count, entry_offset, name_offset, entry_stored, name_stored, name_unpacked,
     chunk, flags, entry_size, updating) = HEADER.unpack_from(blob, 0)
    header = dict(sig=sig, version=version, header_size=header_size, count=count, entry_offset=entry_offset,
                  name_offset=name_offset, entry_stored=entry_stored, name_stored=name_stored, chunk=chunk,
                  flags=flags, entry_size=entry_size or 48, updating=updating, size=len(blob))
    check(blob[57:128] == bytes(71), "reserved header bytes are zero")
    entry_size = entry_size or 48
    check(entry_offset + entry_stored <= len(blob) and name_offset + name_stored <= len(blob), "tables in the file")
    check(name_offset >= entry_offset + entry_stored, "name table after the entry table")
    table = blob[entry_offset:entry_offset + entry_stored]
    if entry_stored != count * entry_size:
        table = zlib.decompress(table)
    check(len(table) == count * entry_size, "entry table size")
    names = blob[name_offset:name_offset + name_stored]
    if name_stored != name_unpacked:
        names = zlib.decompress(names)
    check(len(names) == name_unpacked, "name table size")
    name_list = names.split(b"\n")
    check(name_list[-1] == b"", "every name ends in a newline")
    name_list = [n.decode() for n in name_list[:-1]]
    check(len(name_list) == count, "one name per entry")
    entries = []
    for i in range(count):
        offset, nhash, stored, unpacked, eflags, echunk, content_hash, version, _ = ENTRY.unpack_from(
            table, i * entry_size)
        e = dict(name=name_list[i], offset=offset, hash=nhash, stored=stored, unpacked=unpacked, flags=eflags,
                 chunk=echunk, version=version, user=table[i * entry_size + 48:(i + 1) * entry_size])
        if not eflags & DELETED:
            raw = blob[offset:offset + stored]
            check(len(raw) == stored, f"{e['name']}: data inside the file")
            e["content"] = zlib.decompress(raw) if eflags & COMPRESSED else raw
            check(len(e["content"]) == unpacked, f"{e['name']}: unpacked size")
            check(nhash == name_hash(e["name"]), f"{e['name']}: name hash")
        entries.append(e)
    live = sorted((e for e in entries if not e["flags"] & DELETED and e["stored"]), key=lambda e: e["offset"])
    for a, b in zip(live, live[1:]):
        check(a["offset"] + a["stored"] <= b["offset"], f"{a['name']} and {b['name']} do not overlap")
    for e in live:
        check(e["offset"] >= 128, f"{e['name']}: after the header")
        for start, size in ((entry_offset, entry_stored), (name_offset, name_stored)):
            check(e["offset"] + e["stored"] <= start or e["offset"] >= start + size, f"{e['name']}: not in a table")
    offsets = [e["offset"] for e in entries]
    check(offsets == sorted(offsets), "entries in offset order")
    return header, entries


def tree(root):
    out = {}
    for base, _, files in os.walk(root):
        for f in files:
            p = os.path.join(base, f)
            out[os.path.relpath(p, root).replace(os.sep, "/")] = open(p, "rb").read()
    return out


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    text = b"".join(b"line %d of a script\n" % i for i in range(2000))
    noise = os.urandom(3000)

    # 1. Our writer, their reader.
    files = [
        ("scripts/main.lua", text, True, 3, b"ud1"),
        ("art/noise.bin", noise, False, 1, b""),
        ("empty.txt", b"", False, 0, b""),
        ("Data\\Config.XML", b"<config a='1'/>", False, 2, b"\xff\xfe"),
        ("old.txt", b"replaced long ago", False, 0, b""),
        ("text/\u4e2d\u6587.txt", "\u4e2d\u6587".encode() * 50, True, 0, b""),
    ]
    for compress_tables in (True, False):
        pkg = os.path.join(WORK, f"python{int(compress_tables)}.data")
        write_package(pkg, files, user_data_size=4, compress_tables=compress_tables, deleted=("old.txt",))
        run("verify", pkg)
        listing = run("list", pkg).stdout
        check("scripts/main.lua" in listing and "old.txt" not in listing, "list shows live files only")
        check("old.txt" in run("list", "--all", pkg).stdout, "list --all shows deleted files")
        out = os.path.join(WORK, f"out{int(compress_tables)}")
        run("extract", pkg, out)
        got = tree(out)
        expected = {"scripts/main.lua": text, "art/noise.bin": noise, "empty.txt": b"",
                    "Data/Config.XML": b"<config a='1'/>", "text/\u4e2d\u6587.txt": "\u4e2d\u6587".encode() * 50}
        check(got == expected, f"extract of a Python-written package: {sorted(got)}")
        one = os.path.join(WORK, f"one{int(compress_tables)}")
        run("extract", pkg, one, "DATA/CONFIG.XML")
        check(tree(one) == {"DATA/CONFIG.XML": b"<config a='1'/>"}, "lookup folds case and slashes")

    # 2. kiln-pack's writer, our reader.
    src = os.path.join(WORK, "src")
    os.makedirs(os.path.join(src, "ui", "layouts"))
    content = {"a.txt": b"hello", "ui/layouts/main.xml": text, "ui/noise.bin": noise, "ui/empty": b""}
    for name, data in content.items():
        with open(os.path.join(src, name), "wb") as f:
            f.write(data)
    made = os.path.join(WORK, "made.data")
    run("create", "--file-version", "7", made, src)
    header, entries = read_package(made)
    check(header["sig"] == b"KZWQ" and header["version"] == b"1001" and header["header_size"] == 128,
          "signature, version, header size")
    check(header["updating"] == 0 and header["chunk"] == 262144 and header["entry_size"] == 48, "header fields")
    check({e["name"]: e["content"] for e in entries} == content, "contents of a kiln-pack package")
    by_name = {e["name"]: e for e in entries}
    check(by_name["ui/layouts/main.xml"]["flags"] == COMPRESSED, "compressible file stored compressed")
    check(by_name["ui/noise.bin"]["flags"] == 0, "random file stored raw")
    check(all(e["version"] == 7 for e in entries), "file versions")
    check(not os.path.exists(made + ".bak"), "no backup left behind")

    # 3. Patching, adding and removing keep the format readable.
    patch = os.path.join(WORK, "patch.data")
    write_package(patch, [("a.txt", b"new a", False, 9, b""), ("b.txt", text[:999], True, 1, b"")])
    run("patch", made, patch)
    run("add", made, "extra/readme", os.path.join(src, "a.txt"))
    run("remove", made, "ui/empty")
    _, entries = read_package(made)
    live = {e["name"]: e["content"] for e in entries if not e["flags"] & DELETED}
    check(live == {"a.txt": b"new a", "b.txt": text[:999], "ui/layouts/main.xml": text, "ui/noise.bin": noise,
                   "extra/readme": b"hello"}, f"after patch, add, remove: {sorted(live)}")
    run("verify", made)

    # 4. Wrapped files both ways.
    wrapped = os.path.join(WORK, "wrapped.lua")
    with open(wrapped, "wb") as f:
        f.write(b"pk2018@lumo&%d&" % len(text) + zlib.compress(text))
    run("unwrap", wrapped, os.path.join(WORK, "unwrapped.lua"))
    check(open(os.path.join(WORK, "unwrapped.lua"), "rb").read() == text, "unwrap of a Python-wrapped file")
    run("wrap", os.path.join(src, "ui", "noise.bin"), os.path.join(WORK, "noise.wrapped"))
    blob = open(os.path.join(WORK, "noise.wrapped"), "rb").read()
    marker, size, payload = blob.split(b"&", 2)
    check(marker == b"pk2018@lumo" and int(size) == len(noise) and zlib.decompress(payload) == noise,
          "kiln-pack wrap output")

    # 5. Bad input: clear errors and a non-zero exit.
    check("usage:" in run("--help").stdout, "--help")
    run(expect=2)
    run("frobnicate", expect=2)
    run("create", "--chunk-size", "100", made, src, expect=2)
    run("list", os.path.join(WORK, "missing.data"), expect=1)
    run("verify", os.path.join(src, "a.txt"), expect=1)
    run("unwrap", os.path.join(src, "a.txt"), os.path.join(WORK, "x"), expect=1)
    corrupt = bytearray(open(wrapped, "rb").read())
    corrupt[40] ^= 0xFF
    with open(os.path.join(WORK, "corrupt.lua"), "wb") as f:
        f.write(corrupt)
    run("unwrap", os.path.join(WORK, "corrupt.lua"), os.path.join(WORK, "x"), expect=1)
    evil = os.path.join(WORK, "evil.data")
    write_package(evil, [("../escaped.txt", b"gotcha", False, 0, b"")])
    run("extract", evil, os.path.join(WORK, "jail"), expect=1)
    check(not os.path.exists(os.path.join(WORK, "escaped.txt")), "no file written outside the output directory")
    broken = bytearray(open(made, "rb").read())
    entry_offset = struct.unpack_from("<Q", broken, 16)[0]
    broken[entry_offset:entry_offset + 8] = b"\xff" * 8  # damage the start of the entry table
    with open(os.path.join(WORK, "broken.data"), "wb") as f:
        f.write(broken)
    run("verify", os.path.join(WORK, "broken.data"), expect=1)

    if failures:
        print(f"{len(failures)} checks failed")
        return 1
    print("independent format checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
