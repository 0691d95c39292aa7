// The judgement display: a table of the group's marks drawn onto the shown frame.
#pragma once

#include <string>

#include "decide/decision_cache.h"
#include "editor_api/host_types.h"

// The joined text of the table for the frame with this save index and edit frame.
std::string judgement_text(const DecisionCacheState& decisions, EXFUNC* exfunc, void* editp, int saveno, int frame);

void draw_judgement(const DecisionCacheState& decisions, EXFUNC* exfunc, FILTER_PROC_INFO* fpip, int saveno, int frame);
