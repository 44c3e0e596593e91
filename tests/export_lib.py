"""What the export's end-to-end checks share: the program and the sample log from the command
line, a check that counts failures, a run of the program, a wait until a process is seen
blocked on a lock, and a generated log of many messages.

    from export_lib import PAMU, SAMPLE, check, run, finish
"""
import os
import subprocess
import sys
import time

PAMU, SAMPLE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
_failures = 0


def check(cond, what):
    """Counts a failed check; says both."""
    global _failures
    if not cond:
        _failures += 1
        print("FAIL:", what)
    else:
        print("ok -", what)


def run(*args, **kw):
    return subprocess.run([PAMU, *args], capture_output=True, **kw)


def waiting_for_lock(pid, path):
    """True once process `pid` is seen blocked in flock() on `path` (/proc/locks)."""
    ino = ":%d " % os.stat(path).st_ino
    who = " %d " % pid
    until = time.monotonic() + 20
    while time.monotonic() < until:
        with open("/proc/locks") as f:
            if any("->" in l and who in l and ino in l for l in f):
                return True
        time.sleep(0.002)
    return False


def big_log(path, messages, days=False):
    """A log of `messages` board messages of one long line each; with `days`, each 10 000 of
    them on a day of their own and from senders of their own, so that every Message-ID differs."""
    with open(path, "wb") as f:
        for k in range(messages):
            if days:
                f.write(b"Message  #%4d 94/12/%02d SORA%04d sora\r\n" %
                        (k % 10000, 1 + k // 10000, k % 1000))
            else:
                f.write(b"Message  #%4d 94/12/20 SORA0001 sora\r\n" % (k % 10000))
            f.write(b"board 1 line of text that is long enough to take room " * 4 + b"\r\n")
            f.write(b"[RET]:next\r\n")


def finish():
    """Says how the checks went and ends with their status."""
    print("%d failed" % _failures if _failures else "all passed")
    sys.exit(1 if _failures else 0)
