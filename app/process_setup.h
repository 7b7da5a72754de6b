#pragma once

namespace kl {

// Process-wide settings the program makes before anything else: a write beyond the file size
// limit must fail with EFBIG, so that the log's error message and cut-back apply, instead of
// SIGXFSZ ending the program in the middle of an append.
void PrepareProcess();

}  // namespace kl
