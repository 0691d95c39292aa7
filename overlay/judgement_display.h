// The judgement display: a table of the group's marks drawn onto the shown frame.
#pragma once

#include <string>

#include "editor_api/host_types.h"

// The joined text of the table for the frame with this save index and edit frame.
std::string judgement_text(EXFUNC* exfunc, void* editp, int saveno, int frame);

void draw_judgement(EXFUNC* exfunc, FILTER_PROC_INFO* fpip, int saveno, int frame);
