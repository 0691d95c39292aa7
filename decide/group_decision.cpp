// PLACEHOLDER
#include "decide/group_decision.h"
int analyse_group(FILTER*, void*, int, int) { return -1; }
