/*
 * Reads track bar and check box values from ProcContext's filter, or from the default tables when
 * it has none.
 */
#include "plugin/settings.h"

int get_track(int i) {
    const FILTER* fp = ProcContext.filter;
    if (fp && fp->track) return fp->track[i];
    return track_default_values[i];
}

int get_check(int i) {
    const FILTER* fp = ProcContext.filter;
    if (fp && fp->check) return fp->check[i];
    return check_default_values[i];
}
