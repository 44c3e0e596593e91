#!/usr/bin/env python3
"""Builds the files the end-to-end tests feed to pamu: pamu.cfg and captured KTBBS logs,
written the way the host and DOS tools leave them (CP932 text, CR LF line ends).

  mkfixture.py cfg PATH [KEY=VALUE ...] [-KEY ...]
      all 22 settings; KEY=VALUE replaces a value, -KEY leaves the key out; KEY=VALUE of an
      optional setting (OPTIONAL) adds its line.

  mkfixture.py log PATH ITEM ...
      ITEM is one of
        banner                   login text, main menu and a board list (boards 1, 3, 12)
        board:N:B[:LINES]        board message number N on board B with LINES body lines
                                 (default 3), ended by the "[RET]:next" prompt
        boardtext:N:B:TEXT       the same with the body lines given: TEXT split at "/"
        mail[:LINES[:ID]]        private mail with LINES body lines (default 2), ended by the
                                 delete question
        inet:ADDRESS[:LINES]     the same from "Internet", its body starting with the line
                                 "From ADDRESS (Sender)" (no "From " line when ADDRESS is "-")
        bye                      main menu prompt and logout text
      Prints one line per message: "NUMBER KIND LINES BYTES", where LINES and BYTES are the
      status bar's line count and byte count of that message.

  mkfixture.py biglog PATH LINES
      board message 1 with LINES body lines of 75 bytes each, then board message 2 on board 3;
      prints the offset of message 2 in the message file.

  mkfixture.py hiddenlog PATH MESSAGES TEXT
      MESSAGES board messages whose first header line goes on past the 79 bytes the reader
      shows of it, with TEXT there and nowhere else; then one whose 300 body lines pass the
      298 rows the reader keeps, with TEXT only after them, at the end of the log.

Body line K of a message reads "<TAG> 本文 KKK ..." with TAG "B<N>" for board message N and
"ML<k>" for the k-th mail, so a test can tell which line is on which row.
"""
import sys

KEYS = [
    ("EDITOR", "fake-editor.sh"),
    ("QUOTATION", "> "),
    ("OUT_FILE", "ZZ ZZUP.TXT"),
    ("DEFAULTF", "UPLOAD.TXT"),
    ("LOGDIR", "./"),
    ("LOGEXP", "LOG"),
    ("MOUSEMOVE", "3"),
    ("MOUSEWAIT", "0"),
    ("TOPCOLOR", "6"),
    ("MOUSECOLOR", "3"),
    ("PRINTOR", "0"),
    ("PRINT_PROG", "cat"),
    ("LOG_SIZE", "1"),
    ("DEF_CUTFILE", "CUT.TXT"),
    ("QUICK_END", "0"),
    ("GRAPHICS", "0"),
    ("EDIT_PARAM", "*"),
    ("CLOCK", "1"),
    ("MEMORYFILE", "pamu.dat"),
    ("LOGRATIO", "1"),
    ("MOVETITLE", "Re: %s"),
    ("RESHED", "%s さん、こんにちは"),
]

# Settings a file may leave out: none is written unless given.
OPTIONAL = ["SEARCH_WRAP", "SEARCH_HISTORY", "LOG_COLOUR"]

BOARDS = {1: "General", 3: "雑談ボード", 12: "Programming"}


def enc(lines):
    return b"".join(l.encode("cp932") + b"\r\n" for l in lines)


def write_cfg(path, args):
    values = dict(KEYS)
    drop = set()
    for a in args:
        if a.startswith("-"):
            drop.add(a[1:])
        else:
            k, v = a.split("=", 1)
            if k not in values and k not in OPTIONAL:
                sys.exit("unknown key " + k)
            values[k] = v
    lines = ["; pamu.cfg for the end-to-end tests"]
    for k in [k for k, _ in KEYS] + OPTIONAL:
        if k in values and k not in drop:
            lines.append("%s=%s" % (k, values[k]))
    with open(path, "wb") as f:
        f.write(enc(lines))


def body(tag, n):
    return ["%s 本文 %03d あいうえお abcdefg" % (tag, k) for k in range(1, n + 1)]


def board_header(num, board):
    line1 = "Message  #" + ("%4d" % num) + " 95/01/05 " + "SYS%05d そらきん%d" % (num, num)
    line2 = ("Date 1995/01/05 12:34  Board").ljust(32) + "%02d:%s" % (board, BOARDS.get(board, "Board"))
    assert line1.index("SYS") == 24 and line2[32:35] == "%02d:" % board
    return [line1, line2]


def mail_header(mid, k):
    line1 = "Private Message  from    " + mid.ljust(8) + " 95/01/06 21:%02d" % k
    line2 = "To: SYS00001 (Sorakin)"
    line3 = "Title " + "お元気ですか %d" % k
    assert line1[25:33] == mid.ljust(8)
    return [line1, line2, line3]


def write_log(path, items):
    out = []
    stats = []
    mails = 0

    def message(kind, header, text):
        rows = header + text
        bytes_after_first = len(enc(rows[1:]))
        stats.append((kind, len(rows) - 2, bytes_after_first))
        out.extend(rows)

    for item in items:
        parts = item.split(":")
        what = parts[0]
        if what == "banner":
            out += ["ATDT 03-1234-5678", "CONNECT 9600", "KTBBS Ver 2.00  ようこそ",
                    "ID: SYS00001", "Password: ", ""]
            out += ["MAIN (A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q,R,S,T,U,V,W,X,Y,Z)>B"]
            for num, name in sorted(BOARDS.items()):
                out.append("00%02d" % num + " " * 11 + name)
            out += ["ボード番号 ?>3"]
        elif what == "board":
            num, board = int(parts[1]), int(parts[2])
            n = int(parts[3]) if len(parts) > 3 else 3
            message("W", board_header(num, board), body("B%d" % num, n))
            out.append("[RET]:next [A]:again [Q]:quit >")
        elif what == "boardtext":
            num, board = int(parts[1]), int(parts[2])
            message("W", board_header(num, board), ":".join(parts[3:]).split("/"))
            out.append("[RET]:next [A]:again [Q]:quit >")
        elif what == "mail":
            mails += 1
            n = int(parts[1]) if len(parts) > 1 else 2
            mid = parts[2] if len(parts) > 2 else "ABC%05d" % mails
            message("M", mail_header(mid, mails), body("ML%d" % mails, n))
            out.append("削除しますか？ (Y/N)>N")
        elif what == "inet":
            mails += 1
            n = int(parts[2]) if len(parts) > 2 else 2
            text = body("ML%d" % mails, n)
            if parts[1] != "-":
                text = ["From %s (Sender)" % parts[1]] + text
            message("M", mail_header("Internet", mails), text)
            out.append("削除しますか？ (Y/N)>N")
        elif what == "bye":
            out += ["MAIN (A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q,R,S,T,U,V,W,X,Y,Z)>G",
                    "ご利用ありがとうございました", "NO CARRIER"]
        else:
            sys.exit("unknown item " + item)
    with open(path, "wb") as f:
        f.write(enc(out))
    for k, (kind, lines, nbytes) in enumerate(stats, 1):
        print(k, kind, lines, nbytes)


def write_biglog(path, first_lines):
    """One board message whose body makes the message file pass 10 MB, then a second, short
    one; streamed so that the body never sits in memory as a whole."""
    header = board_header(1, 1)
    line = "B1 本文 %06d " + "." * 60
    with open(path, "wb") as f:
        f.write(enc(header))
        for k in range(1, first_lines + 1):
            f.write(enc([line % k]))
        f.write(enc(["[RET]:next [A]:again [Q]:quit >"]))
        second = board_header(2, 3) + body("B2", 3)
        start = len(enc(header)) + first_lines * len(enc([line % 1]))
        f.write(enc(second))
        f.write(enc(["[RET]:next [A]:again [Q]:quit >"]))
    print(start)


def write_hiddenlog(path, messages, text):
    """Streamed, like the big log: a match in every message, none of them shown."""
    with open(path, "wb") as f:
        for num in range(1, messages + 1):
            line1, line2 = board_header(num % 10000, 1)
            head = [line1 + " " * (80 - len(line1)) + text, line2]
            f.write(enc(head + body("B%d" % num, 1) + ["[RET]:next [A]:again [Q]:quit >"]))
        f.write(enc(board_header(9999, 1) + body("BL", 300) + [text]))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    cmd, path, rest = sys.argv[1], sys.argv[2], sys.argv[3:]
    if cmd == "cfg":
        write_cfg(path, rest)
    elif cmd == "log":
        write_log(path, rest)
    elif cmd == "biglog":
        write_biglog(path, int(rest[0]))
    elif cmd == "hiddenlog":
        write_hiddenlog(path, int(rest[0]), rest[1])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
