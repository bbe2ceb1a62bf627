// The updater on Windows against the update service of update_service.py:
// HTTPS through Schannel, which trusts what the system's certificate store
// trusts (the test authority was added to the Wine prefix's store), and the
// update folder, extraction and installer start under the user's own
// temporary folder, whose name is not ASCII in the tests' prefix.

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tavro/runtime/updater/engine.hpp"
#include "tavro/runtime/updater/installer_command.hpp"
#include "tavro/runtime/win32/platform_windows.hpp"
#include "tavro/runtime/win32/wide_text.hpp"
#include "test_app.hpp"
#include "wine_test_support.hpp"

namespace tavro::runtime::win32 {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using namespace updater;

// An empty path when the variable is unset; SetUp stops each fixture test in that case.
std::filesystem::path service_dir() {
    const auto folder = testing::variable(L"TAVRO_UPDATE_SERVICE_DIR");
    return folder ? std::filesystem::path(*folder) : std::filesystem::path();
}

// The paths the service was asked for since it started, in order.
std::vector<std::string> requested_paths() {
    // Each line of requests.jsonl is one JSON object, and its "path" member is collected in file
    // order. A malformed line makes json::parse throw.
    std::vector<std::string> asked;
    std::istringstream log(testing::read_text(service_dir() / L"requests.jsonl"));
    for (std::string line; std::getline(log, line);) asked.push_back(json::parse(line)["path"].get<std::string>());
    return asked;
}

// Goes through UTF-16 so that the non-ASCII names in these tests are not read in the narrow code
// page.
std::filesystem::path utf8_path(std::string_view text) { return std::filesystem::path(utf16(text)); }

std::string utf8_of(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

// Truncates, so a file left by an earlier test is replaced whole.
void write_text(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// What the recording start was given. bytes is read at the moment of the call, and is empty if
// file was not a regular file.
struct StartedInstaller {
    std::filesystem::path file;
    std::string parameters;
    std::vector<std::uint8_t> bytes;
};

// The arguments of the running program that the installer is given back.
const std::vector<std::string> program_arguments = {"C:\\Program Files\\Tavro\\tavro.exe",
                                                    "C:\\Users\\J\xC3\xBCrgen \xC3\x96zt\xC3\xBCrk\\Bericht 1.pdf"};

// started fills only through recording_system, and update_root is the per-test folder that
// temp_dir returns to the engine.
class WindowsUpdate : public ::testing::Test {
protected:
    json service;
    AppHandle app = updater_test::build_app(updater_test::test_context(), false).value();
    std::vector<StartedInstaller> started;
    std::filesystem::path update_root;

    void SetUp() override {
        ASSERT_FALSE(service_dir().empty()) << "TAVRO_UPDATE_SERVICE_DIR is not set";
        // service.json provides the origins, the public key and the signatures of the served
        // files.
        service = json::parse(testing::read_text(service_dir() / L"service.json"));
        // The same folder in a death test's child as in the test itself.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto temp = win32::temp_dir();
        ASSERT_TRUE(temp) << temp.error().message;
        // Named from a fixed non-ASCII part plus the test's name, so each test has its own folder,
        // and a death test's child, running the same test, computes the same one.
        update_root = *temp / utf8_path(std::string("Tavro Aktualisierung \xC3\x9F ") + test->name());
        std::filesystem::create_directories(update_root);
    }

    void TearDown() override {
        std::error_code ignored;
        // On failure the folder is kept so its contents can be inspected.
        if (!::testing::Test::HasFailure()) std::filesystem::remove_all(update_root, ignored);
    }

    std::string origin() const { return service["origin"].get<std::string>(); }
    // The signature that the service holds for the served file of that name.
    std::string signature(const char* name) const { return service["signatures"][name].get<std::string>(); }

    // One endpoint only. Version 0.1.1 makes the service's 0.2.0 newer, and build_target supplies
    // the windows-x86_64 target that check.json lists.
    EngineConfig config(std::string endpoint) const {
        EngineConfig c;
        c.endpoints = {std::move(endpoint)};
        c.pubkey = service["pubkey"].get<std::string>();
        c.current_version = semver::Version::parse("0.1.1").value();
        c.app_name = "Tavro";
        c.target = win32::build_target();
        c.client.connect_timeout = 10s;
        return c;
    }

    // The installer start is recorded, and fails so that the test goes on.
    InstallSystem recording_system() {
        InstallSystem s;
        s.temp_dir = [this] { return update_root; };
        s.process_arguments = [] { return program_arguments; };
        // Records every call and then fails with ErrorCode::test, so download_and_install returns
        // instead of the program ending.
        s.start_installer = [this](const std::filesystem::path& file, const std::string& parameters) -> Result<void> {
            std::error_code error;
            started.push_back({file, parameters,
                               std::filesystem::is_regular_file(file, error) ? testing::read_bytes(file)
                                                                             : std::vector<std::uint8_t>{}});
            return std::unexpected(Error{ErrorCode::test, "the test starts no installer"});
        };
        return s;
    }

    Update update_for(const char* file, std::string signature_text, std::shared_ptr<UpdaterEngine> engine) const {
        Update update;
        update.version = "0.2.0";
        update.current_version = "0.1.1";
        update.download_url = origin() + "/files/" + file;
        update.signature = std::move(signature_text);
        update.engine = std::move(engine);
        return update;
    }

    // One entry for each item directly inside update_root, files and folders alike.
    std::vector<std::filesystem::path> update_folders() const {
        std::vector<std::filesystem::path> folders;
        for (const auto& entry : std::filesystem::directory_iterator(update_root)) folders.push_back(entry.path());
        return folders;
    }

    // The bytes of the file as the service serves it, for comparison with what was saved.
    std::vector<std::uint8_t> served(const char* name) const {
        return testing::read_bytes(service_dir() / L"files" / utf16(name));
    }
};

// scripts/test-windows makes the prefix for a user whose name is not ASCII.
TEST(WindowsProfile, TemporaryAndDownloadsFoldersLieInTheUsersNonAsciiProfile) {
    if (!testing::variable(L"TAVRO_NON_ASCII_PROFILE")) GTEST_SKIP() << "not a prefix with a non-ASCII user";
    // GetUserNameW counts the closing NUL in length on success, so length - 1 drops it.
    std::wstring user(256, L'\0');
    DWORD length = static_cast<DWORD>(user.size());
    ASSERT_TRUE(GetUserNameW(user.data(), &length));
    user.resize(length - 1);
    EXPECT_TRUE(std::ranges::any_of(user, [](wchar_t c) { return c > 0x7F; })) << utf8_lossy(user);
    const std::wstring profile = L"\\users\\" + user + L"\\";
    const auto in_profile = [&](const std::filesystem::path& path) {
        std::wstring lower = path.native(), wanted = profile;
        const auto fold = [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); };
        std::ranges::transform(lower, lower.begin(), fold);
        std::ranges::transform(wanted, wanted.begin(), fold);
        return lower.find(wanted) != std::wstring::npos;
    };
    const auto temp = win32::temp_dir();
    ASSERT_TRUE(temp) << temp.error().message;
    EXPECT_TRUE(in_profile(*temp)) << utf8_of(*temp);
    const auto downloads = win32::downloads_dir();
    ASSERT_TRUE(downloads.has_value()) << downloads.error().message;
    EXPECT_TRUE(in_profile(*downloads)) << utf8_of(*downloads);
}

TEST_F(WindowsUpdate, CheckOverHttpsTrustsTheSystemCertificateStore) {
    // A check answer with a windows-x86_64 entry. Only the check runs here, with no download.
    write_text(
        service_dir() / L"files" / L"check.json",
        json{{"version", "0.2.0"},
             {"platforms", {{"windows-x86_64", {{"url", origin() + "/files/setup.exe"}, {"signature", "c2ln"}}}}}}
            .dump());
    const auto result = make_http_engine(app, config(origin() + "/files/check.json"))->check();
    ASSERT_TRUE(result.has_value()) << result.error().message;
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->version, "0.2.0");
    EXPECT_EQ((*result)->download_url, origin() + "/files/setup.exe");
}

// The one service is trusted only under the name its certificate gives; the
// other has a certificate that no authority of the store signed. Neither is
// sent the request, also not after a redirect from a trusted server.
TEST_F(WindowsUpdate, ServersThatTheSystemDoesNotTrustAreRefused) {
    write_text(service_dir() / L"files" / L"refused.json", json{{"version", "0.2.0"}}.dump());
    // Three refusals: an untrusted certificate, a trusted certificate reached by an address it
    // does not name, and a redirect from the trusted origin to the untrusted one.
    const std::string untrusted = service["untrusted_origin"].get<std::string>() + "/files/refused.json";
    const std::vector<std::string> endpoints = {
        untrusted,
        service["by_address"].get<std::string>() + "/files/refused.json",
        origin() + "/redirect?to=" + untrusted,
    };
    // The service lives for the whole run: count only what this test asked.
    const std::size_t asked_before = requested_paths().size();
    for (const auto& endpoint : endpoints) {
        const auto result = make_http_engine(app, config(endpoint))->check();
        ASSERT_FALSE(result.has_value()) << endpoint;
        EXPECT_EQ(result.error().code, ErrorCode::network) << endpoint << ": " << result.error().message;
        EXPECT_NE(result.error().message.find("is not trusted"), std::string::npos) << result.error().message;
    }
    auto asked = requested_paths();
    asked.erase(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(asked_before));
    // No refused path may reach any server, and the trusted server must see the redirect request
    // exactly once.
    EXPECT_EQ(std::ranges::count(asked, "/files/refused.json"), 0) << "an untrusted server was sent the request";
    EXPECT_EQ(std::ranges::count(asked, "/redirect?to=" + untrusted), 1) << "the trusted server was not asked";
}

TEST_F(WindowsUpdate, ForgedSignatureWritesNothingAndStartsNothing) {
    // The signature of forged.exe is given, and the download must fail before any folder is kept
    // or installer started.
    const auto engine = make_http_engine(app, config(origin() + "/files/none.json"), recording_system());
    const auto installed = update_for("forged.exe", signature("forged.exe"), engine).download_and_install({}, {});
    ASSERT_FALSE(installed.has_value());
    EXPECT_TRUE(update_folders().empty());
    EXPECT_TRUE(started.empty());
}

TEST_F(WindowsUpdate, ZipInstallerIsExtractedAndTheInstallerInsideIsStarted) {
    const auto engine = make_http_engine(app, config(origin() + "/files/none.json"), recording_system());
    const auto installed = update_for("setup.zip", signature("setup.zip"), engine).download_and_install({}, {});
    // ErrorCode::test proves the failure came from the recording start, so download and
    // verification passed.
    ASSERT_FALSE(installed.has_value());  // the recording start fails on purpose
    EXPECT_EQ(installed.error().code, ErrorCode::test);
    ASSERT_EQ(started.size(), 1u);
    // The started file is the installer from inside the zip. Its grandparent is update_root, so it
    // lies one level down, in the update folder.
    EXPECT_EQ(started[0].file.filename(), utf8_path("Tavro Setup \xC3\xBC.exe"));
    EXPECT_EQ(started[0].file.parent_path().parent_path(), update_root);
    EXPECT_EQ(started[0].bytes, served("setup.exe"));
}

// The real start: the stand-in installer records its command line beside
// itself, and the program ends with exit code 0 once it has started.
TEST_F(WindowsUpdate, NsisInstallerIsStartedWithItsExactParametersAndTheProgramEnds) {
    // EXPECT_EXIT runs the block in a child process with the real start. Exit 0 is expected
    // because the program ends once the installer has started. If download_and_install returns at
    // all, the reason is printed and the child exits with 3. The empty pattern accepts any
    // standard error.
    EXPECT_EXIT(
        {
            InstallSystem system;
            system.temp_dir = [this] { return update_root; };
            system.process_arguments = [] { return program_arguments; };
            system.start_installer = win32::start_installer;
            const auto engine = make_http_engine(app, config(origin() + "/files/none.json"), std::move(system));
            const auto installed = update_for("setup.exe", signature("setup.exe"), engine).download_and_install({}, {});
            std::fprintf(stderr, "not started: %s\n", installed ? "" : installed.error().message.c_str());
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");

    const auto folders = update_folders();
    ASSERT_EQ(folders.size(), 1u);
    const auto installer = folders[0] / L"Tavro-0.2.0-installer.exe";
    const auto recorded = testing::wait_for_text(folders[0] / L"command-line.txt");
    ASSERT_TRUE(recorded) << "the installer did not start";

    int count = 0;
    const ArgumentVector arguments(CommandLineToArgvW(utf16(*recorded).c_str(), &count));
    ASSERT_TRUE(arguments);
    std::vector<std::wstring> seen(arguments.get(), arguments.get() + count);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(std::filesystem::path(seen[0]), installer);
    // Built from the arguments after the first, so the program's own path must not be passed on to
    // the installer.
    const auto expected = installer_command(InstallerKind::nsis, installer, InstallMode::passive,
                                            std::span(program_arguments).subspan(1), {}, std::nullopt);
    // The expected line is split the same way, so the comparison is between argument lists and not
    // raw text.
    const std::wstring expected_line = L"\"" + installer.native() + L"\" " + utf16(expected.parameters);
    const ArgumentVector expected_arguments(CommandLineToArgvW(expected_line.c_str(), &count));
    EXPECT_EQ(seen, std::vector<std::wstring>(expected_arguments.get(), expected_arguments.get() + count));
    // The last argument must equal the non-ASCII path unchanged.
    EXPECT_EQ(seen.back(), utf16(program_arguments[1]));  // the user's non-ASCII path arrives whole
}

}  // namespace
}  // namespace tavro::runtime::win32
