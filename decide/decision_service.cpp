// PLACEHOLDER
#include "decide/decision_service.h"
int decide_frame(FILTER*, void*, int, int, bool) { return 1; }
