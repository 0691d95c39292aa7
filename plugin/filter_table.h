// The static filter table (FILTER_DLL layout) and the labels of its track
// bars and check boxes; the values it offers are the settings' (core/settings.h).
#pragma once

#include "core/settings.h"
#include "editor_api/host_types.h"

FILTER_DLL* filter_table();
extern char* track_labels[TRACK_COUNT];
extern char* check_labels[CHECK_COUNT];
