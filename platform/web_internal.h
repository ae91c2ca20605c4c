// What the two halves of the web platform share: the file half fills the
// table with the console half's calls, and a reset of the world clears both.
#pragma once

struct Platform;

void fillWebConsole(Platform& table);
void clearWebConsole();
