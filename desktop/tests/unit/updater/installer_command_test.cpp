/*
 * Checks how an update installer is launched: each raw argument is quoted by the rules of its
 * installer kind, and the quoted arguments follow mode-specific switches. installer_command then
 * picks the program to run: msiexec under the given system root for an MSI package, or the
 * installer itself for an NSIS executable. Every expected string is compared whole, so any change
 * in switch order, spacing or quoting fails here.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tavro/runtime/text.hpp"
#include "tavro/runtime/updater/installer_command.hpp"

namespace {

using namespace tavro::runtime::updater;
using tavro::runtime::path_from_utf8;
using tavro::runtime::path_to_utf8;

struct QuoteCase {
    std::string argument;
    // NSIS form: the argument is wrapped in quotes when it is empty, holds a space or tab, or
    // starts with a slash. Each quote becomes \" with the backslashes before it doubled, and
    // trailing backslashes are doubled only when a closing quote follows them.
    std::string nsis;
    // MSI form, meant for the inside of the quoted LAUNCHAPPARGS value: each quote becomes four
    // quotes, and the argument is wrapped in doubled quotes when it is empty or holds a space or
    // quote. Tabs and backslashes are left as they are. For an argument starting with a dash, only
    // the text after its first '=' is wrapped.
    std::string msi;
};

class ArgumentQuoting : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(ArgumentQuoting, FollowsEachInstallersRules) {
    EXPECT_EQ(quote_nsis_argument(GetParam().argument), GetParam().nsis) << GetParam().argument;
    EXPECT_EQ(escape_msi_argument(GetParam().argument), GetParam().msi) << GetParam().argument;
}

// Worked pairs: "/flag" gets quotes only for NSIS. `C:\my dir\` ends in `\\"` for NSIS so its
// backslash cannot escape the closing quote, but keeps one backslash for MSI. `-key=two words` is
// wrapped whole for NSIS but only after the '=' for MSI, while `key=two words`, without the dash,
// is wrapped whole by both.
INSTANTIATE_TEST_SUITE_P(Cases, ArgumentQuoting,
                         ::testing::Values(QuoteCase{"plain", "plain", "plain"}, QuoteCase{"", R"("")", R"("""")"},
                                           QuoteCase{"two words", R"("two words")", R"(""two words"")"},
                                           QuoteCase{"tab\there", "\"tab\there\"", "tab\there"},
                                           QuoteCase{"/flag", R"("/flag")", "/flag"},
                                           QuoteCase{R"(C:\dir\)", R"(C:\dir\)", R"(C:\dir\)"},
                                           QuoteCase{R"(C:\my dir\)", R"("C:\my dir\\")", R"(""C:\my dir\"")"},
                                           QuoteCase{R"(say "hi")", R"("say \"hi\"")", R"(""say """"hi"""""")"},
                                           QuoteCase{R"(a\"b)", R"(a\\\"b)", R"(""a\""""b"")"},
                                           QuoteCase{R"(a\\"b)", R"(a\\\\\"b)", R"(""a\\""""b"")"},
                                           QuoteCase{R"(back\slash)", R"(back\slash)", R"(back\slash)"},
                                           QuoteCase{"-key=value", "-key=value", "-key=value"},
                                           QuoteCase{"-key=two words", R"("-key=two words")", R"(-key=""two words"")"},
                                           QuoteCase{R"(-k"=a=b c)", R"("-k\"=a=b c")", R"(-k""""=""a=b c"")"},
                                           QuoteCase{"key=two words", R"("key=two words")", R"(""key=two words"")"}));

const std::vector<std::string> no_arguments;

// Even with nothing to pass, the string ends with /ARGS and no trailing space.
TEST(NsisParameters, WithNoArguments) {
    EXPECT_EQ(nsis_parameters(InstallMode::passive, no_arguments, no_arguments), "/P /UPDATE /R /ARGS");
}

// The mode only picks the leading switches: /P with /R for passive, /S with /R for quiet, neither
// for basic_ui. The arguments follow /ARGS in NSIS form, then the extra switches as given, so
// "/D=C:\Tavro" stays unquoted although a slash-led argument would be quoted.
TEST(NsisParameters, InEveryMode) {
    const std::vector<std::string> arguments{"--flag", "a b"};
    const std::vector<std::string> extra{"/D=C:\\Tavro"};
    EXPECT_EQ(nsis_parameters(InstallMode::passive, arguments, extra),
              R"(/P /UPDATE /R /ARGS --flag "a b" /D=C:\Tavro)");
    EXPECT_EQ(nsis_parameters(InstallMode::quiet, arguments, extra), R"(/S /UPDATE /R /ARGS --flag "a b" /D=C:\Tavro)");
    EXPECT_EQ(nsis_parameters(InstallMode::basic_ui, arguments, extra), R"(/UPDATE /ARGS --flag "a b" /D=C:\Tavro)");
}

TEST(NsisParameters, EndWithAnArgumentThatHoldsASpaceInQuotes) {
    const std::vector<std::string> arguments{"C:\\Users\\A B\\file.pdf"};
    EXPECT_EQ(nsis_parameters(InstallMode::passive, arguments, no_arguments),
              R"(/P /UPDATE /R /ARGS "C:\Users\A B\file.pdf")");
}

// The MSI string runs: /i with the quoted package path, the mode switch (/passive, /quiet or
// /qb+), /promptrestart, the extra properties as given, AUTOLAUNCHAPP=True, then LAUNCHAPPARGS
// holding every argument in MSI form inside one pair of quotes.
TEST(MsiParameters, InEveryMode) {
    const std::filesystem::path package = "C:\\Temp\\Tavro-0.2.0-updater-Ab3dE9\\Tavro.msi";
    const std::vector<std::string> arguments{"-mode=a b", "plain"};
    const std::vector<std::string> extra{"REBOOT=ReallySuppress"};
    const std::string tail =
        R"(/promptrestart REBOOT=ReallySuppress AUTOLAUNCHAPP=True LAUNCHAPPARGS="-mode=""a b"" plain")";
    const std::string head = "/i \"" + package.string() + "\" ";
    EXPECT_EQ(msi_parameters(InstallMode::passive, package, arguments, extra), head + "/passive " + tail);
    EXPECT_EQ(msi_parameters(InstallMode::quiet, package, arguments, extra), head + "/quiet " + tail);
    EXPECT_EQ(msi_parameters(InstallMode::basic_ui, package, arguments, extra), head + "/qb+ " + tail);
}

// With no arguments LAUNCHAPPARGS is still written as an empty quoted value, and nothing appears
// between /promptrestart and AUTOLAUNCHAPP.
TEST(MsiParameters, WithNoArguments) {
    EXPECT_EQ(msi_parameters(InstallMode::passive, "p.msi", no_arguments, no_arguments),
              R"(/i "p.msi" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")");
}

TEST(InstallerCommand, StartsMsiPackagesThroughMsiexec) {
    // With a system root the full System32 path is built; without one only the bare program name
    // is returned.
    EXPECT_EQ(msiexec_path("C:\\Windows").string(), "C:\\Windows\\System32\\msiexec.exe");
    EXPECT_EQ(msiexec_path(std::nullopt).string(), "msiexec.exe");

    const auto msi =
        installer_command(InstallerKind::msi, "p.msi", InstallMode::passive, no_arguments, no_arguments, "D:\\Win");
    EXPECT_EQ(msi.file.string(), "D:\\Win\\System32\\msiexec.exe");
    EXPECT_TRUE(msi.parameters.starts_with(R"(/i "p.msi" /passive)"));

    // An NSIS installer is run directly, so the system root has no effect on it.
    const auto nsis = installer_command(InstallerKind::nsis, "setup.exe", InstallMode::passive, no_arguments,
                                        no_arguments, "D:\\Win");
    EXPECT_EQ(nsis.file.string(), "setup.exe");
    EXPECT_EQ(nsis.parameters, "/P /UPDATE /R /ARGS");
}

// A package in a profile folder beyond ASCII, and a system root beyond it,
// keep their names as UTF-8 on the command line and in the file to start.
TEST(InstallerCommand, KeepsNamesBeyondAscii) {
    // Paths are built and read back through the UTF-8 helpers, so the checks do not depend on the
    // narrow encoding that std::filesystem::path uses on Windows.
    const auto package = path_from_utf8("C:\\Users\\J\u00fcrgen \u00d6zt\u00fcrk\\Temp\\T\u00e4vro.msi");
    const std::vector<std::string> arguments{"\u00e4.pdf"};
    const auto msi = installer_command(InstallerKind::msi, package, InstallMode::passive, arguments, no_arguments,
                                       "C:\\Fen\u00eatres");
    EXPECT_EQ(path_to_utf8(msi.file), "C:\\Fen\u00eatres\\System32\\msiexec.exe");
    EXPECT_EQ(msi.parameters,
              "/i \"C:\\Users\\J\u00fcrgen \u00d6zt\u00fcrk\\Temp\\T\u00e4vro.msi\" /passive "
              "/promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\u00e4.pdf\"");
    const auto nsis =
        installer_command(InstallerKind::nsis, package, InstallMode::passive, arguments, no_arguments, std::nullopt);
    EXPECT_EQ(nsis.file, package);
    // The non-ASCII argument has no space, so NSIS leaves it unquoted.
    EXPECT_EQ(nsis.parameters, "/P /UPDATE /R /ARGS \u00e4.pdf");
}

}  // namespace
