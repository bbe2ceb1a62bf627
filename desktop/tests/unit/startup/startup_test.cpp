// The program's fatal start-up paths, each in a child process of its own.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <string>

namespace {

struct Outcome {
    int exit_code = -1;
    std::string error_output;
};

// Runs the program with a scenario of the fake back-end; `before_exec` runs in the child.
Outcome run_program(const std::string& scenario, const std::function<void()>& before_exec = [] {}) {
    std::array<int, 2> pipe_ends{};
    if (pipe(pipe_ends.data()) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], STDERR_FILENO);
        close(pipe_ends[0]);
        setenv("TAVRO_FAKE_SCENARIO", scenario.c_str(), 1);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        before_exec();
        execl(TAVRO_FAKE_PROGRAM, TAVRO_FAKE_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_ends[1]);
    Outcome outcome;
    std::array<char, 4096> buffer{};
    for (ssize_t n; (n = read(pipe_ends[0], buffer.data(), buffer.size())) > 0;) outcome.error_output.append(buffer.data(), n);
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

TEST(Startup, AFailedContextBuildEndsWithTheFixedLineAndExitCode101) {
    const auto outcome = run_program("context-fails");
    EXPECT_EQ(outcome.exit_code, 101);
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
    EXPECT_NE(outcome.error_output.find("Failed to set up the application: WebviewBuild(\"no web view here\")"),
              std::string::npos)
        << outcome.error_output;
    EXPECT_NE(outcome.error_output.find("error while running the application: Setup("), std::string::npos);
}

TEST(Startup, ARefusedThreadEndsWithTheOsErrorAndExitCode101) {
    const auto outcome = run_program("", [] {
        // No new thread may start: as root, first become an ordinary user,
        // for whom the limit holds.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
        const rlimit none{0, 0};
        setrlimit(RLIMIT_NPROC, &none);
    });
    EXPECT_EQ(outcome.exit_code, 101);
    EXPECT_EQ(outcome.error_output.rfind("unable to create thread with 8MiB stack: Os(\"code 11: ", 0), 0u)
        << outcome.error_output;
}

TEST(Startup, AGoodStartEndsWithTheEventLoopsExitCode) {
    const auto outcome = run_program("");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.error_output;
    EXPECT_EQ(outcome.error_output, "");
}

}  // namespace
