// PLACEHOLDER
#include "decide/change_flags.h"
void judge_frame(int, int, int, FILTER*, void*) {}
