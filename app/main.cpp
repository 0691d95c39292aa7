// The varnelo command's entry point: the subcommands of cli/ and the review
// of inspect/, which sits above cli/.
#include "cli/command_main.h"
#include "inspect/command_inspect.h"

int main(int argc, char** argv) {
    const std::vector<ExtraCommand> extra = {
        {"inspect", "  inspect    INPUT: review the filter's decisions in a browser page, edit them\n",
         run_inspect_command}};
    return varnelo_main(argc, argv, extra);
}
