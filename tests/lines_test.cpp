// Lines of a text with LF, CR LF or a lone CR line ends: passing over many lines at once lands
// where as many single steps do.
#include "platform/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pamu;

TEST(Lines, SkippingLandsWhereSingleStepsDo) {
  // Line ends of every kind, at places around the sixteen bytes looked at together, and a
  // CR LF cut by them; texts that end with a CR, with a line end, and without one.
  const std::vector<std::string> texts = {
      "",
      "a",
      "\\r",
      "\\n\\n\\r\\r\\n\\r",
      std::string(15, 'x') + "\\r\\n" + std::string(14, 'y') + "\\r\\r\\n\\n" +
          std::string(30, 'z'),
      std::string(16, 'x') + "\\r" + std::string(16, 'y') + "\\n" + std::string(17, 'w') + "\\r",
      "one\\r\\ntwo\\nthree\\rfour\\r\\n\\r\\nsix" + std::string(40, '-') + "\\r\\n" +
          std::string(31, 'q') + "\\r",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::vector<size_t> starts;  // where each line starts, and the end
    std::string_view bytes, end;
    for (size_t pos = 0;;) {
      starts.push_back(pos);
      if (!next_line(text, pos, bytes, end))
        break;
    }
    for (size_t i = 0; i < starts.size(); i++) {
      for (size_t count = 0; count <= starts.size() + 1; count++) {
        const size_t want = starts[std::min(i + count, starts.size() - 1)];
        EXPECT_EQ(skip_lines(text, starts[i], count), want) << i << " " << count;
      }
    }
  }
}
