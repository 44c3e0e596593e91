#!/usr/bin/env python3
"""The maildir export: the sample log and a log of each host's header layout into a maildir,
read back with Python's mailbox module and the strict parser of the email package; a message
already there (the same export again, the log's UTF-8 twin) is not written twice; an export
killed midway leaves only whole messages in new/, and the next one takes away what it left in
tmp/; a write that fails leaves nothing in part; and, when notmuch is installed, notmuch indexes
the maildir: the messages are found by sender, by a Japanese word and by thread, and a second
export leaves the count as it was.

Usage: maildir_check.py PAMU SAMPLE_LOG
"""
import email
import email.policy
import fcntl
import mailbox
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from export_lib import PAMU, SAMPLE, big_log, check, finish, run, waiting_for_lock  # noqa: E402



def mails(d):
    """Message-ID -> raw bytes of every file in new/ and cur/."""
    out = {}
    for sub in ("new", "cur"):
        for n in os.listdir(os.path.join(d, sub)):
            raw = open(os.path.join(d, sub, n), "rb").read()
            m = email.message_from_bytes(raw, policy=email.policy.default)
            out.setdefault(str(m["Message-ID"]), []).append(raw)
    return out


def strict_ok(d, what):
    """Every mail of the maildir as a strict reader takes it."""
    box = mailbox.Maildir(d, factory=None, create=False)
    n = 0
    for key in box.keys():
        raw = box.get_bytes(key)
        m = email.message_from_bytes(raw, policy=email.policy.default)
        ok = (not m.defects and m["Date"].datetime is not None and
              re.fullmatch(r"<(\d{14}|undated)\.[bm][0-9a-f]{16}@ktbbs\.invalid>",
                           str(m["Message-ID"])) and
              max(len(l) for l in raw.split(b"\n")) <= 998 and not raw.startswith(b"From ") and
              m.get_content_charset() == "utf-8")
        if not ok:
            check(False, "%s: %s %r %r" % (what, key, m.defects, raw[:200]))
            return -1
        m.get_content()
        n += 1
    return n


with tempfile.TemporaryDirectory() as tmp:
    md = os.path.join(tmp, "Mail")

    # The sample into a new maildir: tmp/, new/ and cur/ made, one whole mail a file in new/.
    r = run("--export-maildir", SAMPLE, md)
    check(r.returncode == 0 and r.stderr == b"" and r.stdout == b"",
          "sample into a new maildir: %d %r" % (r.returncode, r.stderr))
    check(sorted(os.listdir(md)) == ["cur", "new", "tmp"] and os.listdir(os.path.join(md, "tmp"))
          == [] and os.listdir(os.path.join(md, "cur")) == [], "the maildir's three directories")
    check(strict_ok(md, "sample") == 12, "12 mails, each whole and strict")
    names = os.listdir(os.path.join(md, "new"))
    check(all(re.fullmatch(r"\d+\.M\d+P\d+Q\d+X[0-9a-f]{16}\.[^/:]+", n) for n in names),
          "names by the maildir convention: %s" % names[:2])
    first = mails(md)

    # The mbox holds the same mails: a maildir file is the mbox's mail without its "From " line,
    # its mboxrd quoting and the empty line after it.
    r = run("--export-mbox", SAMPLE)
    from_mbox = {}
    for chunk in re.split(rb"(?m)^(?=From )", r.stdout):
        if not chunk:
            continue
        lines = chunk.split(b"\n")[1:-2]  # no "From " line, no empty line at the end
        raw = b"".join(re.sub(rb"^>(>*From )", rb"\1", l) + b"\n" for l in lines)
        m = email.message_from_bytes(raw, policy=email.policy.default)
        from_mbox[str(m["Message-ID"])] = [raw]
    check(from_mbox == first, "the maildir's mails are the mbox's, byte for byte")

    # Again, and the UTF-8 twin: nothing new, and said so; a message read by notmuch and moved
    # to cur/ with flags is known too.
    new_dir = os.path.join(md, "new")
    moved = sorted(os.listdir(new_dir))[0]
    os.rename(os.path.join(new_dir, moved), os.path.join(md, "cur", moved + ":2,S"))
    r = run("--export-maildir", SAMPLE, md)
    check(r.returncode == 0 and "もうある書き込み 12 個" in r.stderr.decode() and
          len(os.listdir(new_dir)) == 11, "the same log again: %r" % r.stderr.decode())
    twin = os.path.join(tmp, "twin.log")
    open(twin, "wb").write(open(SAMPLE, "rb").read().decode("cp932").encode("utf-8"))
    r = run("--export-maildir", twin, md)
    check(r.returncode == 0 and "もうある書き込み 12 個" in r.stderr.decode(),
          "its UTF-8 twin: %r" % r.stderr.decode())
    # A mail of another program, with a Message-ID of ours in its head, is known by its head.
    other = os.path.join(tmp, "Other")
    run("--export-maildir", SAMPLE, other)
    for n in os.listdir(os.path.join(other, "new")):
        os.rename(os.path.join(other, "new", n), os.path.join(other, "new", "1.2.elsewhere"))
        break
    r = run("--export-maildir", SAMPLE, other)
    check(r.returncode == 0 and "もうある書き込み 12 個" in r.stderr.decode(),
          "a file named by another program: %r" % r.stderr.decode())

    # Two exports into one maildir at once: one waits for the other, and the second writes
    # nothing the first has written.
    together = os.path.join(tmp, "Together")
    os.makedirs(together)
    holder = os.open(together, os.O_RDONLY)
    fcntl.flock(holder, fcntl.LOCK_EX)
    a = subprocess.Popen([PAMU, "--export-maildir", SAMPLE, together], stderr=subprocess.PIPE)
    b = subprocess.Popen([PAMU, "--export-maildir", twin, together], stderr=subprocess.PIPE)
    both_wait = waiting_for_lock(a.pid, together) and waiting_for_lock(b.pid, together)
    os.close(holder)
    statuses = (a.wait(), b.wait())
    errs = a.stderr.read().decode() + b.stderr.read().decode()
    check(both_wait and statuses == (0, 0) and len(os.listdir(os.path.join(together, "new")))
          == 12 and "もうある書き込み 12 個" in errs, "two exports at once: %s %r" % (statuses, errs))

    # A log of each host's header layout, two logs in one export.
    layouts = os.path.join(tmp, "layouts.log")
    with open(layouts, "wb") as f:
        f.write("\r\n".join([
            "Message  #  13 94/12/18 SORA0001 そらきん",
            "   21:05                       01:お知らせ",
            "夜の便り",
            "[RET]:next",
            "Private Message 93/05/02 XYZ00000 から",
            "(93/05/02 21:00:00) 受信",
            "Title:日付が先",
            "削除しますか？ (Y/N)>N",
            "Message  #   1 From : SORA0001  95/01/06 21:07",
            "x",
            "",
        ]).encode("cp932"))
    md2 = os.path.join(tmp, "Layouts")
    r = run("--export-maildir", SAMPLE, layouts, md2)
    check(r.returncode == 0 and strict_ok(md2, "layouts") == 15, "two logs: %r" % r.stderr)
    md3 = os.path.join(tmp, "Layouts alone")
    run("--export-maildir", layouts, md3)
    dates = sorted(m["Date"].datetime.strftime("%y/%m/%d %H:%M:%S")
                   for m in (email.message_from_bytes(v[0], policy=email.policy.default)
                             for v in mails(md3).values()))
    check(dates == ["93/05/02 21:00:00", "94/12/18 21:05:00", "95/01/06 21:07:00"],
          "layout dates: %s" % dates)

    # Killed midway: new/ holds only whole mails; the next export takes away what the killed
    # one left in tmp/ and adds the rest.
    big = os.path.join(tmp, "big.log")
    big_log(big, 6000, days=True)
    full = os.path.join(tmp, "Full")
    check(run("--export-maildir", big, full).returncode == 0, "the big log, whole")
    whole = mails(full)
    killed = os.path.join(tmp, "Killed")
    p = subprocess.Popen([PAMU, "--export-maildir", big, killed], stderr=subprocess.DEVNULL)
    until = time.monotonic() + 60
    while time.monotonic() < until and p.poll() is None:
        try:
            if len(os.listdir(os.path.join(killed, "new"))) > 500:
                break
        except FileNotFoundError:
            pass
    p.send_signal(signal.SIGKILL)
    p.wait()
    got = mails(killed)
    check(0 < len(got) < 6000 and all(v == whole[k] for k, v in got.items()),
          "killed midway: %d mails in new/, each whole" % len(got))
    r = run("--export-maildir", big, killed)
    check(r.returncode == 0 and os.listdir(os.path.join(killed, "tmp")) == [] and
          mails(killed) == whole, "the next export: the rest, nothing left in tmp/ (%r)" %
          r.stderr.decode())

    # A write that fails (the file-size limit): status 1 and the message; no mail in part, in
    # new/ or in tmp/.
    def limited():
        resource.setrlimit(resource.RLIMIT_FSIZE, (1500, resource.RLIM_INFINITY))

    small = os.path.join(tmp, "Small")
    r = run("--export-maildir", SAMPLE, small, preexec_fn=limited)
    err = r.stderr.decode()
    check(r.returncode == 1 and err.startswith("pamu: maildir ") and "書き込めません" in err and
          os.listdir(os.path.join(small, "tmp")) == [] and strict_ok(small, "limited") >= 0,
          "past the file-size limit: %d %r" % (r.returncode, err))

    # Not a directory: the maildir, or one of its three.
    afile = os.path.join(tmp, "afile")
    open(afile, "w").write("x")
    broken = os.path.join(tmp, "Broken")
    os.makedirs(os.path.join(broken, "tmp"))
    open(os.path.join(broken, "new"), "w").write("x")
    for d in (afile, broken):
        r = run("--export-maildir", SAMPLE, d)
        check(r.returncode == 1 and "ディレクトリが作れません" in r.stderr.decode() and
              open(afile).read() == "x", "%s: %d %r" % (d, r.returncode, r.stderr.decode()))
    # The log itself named as the maildir.
    mine = os.path.join(tmp, "mine.log")
    shutil.copy(SAMPLE, mine)
    r = run("--export-maildir", mine, mine)
    check(r.returncode == 2 and "ログファイルそのもの" in r.stderr.decode() and
          open(mine, "rb").read() == open(SAMPLE, "rb").read(), "the log as the maildir")

    # notmuch indexes it: by sender, by a Japanese word (XAPIAN_CJK_NGRAM=1), by thread; a second
    # export changes nothing.
    if shutil.which("notmuch"):
        nm = os.path.join(tmp, "nm")
        run("--export-maildir", SAMPLE, nm)
        cfg = os.path.join(tmp, "notmuch-config")
        open(cfg, "w").write("[database]\npath=%s\n[user]\nname=Test\n"
                             "primary_email=test@example.invalid\n[new]\ntags=new\n"
                             "[maildir]\nsynchronize_flags=false\n" % nm)
        env = dict(os.environ, NOTMUCH_CONFIG=cfg, XAPIAN_CJK_NGRAM="1", HOME=tmp)

        def notmuch(*args):
            r = subprocess.run(["notmuch", *args], capture_output=True, env=env)
            return r.stdout.decode().strip() if r.returncode == 0 else "failed: " + \
                r.stderr.decode()

        notmuch("new")
        counts = [notmuch("count", q) for q in ("*", "from:SORA0001@ktbbs.invalid", "猫",
                                                "from:taro@example.ac.jp", "from:Yamada")]
        threads = notmuch("count", "--output=threads", "*")
        check(counts == ["12", "3", "2", "1", "1"] and threads == "11",
              "notmuch: all, by sender, by a word, by address, by name; threads: %s %s" %
              (counts, threads))
        run("--export-maildir", SAMPLE, nm)
        run("--export-maildir", twin, nm)
        notmuch("new")
        check(notmuch("count", "*") == "12", "notmuch after two more exports: still 12")
    else:
        print("skipped - notmuch is not installed (tools/deps test installs it)")

finish()
