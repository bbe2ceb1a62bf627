#pragma once

// Temporary folders, files and child programs for the updater's tests.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::updater_test {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file);
std::string read_text(const std::filesystem::path& file);
void write_bytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);
void write_text(const std::filesystem::path& file, std::string_view text);
std::vector<std::uint8_t> bytes_of(std::string_view text);

// The names in a folder (UTF-8), sorted.
std::vector<std::string> folder_names(const std::filesystem::path& folder);

// Child programs of the Linux tests.
#ifndef _WIN32
// Runs a program (looked up in PATH) with its output discarded; its exit code, or -1.
int run_program(const std::vector<std::string>& argv);

// A child program whose standard output the test reads line by line; it is
// ended (by its id) when the object goes.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of its output, without the line feed; empty at its end.
    std::string read_line();

private:
    int pid_ = -1;
    int output_ = -1;
};
#endif

}  // namespace tavro::updater_test
