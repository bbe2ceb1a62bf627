// The program's fatal start-up paths, each in a child process of its own.

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace {

#if defined(__x86_64__)
// Compared with seccomp_data.arch, so that system-call numbers are judged only for the
// architecture this test was built for.
constexpr unsigned this_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned this_arch = AUDIT_ARCH_AARCH64;
#endif

// From here on the system refuses every new thread with EAGAIN, as it does
// when the user's process limit is reached, whoever the user is; new
// processes still start. clone3 is answered as unknown, so that the C library
// falls back to clone, whose flags can be judged.
bool refuse_new_threads() {
    // Byte offsets into seccomp_data, which the BPF_ABS loads below read.
    constexpr auto arch_at = static_cast<std::uint32_t>(offsetof(seccomp_data, arch));
    constexpr auto nr_at = static_cast<std::uint32_t>(offsetof(seccomp_data, nr));
    // CLONE_THREAD lies in that low 32-bit half, which is all a BPF_W load reads.
    constexpr auto flags_at = static_cast<std::uint32_t>(offsetof(seccomp_data, args[0]));  // low half
    // Jump offsets count from the next instruction. A wrong architecture at 1 jumps 7 to 9
    // (allow). clone3 at 3 jumps 4 to 8 (ENOSYS). Anything other than clone at 4 jumps 4 to 9
    // (allow). For clone, the JSET at 6 falls through to 7 (EAGAIN) when CLONE_THREAD is set, and
    // otherwise jumps 2 to 9 (allow).
    std::array<sock_filter, 10> program{{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arch_at),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, this_arch, 0, 7),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, nr_at),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flags_at),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 2),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    }};
    // Ten instructions, well within unsigned short.
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // no_new_privs must be set first, because without it an unprivileged process may not install a
    // filter. The filter is kept across execl, which is why this runs in the child just before the
    // exec.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

struct Outcome {
    // Stays -1 when the pipe cannot be made or the child does not exit normally.
    int exit_code = -1;
    std::string error_output;
};

// Runs the program with a scenario of the fake back-end; `before_exec` runs in the child.
Outcome run_program(
    const std::string& scenario, const std::function<void()>& before_exec = [] {}) {
    std::array<int, 2> pipe_ends{};
    // On a pipe failure the default Outcome comes back, with -1 and no output, so every
    // expectation in the calling test fails.
    if (pipe(pipe_ends.data()) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        // The program's stderr goes into the pipe, where the parent collects it into error_output.
        dup2(pipe_ends[1], STDERR_FILENO);
        close(pipe_ends[0]);
        // Set after the fork, so only the child's environment changes.
        setenv("TAVRO_FAKE_SCENARIO", scenario.c_str(), 1);
        // Turns off the leak check at exit, whose report would land on stderr and break the exact
        // comparisons of error_output.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        before_exec();
        execl(TAVRO_FAKE_PROGRAM, TAVRO_FAKE_PROGRAM, static_cast<char*>(nullptr));
        // Reached only if the exec fails. _exit skips the exit handlers the child inherited from
        // the test process.
        _exit(127);
    }
    // The parent must close its write end, or read below would never see end of file.
    close(pipe_ends[1]);
    Outcome outcome;
    std::array<char, 4096> buffer{};
    // Reads until end of file (0) or an error (-1). End of file comes once every write end, the
    // program's stderr included, is closed.
    for (ssize_t n; (n = read(pipe_ends[0], buffer.data(), buffer.size())) > 0;)
        outcome.error_output.append(buffer.data(), n);
    close(pipe_ends[0]);
    int status = 0;
    // The wait follows the drain, so a child whose output outgrows the pipe's buffer cannot block
    // forever on a full pipe.
    waitpid(child, &status, 0);
    // A death by signal counts as -1, not as an exit code.
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

TEST(Startup, AFailedContextBuildEndsWithTheFixedLineAndExitCode101) {
    const auto outcome = run_program("context-fails");
    EXPECT_EQ(outcome.exit_code, 101);
    // Compared whole: no line beyond these two may appear.
    EXPECT_EQ(outcome.error_output,
              "thread 'context-builder' failed: the context cannot be built here\n"
              "the generated application context failed during its creation\n");
}

TEST(Startup, AnApplicationThatCannotRunEndsWithItsErrorAndExitCode101) {
    const auto outcome = run_program("loop-fails");
    EXPECT_EQ(outcome.exit_code, 101);
    EXPECT_EQ(outcome.error_output, "error while running the application: EventLoop(\"cannot open the display\")\n");
}

TEST(Startup, AWindowThatCannotBeBuiltFailsTheSetupWithExitCode101) {
    const auto outcome = run_program("window-fails");
    EXPECT_EQ(outcome.exit_code, 101);
    // Searched for rather than compared, since the setup failure is reported in more than one
    // line.
    EXPECT_NE(outcome.error_output.find("Failed to set up the application: WebviewBuild(\"no web view here\")"),
              std::string::npos)
        << outcome.error_output;
    EXPECT_NE(outcome.error_output.find("error while running the application: Setup("), std::string::npos);
}

TEST(Startup, ARefusedThreadEndsWithTheOsErrorAndExitCode101) {
    const auto outcome = run_program("", [] {
        // 126 tells a filter that could not be installed apart from any outcome of the program
        // itself.
        if (!refuse_new_threads()) _exit(126);
    });
    EXPECT_EQ(outcome.exit_code, 101);
    // rfind at position 0 tests for a prefix. The code 11 is the EAGAIN that the filter returns,
    // as Linux numbers it.
    EXPECT_EQ(outcome.error_output.rfind("unable to create thread with 8MiB stack: Os(\"code 11: ", 0), 0u)
        << outcome.error_output;
}

TEST(Startup, AGoodStartEndsWithTheEventLoopsExitCode) {
    // An empty scenario runs the fake back-end with no failure set up.
    const auto outcome = run_program("");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.error_output;
    EXPECT_EQ(outcome.error_output, "");
}

}  // namespace
