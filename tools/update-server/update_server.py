#!/usr/bin/env python3
"""Test update sites for the pack-level hot update, and nginx to serve them.

Standard library only; resource packages are made with kiln-pack.

  update_server.py site --old OLD --new NEW --out OUT [--old-packs N]
                        [--new-packs M] [--list-name NAME] [--timestamp T]
                        [--kiln-pack PATH] [--force]

      OLD and NEW are content trees (directories of game files). The old tree
      becomes what the application ships: OUT/client/game.data (a package of
      the whole tree) and OUT/client/Version.xml listing packs 1..N, as if the
      old tree had been built from N packs. The files NEW adds or changes are
      split into M patch packs, versions N+1..N+M. OUT/site is the web root:
        NAME (default version.json)   the remote pack list (JSON)
        update/pNNN/patch.data        every pack, 1..N+M
      OUT/manifest.json lists each pack: version, name, md5, size and files.
      Files NEW lacks are reported and stay (a patch pack only adds files).
      NAME is a relative path inside the site. T is the Version.xml
      timestamp (default 1). An OUT/site or OUT/client that is not empty is
      refused; --force replaces them.

  update_server.py pack --tree DIR --site SITE --kind KIND --name NAME [--kiln-pack PATH]

      One single pack of every file under DIR, placed where the client asks
      for it: map (map/NAME), level and role-level (level/NAME/level.data),
      extra (extra/NAME/extra_00.data), config (config/NAME). Prints
      {"kind", "name", "path", "md5", "size"} as JSON.

  update_server.py serve --site SITE [--port-file FILE] [--exec -- CMD ARGS...]

      nginx on a free 127.0.0.1 port, serving SITE at "/". Prints
      "update-server: ready url=URL". With --exec it runs CMD with
      KILN_UPDATE_URL=URL in its environment and stops nginx when CMD ends,
      exiting with CMD's status; otherwise it serves until terminated.

  update_server.py files --content DIR --out OUT --version V --cdn-url URL
                         [--temp-cdn-url URL] [--background GLOB]...
                         [--file-version V] [--previous FILE] [--packaged-db FILE]

      The file-level updater's remote version database and content tree
      (make_file_site.py; "files --help" describes each option).

  PATH defaults to $KILN_PACK, then build/tools/kiln-pack/kiln-pack. Bad
  arguments (a missing tree or site, a kiln-pack that is not there, --exec
  without a command) end with one line and exit status 2; a failed build
  exits 1.

The site is built in steps (content trees, packs, the JSON list) so that
other lists can be added beside the pack list from the same trees.
"""

import argparse
import hashlib
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# Where the client asks for each kind of single pack (relative to the site).
SINGLE_PACK_PATHS = {
    "map": "map/{name}",
    "level": "level/{name}/level.data",
    "role-level": "level/{name}/level.data",
    "extra": "extra/{name}/extra_00.data",
    "config": "config/{name}",
}


def fail(message, status=1):
    print("update-server: " + message, file=sys.stderr)
    sys.exit(status)


def usage_error(message):
    fail(message, 2)


def need_directory(path, option):
    if not os.path.isdir(path):
        usage_error("%s %s: no such directory" % (option, path))


def safe_site_name(name):
    """The name as a path inside the site, or None when it would leave it."""
    if not name or "\0" in name or "\\" in name or name.startswith("/"):
        return None
    segments = name.split("/")
    if any(s in ("", ".", "..") for s in segments):
        return None
    if any(ord(c) < 0x20 or ord(c) == 0x7F for c in name):
        return None
    return segments


# ---------------------------------------------------------------- content trees

def scan_tree(root):
    """{relative name with "/": md5 hex} of every regular file under root."""
    files = {}
    for directory, dirs, names in os.walk(root):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(directory, name)
            if not os.path.isfile(path) or os.path.islink(path):
                continue
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            files[relative] = file_md5(path)
    return files


def file_md5(path):
    digest = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest().upper()


def changed_files(old, new):
    """Names NEW adds or changes, and names it lacks."""
    changed = [name for name, md5 in new.items() if old.get(name) != md5]
    removed = [name for name in old if name not in new]
    return sorted(changed), sorted(removed)


def split(names, count):
    """count contiguous groups of names (some may be empty)."""
    groups = []
    for i in range(count):
        begin = len(names) * i // count
        end = len(names) * (i + 1) // count
        groups.append(names[begin:end])
    return groups


# ---------------------------------------------------------------- packages

def find_kiln_pack(given):
    if given:
        if not (os.path.isfile(given) and os.access(given, os.X_OK)):
            usage_error("--kiln-pack %s: no such program" % given)
        return given
    candidates = []
    candidates += [os.environ.get("KILN_PACK", ""),
                   os.path.join(ROOT, "build", "tools", "kiln-pack", "kiln-pack"),
                   os.path.join(ROOT, "build-release", "tools", "kiln-pack", "kiln-pack"),
                   shutil.which("kiln-pack") or ""]
    for candidate in candidates:
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    usage_error("kiln-pack not found (build it, or pass --kiln-pack)")


def make_package(kiln_pack, tree, names, output):
    """A package of the named files of tree at output."""
    os.makedirs(os.path.dirname(output), exist_ok=True)
    with tempfile.TemporaryDirectory() as staging:
        for name in names:
            target = os.path.join(staging, *name.split("/"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(os.path.join(tree, *name.split("/")), target)
        result = subprocess.run([kiln_pack, "create", output, staging], capture_output=True, text=True)
        if result.returncode != 0:
            fail("kiln-pack create %s failed: %s" % (output, result.stderr.strip()))
    return {"md5": file_md5(output), "size": os.path.getsize(output)}


# ---------------------------------------------------------------- lists

def pack_name(version):
    return "p%03d" % version


def pack_entry(version, info):
    """One "resVersion" entry; the client reads every member as a string."""
    return {
        "version": str(version),
        "size": str(info["size"]),
        "code": info["md5"],
        "url": info["name"],
        "skip": "0",
        "cfgVersion": str(info["cfgVersion"]),
        "mapVersion": str(info["mapVersion"]),
    }


def remote_list(packs, game_version=None):
    document = {"resVersion": [pack_entry(p["version"], p) for p in packs], "local": 0}
    if game_version:
        document["gameVersion"] = {k: str(v) for k, v in game_version.items()}
    return json.dumps(document, indent=1) + "\n"


def version_xml(packs, timestamp):
    """The application's Version.xml for the given packs (ascending)."""
    last = packs[-1] if packs else None
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<VersionFile maxVersion="%d" cfgVersion="%d" mapVersion="%d" lastCombinedVersion="1" level="0" '
             'versionCode="0" appVersion="0" install="" timestamp="%d">'
             % (last["version"] if last else 0, last["cfgVersion"] if last else 0,
                last["mapVersion"] if last else 0, timestamp),
             "    <infoList>"]
    for p in packs:
        lines.append('        <info version="%d" cfgVersion="%d" size="%d" md5="%s"/>'
                     % (p["version"], p["cfgVersion"], p["size"], p["md5"]))
    lines += ["    </infoList>", "</VersionFile>", ""]
    return "\n".join(lines)


def write_text(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


# ---------------------------------------------------------------- commands

def build_site(args):
    if args.old_packs < 1 or args.new_packs < 0:
        usage_error("--old-packs must be at least 1 and --new-packs at least 0")
    need_directory(args.old, "--old")
    need_directory(args.new, "--new")
    list_segments = safe_site_name(args.list_name)
    if list_segments is None:
        usage_error("--list-name %r: not a relative path inside the site" % args.list_name)
    if list_segments[0] == "update":
        usage_error("--list-name %r: update/ holds the packs" % args.list_name)
    out = os.path.abspath(args.out)
    site, client = os.path.join(out, "site"), os.path.join(out, "client")
    for d in (site, client):
        if os.path.lexists(d) and not args.force and (not os.path.isdir(d) or os.listdir(d)):
            usage_error("%s is not empty (--force replaces it)" % d)
    kiln_pack = find_kiln_pack(args.kiln_pack)
    old, new = scan_tree(args.old), scan_tree(args.new)
    changed, removed = changed_files(old, new)
    for name in removed:
        print("update-server: %s is not in the new tree; it stays on clients" % name, file=sys.stderr)

    for d in (site, client):
        if os.path.islink(d) or (os.path.lexists(d) and not os.path.isdir(d)):
            os.unlink(d)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)

    packs = []
    groups = [(args.old, g) for g in split(sorted(old), args.old_packs)]
    groups += [(args.new, g) for g in split(changed, args.new_packs)] if args.new_packs else []
    for version, (tree, names) in enumerate(groups, start=1):
        name = pack_name(version)
        info = make_package(kiln_pack, tree, names, os.path.join(site, "update", name, "patch.data"))
        info.update(version=version, name=name, cfgVersion=version, mapVersion=0, files=names)
        packs.append(info)

    write_text(os.path.join(site, *list_segments), remote_list(packs))
    make_package(kiln_pack, args.old, sorted(old), os.path.join(client, "game.data"))
    write_text(os.path.join(client, "Version.xml"), version_xml(packs[:args.old_packs], args.timestamp))
    write_text(os.path.join(out, "manifest.json"), json.dumps({
        "list": args.list_name,
        "old_packs": args.old_packs,
        "packs": packs,
        "changed": changed,
        "removed": removed,
    }, indent=1) + "\n")
    print("update-server: site %s: %d packs (%d new), %d files changed"
          % (site, len(packs), args.new_packs, len(changed)))


def build_single_pack(args):
    if args.kind not in SINGLE_PACK_PATHS:
        usage_error("--kind must be one of " + ", ".join(sorted(SINGLE_PACK_PATHS)))
    if safe_site_name(args.name) is None:
        usage_error("--name must be a relative path without '.' or '..'")
    need_directory(args.tree, "--tree")
    kiln_pack = find_kiln_pack(args.kiln_pack)
    relative = SINGLE_PACK_PATHS[args.kind].format(name=args.name)
    output = os.path.join(os.path.abspath(args.site), *relative.split("/"))
    info = make_package(kiln_pack, args.tree, sorted(scan_tree(args.tree)), output)
    print(json.dumps({"kind": args.kind, "name": args.name, "path": relative,
                      "md5": info["md5"], "size": info["size"]}))


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


def start_nginx(site, workdir):
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    for _ in range(5):
        port = free_port()
        conf = os.path.join(workdir, "nginx.conf")
        write_text(conf, "\n".join([
            "daemon off;", "master_process off;",
            "pid %s/nginx.pid;" % workdir,
            "error_log %s/error.log warn;" % workdir,
            "events { worker_connections 256; }",
            "http {",
            "  access_log off;",
            "  client_body_temp_path %s/body;" % workdir,
            "  proxy_temp_path %s/proxy;" % workdir,
            "  fastcgi_temp_path %s/fastcgi;" % workdir,
            "  uwsgi_temp_path %s/uwsgi;" % workdir,
            "  scgi_temp_path %s/scgi;" % workdir,
            "  default_type application/octet-stream;",
            "  sendfile on;",
            "  server {",
            "    listen 127.0.0.1:%d;" % port,
            "    root %s;" % site,
            "  }",
            "}", ""]))
        process = subprocess.Popen([nginx, "-p", workdir + "/", "-c", conf, "-e", workdir + "/error.log"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and process.poll() is None:
            if accepts(port):
                return process, port
            time.sleep(0.05)
        stop(process)
    with open(os.path.join(workdir, "error.log"), errors="replace") as f:
        fail("nginx did not start: " + f.read().strip())


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=3)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def serve(args, command):
    site = os.path.abspath(args.site)
    if not os.path.isdir(site):
        usage_error("--site %s: no such directory" % site)
    if command and not shutil.which(command[0]):
        usage_error("--exec %s: no such command" % command[0])
    with tempfile.TemporaryDirectory(prefix="kiln-update-server-") as workdir:
        nginx, port = start_nginx(site, workdir)
        url = "http://127.0.0.1:%d/" % port
        print("update-server: ready url=" + url, flush=True)
        if args.port_file:
            write_text(os.path.abspath(args.port_file), "%d\n" % port)
        try:
            if command:
                env = dict(os.environ, KILN_UPDATE_URL=url)
                return subprocess.call(command, env=env)
            signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
            while nginx.poll() is None:
                time.sleep(0.5)
            return 1
        finally:
            stop(nginx)


def main():
    argv = sys.argv[1:]
    if argv[:1] == ["files"]:
        # The file-level updater's site: make_file_site.py, beside this file.
        sys.path.insert(0, HERE)
        import make_file_site
        sys.exit(make_file_site.main(argv[1:]))
    command = []
    if "--exec" in argv:
        at = argv.index("--exec")
        command = argv[at + 1:]
        if command[:1] == ["--"]:
            command = command[1:]
        argv = argv[:at]
        if not command:
            usage_error("--exec needs a command")
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    s = sub.add_parser("site", help="a site from an old and a new content tree")
    s.add_argument("--old", required=True)
    s.add_argument("--new", required=True)
    s.add_argument("--out", required=True)
    s.add_argument("--old-packs", type=int, default=1)
    s.add_argument("--new-packs", type=int, default=1)
    s.add_argument("--list-name", default="version.json")
    s.add_argument("--timestamp", type=int, default=1)
    s.add_argument("--kiln-pack")
    s.add_argument("--force", action="store_true", help="replace a non-empty OUT/site and OUT/client")
    p = sub.add_parser("pack", help="one single pack (map, level, role-level, extra, config)")
    p.add_argument("--tree", required=True)
    p.add_argument("--site", required=True)
    p.add_argument("--kind", required=True)
    p.add_argument("--name", required=True)
    p.add_argument("--kiln-pack")
    v = sub.add_parser("serve", help="nginx on loopback over a site")
    v.add_argument("--site", required=True)
    v.add_argument("--port-file")
    args = parser.parse_args(argv)
    if command and args.command != "serve":
        usage_error("--exec is an option of serve")
    if args.command == "site":
        build_site(args)
    elif args.command == "pack":
        build_single_pack(args)
    else:
        sys.exit(serve(args, command))


if __name__ == "__main__":
    main()
