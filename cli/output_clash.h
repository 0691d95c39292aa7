// The files of one run, each with its role, and the check that no output
// lands on an input or on another output.  A run reads its inputs while it
// writes and renames its outputs into place at the end: an output on an
// input loses the user's file, two outputs on one file lose one of them or
// mix them.  Files are told apart by what they are (device and inode: links,
// "..", hard links, and standard input and output under any name or
// redirection, "1<>in.y4m" and ">>in.y4m" included), not by how they are
// spelled.
#pragma once

#include <string>
#include <vector>

enum class FileRole { input, output };

// A file named on the command line, with the option that named it ("-o",
// "--drop-marks"; the recording has none).  "-" is standard input for an
// input and standard output for an output.
struct NamedFile {
    std::string option;
    std::string path;
    FileRole role = FileRole::output;
};

// Throws UsageError naming both files when an output is an input or another
// output, or when two inputs are one stream (a pipe or a terminal can be read
// once), and MediaError for an output that could not be made
// (check_output_creatable()).  Character devices other than terminals
// (/dev/null) take any number of outputs.  Files with an empty path are left
// out.
void check_files_apart(const std::string& command, const std::vector<NamedFile>& files);
