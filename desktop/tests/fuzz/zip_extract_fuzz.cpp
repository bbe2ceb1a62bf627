// ZIP extraction of installer archives: whatever the archive holds, what is
// written lies inside the extraction folder and is a plain file or folder,
// and an installer found there is a regular file of the folder itself.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz_input.hpp"
#include "tavro/runtime/updater/zip_extract.hpp"

namespace fs = std::filesystem;
using namespace tavro::runtime::updater;

namespace {

// A folder of this process for the runs, removed at its end.
struct Workspace {
    fs::path root = fs::temp_directory_path() / ("tavro-zip-fuzz-" + std::to_string(::getpid()));
    Workspace() { fs::create_directories(root); }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

void check_written(const fs::path& run, const fs::path& folder) {
    std::error_code error;
    for (const auto& item : fs::directory_iterator(run, error)) {
        if (item.path() != folder) tavro::fuzz::fail("something was written beside the extraction folder");
    }
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, error), end; !error && it != end;
         it.increment(error)) {
        const auto type = it->symlink_status().type();
        if (type != fs::file_type::regular && type != fs::file_type::directory) {
            tavro::fuzz::fail("extraction made something that is no plain file or folder");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Workspace workspace;
    const fs::path run = workspace.root / "run";
    const fs::path folder = run / "extract";
    std::error_code ignored;
    fs::remove_all(run, ignored);
    fs::create_directories(folder);

    const bool extracted = extract_zip({data, size}, folder).has_value();
    // An archive found damaged part-way through writing leaves what it wrote:
    // that too must be inside and plain.
    check_written(run, folder);
    if (extracted) {
        if (const auto found = find_extracted_installer(folder)) {
            if (found->file.parent_path() != folder ||
                fs::symlink_status(found->file).type() != fs::file_type::regular) {
                tavro::fuzz::fail("the installer found is no regular file of the folder");
            }
        }
    }
    fs::remove_all(run, ignored);
    return 0;
}
