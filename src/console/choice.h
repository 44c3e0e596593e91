// The choice prompt: every yes/no question of the reader. Two options side by side, one
// highlighted; the cursor keys or a sideways mouse movement move the highlight, RET or the left
// button take it, ESC or the right button cancel, Y and N answer at once.
#pragma once

namespace pamu {

// The label pairs of the options.
inline constexpr int kPairConfirm = 1;    // 確認 / 中止
inline constexpr int kPairOverwrite = 2;  // 上書 / 追加
inline constexpr int kPairRun = 3;        // 実行 / 中止

// Draws the options of label pair `a` at row `y`, column `x`, with Y highlighted first when
// `mode` is 1, else N. Returns 1 for Y, 0 for N, -1 for cancel.
int key(int mode, int x, int y, int a);

// Where a question stands: its box on rows 12 to 15 from column 31 with the options on row 14
// from column 33, or three rows lower on the title screen, under the notice about the upload
// file.
enum class Where { Middle, StartUp };

// A question: the box with its 16-column `label`, then the options of pair `a` on the box's
// third row, as key asks them (`mode` 1 preselects Y). Returns what key returns.
int ask(const char* label, int mode, int a, Where where = Where::Middle);

}  // namespace pamu
