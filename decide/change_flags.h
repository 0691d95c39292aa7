// judge_frame: marks and change flag of the pair (n, n + 1) at window position i.
#pragma once

#include "editor_api/host_types.h"

void judge_frame(int i, int n, int s, FILTER* fp, void* editp);
