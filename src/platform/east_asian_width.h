// Which Unicode characters every terminal draws two columns wide (East Asian Wide and
// Fullwidth). The renderer decides by it how a character is placed; the tests' terminal
// draws by the same table.
#pragma once

namespace pamu {

// True for the East Asian Wide and Fullwidth code points (the ranges CP932 can reach, and a
// few more). Characters of ambiguous width are not among them.
bool east_asian_wide(char32_t c);

}  // namespace pamu
