// Raw reads and writes on file descriptors, the only system calls the
// buffered input and output need. Interrupted calls are retried.
#pragma once

#include <cstddef>

namespace console {

// Writes all `size` bytes unless the descriptor fails; a failure drops the
// rest without a report.
void write_all(int fd, const char* data, std::size_t size);

// Reads at most `size` bytes into `data` and returns how many arrived:
// 0 means end of input, and a read error counts as end of input too.
std::size_t read_some(int fd, char* data, std::size_t size);

}  // namespace console
