// What a program says on standard error, and how it ends when standard
// input or output fails.
//
// Every line starts with the program's name (`program_name`, which each
// program defines), so a script's error log says who complained. A failure
// of standard input or output ends the program at once: the terminal's modes
// are put back, one line gives the system's reason, and the exit status is 1.
// Nothing more is read or computed: the results could not be shown.
// Standard error that fails itself is not reported: there is nowhere left.
#pragma once

#include <string_view>

#include "console/platform_io.h"

namespace console {

// Writes "<program>: <message>" and a line end on standard error, in one
// write.
void tell(std::string_view message);

// "cannot read standard input: <reason>". Standard output is not touched:
// the caller flushes it first if it can.
[[noreturn]] void end_on_read_failure(const IoFailure& failure);

// "cannot write standard output: <reason>".
[[noreturn]] void end_on_write_failure(const IoFailure& failure);

}  // namespace console
