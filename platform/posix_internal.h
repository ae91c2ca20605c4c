// What the two halves of the POSIX platform share: the console's signal
// handler removes the temporary files that the file half made.
#pragma once

struct Platform;

void fillPosixConsole(Platform& table);

// Deletes every temporary file not yet deleted or renamed; safe in a signal handler.
void removeTemporaryFiles();
