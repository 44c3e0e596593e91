// The mail made of any message, CP932 or UTF-8, for an mbox or a maildir: it is UTF-8 throughout,
// no line is longer than 998 bytes, the head holds no control byte and has its Date and its
// Message-ID, an 8bit body holds no NUL or lone CR, and in an mbox no line after the first reads
// as the start of a message. The first byte chooses the kind and the forms; a second message
// follows the first, so that replies and dates taken from before are made too.
#include <string>
#include <string_view>

#include "fuzz.h"
#include "log/archive.h"
#include "platform/cp932_utf8.h"

using namespace pamu;

namespace {

void check_mail(std::string_view m, bool mbox) {
  FUZZ_CHECK(utf8_valid(m));
  const size_t end = m.find("\n\n");
  FUZZ_CHECK(end != std::string_view::npos);
  const std::string_view head = m.substr(0, end + 1), body = m.substr(end + 2);
  FUZZ_CHECK(head.starts_with(mbox ? "From " : "From: "));
  FUZZ_CHECK(head.find("\nDate: ") != std::string_view::npos);
  FUZZ_CHECK(head.find("\nMessage-ID: <") != std::string_view::npos);
  for (char c : head)
    FUZZ_CHECK(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F));
  const bool qp = head.find("Content-Transfer-Encoding: quoted-printable\n") != std::string::npos;
  size_t at = 0;
  bool first = true;
  while (at < m.size()) {
    size_t nl = m.find('\n', at);
    if (nl == std::string_view::npos)
      nl = m.size();
    const std::string_view line = m.substr(at, nl - at);
    FUZZ_CHECK(line.size() <= 998);
    if (mbox && !first)
      FUZZ_CHECK(!line.starts_with("From "));
    first = false;
    at = nl + 1;
  }
  if (!qp) {
    FUZZ_CHECK(body.find('\0') == std::string_view::npos);
    FUZZ_CHECK(body.find('\r') == std::string_view::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in(data, size);
  const uint8_t choice = in.byte();
  const bool mbox = choice & 1, utf8 = choice & 2;
  MailMaker mm(mbox);
  mm.start_log(static_cast<int64_t>(choice) * 86400 * 97);
  mm.set_utf8(utf8);
  const std::string all = in.rest();
  const std::string_view rest = all;
  // Two messages: the input cut in two.
  const size_t cut = rest.size() / 2;
  for (std::string_view msg : {rest.substr(0, cut), rest.substr(cut)}) {
    ByteBuffer out;
    const char kind = choice & 4 ? 'M' : 'W';
    mm.make(kind, msg, out);
    check_mail(out.view(), mbox);
    FUZZ_CHECK(mm.message_id().starts_with("<") && mm.message_id().ends_with("@ktbbs.invalid>"));
  }
  return 0;
}
