// Windows only: kestrane.exe with its standard input or output on a file of
// the test, opened as a shell's redirection opens it (`< in.QVF`,
// `1<>in.QVF`, `>> in.QVF`).
#pragma once

#include <string>
#include <vector>

#include "support/e2e.h"

enum class Redirected : unsigned char { reading, readWrite, appending };

// A path of "" leaves the stream as runProgramIn gives it: the answers on
// standard input, standard output read back.
struct StandardFile {
    std::string path;
    Redirected how = Redirected::reading;
};

ProgramResult runOnStandardFilesIn(const std::string& dir, const std::vector<std::string>& args,
                                   const std::string& answers, const StandardFile& input, const StandardFile& output);
