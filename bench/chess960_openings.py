#!/usr/bin/env python3
"""Writes Chess960 start positions as EPD lines, for a match runner's opening file.

    bench/chess960_openings.py [count] [seed] > chess960.epd

Positions are drawn without repetition from the 960 (by their usual numbers 0..959) with the
given seed (defaults: 200 positions, seed 960), and written with Shredder-FEN castling fields:

    fastchess ... -variant fischerandom -openings file=chess960.epd format=epd order=random
"""

import random
import sys

# The ten placements of the two knights among the five squares the bishops and queen leave.
KNIGHT_PLACES = [(0, 1), (0, 2), (0, 3), (0, 4), (1, 2), (1, 3), (1, 4), (2, 3), (2, 4), (3, 4)]


def back_rank(number):
    """The white pieces of start position `number` (0..959) from file a to file h."""
    row = [None] * 8
    number, light = divmod(number, 4)
    row[2 * light + 1] = "B"  # b, d, f or h: a light square
    number, dark = divmod(number, 4)
    row[2 * dark] = "B"  # a, c, e or g
    number, queen = divmod(number, 6)
    free = [f for f in range(8) if row[f] is None]
    row[free[queen]] = "Q"
    free = [f for f in range(8) if row[f] is None]
    for k in KNIGHT_PLACES[number]:
        row[free[k]] = "N"
    free = [f for f in range(8) if row[f] is None]
    for f, piece in zip(free, "RKR"):  # the king between the rooks
        row[f] = piece
    return "".join(row)


def epd(number):
    white = back_rank(number)
    rooks = [chr(ord("A") + f) for f in range(8) if white[f] == "R"]
    castling = "".join(reversed(rooks)) + "".join(reversed(rooks)).lower()
    return f"{white.lower()}/pppppppp/8/8/8/8/PPPPPPPP/{white} w {castling} -"


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 960
    assert back_rank(518) == "RNBQKBNR"  # the usual numbering
    for number in random.Random(seed).sample(range(960), min(count, 960)):
        print(epd(number))


if __name__ == "__main__":
    main()
