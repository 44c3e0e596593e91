// The indexer on any log, then the reader on every message it found, forwards, backwards and
// by jumps: every record leads to a message that starts with its header line, and the reader
// reads as many messages as the indexer counted.
#include <cstring>
#include <fstream>
#include <string>

#include "console/console.h"
#include "fuzz.h"
#include "log/logcut.h"
#include "log/pointer_file.h"
#include "log/reader.h"
#include "session/state.h"
#include "session/textfile.h"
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
  // text is shown as text, nothing in it moves the cursor or clears anything.
  const Screen& s = screen();
  for (int r = 1; r < btm && r <= s.rows() - 2; r++) {
    const size_t len = std::strlen(buff[r]);
    FUZZ_CHECK(len <= 79);
    FUZZ_CHECK(std::memcmp(s.chars(r), buff[r], len) == 0);
    for (int c = static_cast<int>(len); c < kCols; c++)
      FUZZ_CHECK(s.chars(r)[c] == ' ');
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
  // Taller screens show more rows of each message.
  fuzz::fresh_session(in, 25 + static_cast<int>(size % 6));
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
  }
  return 0;
}
