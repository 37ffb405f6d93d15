#!/usr/bin/env python3
"""The training run of a profile-guided build (cmake/pgo.cmake).

The instrumented engine plays `bench` once with each evaluation build (the one for the newest
processors, then those for processors without BMI and without POPCNT, held back through
VELK_TRAINING_CPU), then a UCI session in which several processes search openings together, so
that the helpers' code and the protocol are in the profile too. Every process writes its counts
when it ends; they are merged into --output with llvm-profdata.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import threading

BENCH_DEPTH = 10
SEARCH_DEPTH = 13
SEARCH_POSITIONS = 6
PROCESSES = 4
TIMEOUT = 600  # seconds for any one step


def run_bench(engine, env, level):
    env = dict(env)
    if level:
        env["VELK_TRAINING_CPU"] = level
    subprocess.run([engine, "bench", str(BENCH_DEPTH)], env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, check=True, timeout=TIMEOUT)


def run_session(engine, env, fens):
    p = subprocess.Popen([engine], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         text=True, bufsize=1)
    timer = threading.Timer(TIMEOUT, p.kill)
    timer.start()

    def send(line):
        p.stdin.write(line + "\n")
        p.stdin.flush()

    def wait(prefix):
        for line in p.stdout:
            if line.startswith(prefix):
                return
        sys.exit(f"pgo training: the engine ended while waiting for {prefix!r}")

    try:
        send("uci")
        wait("uciok")
        send(f"setoption name Threads value {PROCESSES}")
        send("isready")
        wait("readyok")
        for fen in fens:
            send("ucinewgame")
            send(f"position fen {fen}")
            send(f"go depth {SEARCH_DEPTH}")
            wait("bestmove")
        send("quit")
        p.wait()
    finally:
        timer.cancel()
    if p.returncode != 0:
        sys.exit(f"pgo training: the engine ended with status {p.returncode}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--engine", required=True)
    ap.add_argument("--openings", required=True, help="EPD file; the first lines are searched")
    ap.add_argument("--work", required=True, help="folder for the raw profiles")
    ap.add_argument("--profdata", required=True, help="llvm-profdata")
    ap.add_argument("--output", required=True)
    args = ap.parse_args()

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    env = dict(os.environ)
    env["LLVM_PROFILE_FILE"] = os.path.join(args.work, "velk-%p.profraw")
    with open(args.openings) as f:
        fens = [" ".join(line.split()[:4]) + " 0 1" for line in f if line.strip()]
    for level in ("", "popcnt", "portable"):
        run_bench(args.engine, env, level)
    run_session(args.engine, env, fens[:SEARCH_POSITIONS])

    raw = sorted(glob.glob(os.path.join(args.work, "*.profraw")))
    # The three benchmarks and every process of the session (the engine starts no more
    # processes than it has processors).
    expected = 3 + min(PROCESSES, len(os.sched_getaffinity(0)))
    if len(raw) < expected:
        sys.exit(f"pgo training: {len(raw)} raw profiles in {args.work}, expected {expected}")
    subprocess.run([args.profdata, "merge", "-o", args.output] + raw, check=True)


if __name__ == "__main__":
    main()
