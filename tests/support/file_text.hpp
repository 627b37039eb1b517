#pragma once
// Whole files as text, for tests that check what landed on disk or put a file there first.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vexa::testing {

// The file's bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the file hold exactly these bytes.
inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace vexa::testing
