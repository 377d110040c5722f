#!/usr/bin/env python3
"""An independent implementation of the map path finder's rules, for the
tests: the straight test, moving a blocked end, A* with integer costs and
its binary heap's tie rules, and the waypoint walk. Reads grids from a file
(a header line "cols rows sx sy ex ey distance", then rows of '#' blocked,
'J' jump, '.' walkable) and prints one line of "x,y,jump " waypoints per grid
(end first; empty when no path).

    astar_reference.py --queries FILE

answers the map's walk queries, written from the same rules: "grid COLS
ROWS" and its rows, then lines "zone x y", "jump x y", "dda x0 y0 x1 y1",
"straight x0 y0 x1 y1", "fix x0 y0 x1 y1", "dir x y dx dy", "end x y tx ty
scale" and "way sx sy ex ey distance" over that grid (positions in cells,
fractions allowed), one answer line each: a number, "x y", or waypoints as
above."""
import math
import sys

STRAIGHT, DIAGONAL, TURN = 10000, 14142, 15000


def floor_div(a, b):
    return a // b  # Python floors


def line_cells(x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    steps = max(abs(dx), abs(dy))
    return [(x0 + floor_div(i * dx, steps), y0 + floor_div(i * dy, steps)) for i in range(1, steps + 1)]


class Grid:
    def __init__(self, cols, rows, lines):
        self.cols, self.rows = cols, rows
        self.walk = [[0 if lines[y][x] == '#' else 1 for y in range(rows)] for x in range(cols)]
        self.jump = [[lines[y][x] == 'J' for y in range(rows)] for x in range(cols)]

    def inside(self, x, y):
        return 0 <= x < self.cols and 0 <= y < self.rows

    def walkable(self, x, y):
        return self.inside(x, y) and self.walk[x][y] != 0

    def is_jump(self, x, y):
        return self.inside(x, y) and self.jump[x][y]


def corner_free(g, x0, y0, x1, y1):
    if x0 == x1 or y0 == y1:
        return True
    return g.walkable(x1, y0) and g.walkable(x0, y1)


def straight(g, s, e):
    px, py = s
    for x, y in line_cells(s[0], s[1], e[0], e[1]):
        if not g.walkable(x, y) or g.is_jump(x, y) or not corner_free(g, px, py, x, y):
            return False
        px, py = x, y
    return True


def move_end(g, s, e):
    if g.walkable(*e):
        return e
    if e[0] == s[0] or e[1] == s[1]:
        return None
    sy = 1 if s[1] > e[1] else -1
    sx = 1 if s[0] > e[0] else -1
    y = e[1]
    while y != s[1]:
        x = e[0]
        while x != s[0]:
            if g.walkable(x, y) and not g.is_jump(x, y):
                return (x, y)
            x += sx
        y += sy
    return None


class Heap:
    def __init__(self):
        self.items = []

    def push(self, item):
        a = self.items
        a.append(item)
        i = len(a) - 1
        while i > 0:
            p = (i - 1) // 2
            if not a[i][2] < a[p][2]:
                break
            a[i], a[p] = a[p], a[i]
            i = p

    def pop(self):
        a = self.items
        top = a[0]
        a[0] = a[-1]
        a.pop()
        i, n = 0, len(a)
        while True:
            l, r = 2 * i + 1, 2 * i + 2
            if l >= n:
                break
            m = r if (r < n and a[r][2] < a[l][2]) else l
            if not a[m][2] < a[i][2]:
                break
            a[i], a[m] = a[m], a[i]
            i = m
        return top


def find(g, s, e):
    """Returns (parents, directions, end, straight) or None."""
    if not g.inside(*s) or not g.inside(*e):
        return None
    e = move_end(g, s, e)
    if e is None or e == s:
        return None
    parent = {}
    direction = {s: 0}
    if straight(g, s, e):
        parent[e] = s
        return parent, direction, e, True
    G, H, closed = {s: 0}, {}, set()
    heap = Heap()
    c = s
    while True:
        closed.add(c)
        for x in range(max(c[0] - 1, 1), min(c[0] + 1, g.cols - 1) + 1):
            for y in range(max(c[1] - 1, 1), min(c[1] + 1, g.rows - 1) + 1):
                n = (x, y)
                if n in closed or not g.walkable(x, y):
                    continue
                if n == e:
                    if not corner_free(g, c[0], c[1], x, y):
                        continue
                    parent[n] = c
                    return parent, direction, e, False
                if not corner_free(g, c[0], c[1], x, y):
                    continue
                dx, dy = x - c[0], y - c[1]
                d = (dy + 1) * 3 + (dx + 1) + 1
                cost = G[c] + (DIAGONAL if dx and dy else STRAIGHT)
                if d != direction.get(c, 0):
                    cost += TURN
                if G.get(n, 0) != 0 and not cost < G[n]:
                    continue
                G[n] = cost
                parent[n] = c
                direction[n] = d
                if H.get(n, 0) == 0:
                    H[n] = (abs(x - e[0]) + abs(y - e[1])) * STRAIGHT
                heap.push((x, y, cost + H[n]))
        nxt = None
        while heap.items:
            x, y, _ = heap.pop()
            if (x, y) not in closed:
                nxt = (x, y)
                break
        if nxt is None:
            return None
        c = nxt


def dist(a, b):
    return math.sqrt((a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2)


def waypoints(g, s, found, distance):
    parent, direction, e, is_straight = found
    out = []
    use = distance > 0.001
    if use and dist(s, e) <= distance:
        return out
    if is_straight and use:
        length = dist(s, e)
        ux, uy = (e[0] - s[0]) / length, (e[1] - s[1]) / length
        gl = distance
        cand = e
        while True:
            if gl < 0:
                cand = e
                break
            t = (int(e[0] - gl * ux), int(e[1] - gl * uy))
            if dist(t, e) <= distance:
                cand = t
                break
            gl -= 0.2
        if g.walkable(*cand) and not g.is_jump(*cand):
            out.append((cand[0], cand[1], 0))
        else:
            out.append((e[0], e[1], 0))
        out.append((s[0], s[1], 0))
        return out
    p = e
    if use:
        while p in parent and dist(p, e) < distance:
            p = parent[p]
    emitted = set()

    def append(n, jump):
        if n in emitted:
            return
        emitted.add(n)
        out.append((n[0], n[1], jump))

    if g.walk[p[0]][p[1]] != 9:
        out.append((p[0], p[1], 0))
    emitted.add(p)
    while p is not None:
        r = parent.get(p)
        if r is None:
            append(p, 0)
            break
        jp, jr = g.is_jump(*p), g.is_jump(*r)
        if jp and jr:
            p = r
            continue
        if not jp and jr:
            append(p, 0)
        if jp and not jr:
            append(r, 1)
        if direction.get(p, 0) == direction.get(r, 0) or jp or jr:
            p = r
            continue
        append(p, 0)
        append(r, 0)
        p = parent.get(r)
    return out


def cell_of(g, x, y):
    if not (math.isfinite(x) and math.isfinite(y)) or x < 0 or y < 0 or x >= g.cols or y >= g.rows:
        return None
    return int(x), int(y)


def line_dda(g, a, b):
    ca, cb = cell_of(g, *a), cell_of(g, *b)
    if ca is None or cb is None:
        return 0
    return 0 if any(not g.walkable(x, y) for x, y in line_cells(ca[0], ca[1], cb[0], cb[1])) else 1


def is_straight_line(g, a, b):
    ca, cb = cell_of(g, *a), cell_of(g, *b)
    if ca is None or cb is None:
        return 0
    if not g.walkable(*ca) and g.walkable(*cb):
        return 1
    return line_dda(g, a, b)


def fix_walk_point(g, a, b):
    ca, cb = cell_of(g, *a), cell_of(g, *b)
    if ca is None or cb is None:
        return a
    if g.walkable(*cb):
        return b
    cells = line_cells(ca[0], ca[1], cb[0], cb[1])
    for i, (x, y) in enumerate(cells, 1):
        if not g.walkable(x, y):
            k = (i - 1) / len(cells)
            return ca[0] + k * (cb[0] - ca[0]), ca[1] + k * (cb[1] - ca[1])
    return a


def find_walk_dir_point(g, a, d):
    c = cell_of(g, *a)
    longest = max(abs(d[0]), abs(d[1]))
    if c is None or not longest > 0:
        return a
    sx, sy = d[0] / longest, d[1] / longest
    x, y = float(c[0]), float(c[1])
    for _ in range(30):
        t = cell_of(g, x + sx, y + sy)
        if t is None or not g.walkable(*t):
            break
        x, y = x + sx, y + sy
    return x, y


def find_straight_end(g, a, t, scale):
    if t == (0, 0):
        return a
    end = (math.trunc(t[0] * scale), math.trunc(t[1] * scale))
    c = cell_of(g, *a)
    if c is None:
        return a
    cells = line_cells(c[0], c[1], end[0], end[1])
    for i, (x, y) in enumerate(cells, 1):
        if not g.walkable(x, y):
            return c if i == 1 else cells[i - 2]
    return end


def queries(path):
    lines = open(path).read().split('\n')
    i, g = 0, None
    while i < len(lines):
        w = lines[i].split()
        i += 1
        if not w:
            continue
        if w[0] == 'grid':
            cols, rows = int(w[1]), int(w[2])
            g = Grid(cols, rows, lines[i:i + rows])
            i += rows
            continue
        v = [float(x) for x in w[1:]]
        if w[0] == 'zone':
            c = cell_of(g, v[0], v[1])
            print(g.walk[c[0]][c[1]] if c else 0)
        elif w[0] == 'jump':
            c = cell_of(g, v[0], v[1])
            print(1 if c and g.is_jump(*c) else 0)
        elif w[0] == 'dda':
            print(line_dda(g, (v[0], v[1]), (v[2], v[3])))
        elif w[0] == 'straight':
            print(is_straight_line(g, (v[0], v[1]), (v[2], v[3])))
        elif w[0] in ('fix', 'dir', 'end'):
            if w[0] == 'fix':
                p = fix_walk_point(g, (v[0], v[1]), (v[2], v[3]))
            elif w[0] == 'dir':
                p = find_walk_dir_point(g, (v[0], v[1]), (v[2], v[3]))
            else:
                p = find_straight_end(g, (v[0], v[1]), (v[2], v[3]), v[4])
            print('%.6f %.6f' % p)
        elif w[0] == 'way':
            s, e = (int(v[0]), int(v[1])), (int(v[2]), int(v[3]))
            found = find(g, s, e)
            points = waypoints(g, s, found, v[4]) if found else []
            print(''.join('%d,%d,%d ' % p for p in points))
        else:
            sys.exit('unknown query: ' + lines[i - 1])


def main():
    if sys.argv[1] == '--queries':
        queries(sys.argv[2])
        return
    lines = open(sys.argv[1]).read().split('\n')
    i = 0
    while i < len(lines) and lines[i].strip():
        cols, rows, sx, sy, ex, ey = (int(v) for v in lines[i].split()[:6])
        distance = float(lines[i].split()[6])
        g = Grid(cols, rows, lines[i + 1:i + 1 + rows])
        i += 1 + rows
        found = find(g, (sx, sy), (ex, ey))
        points = waypoints(g, (sx, sy), found, distance) if found else []
        print(''.join('%d,%d,%d ' % p for p in points))


if __name__ == '__main__':
    main()
