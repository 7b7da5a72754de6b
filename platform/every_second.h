#pragma once
// Marks the functions every tick runs through, idle or not. The compiler places them side by
// side, so that waking after a second's sleep touches one or two pages of the program's code
// instead of one per source file, each of them cold again after the sleep.
#define KL_EVERY_SECOND [[gnu::hot]]
