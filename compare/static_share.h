// The static split of R items over a team of T workers: contiguous shares,
// the first R mod T workers taking one item more (OpenMP's static schedule
// without chunk size).
#pragma once

struct ItemShare {
    int begin;  // first item of the share
    int end;    // one past the last item
};

inline ItemShare static_share(int items, int workers, int worker) {
    const int q = items / workers;
    const int r = items % workers;
    if (worker < r) return {worker * (q + 1), worker * (q + 1) + q + 1};
    return {worker * q + r, worker * q + r + q};
}
