// Outputs that would land on the input or on each other.  A run reads its
// input while it writes and renames its outputs into place at the end: an
// output on the input loses the user's recording, two outputs on one file
// lose one of them.  Files are told apart by what they resolve to (links,
// "..", hard links), not by how they are spelled.
#pragma once

#include <string>
#include <vector>

// A file named on the command line, with the option that named it ("-o",
// "--log"; the input has none).
struct NamedFile {
    std::string option;
    std::string path;
};

// Throws UsageError naming both files when an output is the input or another
// output, and MediaError naming an existing output the caller could not
// replace (check_output_replaceable()).  "-" and files that are not regular files (devices, pipes) are
// left alone, as they are written in place; an input "-" is standard input,
// compared when that is a regular file.
void check_outputs_apart(const std::string& command, const std::string& input, const std::vector<NamedFile>& outputs);
