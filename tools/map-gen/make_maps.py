#!/usr/bin/env python3
"""Grid maps in the Moving AI benchmark format, with scenario files, for the
path finder's tests and benchmarks (standard library only).

    make_maps.py OUTDIR [--seed N] [--size N] [--scenarios N]

writes OUTDIR/random.map, maze.map and room.map, each with a .scen file
beside it. Passable cells are '.', blocked '@'. A scenario line is
"bucket map width height start_x start_y goal_x goal_y optimal_length", the
length being the shortest route with eight moves (1 straight, sqrt 2
diagonal) where a diagonal needs both orthogonal cells beside it passable.
Only reachable pairs are listed."""
import argparse
import heapq
import math
import os
import random
import sys

SQRT2 = math.sqrt(2.0)


def random_map(rng, w, h):
    return [['@' if rng.random() < 0.25 else '.' for _ in range(w)] for _ in range(h)]


def maze_map(rng, w, h):
    grid = [['@'] * w for _ in range(h)]
    start = (1, 1)
    grid[1][1] = '.'
    stack = [start]
    while stack:
        x, y = stack[-1]
        options = [(dx, dy) for dx, dy in ((2, 0), (-2, 0), (0, 2), (0, -2))
                   if 0 < x + dx < w - 1 and 0 < y + dy < h - 1 and grid[y + dy][x + dx] == '@']
        if not options:
            stack.pop()
            continue
        dx, dy = rng.choice(options)
        grid[y + dy // 2][x + dx // 2] = '.'
        grid[y + dy][x + dx] = '.'
        stack.append((x + dx, y + dy))
    return grid


def room_map(rng, w, h, room=8):
    grid = [['.'] * w for _ in range(h)]
    for y in range(h):
        for x in range(w):
            if x % room == 0 or y % room == 0:
                grid[y][x] = '@'
    # A door in most walls between neighbouring rooms.
    for ry in range(0, h, room):
        for rx in range(0, w, room):
            if rx + room // 2 < w and ry > 0 and rng.random() < 0.8:
                grid[ry][rx + room // 2] = '.'
            if ry + room // 2 < h and rx > 0 and rng.random() < 0.8:
                grid[ry + room // 2][rx] = '.'
    return grid


def passable(grid, x, y):
    return 0 <= y < len(grid) and 0 <= x < len(grid[0]) and grid[y][x] == '.'


def shortest(grid, sx, sy):
    dist = {(sx, sy): 0.0}
    heap = [(0.0, sx, sy)]
    while heap:
        d, x, y = heapq.heappop(heap)
        if d > dist[(x, y)]:
            continue
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                if dx == 0 and dy == 0:
                    continue
                nx, ny = x + dx, y + dy
                if not passable(grid, nx, ny):
                    continue
                if dx and dy and (not passable(grid, nx, y) or not passable(grid, x, ny)):
                    continue
                nd = d + (SQRT2 if dx and dy else 1.0)
                if nd < dist.get((nx, ny), math.inf):
                    dist[(nx, ny)] = nd
                    heapq.heappush(heap, (nd, nx, ny))
    return dist


def write(out, name, grid, rng, count):
    h, w = len(grid), len(grid[0])
    with open(os.path.join(out, name + '.map'), 'w') as f:
        f.write('type octile\nheight %d\nwidth %d\nmap\n' % (h, w))
        for row in grid:
            f.write(''.join(row) + '\n')
    cells = [(x, y) for y in range(h) for x in range(w) if grid[y][x] == '.']
    lines = []
    tries = 0
    while len(lines) < count and tries < count * 20:
        tries += 1
        sx, sy = rng.choice(cells)
        dist = shortest(grid, sx, sy)
        gx, gy = rng.choice(cells)
        if (gx, gy) == (sx, sy) or (gx, gy) not in dist:
            continue
        lines.append('%d\t%s.map\t%d\t%d\t%d\t%d\t%d\t%d\t%.8f' %
                     (int(dist[(gx, gy)] // 4), name, w, h, sx, sy, gx, gy, dist[(gx, gy)]))
    with open(os.path.join(out, name + '.scen'), 'w') as f:
        f.write('version 1\n')
        for line in lines:
            f.write(line + '\n')


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('out')
    parser.add_argument('--seed', type=int, default=1)
    parser.add_argument('--size', type=int, default=64)
    parser.add_argument('--scenarios', type=int, default=40)
    args = parser.parse_args()
    if args.size < 8 or args.size > 4096 or args.scenarios < 1:
        print('make_maps.py: --size must be 8..4096 and --scenarios at least 1', file=sys.stderr)
        return 2
    os.makedirs(args.out, exist_ok=True)
    rng = random.Random(args.seed)
    size = args.size | 1  # mazes need odd sides
    write(args.out, 'random', random_map(rng, size, size), rng, args.scenarios)
    write(args.out, 'maze', maze_map(rng, size, size), rng, args.scenarios)
    write(args.out, 'room', room_map(rng, size, size), rng, args.scenarios)
    return 0


if __name__ == '__main__':
    sys.exit(main())
