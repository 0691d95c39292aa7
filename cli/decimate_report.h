// What varnelo decimate puts into the run's report (cli/run_report.h).
#pragma once

#include "cli/command_decimate.h"
#include "cli/command_session.h"

// The call: input, outputs, settings and edits asked for.  Added first, so
// that a run that fails still reports them.
void report_decimate_call(const DecimateOptions& o);
// The outcome: frames, rates, stretches, the settings the filter held, the
// field order, the save's timing.
void report_decimate_result(FilterSession& session, const DecimateResult& result, bool vfr);
