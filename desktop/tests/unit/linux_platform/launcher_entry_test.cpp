/*
 * Checks launcher_entry_path over a table of identifiers. Dots become path separators, any other
 * character an element cannot hold becomes "_", and empty elements are dropped. Every path in the
 * table ends in "/launcher".
 */
#include "launcher_entry.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

namespace tavro::runtime::gtk {
namespace {

struct Case {
    std::string identifier;
    std::string path;
};

TEST(LauncherEntryPath, FollowsTheApplicationIdentifier) {
    // A slash inside the identifier becomes "_" rather than a separator, and the two-byte UTF-8
    // sequence gives a single "_".
    const Case cases[] = {
        {"com.tavro.desktop", "/com/tavro/desktop/launcher"},
        {"org.example.Invoices_2", "/org/example/Invoices_2/launcher"},
        // characters that a path element cannot hold, one "_" each
        {"test.tavro-e2e.app", "/test/tavro_e2e/app/launcher"},
        {"com.ex ample/x.a+b", "/com/ex_ample_x/a_b/launcher"},
        {"de.m\xc3\xbcller.rechnung", "/de/m_ller/rechnung/launcher"},
        // empty elements are left out, not made into "//"
        {".com..tavro.", "/com/tavro/launcher"},
        {"", "/launcher"},
        {"...", "/launcher"},
    };
    for (const auto& c : cases) {
        const auto path = launcher_entry_path(c.identifier);
        EXPECT_EQ(path, c.path) << c.identifier;
        // Each result must also pass GLib's own object-path check, apart from matching the
        // expected string.
        EXPECT_TRUE(g_variant_is_object_path(path.c_str())) << path;
    }
}

}  // namespace
}  // namespace tavro::runtime::gtk
