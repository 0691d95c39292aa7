// decide_frame: the keep (1) or drop (0) answer for one frame.
#pragma once

#include "editor_api/host_types.h"

int decide_frame(FILTER* fp, void* editp, int saveno, int frame, bool for_save);
