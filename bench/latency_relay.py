#!/usr/bin/env python3
"""Runs an engine behind a slow line: every line in either direction arrives `--delay-ms` late.

A match runner starts this script as the engine command; it starts the engine and forwards
stdin to it and its stdout back, each line held for the delay (lines keep their order, and a
line is not held up by the ones before it beyond their own delay). This is the latency of an
online bot's server or of a slow interface, which Move Overhead is there to absorb.

    fastchess -engine cmd=bench/latency_relay.py args="--delay-ms 50 build/velk" \\
        option."Move Overhead"=150 ...
"""
import argparse
import os
import queue
import subprocess
import sys
import threading
import time


def relay(source, sink, delay):
    lines = queue.Queue()

    def read():
        for line in iter(source.readline, b""):
            lines.put((time.monotonic() + delay, line))
        lines.put((None, None))

    threading.Thread(target=read, daemon=True).start()
    while True:
        due, line = lines.get()
        if line is None:
            sink.close()
            return
        wait = due - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        sink.write(line)
        sink.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--delay-ms", type=float, default=50)
    parser.add_argument("engine", nargs="+", help="the engine command and its arguments")
    args = parser.parse_args()
    delay = args.delay_ms / 1000
    engine = subprocess.Popen(args.engine, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    to_engine = threading.Thread(target=relay, args=(sys.stdin.buffer, engine.stdin, delay),
                                 daemon=True)
    to_engine.start()
    relay(engine.stdout, sys.stdout.buffer, delay)
    # os._exit: the reader of our stdin may still be blocked in a read, which a normal
    # interpreter shutdown would wait on.
    os._exit(engine.wait())


if __name__ == "__main__":
    main()
