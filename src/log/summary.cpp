#include "log/summary.h"

#include <span>
#include <string>

#include <unistd.h>

#include <algorithm>

#include "log/pointer_file.h"
#include "session/textfile.h"

namespace pamu {

namespace {

// A stream of its own on an open file: its reads go by their own offsets (pread).
std::unique_ptr<TextFile> own_stream(TextFile& f) {
  std::unique_ptr<TextFile> s = TextFile::from_fd(::dup(f.fd()), false);
  if (s)
    s->set_ctrl_z(CtrlZ::Data);  // as the indexer wrote them
  return s;
}

}  // namespace

SummaryReader::SummaryReader(TextFile& messages, TextFile& pointers)
    : msgs_(own_stream(messages)), pnts_(own_stream(pointers)) {
  pats_.load();
}

SummaryReader::~SummaryReader() = default;

long SummaryReader::count() {
  const int64_t n = pnts_ ? pnts_->size() : 0;
  return n > 0 ? static_cast<long>(n / pointer_record_size()) : 0;
}

bool SummaryReader::read(long n, MessageSummary& out) {
  out = MessageSummary{};
  PointerRecord r;
  if (!msgs_ || n < 1 || n > count() ||
      !read_pointer_record(*pnts_, (n - 1) * pointer_record_size(), r) || !msgs_->seek(r.offset))
    return false;
  out.number = n;
  out.kind = r.kind;
  // The header's rows, for its date.
  std::string head[3];
  const size_t heads = header_line_count(r.kind);
  read_message(*msgs_, pats_, row_, out.fields, [&](int row, std::string_view text) {
    if (row >= 1 && static_cast<size_t>(row) <= heads)
      head[row - 1].assign(text);
  });
  std::string_view lines[3];
  for (size_t k = 0; k < heads; k++)
    lines[k] = head[k];
  out.dated = read_header_date(std::span<const std::string_view>(lines, heads), out.date);
  // The status bar's count: btm - 3, btm being one past the last row.
  out.lines = std::max(out.fields.rows - 2, 0);
  return true;
}

}  // namespace pamu
