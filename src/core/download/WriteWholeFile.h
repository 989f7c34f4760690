#pragma once
// Saving a downloaded file: all of it, or nothing under its name.

#include <cstddef>
#include <string>

// Creates `path` (an existing file is truncated; a symbolic link there is refused) and writes the
// `size` bytes of `data` into it. 0 on success, otherwise the system's error number, and then no
// half-written file is left at `path`.
int WriteWholeFile(const std::string& path, const char* data, size_t size);
