// The varnelo command: decimates a telecined Y4M video with the filter's own
// code.  Until the subcommands exist it only prints how it is called.
#include <cstdio>

int main(int, char**) {
    std::fputs("usage: varnelo <command> [options]\n", stderr);
    return 2;
}
