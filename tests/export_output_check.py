#!/usr/bin/env python3
"""The export's output is replaced whole: an export that fails, is killed or runs beside another
one leaves a whole mailbox under OUT, the earlier one or a new one, never one cut short; an
output that is the log (also as standard output), a FIFO or a log that cannot be read from its
first byte is refused with its message.

Usage: export_output_check.py PAMU SAMPLE_LOG
"""
import fcntl
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from export_lib import PAMU, SAMPLE, big_log, check, finish, run, waiting_for_lock  # noqa: E402

EARLIER = b"From someone Thu Jan  1 00:00:00 1970\nSubject: kept\n\nthe user's earlier mailbox\n\n"


def temporaries(d):
    return [n for n in os.listdir(d) if n.startswith(".pamu_tmp.")]


with tempfile.TemporaryDirectory() as tmp:
    out = os.path.join(tmp, "box.mbox")

    def earlier():
        with open(out, "wb") as f:
            f.write(EARLIER)

    # A log whose reading fails at its first byte: no mailbox at all, the earlier one kept.
    earlier()
    r = run("--export-mbox", "/proc/self/mem", out)
    check(r.returncode == 1 and "ログファイル" in r.stderr.decode() and
          open(out, "rb").read() == EARLIER, "an unreadable log leaves the output: %d %r" %
          (r.returncode, r.stderr.decode()))

    # Past the file-size limit: the export fails with its message (SIGXFSZ does not kill it)
    # and the earlier mailbox stays whole; nothing is left beside it.
    def limited():
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, resource.RLIM_INFINITY))

    earlier()
    r = run("--export-mbox", SAMPLE, out, preexec_fn=limited)
    check(r.returncode == 1 and "書き込めません" in r.stderr.decode() and
          open(out, "rb").read() == EARLIER and not temporaries(tmp),
          "past the file-size limit: status %d %r" % (r.returncode, r.stderr.decode()))

    # Killed while it writes: the earlier mailbox stays; the next export clears what is left.
    log = os.path.join(tmp, "big.log")
    big_log(log, 200000)
    earlier()
    p = subprocess.Popen([PAMU, "--export-mbox", log, out], stderr=subprocess.DEVNULL)
    seen = False
    until = time.monotonic() + 60
    while not seen and time.monotonic() < until and p.poll() is None:
        for n in temporaries(tmp):
            try:
                seen = os.stat(os.path.join(tmp, n)).st_size > 0
            except FileNotFoundError:
                pass
    p.send_signal(signal.SIGKILL)
    p.wait()
    check(seen and open(out, "rb").read() == EARLIER, "killed midway, the output is as it was")
    r = run("--export-mbox", SAMPLE, out)
    check(r.returncode == 0 and not temporaries(tmp) and open(out, "rb").read() != EARLIER,
          "the next export replaces it and takes away what the killed one left")

    # Two exports to one output at once: one waits for the other; the output is then the whole
    # mailbox of one of them.
    ref = {}
    for name, src in (("sample", SAMPLE), ("big", log)):
        ref[name] = os.path.join(tmp, name + ".ref")
        check(run("--export-mbox", src, ref[name]).returncode == 0, "reference " + name)
    earlier()
    holder = os.open(out, os.O_RDONLY)
    fcntl.flock(holder, fcntl.LOCK_EX)
    a = subprocess.Popen([PAMU, "--export-mbox", SAMPLE, out], stderr=subprocess.PIPE)
    b = subprocess.Popen([PAMU, "--export-mbox", log, out], stderr=subprocess.PIPE)
    both_wait = waiting_for_lock(a.pid, out) and waiting_for_lock(b.pid, out)
    os.close(holder)
    statuses = (a.wait(), b.wait())
    got = open(out, "rb").read()
    check(both_wait and statuses == (0, 0) and
          got in (open(ref["sample"], "rb").read(), open(ref["big"], "rb").read()) and
          b"\0" not in got and not temporaries(tmp),
          "two exports at once: %s, output of %d bytes" % (statuses, len(got)))

    # A FIFO is no file to put a mailbox in: refused at once, not waited on.
    fifo = os.path.join(tmp, "fifo")
    os.mkfifo(fifo)
    try:
        r = run("--export-mbox", SAMPLE, fifo, timeout=20)
        check(r.returncode == 1 and "普通のファイルではありません" in r.stderr.decode(),
              "a FIFO output: %d %r" % (r.returncode, r.stderr.decode()))
    except subprocess.TimeoutExpired:
        check(False, "a FIFO output: the export blocked")

    # Standard output that is the log itself ("pamu --export-mbox LOG >> LOG").
    mine = os.path.join(tmp, "mine.log")
    with open(SAMPLE, "rb") as f:
        raw = f.read()
    with open(mine, "wb") as f:
        f.write(raw)
    with open(mine, "ab") as f:
        r = subprocess.run([PAMU, "--export-mbox", mine], stdout=f, stderr=subprocess.PIPE)
    check(r.returncode == 2 and "ログファイルそのもの" in r.stderr.decode() and
          open(mine, "rb").read() == raw, "standard output appended to the log: %d %r" %
          (r.returncode, r.stderr.decode()))

finish()
