// PLACEHOLDER
#include "overlay/judgement_display.h"
std::string judgement_text(EXFUNC*, void*, int, int) { return {}; }
void draw_judgement(EXFUNC*, FILTER_PROC_INFO*, int, int) {}
