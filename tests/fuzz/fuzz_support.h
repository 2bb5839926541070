// Shared pieces of the fuzz targets: the input written to a file of its own
// (the readers take file names), and the run-wide state set back between
// inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "core/abort.h"

// Writes the input to a file in the temporary directory named after the
// target and the process, and returns its path.
inline std::string fuzz_file(const char* name, const uint8_t* data, size_t size,
                             const char* suffix = "")
{
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/korvel_fuzz_" + name + "_" +
                       std::to_string(getpid()) + suffix;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return path;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}
