// What the two halves of the POSIX platform share: the console's signal
// handler removes the temporary files that the file half made.
#pragma once

struct Platform;

void fillPosixConsole(Platform& table);

// The POSIX system's table (files_posix.cpp); systemPlatform() on POSIX.
Platform posixPlatform();

// Deletes every temporary file not yet deleted or renamed; safe in a signal handler.
void removeTemporaryFiles();
