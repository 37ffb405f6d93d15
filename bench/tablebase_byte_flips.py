#!/usr/bin/python3
"""Spoils tablebase files one byte at a time and drives the engine over UCI with each, to see
that no file content crashes it, hangs it or keeps it from answering.

    bench/tablebase_byte_flips.py [--engine build/velk] [--tables tests/data/syzygy]
        [--files KQvK.rtbw KRvK.rtbw KQvK.rtbz] [--threads 2] [--cuts]

For every byte offset of each file a copy of the tables gets that byte flipped (XOR 0xFF); the
engine loads the copy (setoption SyzygyPath), searches a position of the table (go depth 4) and
must answer with a bestmove, then must stop a "go infinite" at once. With --cuts the file is
also cut to every length that keeps the size rule (and to 80 bytes). A crash or a missing answer
is counted and the engine started again. It also counts the files the engine refused (named in
an info string at load) and, among those it used, the offsets at which it gave another score
than with the intact file: a spoiled table that still passes every check the engine makes can
give wrong results. Exits with 1 when the engine crashed or hung.
"""

import argparse
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

POSITIONS = {
    "KQvK": "8/8/8/4k3/8/8/8/KQ6 w - - 0 1",
    "KRvK": "8/8/8/4k3/8/8/8/KR6 w - - 0 1",
    "KPvK": "8/8/8/4k3/8/8/4P3/K7 w - - 0 1",
}
ANSWER_S = 10


class Engine:
    def __init__(self, path, threads):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, bufsize=0)
        self.buffer = b""
        self.send("uci")
        if self.wait_for("uciok") is None:
            raise RuntimeError("no uciok")
        self.send("setoption name Threads value %d" % threads)
        self.ready()

    def send(self, line):
        try:
            self.proc.stdin.write((line + "\n").encode())
            return True
        except (BrokenPipeError, OSError):
            return False

    def read_line(self, deadline):
        while b"\n" not in self.buffer:
            left = deadline - time.time()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if not ready:
                return None
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                return None
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode(errors="replace")

    def wait_for(self, prefix, seconds=ANSWER_S, seen=None):
        deadline = time.time() + seconds
        while True:
            line = self.read_line(deadline)
            if line is None:
                return None
            if seen is not None:
                seen.append(line)
            if line.startswith(prefix):
                return line

    def ready(self, seen=None):
        return self.send("isready") and self.wait_for("readyok", seen=seen) is not None

    def alive(self):
        return self.proc.poll() is None

    def end(self):
        if self.alive():
            self.send("quit")
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                return False
        return True


def score_of(lines):
    score = None
    for line in lines:
        words = line.split()
        if "score" in words:
            i = words.index("score")
            score = " ".join(words[i + 1:i + 3])
    return score


def trial(engine, folder, fen):
    """None when the engine answered everything in time, else what went wrong; the score; and
    whether the engine refused one of the files."""
    report = []
    if not engine.send("setoption name SyzygyPath value " + folder) or not engine.ready(report):
        return "no answer to SyzygyPath", None, False
    refused = any(line.startswith("info string " + folder) for line in report)
    engine.send("position fen " + fen)
    engine.send("go depth 4")
    lines = []
    if engine.wait_for("bestmove", seen=lines) is None:
        return "no bestmove to go depth 4", None, refused
    engine.send("go infinite")
    time.sleep(0.02)
    engine.send("stop")
    if engine.wait_for("bestmove", seconds=5) is None:
        return "stop ignored", None, refused
    return None, score_of(lines), refused


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", default=os.path.join(root, "build", "velk"))
    parser.add_argument("--tables", default=os.path.join(root, "tests", "data", "syzygy"))
    parser.add_argument("--files", nargs="+", default=["KQvK.rtbw", "KRvK.rtbw", "KQvK.rtbz"])
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--cuts", action="store_true")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="velk-flips-")
    failures = 0
    engine = Engine(args.engine, args.threads)
    try:
        for name in args.files:
            table = name.split(".")[0]
            fen = POSITIONS[table]
            folder = os.path.join(work, "t")
            os.mkdir(folder)
            for suffix in (".rtbw", ".rtbz"):
                shutil.copy(os.path.join(args.tables, table + suffix), folder)
            target = os.path.join(folder, name)
            os.chmod(target, 0o644)
            intact = open(target, "rb").read()
            problem, clean_score, _ = trial(engine, folder, fen)
            if problem:
                sys.exit("the intact %s already fails: %s" % (name, problem))
            variants = [("offset %d" % i, intact[:i] + bytes([intact[i] ^ 0xFF]) + intact[i + 1:])
                        for i in range(len(intact))]
            if args.cuts:
                variants += [("cut to %d" % n, intact[:n])
                             for n in sorted({80} | set(range(80, len(intact), 64)))]
            wrong = refusals = 0
            wrong_at = []
            bad = []
            for what, data in variants:
                with open(target, "wb") as f:
                    f.write(data)
                problem, score, refused = trial(engine, folder, fen)
                refusals += refused
                if problem or not engine.alive():
                    code = engine.proc.poll()
                    state = "hung" if code is None else "killed by signal %d" % -code if code < 0 \
                        else "exit %d" % code
                    bad.append("%s: %s, %s" % (what, problem or "died", state))
                    engine.proc.kill()
                    engine.proc.wait()
                    engine = Engine(args.engine, args.threads)
                elif score != clean_score and not refused:
                    wrong += 1
                    wrong_at.append(what)
            with open(target, "wb") as f:
                f.write(intact)
            print("%s: %d variants, %d refused, %d crashed or hung, %d used that gave another "
                  "score than %s" % (name, len(variants), refusals, len(bad), wrong, clean_score))
            for line in bad:
                print("  " + line)
            if wrong_at:
                print("  another score at: " + ", ".join(wrong_at[:40]) +
                      (" ..." if len(wrong_at) > 40 else ""))
            failures += len(bad)
            shutil.rmtree(folder)
        if not engine.end():
            print("quit ignored")
            failures += 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
