#pragma once
// What a screen reader finds of the counter window and the hint: each window by its name, with
// the text it shows as its value and its text. Read when the reader asks: the once-a-second
// update tells it nothing, so it costs nothing, with or without a reader.

namespace kl {

// Once for the program; later calls do nothing.
void InstallAccessibleWindows();

}  // namespace kl
