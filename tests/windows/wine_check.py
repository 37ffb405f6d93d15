#!/usr/bin/python3
"""Drives a Windows velk.exe under wine over UCI, as a Windows interface would, and compares its
answers with the Linux build's.

    wine_check.py --exe build-win64/velk.exe --relay build-win64/relay.exe --linux build/velk \
        [--tables tests/data/syzygy]

The engine runs behind relay.exe (a Windows pipe as its standard input, which it can poll).
WINEPREFIX must name the prefix to use; its wineserver is left running for the caller to end.
Exits with 1 when a check fails.
"""

import argparse
import os
import pty
import queue
import re
import select
import shutil
import subprocess
import sys
import threading
import time

TIMEOUT = 60  # seconds; generous, the machine is shared

PERFT_CASES = [
    ("position startpos", 4),
    ("position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 3),
    ("position fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 4),
    ("position fen r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 3),
    ("position fen rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 3),
]

# Input the engine refuses or reads only as far as it goes; the replies must be the Linux ones.
REFUSALS = [
    "position startpos moves e2e4",
    "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1",  # a rank missing
    "d",
    "position fen 4k3/8/8/8/8/8/8/4K2k w - - 0 1",  # two black kings
    "d",
    "position startpos moves e2e4 e7e5 e4e5 g1f3",  # illegal third move
    "d",
    "position startpos moves g1f3 x1y2 b1c3",
    "d",
    " " * 65535 + "isready",  # over-long: the tail is dropped, nothing is answered
    "hello",
    "position fen 4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1 moves e2c3\r",  # CR LF line end
    "d\r",
    "eval",
]


class Engine:
    """A running engine whose output lines are read by a thread, so that waits can time out."""

    def __init__(self, argv, env=None):
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=env)
        self.lines = queue.Queue()
        self.raw = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            self.raw.append(raw)
            self.lines.put(raw.decode(errors="replace").rstrip("\n"))
        self.lines.put(None)

    def send(self, *commands):
        try:
            self.process.stdin.write("".join(c + "\n" for c in commands).encode())
            self.process.stdin.flush()
        except BrokenPipeError:
            pass

    def line(self, timeout=TIMEOUT):
        """The next line; None at end of output; raises queue.Empty after `timeout`."""
        return self.lines.get(timeout=timeout)

    def until(self, predicate, timeout=TIMEOUT):
        """Lines up to and including the first one that satisfies `predicate`."""
        seen = []
        deadline = time.monotonic() + timeout
        while True:
            line = self.line(max(0.0, deadline - time.monotonic()))
            if line is None:
                raise EOFError("the engine ended; last lines: %r" % seen[-3:])
            seen.append(line)
            if predicate(line):
                return seen

    def reply(self, *commands):
        """What the commands print, up to the readyok of an "isready" sent after them."""
        self.send(*commands, "isready")
        return self.until(lambda l: l == "readyok")[:-1]

    def finish(self, timeout=TIMEOUT):
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return None


class Checker:
    def __init__(self, args):
        self.args = args
        self.failures = 0
        self.prefix = os.environ["WINEPREFIX"]

    def check(self, ok, what, detail=""):
        print("%s %s%s" % ("ok  " if ok else "FAIL", what, "" if ok else ": " + detail))
        sys.stdout.flush()
        if not ok:
            self.failures += 1
        return ok

    def windows(self):
        engine = Engine(["wine", self.args.relay, self.args.exe])
        banner = engine.line()
        return engine, banner

    def linux(self):
        engine = Engine([self.args.linux])
        engine.line()
        return engine

    def engine_processes(self, with_pids=False):
        """Command lines of the engine processes (first process and children) in our prefix."""
        found = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/environ" % pid, "rb") as f:
                    if ("WINEPREFIX=" + self.prefix).encode() not in f.read().split(b"\0"):
                        continue
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    words = f.read().replace(b"\0", b" ").decode(errors="replace").split()
            except OSError:
                continue
            if words and (words[0].lower().endswith("velk.exe") or
                          (len(words) == 3 and words[0] == "child")):
                found.append((int(pid), " ".join(words)) if with_pids else " ".join(words))
        return found

    def pinned_processors(self):
        """The processor of each engine process pinned to one, by its (Linux) process id."""
        pinned = {}
        for pid, words in self.engine_processes(with_pids=True):
            try:
                with open("/proc/%d/status" % pid) as f:
                    allowed = [l.split()[1] for l in f if l.startswith("Cpus_allowed_list:")]
            except OSError:
                continue
            if allowed and allowed[0].isdigit():
                pinned[pid] = int(allowed[0])
        return pinned

    def wait_for_processes(self, predicate, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            found = self.engine_processes()
            if predicate(found) or time.monotonic() > deadline:
                return found
            time.sleep(0.2)

    # ---- the checks ----

    def identification(self):
        wide = self.args.width == 64
        name = "Velk 2.1 x64" if wide else "Velk 2.1"
        hash_max = 65536 if wide else 1024
        engine, banner = self.windows()
        self.check(banner == name, "banner", repr(banner))
        uci = engine.reply("uci")
        linux = self.linux()
        expected = linux.reply("uci")
        linux.finish()
        expected = [("id name " + name) if l.startswith("id name") else l for l in expected]
        expected = [re.sub(r"max 65536", "max %d" % hash_max, l) if "name Hash" in l else l
                    for l in expected]
        # The processor count may be seen differently through wine: only the form is compared.
        threads = re.compile(r"option name Threads type spin min 1 max \d+ default \d+$")
        same = len(uci) == len(expected) and all(
            a == b or (threads.match(a) and threads.match(b)) for a, b in zip(uci, expected))
        self.check(same, "uci block of the %d-bit build" % self.args.width, "\n".join(uci))
        if not wide:
            # Clamped to 1024 MB, which a 32-bit address space may not map in one piece: then a
            # smaller table and an "info string" (on the 64-bit build this test would fill 64 GB).
            engine.send("setoption name Hash value 999999")
            settled = engine.reply("position startpos moves e2e4", "d")
            reduced = [l for l in settled if l.startswith("info string")]
            self.check(any(l.startswith("Fen: ") for l in settled) and
                       all(re.match(r"info string hash size reduced to \d+ MB$", l) for l in reduced),
                       "Hash 999999 restarts with at most 1024 MB and answers", "\n".join(settled))
        engine.send("quit")
        code = engine.finish()
        self.check(code == 0, "quit after a Hash change ends with status 0", str(code))
        self.check(all(b"\r" not in raw for raw in engine.raw), "no carriage return in the output")

    def perft(self):
        engine, _ = self.windows()
        linux = self.linux()
        for position, depth in PERFT_CASES:
            got = engine.reply(position, "perft %d" % depth)
            want = linux.reply(position, "perft %d" % depth)
            self.check(got == want, "perft %d of %s" % (depth, position),
                       "%r instead of %r" % (got[-1:], want[-1:]))
        self.refusals(engine, linux)
        engine.send("quit")
        linux.send("quit")
        engine.finish()
        linux.finish()

    def refusals(self, engine, linux):
        for command in REFUSALS:
            got = engine.reply(command)
            want = linux.reply(command)
            shown = command if len(command) < 80 else command[:20] + "..." + command[-20:]
            self.check(got == want, "same reply as Linux to %r" % shown,
                       "%r instead of %r" % (got, want))

    def polling(self):
        engine, _ = self.windows()
        engine.send("setoption name Threads value 1", "position startpos", "go infinite")
        engine.until(lambda l: l.startswith("info depth"))
        time.sleep(1)
        engine.send("isready")
        seen = engine.until(lambda l: l == "readyok" or l.startswith("bestmove"))
        self.check(seen[-1] == "readyok", "isready answered during go infinite", seen[-1])
        engine.send("stop")
        seen = engine.until(lambda l: l.startswith("bestmove"))
        self.check(re.match(r"bestmove [a-h][1-8][a-h][1-8]", seen[-1]) is not None,
                   "stop ends go infinite with a bestmove", seen[-1])
        engine.send("quit")
        self.check(engine.finish() == 0, "quit ends with status 0")

    def children(self):
        self.wait_for_processes(lambda f: not f, 10)
        engine, _ = self.windows()
        engine.reply("setoption name Threads value 4")
        found = self.wait_for_processes(lambda f: len([p for p in f if p.startswith("child")]) >= 3)
        kids = [p for p in found if p.startswith("child")]
        self.check(len(kids) == 3, "Threads 4 starts three children", repr(found))
        position = "position startpos moves e2e4 e7e5 g1f3"
        linux = self.linux()
        legal = [l.split(":")[0] for l in linux.reply(position, "perft 1") if re.match(r"^\w{4,5}: 1$", l)]
        linux.finish()
        engine.send(position, "go depth 16")
        seen = engine.until(lambda l: l.startswith("bestmove"))
        move = seen[-1].split()[1] if len(seen[-1].split()) > 1 else ""
        self.check(move in legal, "a search with four processes returns a legal move", seen[-1])
        engine.send("quit")
        code = engine.finish()
        self.check(code == 0, "quit with children ends with status 0", str(code))
        left = self.wait_for_processes(lambda f: not f, 30)
        self.check(not left, "quit leaves no engine process", repr(left))

        # A second engine pins its processes to processors the first one left free; those for
        # which none is left run unpinned.
        first, _ = self.windows()
        first.reply("setoption name Threads value 4")
        self.wait_for_processes(lambda f: len([p for p in f if p.startswith("child")]) >= 3)
        second, _ = self.windows()
        second.reply("setoption name Threads value 4")
        self.wait_for_processes(lambda f: len([p for p in f if p.startswith("child")]) >= 6)
        pinned = list(self.pinned_processors().values())
        cpus = len(os.sched_getaffinity(0))
        self.check(len(pinned) == min(8, cpus) and len(set(pinned)) == len(pinned),
                   "two engines pin their processes to different processors", repr(pinned))
        for engine in (first, second):
            engine.send("quit")
            engine.finish()
        self.wait_for_processes(lambda f: not f, 30)

        # Two engines started at the same instant, then given the same Threads at once, as a
        # match runner does: still no processor has two processes pinned to it.
        for attempt in range(3):
            engines = [Engine(["wine", self.args.relay, self.args.exe]) for _ in range(2)]
            for engine in engines:
                engine.line()
            started = list(self.pinned_processors().values())
            for engine in engines:
                engine.send("setoption name Threads value 2", "isready")
            for engine in engines:
                engine.until(lambda l: l == "readyok")
            restarted = list(self.pinned_processors().values())
            self.check(started and len(set(started)) == len(started) and
                       len(set(restarted)) == len(restarted),
                       "engines started together pin to different processors (%d)" % attempt,
                       "at the start %r, after Threads 2 %r" % (started, restarted))
            for engine in engines:
                engine.send("quit")
                engine.finish()
            self.wait_for_processes(lambda f: not f, 30)

        # A first process that is terminated takes its children with it (the job object).
        engine, _ = self.windows()
        engine.reply("setoption name Threads value 4")
        found = self.wait_for_processes(lambda f: len([p for p in f if p.startswith("child")]) >= 3)
        kids = [p for p in found if p.startswith("child")]
        if self.check(len(kids) == 3, "three children again", repr(found)):
            first_pid = kids[0].split()[1]
            subprocess.run(["wine", "taskkill", "/F", "/PID", first_pid],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
            left = self.wait_for_processes(lambda f: not f, 30)
            self.check(not left, "TerminateProcess of the first process ends every child",
                       repr(left))
        engine.finish()

    def foreign_folder(self):
        """Installed in a folder whose name the ANSI code page cannot spell, the engine still
        starts its children."""
        self.wait_for_processes(lambda f: not f, 10)
        folder = os.path.join(self.prefix, "drive_c", "Schach Engines", "Чемпион")
        os.makedirs(folder, exist_ok=True)
        exe = os.path.join(folder, "velk.exe")
        shutil.copy(self.args.exe, exe)
        engine = Engine(["wine", exe])
        seen = [engine.line()] + engine.reply("setoption name Threads value 3")
        found = self.wait_for_processes(lambda f: len([p for p in f if p.startswith("child")]) >= 2, 10)
        kids = [p for p in found if p.startswith("child")]
        self.check(seen[0].startswith("Velk 2.1") and not any(l.startswith("Error") for l in seen)
                   and len(kids) == 2, "Threads 3 from C:\\Schach Engines\\Чемпион starts two children",
                   repr((seen, found)))
        engine.send("quit")
        self.check(engine.finish() == 0, "quit from that folder ends with status 0")
        self.wait_for_processes(lambda f: not f, 30)

    def console(self):
        """Standard input a console: wine makes one of a Unix terminal, here a pseudo-terminal."""
        pid, fd = pty.fork()
        if pid == 0:
            os.execvp("wine", ["wine", self.args.exe])
        status = None
        text = b""
        looked_at = 0  # in the cleaned text: what the earlier waits have gone past

        def wait_for(pattern, timeout=TIMEOUT):
            nonlocal text, looked_at
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                clean = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", text).replace(b"\r", b"")
                found = re.compile(pattern, re.M).search(clean, looked_at)
                if found:
                    looked_at = found.end()
                    return found
                ready, _, _ = select.select([fd], [], [], 0.2)
                if ready:
                    try:
                        text += os.read(fd, 65536)
                    except OSError:
                        break
            return None

        try:
            self.check(wait_for(rb"^Velk 2\.1") is not None, "banner on a console")
            # Typed ahead before wine's console has the terminal in raw mode, the Enter would
            # arrive as a line feed inside one long line: give it time, then type line by line.
            time.sleep(2)
            for command in (b"setoption name Threads value 1", b"position startpos", b"go infinite"):
                os.write(fd, command + b"\r")
                time.sleep(0.3)
            wait_for(rb"^info depth 8")
            os.write(fd, b"isready\r")
            seen = wait_for(rb"^(readyok|bestmove.*)$")
            self.check(seen is not None and seen.group(1) == b"readyok",
                       "isready answered during go infinite on a console", repr(seen))
            os.write(fd, b"stop\r")
            self.check(wait_for(rb"^bestmove [a-h][1-8][a-h][1-8]") is not None,
                       "stop gives a bestmove on a console")
            os.write(fd, b"quit\r")
            deadline = time.monotonic() + TIMEOUT
            while status is None and time.monotonic() < deadline:
                done, code = os.waitpid(pid, os.WNOHANG)
                status = os.waitstatus_to_exitcode(code) if done else None
                if status is None:
                    wait_for(rb"^never$", 0.2)  # keep the terminal drained
            self.check(status == 0, "quit on a console ends with status 0", str(status))
        finally:
            if status is None:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
            os.close(fd)

    def tablebases(self):
        """The Syzygy tables in every process: the same report, moves and scores as Linux."""
        if not self.args.tables:
            return
        searches = [("1n2k3/8/8/3r4/8/8/8/3QK3 w - - 0 1", 8),  # a capture into KQvKN
                    ("8/1P6/k7/8/K7/8/8/8 w - - 0 1", 6)]  # only b8=R wins
        results = []
        for engine in (self.windows()[0], self.linux()):
            lines = engine.reply("setoption name Threads value 1",
                            "setoption name SyzygyPath value " + self.args.tables)
            for fen, depth in searches:
                engine.send("ucinewgame", "position fen " + fen, "go depth %d" % depth)
                seen = engine.until(lambda l: l.startswith("bestmove"))
                final = [l for l in seen if l.startswith("info nodes")]
                lines += [re.sub(r"info nodes \d+ ", "", final[-1]) if final else "",
                          seen[-1].split(" ponder")[0]]
            results.append([re.sub(r"tbhits \d+", "tbhits", l) for l in lines])
            engine.send("quit")
            engine.finish()
        got, want = results
        self.check(got == want and "info string Found 16 WDL and 16 DTZ tablebase files (up to 4 pieces)" in got,
                   "tablebases: report, scores and moves as on Linux", "%r instead of %r" % (got, want))

    def bench(self):
        def nodes(argv):
            out = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True,
                                 timeout=600).stdout.decode(errors="replace")
            m = re.search(r"^Nodes searched +: (\d+)$", out, re.M)
            return m.group(1) if m else out[-200:]

        want = nodes([self.args.linux, "bench"])
        got = nodes(["wine", self.args.exe, "bench"])
        self.check(got == want, "bench node count %s equals Linux's" % got, want)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--exe", required=True, help="velk.exe to check")
    parser.add_argument("--relay", required=True, help="relay.exe of a Windows build")
    parser.add_argument("--linux", required=True, help="the Linux build's velk (the reference)")
    parser.add_argument("--width", type=int, choices=(32, 64), required=True)
    parser.add_argument("--tables", help="a folder of Syzygy tables (tests/data/syzygy)")
    args = parser.parse_args()
    if "WINEPREFIX" not in os.environ:
        sys.exit("WINEPREFIX must be set")
    c = Checker(args)
    for step in (c.identification, c.perft, c.polling, c.console, c.children, c.foreign_folder,
                 c.tablebases, c.bench):
        try:
            step()
        except (queue.Empty, EOFError, subprocess.TimeoutExpired) as error:
            c.check(False, step.__name__, "no answer in time: %r" % error)
    print("%s: %d failure(s)" % (args.exe, c.failures))
    sys.exit(1 if c.failures else 0)


if __name__ == "__main__":
    main()
