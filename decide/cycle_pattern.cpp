// PLACEHOLDER
#include "decide/cycle_pattern.h"
CyclePattern classify_cycle_pattern(const unsigned char*) { return {1, 0, 1}; }
