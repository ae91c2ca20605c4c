# The program's floors from the bottom up, and the floors each one uses.
# CMakeLists.txt makes each floor a library that links those alone, and
# floors_check.cmake refuses an include of any floor not listed for the file's
# own floor, and a floor that uses one above it. platform/ and simd/ are both
# at the bottom and use nothing of each other; the console is the one service
# every floor above it may use.
set(KESTRANE_FLOORS platform simd console picture dither tools driver)
set(KESTRANE_USES_platform)
set(KESTRANE_USES_simd)
set(KESTRANE_USES_console platform)
set(KESTRANE_USES_picture console platform simd)
set(KESTRANE_USES_dither console picture simd)
set(KESTRANE_USES_tools console dither picture simd)
set(KESTRANE_USES_driver console dither picture platform tools)
