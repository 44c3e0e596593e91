// The choice prompt: every yes/no question of the reader. Two options side by side, one
// highlighted; the cursor keys or a sideways mouse movement move the highlight, RET or the left
// button take it, ESC or the right button cancel, Y and N answer at once.
#pragma once

namespace pamu {

// Draws the options of label pair `a` (1 確認/中止, 2 上書/追加, 3 実行/中止) at row `y`,
// column `x`, with Y highlighted first when `mode` is 1, else N. Returns 1 for Y, 0 for N,
// -1 for cancel.
int key(int mode, int x, int y, int a);

}  // namespace pamu
