#!/usr/bin/env python3
"""Builds what the update server offers the file-level updater, from a
content tree:

  OUT/RemoteVersion.file       the remote file version database
  OUT/RemoteVersion.file.md5   its digest (the value scripts pass with its URL)
  OUT/cdn/NAME                 files whose file_version is "0"
  OUT/cdn/VERSION/NAME         files kept in a version directory

and, on request, the database the application ships as its first local one
(--packaged-db, without the file_version column).

Every file of the content tree is listed under its path relative to the tree
("ui/hero.csprite"), with its MD5 as 32 upper-case hexadecimal digits and its
size. Files matching a --background pattern get file_type 2 (fetched only by
the background and on-demand downloads); every other file is part of the
explicit update set (file_type 1).

With --file-version N, files that are new or changed since --previous (an
earlier RemoteVersion.file) go into the version directory N; unchanged files
keep the directory they had. Without it every file_version is "0".

  make_file_site.py --content content/ --out site/ --version 1.0.3 \\
      --cdn-url http://cdn.example/files/ --temp-cdn-url http://cdn2.example/files/
"""
import argparse
import fnmatch
import hashlib
import os
import shutil
import sqlite3
import sys

LOCAL_SCHEMA = (
    "CREATE TABLE file_info(file_name char(256) primary key, file_md5 char(33), "
    "file_size integer, file_type integer);"
    "CREATE TABLE version(version char(64), cdn_url char(256), temp_cdn_url char(256));"
)
REMOTE_SCHEMA = (
    "CREATE TABLE file_info(file_name char(256) primary key, file_md5 char(33), "
    "file_size integer, file_type integer, file_version text);"
    "CREATE TABLE version(version char(64), cdn_url char(256), temp_cdn_url char(256));"
)
RESERVED_PREFIXES = ("currentversion.file", "remoteversion.file")
PARTIAL_SUFFIX = ".kiln-part"
MAX_NAME_BYTES = 255


def md5_of(path):
    digest = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest().upper()


def check_name(name):
    """The client refuses these names; refuse them here with a reason."""
    parts = name.split("/")
    if len(name.encode("utf-8")) > MAX_NAME_BYTES:
        return "longer than %d bytes" % MAX_NAME_BYTES
    if "\\" in name or any(p in ("", ".", "..") for p in parts):
        return "not a plain relative path"
    if any(ord(c) < 0x20 or ord(c) == 0x7F for c in name):
        return "control characters"
    lower = name.lower()
    if len(parts) == 1 and lower.startswith(RESERVED_PREFIXES):
        return "reserved for the client's databases"
    if lower.endswith(PARTIAL_SUFFIX) or parts[-1].lower().startswith(".save-"):
        return "reserved for the client's partial files"
    return None


def scan(content):
    files = []
    for root, dirs, names in os.walk(content):
        dirs.sort()
        for n in sorted(names):
            path = os.path.join(root, n)
            name = os.path.relpath(path, content).replace(os.sep, "/")
            files.append((name, path))
    return files


def read_previous(path):
    if not path:
        return {}
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        rows = db.execute("SELECT file_name, file_md5, file_version FROM file_info").fetchall()
    finally:
        db.close()
    return {name: (md5, str(version)) for name, md5, version in rows}


def write_db(path, schema, rows, version_row, with_version):
    temp = path + ".tmp"
    if os.path.exists(temp):
        os.remove(temp)
    db = sqlite3.connect(temp)
    try:
        db.executescript(schema)
        if with_version:
            db.executemany(
                "INSERT INTO file_info(file_name, file_md5, file_size, file_type, file_version) "
                "VALUES(?, ?, ?, ?, ?)", rows)
        else:
            db.executemany(
                "INSERT INTO file_info(file_name, file_md5, file_size, file_type) VALUES(?, ?, ?, ?)",
                [r[:4] for r in rows])
        db.execute("INSERT INTO version(version, cdn_url, temp_cdn_url) VALUES(?, ?, ?)", version_row)
        db.commit()
    finally:
        db.close()
    os.replace(temp, path)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--content", required=True, help="the tree of files to offer")
    parser.add_argument("--out", required=True, help="where the database and the cdn/ tree go")
    parser.add_argument("--version", required=True, help="version name of the whole file set")
    parser.add_argument("--cdn-url", required=True, help="base URL of OUT/cdn/ on the download server")
    parser.add_argument("--temp-cdn-url", default="", help="base URL of the fallback download server")
    parser.add_argument("--background", action="append", default=[], metavar="GLOB",
                        help="files for the background downloads only (file_type 2); repeatable")
    parser.add_argument("--file-version", default="", help="version directory for new or changed files")
    parser.add_argument("--previous", default="", help="the RemoteVersion.file of the last release")
    parser.add_argument("--packaged-db", default="", help="also write the first local database here")
    args = parser.parse_args(argv)

    if args.file_version and (args.file_version == "0" or check_name(args.file_version)
                              or "/" in args.file_version):
        parser.error("--file-version must be one plain directory name other than 0")
    # A missing input would otherwise build an empty site.
    if not os.path.isdir(args.content):
        print("make_file_site: --content %s: no such directory" % args.content, file=sys.stderr)
        return 2
    if args.previous and not os.path.isfile(args.previous):
        print("make_file_site: --previous %s: no such file" % args.previous, file=sys.stderr)
        return 2
    previous = read_previous(args.previous)
    cdn = os.path.join(args.out, "cdn")
    os.makedirs(cdn, exist_ok=True)

    rows = []
    for name, path in scan(args.content):
        problem = check_name(name)
        if problem:
            print("make_file_site: %s refused: %s" % (name, problem), file=sys.stderr)
            return 1
        md5 = md5_of(path)
        size = os.path.getsize(path)
        if size > 0x7FFFFFFF:
            print("make_file_site: %s is larger than 2 GiB" % name, file=sys.stderr)
            return 1
        file_type = 2 if any(fnmatch.fnmatch(name, g) for g in args.background) else 1
        file_version = "0"
        if args.file_version:
            old = previous.get(name)
            file_version = old[1] if old and old[0] == md5 else args.file_version
        target = os.path.join(cdn, name) if file_version == "0" else os.path.join(cdn, file_version, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(path, target)
        rows.append((name, md5, size, file_type, file_version))

    version_row = (args.version, args.cdn_url, args.temp_cdn_url)
    remote = os.path.join(args.out, "RemoteVersion.file")
    write_db(remote, REMOTE_SCHEMA, rows, version_row, True)
    digest = md5_of(remote)
    with open(remote + ".md5", "w") as f:
        f.write(digest + "\n")
    if args.packaged_db:
        os.makedirs(os.path.dirname(os.path.abspath(args.packaged_db)), exist_ok=True)
        write_db(args.packaged_db, LOCAL_SCHEMA, rows, version_row, False)
    print("RemoteVersion.file %s (%d files, version %s)" % (digest, len(rows), args.version))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
