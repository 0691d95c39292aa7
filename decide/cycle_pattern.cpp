#include "decide/cycle_pattern.h"

namespace {

// Length of the longest run of 0 flags; runs do not wrap around.
int longest_repeat_run(const unsigned char f[5]) {
    int longest = 0, run = 0;
    for (int i = 0; i < 5; ++i) {
        run = f[i] == 0 ? run + 1 : 0;
        if (run > longest) longest = run;
    }
    return longest;
}

}  // namespace

CyclePattern classify_cycle_pattern(const unsigned char f[5]) {
    CyclePattern p = {1, 0, 1};
    const int run = longest_repeat_run(f);
    switch (run) {
    case 1:
        // Isolated repeats: the first one, and whether any other follows.
        p.kind = 2;
        for (int i = 0; i < 5; ++i) {
            if (f[i] != 0) continue;
            p.phase = i;
            for (int j = i + 1; j < 5; ++j)
                if (f[j] == 0) p.unique = 0;
            break;
        }
        break;
    case 2:
        // The latest pair of repeats.
        p.kind = 3;
        if (f[3] == 0 && f[4] == 0)
            p.phase = 3;
        else if (f[2] == 0 && f[3] == 0)
            p.phase = 2;
        else if (f[1] == 0 && f[2] == 0)
            p.phase = 1;
        break;
    case 3:
        p.kind = 4;
        p.phase = f[3] != 0 ? 0 : f[1] != 0 ? 2 : 1;
        break;
    case 4:
        p.kind = 5;
        p.phase = f[0] != 0 ? 1 : 0;
        break;
    case 5: p.kind = 5; break;
    default: break;
    }
    return p;
}
