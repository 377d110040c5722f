#!/usr/bin/env python3
"""Compares a local file version database with the remote one it was
updated from: every remote file row (name, digest, size, type) must be in
the local database as it is, and the version rows must be equal. Prints
"match" or what differs."""
import sqlite3
import sys


def rows(path, query):
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        return db.execute(query).fetchall()
    finally:
        db.close()


def main(local, remote):
    files = "SELECT file_name, upper(file_md5), file_size, file_type FROM file_info ORDER BY file_name"
    version = "SELECT version, cdn_url, temp_cdn_url FROM version"
    local_files = {r[0]: r for r in rows(local, files)}
    problems = []
    for row in rows(remote, files):
        if local_files.get(row[0]) != row:
            problems.append("file %s: remote %r, local %r" % (row[0], row, local_files.get(row[0])))
    if rows(local, version) != rows(remote, version):
        problems.append("version: remote %r, local %r" % (rows(remote, version), rows(local, version)))
    if rows(local, "PRAGMA integrity_check") != [("ok",)]:
        problems.append("local integrity check failed")
    print("\n".join(problems) if problems else "match")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
