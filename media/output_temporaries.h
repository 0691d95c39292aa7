// The temporary files beside an output: ".NAME.varnelo-PID-XXXXXX", made by
// the process PID in the folder of NAME.  The name says which output a
// temporary is for and which process writes it, so that one left by a
// process that is gone (killed, or the power cut) is known as stale.
//
// NAME is cut, at a character, so that the temporary's name stays within
// the folder's limit; a cut name ends in "~" and a hash of the whole name.
#pragma once

#include <string>

// A new temporary beside `target` (which may be a name to be); its
// descriptor (close-on-exec), or -1 with errno set.
int create_temporary_beside(const std::string& target, std::string& name);

// Removes the temporaries of `target` whose process is gone: regular files
// of this user only.  Nothing else in the folder is touched.  A process of
// another PID namespace or another machine sharing the folder is not seen:
// its temporaries would be taken as stale.
void remove_stale_temporaries(const std::string& target);

// The same for other files of a run named PREFIX + PID + "-XXXXXX" in
// `folder` (the input copies of cli/input_spool.h): those of this user whose
// process is gone are removed.
void remove_stale_files(const std::string& folder, const std::string& prefix);
