#!/usr/bin/env python3
"""A second, independent reading of the rich label markup rules, used to
check MiniHtmlParser on generated markup. `write FILE` regenerates the table
the C++ test reads (markup, byte 0x1F, expected; one case a line); `check FILE`
fails when this reference disagrees with the stored table."""
import random
import sys

MAX_DEPTH = 64
NAME = set("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_")


def name_end(s, i):
    while i < len(s) and s[i] in NAME:
        i += 1
    return i


def blanks(s, i):
    while i < len(s) and s[i] in " \t":
        i += 1
    return i


def scan_open(s, i):
    """(kind, end, name, attrs) for a well-formed opening or self-closing tag at i, else None."""
    p = i + 1
    e = name_end(s, p)
    if e == p:
        return None
    name = s[p:e]
    attrs = []
    p = e
    while True:
        before = p
        p = blanks(s, p)
        if p >= len(s):
            return None
        if s[p] == ">":
            return ("open", p + 1, name, attrs)
        if s.startswith("/>", p):
            return ("self", p + 2, name, attrs)
        if p == before:
            return None
        an = name_end(s, p)
        if an == p:
            return None
        aname = s[p:an]
        p = blanks(s, an)
        if p >= len(s) or s[p] != "=":
            return None
        p = blanks(s, p + 1)
        if p >= len(s) or s[p] not in "'\"":
            return None
        q = s[p]
        p += 1
        start = p
        while p < len(s):
            if s[p] == "<":
                return None
            if s[p] == "\\" and p + 1 < len(s) and s[p + 1] == q:
                p += 2
                continue
            if s[p] == q:
                break
            p += 1
        else:
            return None
        attrs.append((aname, s[start:p]))
        p += 1


def scan_close(s, i):
    p = i + 2
    e = name_end(s, p)
    if e == p:
        return None
    e = blanks(s, e)
    if e >= len(s) or s[e] != ">":
        return None
    return ("close", e + 1, None, None)


def tokens(s):
    out = []
    i = 0
    while True:
        at = s.find("<", i)
        if at < 0:
            return out
        if at > 0 and s[at - 1] == "\\" and s.startswith("/", at + 1):
            i = at + 2
            continue
        if s.startswith("<br>", at):
            t = ("br", at + 4, None, None)
        elif s.startswith("<br/>", at):
            t = ("br", at + 5, None, None)
        elif s.startswith("</", at):
            t = scan_close(s, at)
        else:
            t = scan_open(s, at)
        if t is None:
            i = at + 1
            continue
        out.append([t[0], at, t[1], t[2], t[3], None])
        i = t[1]


def parse(s):
    toks = tokens(s)
    stack = []
    for k, t in enumerate(toks):
        if t[0] == "open":
            stack.append(k)
        elif t[0] == "close" and stack:
            o = stack.pop()
            toks[o][5] = k
            t[5] = o
    segs = []
    tags = []
    text_start = 0
    as_text = set()

    def flush(b, e):
        if e > b:
            segs.append(("text", s[b:e], list(tags)))

    for k, t in enumerate(toks):
        kind = t[0]
        text = k in as_text or (kind in ("open", "close") and t[5] is None)
        if not text and kind in ("open", "self") and len(tags) >= MAX_DEPTH:
            text = True
            if kind == "open":
                as_text.add(t[5])
        if text:
            continue
        flush(text_start, t[1])
        text_start = t[2]
        if kind == "br":
            segs.append(("br",))
        elif kind == "close":
            tags.pop()
        else:
            tags.append((t[3], t[4]))
            if kind == "self":
                segs.append(("text", "", list(tags)))
                tags.pop()
    flush(text_start, len(s))
    return segs


def render(segs):
    parts = []
    for seg in segs:
        if seg[0] == "br":
            parts.append("BR")
            continue
        r = "'" + seg[1] + "'"
        for name, attrs in seg[2]:
            r += "{" + name + "".join(" %s=%s" % a for a in attrs) + "}"
        parts.append(r)
    return "|".join(parts)


PIECES = ["<a href='x'>", "</a>", "<br>", "<br/>", "<br >", "<f size=\"3\" c='1'>", "</f >", "<i c='p'/>",
          "<u uLineColor='FF00FF'>", "</u>", "\\", "'", "\"", "<", ">", "/", " ", "ab", "=", "</", "<b", "<b>",
          "</b>", "\\</b>", "<w>", "</w>", "\xe4\xbd\xa0", "<a href='a\\'b'>", "<f\tsize\t=\t'2'>", "<_x/>",
          "<a href='<br>'>", "</>", "<>"]


def generate(count, seed=26):
    rnd = random.Random(seed)
    cases = []
    for _ in range(count):
        cases.append("".join(rnd.choice(PIECES) for _ in range(rnd.randint(0, 14))))
    # Deep nesting around the limit.
    cases.append("<f>" * 66 + "x" + "</f>" * 66)
    return cases


def table():
    return ["%s\x1f%s" % (m, render(parse(m))) for m in generate(600)]


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("write", "check"):
        print("usage: richtext_reference.py write|check FILE")
        return 2
    lines = table()
    if sys.argv[1] == "write":
        with open(sys.argv[2], "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        return 0
    with open(sys.argv[2], encoding="utf-8") as f:
        stored = f.read().split("\n")[:-1]
    bad = [i for i, (a, b) in enumerate(zip(lines, stored)) if a != b]
    if len(lines) != len(stored) or bad:
        print("richtext reference: table differs at", bad[:5], len(lines), len(stored))
        return 1
    print("richtext reference: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
