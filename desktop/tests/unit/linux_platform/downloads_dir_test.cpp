#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "downloads_dir.hpp"

namespace tavro::runtime {
namespace {

namespace fs = std::filesystem;

// A home and a configuration folder of their own. GLib takes both from the
// environment once, at its first look-up, so they stay for the whole process.
class DownloadsDir : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        do {
            root_ = fs::temp_directory_path() / ("tavro-xdg-" + std::to_string(std::random_device{}()));
        } while (!fs::create_directory(root_));
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "config");
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    }

    static void TearDownTestSuite() { fs::remove_all(root_); }

    static void write_user_dirs(const std::string& lines) {
        std::ofstream(root_ / "config" / "user-dirs.dirs") << lines;
    }

    static fs::path home() { return root_ / "home"; }

    static inline fs::path root_;
};

TEST_F(DownloadsDir, FollowsTheUserDirsFileEachTime) {
    fs::create_directories(home() / "Downloads");
    fs::create_directories(root_ / "elsewhere");

    write_user_dirs("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    EXPECT_EQ(gtk::downloads_dir(), home() / "Downloads");

    write_user_dirs("XDG_DOWNLOAD_DIR=\"" + (root_ / "elsewhere").string() + "\"\n");
    EXPECT_EQ(gtk::downloads_dir(), root_ / "elsewhere");

    // The home folder itself, when the user chose it.
    write_user_dirs("XDG_DOWNLOAD_DIR=\"$HOME/\"\n");
    EXPECT_EQ(gtk::downloads_dir(), home());
}

TEST_F(DownloadsDir, FailsWhenTheFolderDoesNotExist) {
    write_user_dirs("XDG_DOWNLOAD_DIR=\"$HOME/Gone\"\n");
    EXPECT_FALSE(gtk::downloads_dir().has_value());

    std::ofstream(home() / "NotAFolder") << "file";
    write_user_dirs("XDG_DOWNLOAD_DIR=\"$HOME/NotAFolder\"\n");
    EXPECT_FALSE(gtk::downloads_dir().has_value());
}

// GLib keeps a value once it has read one, so this runs in a process of its
// own whose first look-up finds no entry.
TEST_F(DownloadsDir, FailsWhenNoFolderIsDefined) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            write_user_dirs("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
            const bool found = gtk::downloads_dir().has_value();
            fs::remove_all(root_);
            std::_Exit(found ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tavro::runtime
