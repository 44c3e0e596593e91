/*
 * Keeps the searched texts as one in-memory list, g_texts, that is filled from the history file on
 * first use and merged with that file again at each addition. In memory the texts are CP932, in
 * the file UTF-8 in the opposite order, so texts_of() and the writing loop each turn the list
 * round. Every path that fills the list ends in keep(), which applies the limit.
 */
#include "core/search_history.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "core/find.h"
#include "platform/charset.h"
#include "platform/cp932_utf8.h"
#include "session/state.h"
#include "session/userfile.h"
#include "session/writer.h"

namespace pamu {

namespace {

std::vector<std::string> g_texts;
bool g_read = false;

// The texts of the file's bytes, newest first: each line that is UTF-8 of characters CP932
// has, without control bytes, within the prompt's field, once.
std::vector<std::string> texts_of(std::string_view bytes) {
  std::vector<std::string> out;
  while (!bytes.empty()) {
    const size_t nl = bytes.find('\n');
    std::string_view line = bytes.substr(0, nl);
    bytes = nl == std::string_view::npos ? std::string_view() : bytes.substr(nl + 1);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    bool lost = false;
    std::string t = to_cp932(line, UserCharset::Utf8, &lost);
    const bool control = std::any_of(t.begin(), t.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    // An unfit line is skipped whole, not cut; the length is counted in CP932 bytes, after the
    // conversion.
    if (lost || control || t.empty() || t.size() > static_cast<size_t>(kFindLength))
      continue;
    // The later of two equal lines wins: lines a, b, a give first [a], then [b, a], then [a, b].
    out.erase(std::remove(out.begin(), out.end(), t), out.end());
    out.insert(out.begin(), std::move(t));
  }
  return out;
}

void keep(std::vector<std::string>& texts) {
  // A negative limit counts as 0; cast unclamped, it would become a huge size and drop nothing.
  if (texts.size() > static_cast<size_t>(std::max(srch_hist, 0)))
    texts.resize(static_cast<size_t>(std::max(srch_hist, 0)));
}

std::string state_dir() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  if (xdg && xdg[0] == '/')
    return std::string(xdg) + "/pamu";
  if (home && home[0])
    return std::string(home) + "/.local/state/pamu";
  return {};
}

}  // namespace

std::string search_history_path() {
  const std::string dir = state_dir();
  return dir.empty() ? dir : dir + "/search-history";
}

const std::vector<std::string>& search_history() {
  if (!g_read) {
    // Set before the read, so a file that fails to open is not tried again at each call.
    g_read = true;
    std::string bytes;
    const std::string path = search_history_path();
    if (srch_hist > 0 && !path.empty() && read_regular_file(path, bytes))
      g_texts = texts_of(bytes);
    keep(g_texts);
  }
  return g_texts;
}

void search_history_add(const std::string& text) {
  // Loads first: a later first load would replace g_texts and lose the text added here.
  search_history();
  if (srch_hist <= 0 || text.empty())
    return;
  auto put_first = [&text](std::vector<std::string>& texts) {
    texts.erase(std::remove(texts.begin(), texts.end(), text), texts.end());
    texts.insert(texts.begin(), text);
    keep(texts);
  };
  put_first(g_texts);
  const std::string path = search_history_path();
  // The state directory is the user's own (0700 as its convention asks).
  if (path.empty() || !make_directories(state_dir(), 0700))
    return;
  rewrite_whole(path, FileRole::Named, [&](const std::string& old, const PutBytes& put) {
    std::vector<std::string> texts = texts_of(old);
    put_first(texts);
    // Takes over what other runs added as well.
    g_texts = texts;
    for (auto t = texts.rbegin(); t != texts.rend(); ++t)
      if (!put(cp932_to_utf8(*t)) || !put("\n"))
        return false;
    return true;
  });
}

void search_history_reset() {
  g_texts.clear();
  g_read = false;
}

}  // namespace pamu
