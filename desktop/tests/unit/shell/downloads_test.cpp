/*
 * Tests the download handling of the shell. It covers splitting a file name at its last dot and
 * telling plain single-entry names apart. It covers choosing and reserving a free name in the
 * Downloads folder that the fake back-end reports, and shortening names the file system cannot
 * hold. A failed download may remove only its empty reservation, and a guarded script call tells
 * the page about each start and end. The fixture gives each test a fresh temporary folder and a
 * fake app with its main web view. It reads back the scripts the fake recorded under their web
 * view's label.
 */
#include "tavro/downloads.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tavro/runtime/fake/fake.hpp"
#include "test_app.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;
namespace fake = runtime::fake;

// Every page call starts with this guard, so on a page without the download hook it does nothing.
// script builds the full text the fake should have recorded.
constexpr char guard[] = "window.__tavroDownload&&window.__tavroDownload.";

std::string script(std::string_view call) { return guard + std::string(call); }

// A fresh Downloads folder for each test, removed afterwards.
class DownloadsTest : public ::testing::Test {
protected:
    // The fake's settings and record are reset first, so an earlier test leaves no scripts or
    // errors behind. The loop draws random names until create_directory makes a new folder,
    // because it returns false for a folder that already exists.
    void SetUp() override {
        fake::reset();
        do {
            folder_ = fs::temp_directory_path() / ("tavro-downloads-" + std::to_string(std::random_device{}()));
        } while (!fs::create_directory(folder_));
        set_downloads(folder_);
    }

    void TearDown() override { fs::remove_all(folder_); }

    // Takes a Result so that a test can also set an error and leave the handler without a folder.
    // The fake's lock is held while its settings change.
    static void set_downloads(runtime::Result<fs::path> folder) {
        auto lock = fake::lock();
        fake::settings().downloads = std::move(folder);
    }

    // Writes the text "taken", so a test can later see that the file was not overwritten.
    void make_file(const fs::path& name) const { std::ofstream(folder_ / name) << "taken"; }
    void make_folder(const fs::path& name) const { fs::create_directory(folder_ / name); }

    // The destination the handler chose, or nothing when it refused.
    std::optional<fs::path> request(const fs::path& proposed) const {
        // The handler rewrites the destination inside the event, so the chosen path is read back
        // from the same variant after the call.
        runtime::DownloadEvent event = runtime::DownloadRequested{"https://tavro.example/file", proposed};
        if (!handle_download(webview_, event)) return std::nullopt;
        // A refusal returns nothing, even though the event still holds the proposal.
        return std::get<runtime::DownloadRequested>(event).destination;
    }

    static std::vector<std::string> scripts() {
        auto lock = fake::lock();
        std::vector<std::string> texts;
        // Each evaluated script is prefixed with its web view's label, which is "main" for the
        // fixture's web view.
        for (const auto& [label, text] : fake::record().evals) texts.push_back(label + ": " + text);
        return texts;
    }

    fs::path folder_;
    // The app is declared before the web view that is made from it, because members are
    // initialised in declaration order.
    runtime::AppHandle app_ = test::make_app();
    runtime::Webview webview_ = test::main_webview(app_);
};

TEST(FileNameSplit, SplitsAtTheLastDot) {
    // The extension starts at the last dot. A name that begins with its only dot is all extension,
    // and a trailing dot is an extension of its own.
    const std::vector<std::pair<std::string, FileNameParts>> cases = {
        {"report.pdf", {"report", ".pdf"}}, {"archive.tar.gz", {"archive.tar", ".gz"}},
        {"README", {"README", ""}},         {".env", {"", ".env"}},
        {"notes.", {"notes", "."}},
    };
    for (const auto& [name, parts] : cases) EXPECT_EQ(split_file_name(name), parts) << name;
}

// A plain name is one non-empty entry with no slash, other than "." and "..". Three dots, spaces
// and non-ASCII letters are allowed.
TEST(PlainFileName, RejectsNamesThatAreNotOneEntry) {
    for (const auto* name : {"", ".", "..", "a/b", "/", "../x"}) EXPECT_FALSE(is_plain_file_name(name)) << name;
    for (const auto* name : {"report.pdf", "...", ".env", "a b (1).pdf", "é"}) {
        EXPECT_TRUE(is_plain_file_name(name)) << name;
    }
}

struct FreeNameCase {
    std::string proposed;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::string saved;
};

// The first two cases show that a folder takes a name just as a file does. The counter fills the
// first gap, so (1) is chosen while (2) and (3) are taken. The number goes before the extension,
// so ".env" becomes " (1).env".
TEST_F(DownloadsTest, SavesUnderTheFirstFreeName) {
    const std::vector<FreeNameCase> cases = {
        {"report.pdf", {}, {}, "report.pdf"},
        {"report.pdf", {"report.pdf"}, {}, "report (1).pdf"},
        {"report.pdf", {}, {"report.pdf"}, "report (1).pdf"},
        {"report.pdf", {"report.pdf", "report (1).pdf", "report (2).pdf"}, {}, "report (3).pdf"},
        {"report.pdf", {"report.pdf", "report (2).pdf", "report (3).pdf"}, {}, "report (1).pdf"},
        {"archive.tar.gz", {"archive.tar.gz"}, {}, "archive.tar (1).gz"},
        {"README", {"README"}, {}, "README (1)"},
        {".env", {".env"}, {}, " (1).env"},
        {"notes.", {"notes."}, {}, "notes (1)."},
        {"Rechnung 2024.pdf", {"Rechnung 2024.pdf"}, {"Rechnung 2024 (1).pdf"}, "Rechnung 2024 (2).pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proposed + " -> " + c.saved);
        // Each case starts from an empty folder, so the files of one case do not take names in the
        // next.
        fs::remove_all(folder_);
        fs::create_directory(folder_);
        for (const auto& f : c.files) make_file(f);
        for (const auto& f : c.folders) make_folder(f);

        // Only the proposal's file name reaches the Downloads folder; its folder is discarded.
        EXPECT_EQ(request(fs::path("/var/tmp/webview") / c.proposed), folder_ / c.saved);
    }
}

TEST_F(DownloadsTest, TellsThePageTheSavedName) {
    make_file("report.pdf");
    ASSERT_EQ(request("/home/ana/report.pdf"), folder_ / "report (1).pdf");
    // At the start the page gets the saved name and null for the path.
    EXPECT_THAT(scripts(), testing::ElementsAre("main: " + script(R"js(start("report (1).pdf",null))js")));
}

TEST_F(DownloadsTest, IgnoresTheProposedFolder) {
    EXPECT_EQ(request("/somewhere/else/entirely/invoice.pdf"), folder_ / "invoice.pdf");
    EXPECT_FALSE(fs::exists("/somewhere/else/entirely"));
}

TEST_F(DownloadsTest, NamesWithoutAPlainFileNameBecomeDownload) {
    // None of these proposals ends in a plain name: a trailing slash, "." or "..", or nothing at
    // all. Each falls back to "download", and since that name is taken, each lands on "download
    // (1)".
    for (const auto* proposed : {"/var/tmp/", "/var/tmp/..", "/var/tmp/.", "..", ""}) {
        SCOPED_TRACE(proposed);
        fs::remove_all(folder_);
        fs::create_directory(folder_);
        make_file("download");
        EXPECT_EQ(request(proposed), folder_ / "download (1)");
    }
    EXPECT_EQ(scripts().back(), "main: " + script(R"js(start("download (1)",null))js"));
}

TEST_F(DownloadsTest, RefusesWithoutADownloadsFolder) {
    // With no Downloads folder the handler declines. It leaves the destination as proposed, writes
    // nothing into the folder and sends no script.
    set_downloads(std::unexpected(runtime::Error{runtime::ErrorCode::not_found, "none"}));
    runtime::DownloadEvent event = runtime::DownloadRequested{"blob:x", "/var/tmp/report.pdf"};

    EXPECT_FALSE(handle_download(webview_, event));
    EXPECT_EQ(std::get<runtime::DownloadRequested>(event).destination, "/var/tmp/report.pdf");
    EXPECT_THAT(scripts(), testing::IsEmpty());
    EXPECT_TRUE(fs::is_empty(folder_));
}

// The first request already creates an empty file at its name. That is why the second request sees
// the name as taken, and the zero size shows the reservation is empty.
TEST_F(DownloadsTest, TwoRequestsOfOneNameGetTwoFiles) {
    // The web view has written neither file yet when the second request comes.
    const auto first = request("/var/tmp/report.pdf");
    const auto second = request("/var/tmp/report.pdf");

    EXPECT_EQ(first, folder_ / "report.pdf");
    EXPECT_EQ(second, folder_ / "report (1).pdf");
    EXPECT_TRUE(fs::is_regular_file(folder_ / "report.pdf"));
    EXPECT_EQ(fs::file_size(folder_ / "report.pdf"), 0u);
    EXPECT_TRUE(fs::is_regular_file(folder_ / "report (1).pdf"));
}

TEST_F(DownloadsTest, LeavesExistingFilesAlone) {
    make_file("report.pdf");
    request("/var/tmp/report.pdf");
    std::ifstream kept(folder_ / "report.pdf");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "taken");
}

TEST_F(DownloadsTest, ALinkThatPointsNowhereIsNotWrittenThrough) {
#ifdef _WIN32
    GTEST_SKIP() << "the C++ library of MinGW-w64 makes no links";
#endif
    const auto target = folder_ / "elsewhere" / "report.pdf";
    // A link that points nowhere still takes the name.
    fs::create_symlink(target, folder_ / "report.pdf");

    EXPECT_EQ(request("/var/tmp/report.pdf"), folder_ / "report (1).pdf");
    // The handler must not write through the link and so create the link target's folder.
    EXPECT_FALSE(fs::exists(target.parent_path()));
}

TEST_F(DownloadsTest, ALinkToAFileTakesItsName) {
#ifdef _WIN32
    GTEST_SKIP() << "the C++ library of MinGW-w64 makes no links";
#endif
    make_file("target.pdf");
    // A link to an existing file also counts as taken.
    fs::create_symlink(folder_ / "target.pdf", folder_ / "report.pdf");
    EXPECT_EQ(request("/var/tmp/report.pdf"), folder_ / "report (1).pdf");
}

TEST_F(DownloadsTest, RepairsAnInvalidProposedName) {
#ifdef _WIN32
    GTEST_SKIP() << "file names of Windows are UTF-16 text: they hold no invalid bytes";
#endif
    // The invalid byte in the proposal comes back as the same bytes the existing file's name
    // holds. That name is therefore taken and the count goes to (1). The page gets the repaired
    // name too.
    make_file("r\xEF\xBF\xBDport.pdf");
    EXPECT_EQ(request("/var/tmp/r\xFFport.pdf"), folder_ / "r\xEF\xBF\xBDport (1).pdf");
    EXPECT_THAT(scripts(), testing::ElementsAre("main: " + script("start(\"r\xEF\xBF\xBDport (1).pdf\",null)")));
}

TEST_F(DownloadsTest, AFailedPageCallDoesNotStopTheDownload) {
    {
        auto lock = fake::lock();
        // The page call fails, yet the handler still returns the destination and still accepts the
        // finish event.
        fake::settings().eval_error = runtime::Error{runtime::ErrorCode::eval, "no page"};
    }
    EXPECT_EQ(request("/var/tmp/report.pdf"), folder_ / "report.pdf");
    runtime::DownloadEvent finished = runtime::DownloadFinished{"blob:x", folder_ / "report.pdf", true};
    EXPECT_TRUE(handle_download(webview_, finished));
}

// Repeats a two-byte letter, so a cut at an odd byte count would split a letter in half.
std::string long_name(std::size_t letters, std::string_view extension) {
    std::string name;
    for (std::size_t i = 0; i < letters; ++i) name += "\xC3\xA4";  // two bytes each
    return name + std::string(extension);
}

// A text counts as UTF-8 when valid_text leaves it unchanged.
bool is_utf8(const std::string& text) { return valid_text(text) == text; }

// Names as UTF-8 on every platform (a narrow path is in the ANSI code page on
// Windows).
fs::path utf8_path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// Reads the file name back as UTF-8 bytes, whatever the platform's narrow encoding is.
std::string utf8_name(const fs::path& path) {
    const auto text = path.filename().u8string();
    return {text.begin(), text.end()};
}

struct LongNameCase {
    std::string proposed;
    std::vector<std::string> taken;
    std::string saved;
};

TEST_F(DownloadsTest, ShortensNamesTheFileSystemCannotHoldKeepingTheExtension) {
    const std::string ext_long = "a." + std::string(300, 'x');
    // With a 255-byte limit, 150 letters plus ".pdf" make 304 bytes. The 251 bytes left for the
    // stem are an odd count, so 125 letters, or 250 bytes, remain. With that name taken, " (1)"
    // needs 4 more bytes, which leaves 247 and so 123 letters. A name whose extension alone is too
    // long is cut at max_file_name_bytes, and then the suffix takes its last four bytes.
    const std::vector<LongNameCase> cases = {
        {long_name(150, ".pdf"), {}, long_name(125, ".pdf")},  // 250 + 4 bytes: the 255th would split a letter
        {long_name(150, ".pdf"), {long_name(125, ".pdf")}, long_name(123, " (1).pdf")},
        {long_name(125, ".pdf"), {}, long_name(125, ".pdf")},  // fits as it is
        {ext_long, {}, ext_long.substr(0, max_file_name_bytes)},
        {ext_long, {ext_long.substr(0, max_file_name_bytes)}, ext_long.substr(0, max_file_name_bytes - 4) + " (1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        fs::remove_all(folder_);
        fs::create_directory(folder_);
        for (const auto& f : c.taken) make_file(utf8_path(f));

        const auto saved = request(utf8_path(c.proposed));
        ASSERT_TRUE(saved);
        EXPECT_EQ(utf8_name(*saved), c.saved);
        EXPECT_LE(utf8_name(*saved).size(), max_file_name_bytes);
        EXPECT_TRUE(is_utf8(utf8_name(*saved)));
        // The shortened name must itself be reserved as a file, not only returned.
        EXPECT_TRUE(fs::is_regular_file(*saved)) << "the shortened name was not reserved";
    }
}

// The request is a bare name, so the reservation goes straight into the Downloads folder.
TEST_F(DownloadsTest, AFailedDownloadNamesItsFileAndLetsItsReservedNameGo) {
    const auto reserved = request("report.pdf");
    ASSERT_EQ(reserved, folder_ / "report.pdf");
    runtime::DownloadEvent failed = runtime::DownloadFinished{"https://tavro.example/x", *reserved, false};

    EXPECT_TRUE(handle_download(webview_, failed));
    // The failed finish removes the empty reservation, so neither a file nor a link remains at the
    // name.
    EXPECT_FALSE(fs::exists(fs::symlink_status(*reserved)));
    const auto path = nlohmann::json(path_text(*reserved)).dump();
    // The page gets "fail" with the name and the path quoted as JSON.
    EXPECT_EQ(scripts().back(), "main: " + script("fail(\"report.pdf\"," + path + ")"));
    // The name is free again for the next download.
    EXPECT_EQ(request("report.pdf"), folder_ / "report.pdf");
}

// Neither a file with content nor a folder at the failed download's path is removed.
TEST_F(DownloadsTest, OnlyTheEmptyReservationOfAFailedDownloadIsRemoved) {
    make_file("written.pdf");  // something that is no longer the empty reservation
    make_folder("folder.pdf");
    for (const auto* name : {"written.pdf", "folder.pdf"}) {
        runtime::DownloadEvent failed = runtime::DownloadFinished{"https://tavro.example/x", folder_ / name, false};
        EXPECT_TRUE(handle_download(webview_, failed));
        EXPECT_TRUE(fs::exists(fs::symlink_status(folder_ / name))) << name;
    }
    std::ifstream kept(folder_ / "written.pdf");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "taken");
}

TEST_F(DownloadsTest, ALinkAtTheNameOfAFailedDownloadIsLeftAlone) {
#ifdef _WIN32
    GTEST_SKIP() << "the C++ library of MinGW-w64 makes no links";
#endif
    const auto empty = folder_ / "empty.pdf";
    std::ofstream{empty};
    // The link points at an empty file, yet neither the link nor its target is removed.
    fs::create_symlink(empty, folder_ / "link.pdf");
    runtime::DownloadEvent failed = runtime::DownloadFinished{"https://tavro.example/x", folder_ / "link.pdf", false};
    EXPECT_TRUE(handle_download(webview_, failed));
    EXPECT_TRUE(fs::is_symlink(folder_ / "link.pdf"));
    EXPECT_TRUE(fs::exists(empty));
}

TEST_F(DownloadsTest, ACompletedDownloadKeepsItsFile) {
    const auto reserved = request("empty.txt");
    ASSERT_TRUE(reserved);
    runtime::DownloadEvent done = runtime::DownloadFinished{"https://tavro.example/x", *reserved, true};
    EXPECT_TRUE(handle_download(webview_, done));
    // A successful finish keeps the reservation even when it is empty.
    EXPECT_TRUE(fs::is_regular_file(*reserved));  // an empty file is a complete download too
}

struct FinishedCase {
    std::optional<fs::path> path;
    bool success;
    std::string call;
};

TEST_F(DownloadsTest, ReportsTheEndOfADownload) {
    // With no path, or a path that does not end in a plain name, the name sent is "download". The
    // path goes out as null or exactly as given.
    const std::vector<FinishedCase> cases = {
        {"/home/ana/Downloads/report (1).pdf", true,
         R"js(done("report (1).pdf","/home/ana/Downloads/report (1).pdf"))js"},
        {std::nullopt, false, R"js(fail("download",null))js"},
        {std::nullopt, true, R"js(done("download",null))js"},
        {"/home/ana/Downloads/report.pdf", false, R"js(fail("report.pdf","/home/ana/Downloads/report.pdf"))js"},
        {"/home/ana/Downloads/", true, R"js(done("download","/home/ana/Downloads/"))js"},
    };
    for (const auto& c : cases) {
        runtime::DownloadEvent event = runtime::DownloadFinished{"https://tavro.example/x", c.path, c.success};
        EXPECT_TRUE(handle_download(webview_, event));
        EXPECT_EQ(scripts().back(), "main: " + script(c.call));
    }
    // Each finish writes exactly one script.
    EXPECT_EQ(scripts().size(), cases.size());
}

struct ScriptCase {
    std::string name;
    std::optional<fs::path> path;
    std::string arguments;
};

TEST_F(DownloadsTest, EncodesNameAndPathAsJsonStrings) {
    const std::vector<ScriptCase> cases = {
        {R"js(say "hi".txt)js", std::nullopt, R"js("say \"hi\".txt",null)js"},
        {R"js(a\b/c.txt)js", std::nullopt, R"js("a\\b/c.txt",null)js"},
        {"\b\t\n\f\r", std::nullopt, R"js("\b\t\n\f\r",null)js"},
        {std::string("\x00\x01\x1f\x7f", 4), std::nullopt, "\"\\u0000\\u0001\\u001f\x7f\",null"},
        {"Árvíztűrő tükörfúrógép – 請求書 😀.pdf", std::nullopt, "\"Árvíztűrő tükörfúrógép – 請求書 😀.pdf\",null"},
        {"bad\xC3(\xFF.pdf", std::nullopt, "\"bad\xEF\xBF\xBD(\xEF\xBF\xBD.pdf\",null"},
        {"r.pdf", fs::path(R"js(C:\Users\Ana\Downloads\r.pdf)js"), R"js("r.pdf","C:\\Users\\Ana\\Downloads\\r.pdf")js"},
#ifndef _WIN32
        {"r.pdf", fs::path("/home/\xFF/r \"1\".pdf"), "\"r.pdf\",\"/home/\xEF\xBF\xBD/r \\\"1\\\".pdf\""},
#endif
        {"", fs::path(""), R"js("","")js"},
    };
    for (const auto& c : cases) {
        // notify_page_download is called directly here, with "done" as the call.
        notify_page_download(webview_, "done", c.name, c.path);
        EXPECT_EQ(scripts().back(), "main: " + script("done(" + c.arguments + ")"));
    }
}

}  // namespace
}  // namespace tavro
