#!/usr/bin/env python3
"""The mbox export, read back with Python's mailbox module: every message of the sample log, its
headers (also through the strict parser of the email package, as a mail reader reads them) and
its body, against what this script finds in the log by the host's header and end lines. Then
logs of each host's header layout, several logs into one mbox, the export of the log's UTF-8
twin (also with line noise, and with characters Shift-JIS does not have), standard output, the
counts on standard error and the exit statuses.

Usage: export_check.py PAMU SAMPLE_LOG
"""
import email
import email.policy
import mailbox
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from export_lib import PAMU, SAMPLE, check, finish, run  # noqa: E402

# --- the messages of the log, by the host's texts -------------------------------------------
HEADS = ("Message  #", "Private Message")
BEGINS = HEADS + ("削除しますか？ (Y/N)>", "削除しますか？  (Y/N)>", "[RET]:next", "EDIT (S:送",
                  "MAIN (A,B,", "*CH")
ANYWHERE = (" 検索中", " 未読なし")


def messages_of(text):
    """(kind, lines) of every message, lines as text without line ends."""
    out, cur = [], None
    for line in text.split("\r\n"):
        ends = line.startswith(BEGINS) or any(a in line for a in ANYWHERE)
        if cur is not None and ends:
            out.append(cur)
            cur = None
        if cur is None:
            if line.startswith(HEADS):
                cur = ("W" if line.startswith(HEADS[0]) else "M", [line])
        else:
            cur[1].append(line)
    if cur is not None:
        out.append(cur)
    return out


def expected(kind, lines):
    """From, Subject and Date as this script reads the header lines."""
    l1 = lines[0]
    if kind == "W":
        number = l1[10:14].strip()
        sender = l1[24:]
        uid, _, handle = sender.partition(" ")
        board = lines[1].encode("cp932")[32:34].decode("cp932")
        subject = "[board %s] #%04d" % (board, int(number))
        yy, mm, dd = l1[15:23].split("/")
        hh, mi = "00", "00"
        addr = uid + "@ktbbs.invalid"
        name = handle.strip()
    else:
        uid = l1[25:33].strip()
        m = re.search(r"(\d\d)/(\d\d)/(\d\d) (\d\d):(\d\d)", l1[33:])
        yy, mm, dd, hh, mi = m.groups()
        subject = lines[2][6:]
        addr, name = uid + "@ktbbs.invalid", ""
        if uid == "Internet":
            for body in lines[3:]:
                if body.startswith("From "):
                    addr = body[5:].split(" ")[0]
                    name = re.sub(r"^\((.*)\)$", r"\1", body[5 + len(addr):].strip())
                    break
    year = int(yy) + (1900 if int(yy) >= 70 else 2000)
    return addr, name, subject, (year, int(mm), int(dd), int(hh), int(mi))


def quoted(line):
    return ">" + line if re.match(r"^>*From ", line) else line


def strict_checks(m, what):
    """The mail as a strict reader takes it: no defects, a Date that parses, a Message-ID, and
    no line over 998 bytes. Returns the parsed mail."""
    raw = m.as_bytes()
    strict = email.message_from_bytes(raw, policy=email.policy.default)
    check(not strict.defects, "%s: defects %s" % (what, strict.defects))
    check(strict["Date"] is not None and strict["Date"].datetime is not None and
          strict["Date"].datetime.utcoffset().total_seconds() == 9 * 3600,
          "%s: Date %r" % (what, strict["Date"]))
    check(re.fullmatch(r"<(\d{14}|undated)\.[bm][0-9a-f]{16}@ktbbs\.invalid>",
                       str(strict["Message-ID"])) is not None,
          "%s: Message-ID %r" % (what, strict["Message-ID"]))
    longest = max(len(l) for l in raw.split(b"\n"))
    check(longest <= 998, "%s: a line of %d bytes" % (what, longest))
    return strict


def check_mbox(path, log_text, label):
    want = messages_of(log_text)
    box = mailbox.mbox(path)
    got = list(box)
    check(len(got) == len(want), "%s: %d messages, the log has %d" % (label, len(got), len(want)))
    check(len(want) >= 10, "%s: the sample has its messages" % label)
    for k, ((kind, lines), m) in enumerate(zip(want, got)):
        what = "%s message %d" % (label, k + 1)
        addr, name, subject, when = expected(kind, lines)
        strict = strict_checks(m, what)
        frm = strict["From"].addresses
        check(len(frm) == 1 and frm[0].addr_spec == addr and frm[0].display_name == name,
              "%s: From %r, want %r %r" % (what, str(strict["From"]), name, addr))
        check(str(strict["Subject"]) == subject,
              "%s: Subject %r, want %r" % (what, str(strict["Subject"]), subject))
        dt = strict["Date"].datetime
        check((dt.year, dt.month, dt.day, dt.hour, dt.minute) == when and
              dt.utcoffset().total_seconds() == 9 * 3600,
              "%s: Date %s, want %s" % (what, strict["Date"], when))
        check(m.get_from().startswith(addr + " ") and str(when[0]) in m.get_from(),
              "%s: From_ line %r" % (what, m.get_from()))
        check(strict.get_content_type() == "text/plain" and
              strict.get_content_charset() == "utf-8", "%s: content type" % what)
        body = strict.get_content()
        check(body == "".join(quoted(l) + "\n" for l in lines),
              "%s: body %r, want %r" % (what, body[:120], lines[:3]))
    return box


with tempfile.TemporaryDirectory() as tmp:
    raw = open(SAMPLE, "rb").read()
    text = raw.decode("cp932")
    out = os.path.join(tmp, "sample.mbox")

    r = run("--export-mbox", SAMPLE, out)
    check(r.returncode == 0 and r.stdout == b"" and r.stderr == b"",
          "export to a file: %d %r %r" % (r.returncode, r.stdout, r.stderr))
    box = check_mbox(out, text, "sample")
    inet = [m for m in box if m["From"] == '"Taro Yamada" <taro@example.ac.jp>']
    check(len(inet) == 1 and ">From taro@example.ac.jp" in inet[0].get_payload(),
          "the Internet mail is from its From line's name and address; that line is quoted")
    # Threads: "Re: はじめまして" replies to "はじめまして" (board 02, #13); every Message-ID is its own.
    by_subject = {m["Subject"]: m for m in box}
    first, reply = by_subject.get("[board 02] #0013"), by_subject.get("[board 02] #0017")
    check(first is not None and reply is not None and
          reply["In-Reply-To"] == first["Message-ID"] == reply["References"],
          "the reply's In-Reply-To and References")
    ids = [m["Message-ID"] for m in box]
    check(len(set(ids)) == len(ids), "Message-IDs are unique: %s" % ids)

    # Standard output without OUT, and with "-": the same bytes.
    exported = open(out, "rb").read()
    for args in (("--export-mbox", SAMPLE), ("--export-mbox", SAMPLE, "-")):
        r = run(*args)
        check(r.returncode == 0 and r.stdout == exported, "standard output for %s" % (args,))

    # The log's UTF-8 twin exports the same mbox.
    twin = os.path.join(tmp, "twin.log")
    open(twin, "wb").write(text.encode("utf-8"))
    r = run("--export-mbox", twin, os.path.join(tmp, "twin.mbox"))
    check(r.returncode == 0 and r.stderr == b"", "twin export: %r" % r.stderr)
    check(open(os.path.join(tmp, "twin.mbox"), "rb").read() == exported, "twin exports the same")

    # Line noise in the twin (a stray byte at the start of the first message's body): the twin is
    # still read as UTF-8, the byte is the mark and is counted, and the mbox is that of the CP932
    # log with the mark in its place.
    def after_first_header(b, insert):
        at = b.index(b"\r\n", b.index(b"Message  #")) + 2
        return b[:at] + insert + b[at:]
    noisy, marked = os.path.join(tmp, "noisy.log"), os.path.join(tmp, "marked.log")
    open(noisy, "wb").write(after_first_header(text.encode("utf-8"), b"\xff"))
    open(marked, "wb").write(after_first_header(raw, "〓".encode("cp932")))
    r = run("--export-mbox", noisy, os.path.join(tmp, "noisy.mbox"))
    check(r.returncode == 0 and r.stderr.decode() ==
          "pamu: UTF-8 のログの UTF-8 でないバイト列 1 個を〓にしました\n",
          "noisy twin export: %r" % r.stderr.decode())
    r = run("--export-mbox", marked, os.path.join(tmp, "marked.mbox"))
    check(r.returncode == 0 and open(os.path.join(tmp, "noisy.mbox"), "rb").read() ==
          open(os.path.join(tmp, "marked.mbox"), "rb").read(),
          "the noisy twin exports as the log with the mark")

    # Logs of each host's header layout: every date and time read, a message with none takes the
    # one before it, the first of a log with none the log's time.
    layouts = os.path.join(tmp, "layouts.log")
    with open(layouts, "wb") as f:
        f.write("\r\n".join([
            "Message  #  12 94/12/18 SORA0001 そらきん",
            "題名: 朝の便り                  01:お知らせ",
            "本文",
            "[RET]:next",
            "Message  #  13 94/12/18 SORA0001 そらきん",
            "   21:05                       01:お知らせ",
            "夜の便り",
            "[RET]:next",
            "Private Message   From : SORA0001  94/12/19 22:10",
            "          To : KTBB0002",
            "Title:サンプル",
            "削除しますか？ (Y/N)>N",
            "Private Message 93/05/02 XYZ00000 から",
            "(93/05/02 21:00:00) 受信",
            "Title:日付が先",
            "削除しますか？ (Y/N)>N",
            "Message  #   1 From : SORA0001  95/01/06 21:07",
            "x",
            "[RET]:next",
            "Message  #   2 日付なし",
            "x",
            "",
        ]).encode("cp932"))
    undated = os.path.join(tmp, "undated.log")
    open(undated, "wb").write(b"Message  #   1 no date\r\nx\r\n")
    os.utime(undated, (787320000, 787320000))  # 1994-12-13 21:00 in Japan
    r = run("--export-mbox", "-o", os.path.join(tmp, "layouts.mbox"), layouts, undated)
    check(r.returncode == 0 and "日付の読めない書き込み 2 個" in r.stderr.decode(),
          "layouts: %d %r" % (r.returncode, r.stderr.decode()))
    got = []
    for k, m in enumerate(mailbox.mbox(os.path.join(tmp, "layouts.mbox"))):
        got.append(strict_checks(m, "layout message %d" % (k + 1))["Date"].datetime.strftime(
            "%y/%m/%d %H:%M:%S"))
    check(got == ["94/12/18 00:00:00", "94/12/18 21:05:00", "94/12/19 22:10:00",
                  "93/05/02 21:00:00", "95/01/06 21:07:00", "95/01/06 21:07:00",
                  "94/12/13 21:00:00"], "layout dates: %s" % got)

    # Several logs into one mbox, in the order given: -o, or standard output; the old form with
    # one log and OUT keeps working.
    one = open(out, "rb").read()
    two = os.path.join(tmp, "two.mbox")
    r = run("--export-mbox", "-o", two, SAMPLE, layouts)
    both = open(two, "rb").read()
    check(r.returncode == 0 and both.startswith(one) and
          len(list(mailbox.mbox(two))) == 12 + 6, "-o OUT LOG LOG: %d %r" % (r.returncode, r.stderr))
    r = run("--export-mbox", "-o", "-", SAMPLE, layouts)
    check(r.returncode == 0 and r.stdout == both, "-o - LOG LOG: standard output")
    r = run("--export-mbox", SAMPLE, layouts, SAMPLE)
    check(r.returncode == 0 and r.stdout == both + one, "three logs to standard output")
    # Two names without -o are a log and its mbox: a second log there is no mbox, and is kept.
    before = open(layouts, "rb").read()
    r = run("--export-mbox", SAMPLE, layouts)
    check(r.returncode == 2 and "mbox ではありません" in r.stderr.decode() and
          open(layouts, "rb").read() == before, "a log named as OUT: %d %r" %
          (r.returncode, r.stderr.decode()))

    # No working file is left anywhere, neither beside the log nor in TMPDIR.
    own_tmp = os.path.join(tmp, "t")
    os.mkdir(own_tmp)
    env = dict(os.environ, TMPDIR=own_tmp)
    r = subprocess.run([PAMU, "--export-mbox", SAMPLE, os.path.join(tmp, "x.mbox")], env=env,
                       cwd=tmp, capture_output=True)
    check(r.returncode == 0 and os.listdir(own_tmp) == [], "TMPDIR left empty")
    check(not any(n.startswith("pamu_") for n in os.listdir(tmp)), "no working files in the cwd")

    # What cannot be converted is marked and counted: a pair CP932 does not have; a header
    # without a date takes the one before it.
    bad = os.path.join(tmp, "bad.log")
    open(bad, "wb").write(b"Message  #   1 94/12/20 SORA0001 sora\r\nx\x85\x40y\r\n"
                          b"Message  #   2 no date here\r\nz\r\n")
    r = run("--export-mbox", bad, os.path.join(tmp, "bad.mbox"))
    err = r.stderr.decode()
    check(r.returncode == 0 and "1 個を U+FFFD" in err and "日付の読めない書き込み 1 個" in err,
          "counts on standard error: %r" % err)
    msgs = list(mailbox.mbox(os.path.join(tmp, "bad.mbox")))
    check(len(msgs) == 2 and "x\ufffdy" in msgs[0].get_payload(decode=True).decode(),
          "the mark in the body")
    check(msgs[1]["Date"] == "Tue, 20 Dec 1994 00:00:00 +0900",
          "the date before it: %r" % msgs[1]["Date"])
    # A UTF-8 log keeps every character, those Shift-JIS does not have too, and counts nothing.
    kept = os.path.join(tmp, "kept.log")
    open(kept, "wb").write("Private Message   From : SORA0001  94/12/19 22:10\r\nTo : X\r\n"
                           "Title:𠮷野家 🍣\r\ncafé テスト ｶﾅ\r\n".encode())
    r = run("--export-mbox", kept, os.path.join(tmp, "kept.mbox"))
    check(r.returncode == 0 and r.stderr == b"", "UTF-8 kept: %r" % r.stderr.decode())
    k = strict_checks(list(mailbox.mbox(os.path.join(tmp, "kept.mbox")))[0], "UTF-8 kept")
    check(str(k["Subject"]) == "𠮷野家 🍣" and "café テスト ｶﾅ\n" in k.get_content(),
          "UTF-8 kept: %r %r" % (str(k["Subject"]), k.get_content()))

    # A coloured log: the host's sequences are no text of the mails (no ESC byte anywhere in the
    # mbox), every other control byte but TAB is U+FFFD and counted; both in CP932 and UTF-8.
    for enc in ("cp932", "utf-8"):
        col = os.path.join(tmp, "colour-%s.log" % enc)
        open(col, "wb").write((
            "Message  #   1 94/12/20 SORA0001 \x1b[33mそら\x1b[m\r\n"
            "題名: \x1b[1m色つき\x1b[0m    01:お知らせ\r\n"
            "\x1b[31m赤い\x1b[1m字\x1b[0m normal \x1b[32mgreen\x1b[m\x1b]0;title\x07\x1b[2J\r\n"
            "bell\x07 and\ttab\r\n").encode(enc))
        out_c = os.path.join(tmp, "colour-%s.mbox" % enc)
        r = run("--export-mbox", col, out_c)
        raw_c = open(out_c, "rb").read()
        check(r.returncode == 0 and "制御文字 1 個" in r.stderr.decode() and b"\x1b" not in raw_c,
              "coloured %s: %d %r" % (enc, r.returncode, r.stderr.decode()))
        m = strict_checks(list(mailbox.mbox(out_c))[0], "coloured " + enc)
        text = m.get_content()
        check("赤い字 normal green\n" in text and "bell\ufffd and\ttab\n" in text and
              "そら" in str(m["From"]), "coloured %s: %r %r" % (enc, str(m["From"]), text))

    # Exit statuses: 2 with the usage line for bad arguments and an output that is the log
    # itself, 1 for a log that cannot be read.
    for args in (("--export-mbox",), ("--export-maildir", "a"), ("--export-mbox", "-o", "x")):
        r = run(*args)
        check(r.returncode == 2 and r.stdout == b"" and
              r.stderr.decode().startswith("使い方: pamu --export-mbox") and
              r.stderr.count(b"\n") == 3, "usage for %s: %r" % (args, r.stderr))
    link = os.path.join(tmp, "link.mbox")
    os.symlink(SAMPLE, link)
    r = run("--export-mbox", SAMPLE, link)
    check(r.returncode == 2 and "ログファイルそのもの" in r.stderr.decode() and
          open(SAMPLE, "rb").read() == raw, "the log is never the output: %r" % r.stderr)
    for log in (os.path.join(tmp, "missing.log"), tmp):
        r = run("--export-mbox", log, os.path.join(tmp, "never.mbox"))
        check(r.returncode == 1 and r.stderr.decode().startswith("pamu: ログファイル") and
              r.stderr.count(b"\n") == 1 and not os.path.exists(os.path.join(tmp, "never.mbox")),
              "unreadable log %s: %d %r" % (log, r.returncode, r.stderr))
    r = run("--export-mbox", SAMPLE, os.path.join(tmp, "no", "such", "dir.mbox"))
    check(r.returncode == 1 and "出力ファイル" in r.stderr.decode(), "unwritable output")
    if os.path.exists("/dev/full"):
        # Named, a device is no file to put a mailbox in; as standard output it is written to.
        r = run("--export-mbox", SAMPLE, "/dev/full")
        check(r.returncode == 1 and "普通のファイルではありません" in r.stderr.decode(),
              "a device named as the output is refused: %r" % r.stderr.decode())
        with open("/dev/full", "wb") as full:
            r = subprocess.run([PAMU, "--export-mbox", SAMPLE], stdout=full, stderr=subprocess.PIPE)
        check(r.returncode == 1 and "書き込めません" in r.stderr.decode(), "a full disk is told")

finish()
