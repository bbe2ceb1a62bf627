/*
 * Helpers for the updater's tests: a temporary folder under a random name that is removed with its
 * contents, whole-file reads and writes that throw on failure, and sorted UTF-8 folder listings.
 * Outside Windows, programs start through posix_spawnp. run_program discards the child's output
 * and waits for its exit code. ChildProcess connects the child's standard output to a pipe read
 * one line at a time, and ends the child with SIGTERM on destruction.
 */
#include "test_support.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp so children inherit the test's environment.
extern char** environ;
#endif

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace tavro::updater_test {
namespace {

// u8string gives char8_t text; copying its bytes keeps UTF-8 whatever the native path encoding.
std::string utf8_name(const std::filesystem::path& name) {
    const auto text = name.u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

#ifndef _WIN32

// The pointers point into argv's strings and end with the null entry that posix_spawnp needs. They
// stay valid only while argv is alive and unchanged.
std::vector<char*> c_arguments(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const auto& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Initialises and destroys the spawn file actions with the object. Copying is barred so they are
// destroyed once.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};
#endif

}  // namespace

TempDir::TempDir() {
    std::random_device random;
    const auto root = std::filesystem::temp_directory_path();
    // create_directory returns false for an existing name, so a collision just draws another
    // number. After 100 collisions the constructor throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = root / ("tavro-updater-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = std::move(candidate);
            return;
        }
    }
    throw std::runtime_error("no free name for a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left behind.
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const std::filesystem::path& file) {
    const auto bytes = read_bytes(file);
    return {bytes.begin(), bytes.end()};
}

void write_bytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream is checked after the write, so a failure to open or to write throws alike.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

void write_text(const std::filesystem::path& file, std::string_view text) { write_bytes(file, bytes_of(text)); }

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::string> folder_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(utf8_name(entry.path().filename()));
    std::ranges::sort(names);
    return names;
}

#ifndef _WIN32
int run_program(const std::vector<std::string>& argv) {
    FileActions actions;
    // Both output streams go to /dev/null in the child only.
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    auto arguments = c_arguments(argv);
    pid_t pid = -1;
    // The spawn searches PATH for arguments[0]; if the spawn fails, -1 is returned without
    // waiting.
    if (posix_spawnp(&pid, arguments[0], actions.get(), nullptr, arguments.data(), environ) != 0) return -1;
    int status = 0;
    // A child ended by a signal rather than by exit also gives -1.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int pipe_ends[2];
    // O_CLOEXEC keeps the read end out of the child, while the dup2 copy stays open as its stdout.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    FileActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), pipe_ends[1], STDOUT_FILENO);
    auto arguments = c_arguments(argv);
    const int spawned = posix_spawnp(&pid_, arguments[0], actions.get(), nullptr, arguments.data(), environ);
    // The parent drops its write end straight away, so reads see end of file once the child's copy
    // closes. Doing this before the error check means a failed spawn leaks nothing.
    close(pipe_ends[1]);
    if (spawned != 0) {
        close(pipe_ends[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    output_ = pipe_ends[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        // SIGTERM, then a blocking wait that reaps the child.
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (output_ >= 0) close(output_);
}

std::string ChildProcess::read_line() {
    std::string line;
    char c = 0;
    while (read(output_, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

#endif

}  // namespace tavro::updater_test
