// analyse_group: which frame of a group of five is dropped.
#pragma once

#include "editor_api/host_types.h"

// Drop position 0..4, -1 (no decision) or -2 (the editor reported no frame status).
int analyse_group(FILTER* fp, void* editp, int saveno, int frame);
