// PLACEHOLDER
#include "decide/block_shift.h"
void block_shift_test(const BlockShiftJob*) {}
bool run_block_shift_test(BlockShiftJob*) { return false; }
