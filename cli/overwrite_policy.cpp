/*
 * Parses -y and -n into an OverwritePolicy and gives the help text for both options.
 */
#include "cli/overwrite_policy.h"

#include "cli/command_options.h"

bool take_overwrite_option(const std::string& name, OverwritePolicy& policy) {
    OverwritePolicy chosen;
    if (name == "-y" || name == "--overwrite")
        chosen = OverwritePolicy::always;
    else if (name == "-n" || name == "--no-overwrite")
        chosen = OverwritePolicy::never;
    else
        return false;
    // Only a conflict with an earlier choice throws: "-y -y" keeps always, while "-y -n" throws.
    // The caller must start the policy at ask.
    if (policy != OverwritePolicy::ask && policy != chosen)
        throw UsageError("-y (--overwrite) and -n (--no-overwrite) cannot both be given");
    policy = chosen;
    return true;
}

std::string overwrite_help() {
    return "  -y, --overwrite        replace output files that exist (without it the command\n"
           "                         asks on a terminal and refuses elsewhere)\n"
           "  -n, --no-overwrite     never replace an output file that exists\n";
}
