// What the parts of the web platform share: each half fills its part of the
// table (system_web.cpp puts them together), and a reset of the world clears
// both.
#pragma once

struct Platform;

void fillWebFiles(Platform& table);
void fillWebConsole(Platform& table);
void clearWebConsole();
