// The varnelo command's entry point.
#include "cli/command_main.h"

int main(int argc, char** argv) { return varnelo_main(argc, argv); }
