// What the parts of the POSIX platform share: each fills its half of the
// table (system_posix.cpp puts them together), and the console's signal
// handler removes the temporary files that the file half made.
#pragma once

struct Platform;

void fillPosixConsole(Platform& table);

// The file and memory calls of the table (files_posix.cpp).
void fillPosixFiles(Platform& table);

// Deletes every temporary file not yet deleted or renamed; safe in a signal handler.
void removeTemporaryFiles();
