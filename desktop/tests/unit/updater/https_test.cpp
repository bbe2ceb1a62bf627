// The updater against a loopback HTTPS service (https_test_server.py) with a
// certificate authority made for the test and trusted by it alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "minisign_tool.hpp"
#include "tavro/runtime/fake/fake.hpp"
#include "tavro/runtime/updater/engine.hpp"
#include "test_app.hpp"
#include "test_support.hpp"
#include "zip_builder.hpp"

namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;
using nlohmann::json;
using tavro::runtime::Error;
using tavro::runtime::Result;
using namespace tavro::runtime::updater;
using namespace tavro::updater_test;

// One record per call of the stubbed start_installer.
struct StartedInstaller {
    std::filesystem::path file;
    std::string parameters;
    std::vector<std::uint8_t> bytes;  // the file as it was when it was started
};

// Each test starts the Python HTTPS service as a child process serving server_dir. Its files are
// under files/, its certificate authority is ca.pem and its log is requests.jsonl. Engines are
// then built from config() and the stubbed system().
class HttpsUpdaterTest : public ::testing::Test {
protected:
    TempDir server_dir;
    TempDir temp_root;  // the user's temporary folder of the installation step
    TempDir keys;
    // Declared after keys, so the key's folder already exists when this member is built.
    MinisignKey key{keys.path(), "key"};
    std::unique_ptr<ChildProcess> server;
    std::string origin;
    // Built when the fixture is constructed, before SetUp resets the fake's record.
    tavro::runtime::AppHandle app = build_app(test_context(), false).value();
    std::vector<StartedInstaller> started;
    // While false, start_installer fails with ErrorCode::test, so an installation ends with that
    // error instead of the process exiting.
    bool start_succeeds = false;
    bool temp_known = true;

    void SetUp() override {
        tavro::runtime::fake::reset();
        server = std::make_unique<ChildProcess>(
            std::vector<std::string>{TAVRO_PYTHON, TAVRO_HTTPS_SERVER, server_dir.path().string()});
        const std::string line = server->read_line();
        ASSERT_TRUE(line.starts_with("PORT ")) << "the test service did not start: " << line;
        origin = "https://127.0.0.1:" + line.substr(5);
    }

    std::string url(std::string_view path) const { return origin + std::string(path); }

    void serve(std::string_view name, const std::vector<std::uint8_t>& bytes) const {
        // Served under /files/<name>, as url("/files/…") addresses it.
        write_bytes(server_dir.path() / "files" / name, bytes);
    }

    // Serves a file and returns the base64 of its signature by the test key.
    std::string serve_signed(std::string_view name, const std::vector<std::uint8_t>& bytes,
                             std::string_view comment = "timestamp:1") const {
        serve(name, bytes);
        // Signs the file as written, so the signature covers exactly the served bytes.
        return base64(key.sign(server_dir.path() / "files" / name, comment));
    }

    void serve_manifest(const json& manifest, std::string_view name = "latest.json") const {
        serve(name, bytes_of(manifest.dump()));
    }

    std::vector<json> requests() const {
        std::vector<json> lines;
        std::ifstream log(server_dir.path() / "requests.jsonl");
        // Read afresh on every call. A request appears only once it reached the HTTP layer;
        // connections refused during TLS log nothing.
        for (std::string line; std::getline(log, line);) lines.push_back(json::parse(line));
        return lines;
    }

    EngineConfig config(std::vector<std::string> endpoints = {}) const {
        EngineConfig c;
        // With no endpoints given, only the served latest.json is asked.
        c.endpoints = endpoints.empty() ? std::vector<std::string>{url("/files/latest.json")} : std::move(endpoints);
        c.pubkey = key.public_key_base64();
        c.current_version = tavro::runtime::semver::Version::parse("0.1.1").value();
        c.app_name = "Tavro";
        c.target = {"windows", "x86_64", "nsis", true};
        c.client.trusted_ca_file = server_dir.path() / "ca.pem";
        // Two seconds keeps the stall tests short.
        c.client.limits.stall_limit = 2s;
        // Generous: under ASan on a loaded machine, reading the system's trust
        // store alone can take seconds, and no test here waits for it to pass.
        c.client.connect_timeout = 30s;
        return c;
    }

    InstallSystem system() {
        InstallSystem s;
        s.temp_dir = [this]() -> Result<std::filesystem::path> {
            // When temp_known is false, naming the temporary folder fails with temp_dir.
            if (!temp_known)
                return std::unexpected(Error{tavro::runtime::ErrorCode::temp_dir, "Windows names no temporary folder"});
            return temp_root.path();
        };
        // The first argument is the program itself. Only the rest is handed to the installer, as
        // the /ARGS and LAUNCHAPPARGS expectations show.
        s.process_arguments = [] { return std::vector<std::string>{"/opt/tavro/tavro", "C:\\My Files\\a.pdf"}; };
        s.system_root = [] { return std::optional<std::string>("C:\\Windows"); };
        // The bytes are read at start time because a failed start removes the update folder. The
        // error_code overload of is_regular_file reports failure without throwing.
        s.start_installer = [this](const std::filesystem::path& file, const std::string& parameters) -> Result<void> {
            std::error_code error;
            started.push_back(
                {file, parameters,
                 std::filesystem::is_regular_file(file, error) ? read_bytes(file) : std::vector<std::uint8_t>{}});
            if (start_succeeds) return {};
            return std::unexpected(Error{tavro::runtime::ErrorCode::test, "the test starts no installer"});
        };
        return s;
    }

    // A fresh engine per call, all sharing the fixture's app and stubs.
    std::shared_ptr<UpdaterEngine> engine(EngineConfig c) { return make_http_engine(app, std::move(c), system()); }
    std::shared_ptr<UpdaterEngine> engine() { return engine(config()); }

    // An update as a check would hand it out, for a download at that path.
    Update update_for(std::string_view path, std::string signature, std::shared_ptr<UpdaterEngine> with) const {
        Update update;
        update.version = "0.1.2";
        update.current_version = "0.1.1";
        update.download_url = url(path);
        update.signature = std::move(signature);
        update.engine = std::move(with);
        return update;
    }

    // No progress or finish callbacks.
    Result<void> install(const Update& update) const { return update.download_and_install({}, {}); }

    void expect_nothing_written_or_started() const {
        EXPECT_TRUE(folder_names(temp_root.path()).empty());
        EXPECT_TRUE(started.empty());
    }
};

// A string_view literal keeps the embedded \x00 that a C string would end at.
const std::vector<std::uint8_t> executable = bytes_of("MZ\x90\x00 a tiny installer"sv);

// ---- The check ----

TEST_F(HttpsUpdaterTest, NoContentMeansNoUpdate) {
    // A /status/<n> path makes the service answer with status n. 204 ends the check with no update
    // rather than an error.
    const auto result = engine(config({url("/status/204"), url("/files/latest.json")}))->check();
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(requests().size(), 1u);  // later endpoints are not asked
}

TEST_F(HttpsUpdaterTest, ManifestOffersANewerVersion) {
    // The leading v of "v0.1.2" is accepted, and the update reports the version without it. The
    // platform key here is target-arch.
    serve_manifest({{"version", "v0.1.2"},
                    {"notes", "Fixes"},
                    {"pub_date", "2024-05-01T12:00:00Z"},
                    {"platforms", {{"windows-x86_64", {{"url", url("/files/setup.exe")}, {"signature", "c2ln"}}}}}});
    const auto result = engine()->check();
    ASSERT_TRUE(result.has_value()) << result.error().message;
    ASSERT_TRUE(result->has_value());
    const Update& update = **result;
    EXPECT_EQ(update.version, "0.1.2");
    EXPECT_EQ(update.current_version, "0.1.1");
    EXPECT_EQ(update.download_url, url("/files/setup.exe"));
    EXPECT_EQ(update.signature, "c2ln");
    EXPECT_EQ(update.notes, "Fixes");
    EXPECT_EQ(update.pub_date, "2024-05-01T12:00:00Z");
    EXPECT_TRUE(update.engine);

    const auto log = requests();
    ASSERT_EQ(log.size(), 1u);
    // The log shows how the engine spoke to the service: HTTP/1.1, its own user agent, and a JSON
    // accept header.
    EXPECT_EQ(log[0]["version"], "HTTP/1.1");
    EXPECT_EQ(log[0]["headers"]["user-agent"], user_agent);
    EXPECT_EQ(log[0]["headers"]["accept"], "application/json");
}

TEST_F(HttpsUpdaterTest, SameVersionIsNoUpdate) {
    // The flat form, with url and signature at the top level, is also read. An equal version
    // yields no update, not an error.
    serve_manifest({{"version", "0.1.1"}, {"url", url("/files/setup.exe")}, {"signature", "c2ln"}});
    const auto result = engine()->check();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
}

TEST_F(HttpsUpdaterTest, OwnAcceptHeaderIsKept) {
    serve_manifest({{"version", "0.1.1"}, {"url", url("/files/setup.exe")}, {"signature", "c2ln"}});
    auto c = config();
    // Header names are logged in lower case. The configured accept replaces the default one, and
    // extra headers are sent as given.
    c.headers = {{"accept", "text/plain"}, {"X-Extra", "1"}};
    ASSERT_TRUE(engine(std::move(c))->check().has_value());
    const auto log = requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["headers"]["accept"], "text/plain");
    EXPECT_EQ(log[0]["headers"]["x-extra"], "1");
}

TEST_F(HttpsUpdaterTest, ErrorStatusFailsTheCheck) {
    const auto result = engine(config({url("/status/404")}))->check();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, tavro::runtime::ErrorCode::release_not_found);
}

TEST_F(HttpsUpdaterTest, ManifestThatIsNotJsonFailsTheCheck) {
    serve("latest.json", bytes_of("<html>maintenance</html>"));
    const auto result = engine()->check();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, tavro::runtime::ErrorCode::invalid_manifest);
}

TEST_F(HttpsUpdaterTest, EndpointsAreTriedInOrderUntilOneYieldsAManifest) {
    serve("broken.json", bytes_of("{"));
    serve_manifest({{"version", "0.2.0"}, {"url", url("/files/setup.exe")}, {"signature", "c2ln"}});
    // Traced: the 500 and the broken JSON are both logged. Port 1 refuses the connection, so
    // nothing is logged. latest.json answers. That makes 3 requests, and the engine stops at the
    // first manifest.
    const auto result = engine(config({url("/status/500"), url("/files/broken.json"), "https://127.0.0.1:1/x.json",
                                       url("/files/latest.json")}))
                            ->check();
    ASSERT_TRUE(result.has_value()) << result.error().message;
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->version, "0.2.0");
    EXPECT_EQ(requests().size(), 3u);
}

TEST_F(HttpsUpdaterTest, TheLastRememberedErrorIsReported) {
    serve("broken.json", bytes_of("[1,"));
    // The 503 comes last, yet the reported code is the broken manifest's invalid_manifest.
    const auto result = engine(config({url("/files/broken.json"), url("/status/503")}))->check();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, tavro::runtime::ErrorCode::invalid_manifest);
}

TEST_F(HttpsUpdaterTest, PlaceholdersAreFilledIn) {
    serve_manifest({{"version", "0.2.0"}, {"url", url("/files/setup.exe")}, {"signature", "c2ln"}},
                   "windows-x86_64-0.1.1%2B7.json");
    auto c = config({url("/files/{{target}}-{{arch}}-{{current_version}}.json?kind={{bundle_type}}")});
    c.current_version = tavro::runtime::semver::Version::parse("0.1.1+7").value();
    const auto result = engine(std::move(c))->check();
    ASSERT_TRUE(result.has_value()) << result.error().message;
    const auto log = requests();
    ASSERT_EQ(log.size(), 1u);
    // Both the literal placeholders and the query's bundle_type were filled before the request.
    EXPECT_EQ(log[0]["path"], "/files/windows-x86_64-0.1.1%2B7.json?kind=nsis");
}

TEST_F(HttpsUpdaterTest, ServerOfAnUntrustedAuthorityIsRefused) {
    serve_manifest({{"version", "0.2.0"}, {"url", url("/files/setup.exe")}, {"signature", "c2ln"}});
    auto c = config();
    // Without the test's authority, the service's certificate cannot be verified.
    c.client.trusted_ca_file.reset();  // the system's trust store only
    const auto result = engine(std::move(c))->check();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, tavro::runtime::ErrorCode::network);
    EXPECT_NE(result.error().message.find("certificate"), std::string::npos) << result.error().message;
    // The connection fails during TLS, before any HTTP request reaches the log.
    EXPECT_TRUE(requests().empty());
}

TEST_F(HttpsUpdaterTest, CertificateForAnotherHostIsRefused) {
    serve_manifest({{"version", "0.2.0"}, {"url", url("/files/setup.exe")}, {"signature", "c2ln"}});
    // Same port, but "localhost" is not the name the service's certificate was issued for, so
    // verification fails.
    const std::string port = origin.substr(origin.rfind(':') + 1);
    const auto result = engine(config({"https://localhost:" + port + "/files/latest.json"}))->check();
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find("certificate"), std::string::npos) << result.error().message;
    EXPECT_TRUE(requests().empty());
}

TEST_F(HttpsUpdaterTest, StalledServerIsGivenUpOn) {
    const auto result = engine(config({url("/stall")}))->check();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, tavro::runtime::ErrorCode::network);
    // Given up on for stalling (the service itself would wait a minute).
    EXPECT_NE(result.error().message.find("too slow"), std::string::npos) << result.error().message;
}

TEST_F(HttpsUpdaterTest, SlowButMovingTransferCompletes) {
    auto c = config();
    // Calls http_get directly: /slow sends 600 bytes over more than the 2 s stall limit in total,
    // but never stops long enough to count as a stall.
    const auto response = http_get(url("/slow"), {}, c.client);  // longer than the stall limit in all
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body.size(), 600u);
}

TEST_F(HttpsUpdaterTest, ManifestLongerThanItsLimitFailsTheCheck) {
    // 300000 bytes exceed the manifest limit, and /endless never ends. Both are asked and both
    // fail, and the last message names the limit.
    auto c = config({url("/big/300000"), url("/endless")});
    const auto result = engine(std::move(c))->check();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, tavro::runtime::ErrorCode::network);
    EXPECT_NE(result.error().message.find("allowed"), std::string::npos) << result.error().message;
    EXPECT_EQ(requests().size(), 2u);
}

// A manifest that keeps coming a byte at a time fails the check when its
// time is up; the next cycle's updater asks again and gets its answer.
TEST_F(HttpsUpdaterTest, DrippingManifestFailsWithinTheCheckTimeAndTheNextCheckAsksAgain) {
    serve_manifest({{"version", "0.2.0"}, {"url", url("/files/setup.exe")}, {"signature", "c2ln"}});
    auto c = config({url("/drip")});
    // The limit caps the whole check, however steadily bytes arrive.
    c.check_time_limit = 2s;
    const auto started_at = std::chrono::steady_clock::now();
    const auto dripping = engine(c)->check();
    ASSERT_FALSE(dripping.has_value());
    EXPECT_NE(dripping.error().message.find("longer than 2 s"), std::string::npos) << dripping.error().message;
    EXPECT_LT(std::chrono::steady_clock::now() - started_at, 10s);

    // The next cycle's updater, with the time of every cycle.
    const auto next = engine(config())->check();
    ASSERT_TRUE(next.has_value()) << next.error().message;
    ASSERT_TRUE(next->has_value());
    EXPECT_EQ((*next)->version, "0.2.0");
    EXPECT_EQ(requests().size(), 2u);
}

TEST_F(HttpsUpdaterTest, BodyOfAFailedCheckIsNotRead) {
    // An error answer whose body never ends does not hold the check up.
    const auto result = engine(config({url("/endless?status=500")}))->check();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, tavro::runtime::ErrorCode::release_not_found);
}

// ---- Download and installation ----

TEST_F(HttpsUpdaterTest, ExecutableIsVerifiedWrittenAndStarted) {
    const std::string signature = serve_signed("setup.exe", executable);
    serve_manifest(
        {{"version", "0.1.2"},
         {"platforms", {{"windows-x86_64-nsis", {{"url", url("/files/setup.exe")}, {"signature", signature}}}}}});
    auto updater = engine();
    const auto found = updater->check();
    ASSERT_TRUE(found.has_value() && found->has_value());

    std::size_t received = 0;
    std::optional<std::uint64_t> announced;
    int finished = 0;
    // on_chunk gets each chunk's length and the announced total. on_finish is expected exactly
    // once.
    const auto result = (*found)->download_and_install(
        [&](std::size_t length, std::optional<std::uint64_t> total) {
            received += length;
            announced = total;
        },
        [&] { ++finished; });

    ASSERT_FALSE(result.has_value());  // the test's start fails
    EXPECT_EQ(result.error().code, tavro::runtime::ErrorCode::test);
    EXPECT_EQ(received, executable.size());
    EXPECT_EQ(announced, executable.size());
    EXPECT_EQ(finished, 1);
    ASSERT_EQ(started.size(), 1u);
    // Named from app name, version and kind, inside a folder of temp_root whose name begins with
    // "Tavro-0.1.2-updater-".
    EXPECT_EQ(started[0].file.filename(), "Tavro-0.1.2-installer.exe");
    EXPECT_EQ(started[0].file.parent_path().parent_path(), temp_root.path());
    EXPECT_TRUE(started[0].file.parent_path().filename().string().starts_with("Tavro-0.1.2-updater-"));
    EXPECT_EQ(started[0].bytes, executable);
    // The forwarded argument is quoted because its path holds a space.
    EXPECT_EQ(started[0].parameters, R"(/P /UPDATE /R /ARGS "C:\My Files\a.pdf")");
    // The windows were cleaned up before the start; a failed start leaves nothing behind.
    EXPECT_EQ(std::ranges::count(tavro::runtime::fake::record().events, "cleanup_before_exit"), 1);
    EXPECT_TRUE(folder_names(temp_root.path()).empty());

    const auto log = requests();
    // Two requests, the manifest and the download; the download asks for octet-stream.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1]["path"], "/files/setup.exe");
    EXPECT_EQ(log[1]["headers"]["accept"], "application/octet-stream");
    EXPECT_EQ(log[1]["headers"]["user-agent"], user_agent);
}

TEST_F(HttpsUpdaterTest, PackageIsStartedThroughMsiexec) {
    const std::vector<std::uint8_t> package = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 1, 2, 3};
    auto updater = engine();
    // The .msi name makes the engine start msiexec from the system root's System32 with the
    // package as a parameter.
    ASSERT_FALSE(install(update_for("/files/p.msi", serve_signed("p.msi", package), updater)).has_value());
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].file.string(), "C:\\Windows\\System32\\msiexec.exe");
    // Skips the first four characters of the parameters and takes the text up to the next quote as
    // the package path.
    const auto package_file = started[0].parameters.substr(4, started[0].parameters.find('"', 4) - 4);
    EXPECT_TRUE(package_file.ends_with("Tavro-0.1.2-installer.msi")) << started[0].parameters;
    EXPECT_TRUE(started[0].parameters.ends_with(
        R"(" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="""C:\My Files\a.pdf""")"))
        << started[0].parameters;
}

TEST_F(HttpsUpdaterTest, ArchiveHoldingAnExecutableStartsIt) {
    // Only the .exe entry is started. It is extracted into a folder under temp_root.
    const auto archive = make_zip({{"readme.txt", "r"}, {"Tavro_0.1.2_x64-setup.exe", "MZ from the archive"}});
    auto updater = engine();
    ASSERT_FALSE(install(update_for("/files/u.zip", serve_signed("u.zip", archive), updater)).has_value());
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].file.filename(), "Tavro_0.1.2_x64-setup.exe");
    EXPECT_EQ(started[0].file.parent_path().parent_path(), temp_root.path());
    EXPECT_EQ(started[0].bytes, bytes_of("MZ from the archive"));
}

TEST_F(HttpsUpdaterTest, ArchiveWhoseEntryClimbsOutIsRefused) {
    // One entry climbing out with ../ refuses the whole archive: nothing is extracted, not even
    // the good entry.
    const auto archive = make_zip({{"Tavro_0.1.2_x64-setup.exe", "MZ"}, {"../../escaped.exe", "MZ evil"}});
    auto updater = engine();
    const auto result = install(update_for("/files/u.zip", serve_signed("u.zip", archive), updater));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, tavro::runtime::ErrorCode::extract);
    expect_nothing_written_or_started();
    // Two levels up from the extraction folder lands in temp_root's parent, where nothing may
    // appear.
    EXPECT_FALSE(std::filesystem::exists(temp_root.path().parent_path() / "escaped.exe"));
}

TEST_F(HttpsUpdaterTest, DownloadErrorStatusNamesTheStatus) {
    auto updater = engine();
    // The message carries the status and its reason phrase. An unknown code such as 599 gets a
    // placeholder phrase.
    const std::pair<const char*, const char*> cases[] = {
        {"/status/404", "Download request failed with status: 404 Not Found"},
        {"/status/500", "Download request failed with status: 500 Internal Server Error"},
        {"/status/599", "Download request failed with status: 599 <unknown status code>"},
    };
    for (const auto& [path, message] : cases) {
        // "c2ln" is never verified here, because the status fails the download first.
        const auto result = install(update_for(path, "c2ln", updater));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, message);
    }
    expect_nothing_written_or_started();
}

TEST_F(HttpsUpdaterTest, DownloadCutOffMidBodyFails) {
    // /cut/ ends the connection partway through the body.
    const std::string signature = serve_signed("setup.exe", bytes_of("MZ" + std::string(100000, 'x')));
    auto updater = engine();
    const auto result = install(update_for("/cut/setup.exe", signature, updater));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, tavro::runtime::ErrorCode::network);
    expect_nothing_written_or_started();
}

TEST_F(HttpsUpdaterTest, StalledDownloadFails) {
    auto updater = engine();
    const auto result = install(update_for("/stall", "c2ln", updater));
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find("too slow"), std::string::npos) << result.error().message;
    expect_nothing_written_or_started();
}

// libcurl watches one rate: a stall limit shorter than the rate's window
// shortens the window to it.
TEST_F(HttpsUpdaterTest, StallLimitShorterThanTheRateWindowEndsTheDownloadFirst) {
    auto updater = engine();  // stalls after 2 s; 1 KiB a second over a minute
    const auto result = install(update_for("/stall", "c2ln", updater));
    ASSERT_FALSE(result.has_value());
    // The exact message shows the rate window shrunk to the 2 s stall limit.
    EXPECT_EQ(result.error().message, "the transfer was too slow: fewer than 1024 bytes a second over 2 s");
    expect_nothing_written_or_started();
}

TEST_F(HttpsUpdaterTest, BadSignaturesWriteNothing) {
    const MinisignKey other(keys.path(), "other");
    const auto files = server_dir.path() / "files";
    serve("setup.exe", executable);
    const std::string by_other_key = base64(other.sign(files / "setup.exe", "t"));
    // Same key, but its trusted comment names another version than the update's.
    const std::string other_version = base64(key.sign(files / "setup.exe", "t\tversion:0.1.3"));
    const std::string before_change = serve_signed("changed.exe", executable);
    // Signed first, then replaced, so the served bytes no longer match their signature.
    serve("changed.exe", bytes_of("MZ changed after signing"));

    auto updater = engine();
    const std::pair<const char*, std::string> cases[] = {
        {"/files/setup.exe", by_other_key},
        {"/files/setup.exe", other_version},
        {"/files/changed.exe", before_change},
        {"/files/setup.exe", "%%%not base64%%%"},
    };
    for (const auto& [path, signature] : cases) {
        const auto result = install(update_for(path, signature, updater));
        ASSERT_FALSE(result.has_value()) << path;
        EXPECT_EQ(result.error().code, tavro::runtime::ErrorCode::minisign) << result.error().message;
    }
    expect_nothing_written_or_started();
    // No window cleanup happened, since verification comes before it.
    EXPECT_EQ(std::ranges::count(tavro::runtime::fake::record().events, "cleanup_before_exit"), 0);
}

TEST_F(HttpsUpdaterTest, UnknownFileKindWritesNothing) {
    auto updater = engine();
    const auto result = install(update_for("/files/page.html", serve_signed("page.html", bytes_of("<html>")), updater));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, tavro::runtime::ErrorCode::invalid_updater_format);
    expect_nothing_written_or_started();
}

TEST_F(HttpsUpdaterTest, LegacySignedExecutableIsVerifiedFromItsFile) {
    serve("setup.exe", executable);
    // The legacy form is checked against the written file, and the installer is still started.
    const std::string signature = base64(key.sign(server_dir.path() / "files" / "setup.exe", "t", /*legacy=*/true));
    auto updater = engine();
    const auto result = install(update_for("/files/setup.exe", signature, updater));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, tavro::runtime::ErrorCode::test) << result.error().message;
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].bytes, executable);
}

// While it comes the installer is only a partial file in the private update
// folder; the installer's name is given after the signature has verified.
TEST_F(HttpsUpdaterTest, InstallerIsWrittenAsItArrivesAndNamedOnlyOnceVerified) {
    // A little over 3 MiB, so the body arrives in several chunks and the folder can be inspected
    // mid-download.
    const auto body = bytes_of("MZ" + std::string(3 * 1024 * 1024, 'i'));
    const std::string signature = serve_signed("setup.exe", body);
    std::vector<std::string> seen;
    auto updater = engine();
    const auto update = update_for("/files/setup.exe", signature, updater);
    std::size_t received = 0;
    const auto result = update.download_and_install(
        [&](std::size_t length, std::optional<std::uint64_t>) {
            received += length;
            // Only the first chunk inspects the folders, so seen holds one snapshot.
            if (!seen.empty()) return;
            for (const auto& folder : folder_names(temp_root.path())) {
                // The update folder is readable, writable and searchable by its owner alone
                // (0700).
                EXPECT_EQ(std::filesystem::status(temp_root.path() / folder).permissions(),
                          std::filesystem::perms::owner_all);
                for (const auto& name : folder_names(temp_root.path() / folder)) seen.push_back(name);
            }
        },
        {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(received, body.size());
    EXPECT_EQ(seen, std::vector<std::string>{"download.part"});
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].file.filename(), "Tavro-0.1.2-installer.exe");
    EXPECT_EQ(started[0].bytes, body);
}

TEST_F(HttpsUpdaterTest, InstallerLongerThanItsLimitFailsAndLeavesNothing) {
    const std::string signature = serve_signed("setup.exe", bytes_of("MZ" + std::string(300000, 'x')));
    auto c = config();
    // 200000 against a body of 300002 bytes.
    c.max_installer_size = 200000;
    auto updater = engine(std::move(c));
    const std::pair<const char*, const char*> cases[] = {
        {"/files/setup.exe", "announced body"},     // announced too long
        {"/chunked/setup.exe", "longer than the"},  // found too long
        {"/endless", "longer than the"},            // never ends
    };
    for (const auto& [path, message] : cases) {
        const auto result = install(update_for(path, signature, updater));
        ASSERT_FALSE(result.has_value()) << path;
        EXPECT_NE(result.error().message.find(message), std::string::npos) << path << ": " << result.error().message;
    }
    expect_nothing_written_or_started();
}

TEST_F(HttpsUpdaterTest, DownloadBelowTheMinimumRateFails) {
    auto c = config();
    // A 30 s stall limit keeps the stall check out of the way, so only the rate limit can end this
    // download.
    c.client.limits.stall_limit = 30s;
    // At least 1024 bytes a second, judged over 2 s.
    c.download_minimum_rate = {1024, 2s};
    auto updater = engine(std::move(c));
    const auto result = install(update_for("/trickle", "c2ln", updater));  // 100 bytes a second, never stalling
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find("fewer than 1024 bytes a second"), std::string::npos)
        << result.error().message;
    expect_nothing_written_or_started();
}

TEST_F(HttpsUpdaterTest, ErrorAnswerWithAnEndlessBodyStillNamesItsStatus) {
    auto updater = engine();
    // As in the check, the status is read before the body, which never ends.
    const auto result = install(update_for("/endless?status=404", "c2ln", updater));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "Download request failed with status: 404 Not Found");
    expect_nothing_written_or_started();
}

TEST_F(HttpsUpdaterTest, ATemporaryFolderThatCannotBeNamedFailsTheInstallation) {
    // Naming the temporary folder now fails, and the installation must fail rather than fall back
    // elsewhere.
    temp_known = false;
    auto updater = engine();
    const auto result = install(update_for("/files/setup.exe", serve_signed("setup.exe", executable), updater));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, tavro::runtime::ErrorCode::temp_dir);
    expect_nothing_written_or_started();
    // Nor beside the working directory.
    for (const auto& name : folder_names(std::filesystem::current_path()))
        EXPECT_FALSE(name.starts_with("Tavro-0.1.2"));
}

TEST_F(HttpsUpdaterTest, StartedInstallerEndsTheProcessWithCodeZero) {
    start_succeeds = true;
    auto updater = engine();
    const Update update = update_for("/files/setup.exe", serve_signed("setup.exe", executable), updater);
    // EXPECT_EXIT runs the installation in a child process. There a successful start ends the
    // process with code 0, which the test observes from outside.
    EXPECT_EXIT(static_cast<void>(install(update)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
