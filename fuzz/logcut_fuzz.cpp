// The indexer on any log, then the reader on every message it found, forwards, backwards and
// by jumps: every record leads to a message that starts with its header line, and the reader
// reads as many messages as the indexer counted. Each screen of a message is drawn on a terminal,
// where no byte of a row arrives as a sequence: only the renderer's own codes reach it.
#include <cstring>
#include <fstream>
#include <string>

#include "console/console.h"
#include "fuzz.h"
#include "log/logcut.h"
#include "log/pointer_file.h"
#include "log/reader.h"
#include "platform/charset.h"
#include "platform/renderer.h"
#include "platform/sgr.h"
#include "platform/sjis.h"
#include "session/state.h"
#include "session/textfile.h"
#include "support/fake_terminal.h"
#include "support/temp_dir.h"
#include "support/test_console.h"
#include "support/text_file_open.h"

using namespace pamu;

namespace {

// The message on screen is whole: a header of its record's kind in row 1, every row a text
// of at most 79 bytes, the rows within buff, the cursor on the screen.
void check_message(int want_flg) {
  FUZZ_CHECK(mess_flg == want_flg);
  FUZZ_CHECK(btm >= 2 && btm <= 299);
  FUZZ_CHECK(top == 1);
  const char* head = want_flg == 1 ? mes1 : mes2;
  FUZZ_CHECK(std::strncmp(buff[1], head, std::strlen(head)) == 0);
  FUZZ_CHECK(buff[0][0] == 0);
  for (int r = 0; r < btm; r++)
    FUZZ_CHECK(std::memchr(buff[r], 0, 80) != nullptr);
  FUZZ_CHECK(inet == 0 || inet == 1);
  FUZZ_CHECK(std::memchr(b_no, 0, 3) != nullptr);
  FUZZ_CHECK(fuzz::cursor_on_screen(screen()));
  // The rows on screen are the message's lines as they are, byte for byte, then blanks: log
  // text is shown as text, nothing in it moves the cursor or clears anything. With LOG_COLOUR
  // they are the text that shows of them, each line read from its start, in the colours its
  // sequences ask for on that row.
  const Screen& s = screen();
  SgrState st;
  for (int r = 1; r < btm && r <= s.rows() - 2; r++) {
    const size_t len = std::strlen(buff[r]);
    FUZZ_CHECK(len <= 79);
    if (r <= 2 || std::strlen(buff[r - 1]) != 79)
      st = SgrState{};  // a line starts here
    st.attr = 0;        // and the attributes start afresh on every row
    ShownText shown;
    if (log_col == 1) {
      shown_text(std::string_view(buff[r], len), st, shown);
    } else {
      shown.text.assign(buff[r], len);
      shown.attrs.assign(len, 0);
    }
    FUZZ_CHECK(std::memcmp(s.chars(r), shown.text.data(), shown.size()) == 0);
    // A character (a pair may stand around a sequence) has the attributes of its first byte.
    const auto* t = reinterpret_cast<const uint8_t*>(shown.text.data());
    for (size_t c = 0; c < shown.size();) {
      const int n = sjis_char_len(t + c, shown.size() - c);
      for (int k = 0; k < n; k++)
        FUZZ_CHECK(s.attrs(r)[c + k] == log_cell_attr(shown.attrs[c]));
      c += static_cast<size_t>(n);
    }
    for (int c = static_cast<int>(shown.size()); c < kCols; c++)
      FUZZ_CHECK(s.chars(r)[c] == ' ' && s.attrs(r)[c] == kAttrNormal);
  }
  // No cell of the status bar or of the rows below the message takes a log's colour.
  for (int r = 0; r < s.rows(); r++)
    for (int c = 0; c < kCols; c++)
      FUZZ_CHECK((r >= 1 && r < btm) || (s.attrs(r)[c] & kAttrLog) == 0);
}

// What the terminal is sent for the screen: only sequences it knows (none of a row's bytes
// arrives as one: an OSC, a clear or a stray control would be recorded as stray), and every
// attribute one of the renderer's own.
void check_terminal(test::FakeTerminal& t, Renderer& r) {
  r.present(screen());
  FUZZ_CHECK(t.stray.empty());
  for (const auto& row : t.grid) {
    for (const auto& cell : row) {
      const std::string& a = cell.sgr;
      FUZZ_CHECK(a.empty() || a.rfind("0;", 0) == 0);
      for (char ch : a)
        FUZZ_CHECK((ch >= '0' && ch <= '9') || ch == ';');
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static test::ScriptedInput in;
  static test::TempDir dir;
  static const std::string log_path = dir.path("log"), w_path = dir.path("w"),
                           p_path = dir.path("p");
  close_file(log);
  close_file(wri);
  close_file(pnt);
  // Taller screens show more rows of each message; every other size without LOG_COLOUR.
  const int rows = 25 + static_cast<int>(size % 6);
  fuzz::fresh_session(in, rows);
  log_col = size / 6 % 2 == 0 ? 1 : 0;
  set_user_charset(UserCharset::Utf8);
  test::FakeTerminal term(rows);
  Renderer renderer(term);
  fill_patterns();
  logratio = 1;
  std::ofstream(log_path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  log = TextFile::open(log_path, "r").release();
  wri = test::open_text(w_path, "w+").release();
  pnt = test::open_text(p_path, "w+").release();
  FUZZ_CHECK(log && wri && pnt);

  logcut();
  FUZZ_CHECK(log == nullptr);
  FUZZ_CHECK(mcount >= 0);
  FUZZ_CHECK(pnt->size() == mcount * pointer_record_size());
  FUZZ_CHECK(blist.max_blist >= 1 && blist.max_blist <= 100);

  // The kind of each record, read straight from the pointer file.
  std::string kinds;
  for (int k = 0; k < mcount; k++) {
    PointerRecord rec;
    FUZZ_CHECK(read_pointer_record(*pnt, k * pointer_record_size(), rec));
    FUZZ_CHECK(rec.kind == 'W' || rec.kind == 'M');
    FUZZ_CHECK(rec.offset >= 0 && rec.offset < wri->size());
    kinds += rec.kind;
  }
  auto flg = [&](int n) { return kinds[n - 1] == 'W' ? 1 : 2; };

  // Forwards through all of them, as the viewer pages.
  wri->seek(0);
  pnt->seek(0);
  rcount = 0;
  int read = 0;
  while (rcount < mcount) {
    file_seek(1, 1);
    mesread(0, 0);
    rcount++;
    check_message(flg(rcount));
    check_terminal(term, renderer);
    read++;
  }
  FUZZ_CHECK(read == mcount);

  // A few steps back, as the viewer pages (each step is a record back, not a scan).
  for (int k = 0; k < 5 && rcount > 1; k++) {
    file_seek(1, 0);
    mesread(1, 0);
    rcount--;
    check_message(flg(rcount));
  }

  // Jumps, as to a saved position: the last, the middle, the first.
  for (int n : {mcount, (mcount + 1) / 2, 1}) {
    if (n < 1 || n > mcount)
      continue;
    message_jump(n);
    check_message(flg(n));
    check_terminal(term, renderer);
  }
  return 0;
}
