// The configuration reader on any bytes: settings stay within their ranges, the OUT_FILE table
// within its rows, and the upload file chosen from it is one of the table's or DEFAULTF.
#include <cstring>
#include <string>

#include "config/cfgread.h"
#include "console/console.h"
#include "console/elements.h"
#include "core/startup.h"
#include "fuzz.h"
#include "session/state.h"
#include "support/test_console.h"

using namespace pamu;

namespace {

bool is_switch(int v) {
  return v == 0 || v == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static test::ScriptedInput in;
  fuzz::fresh_session(in);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  CfgResult r = parse_cfg(bytes);
  FUZZ_CHECK(r.count >= 0);
  // Accepted: every setting there once, and no text for the upload file that could not go there.
  FUZZ_CHECK(r.ok == (r.count == kCfgSettings && r.bad_line == 0));
  FUZZ_CHECK(r.bad_line == 0 || (r.bad_line > 0 && !r.bad_key.empty()));
  if (r.ok) {
    // The texts that go into the upload file never hold a line end of the host's.
    for (const std::string* t : {&quot, &restitle, &movetitle})
      FUZZ_CHECK(t->find_first_of(std::string_view("\r\n\0\x1a", 4)) == std::string::npos);
  }
  FUZZ_CHECK(cfgb >= 0 && cfgb <= kOutFilePairs);
  FUZZ_CHECK(mousemove >= 0 && mousemove <= 9);
  FUZZ_CHECK(mousewait >= 0 && mousewait <= 50000);
  // A colour not given keeps its start-up value 0, which the status bar reads as 7.
  FUZZ_CHECK(tcol >= 0 && tcol <= 7);
  FUZZ_CHECK(mcol >= 0 && mcol <= 7);
  FUZZ_CHECK(is_switch(print.prt_flg) && is_switch(sizeflg) && is_switch(quick_e));
  FUZZ_CHECK(is_switch(clockflg) && is_switch(logratio));
  FUZZ_CHECK(is_switch(edit.edit_flg));
  FUZZ_CHECK(std::memchr(edit.e_param, 0, sizeof edit.e_param) != nullptr);
  FUZZ_CHECK(std::strlen(edit.e_param) <= 10);
  for (int k = 0; k < cfgb; k++)
    FUZZ_CHECK(!o_name[k].empty());

  // The same bytes read again give the same table.
  const int count = r.count, pairs = cfgb;
  const std::string first_in = cfgb ? i_name[0] : "", first_out = cfgb ? o_name[0] : "";
  r = parse_cfg(bytes);
  FUZZ_CHECK(r.count == count && cfgb == pairs);
  FUZZ_CHECK(!cfgb || (i_name[0] == first_in && o_name[0] == first_out));

  // What start-up does with the settings next: the upload file of a log, the status bar.
  std::string up;
  const int i = choose_upload("KT0101.LOG", up);
  FUZZ_CHECK(i >= 0 && i <= cfgb);
  FUZZ_CHECK(up == (i < cfgb ? o_name[i] : defname));
  menu("KT0101.LOG");
  FUZZ_CHECK(fuzz::cursor_on_screen(screen()));
  return 0;
}
