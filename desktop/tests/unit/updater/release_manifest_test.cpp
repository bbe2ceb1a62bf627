/*
 * Tests reading update manifests and choosing a release from them for a running 0.1.1 build.
 * read_manifest validates the JSON, and choose_release picks the entry for the build target and
 * keeps it only when its version is newer. The outcome helper folds both steps into one string per
 * table row. Further tests cover the order of target keys, the leading v on versions, and the RFC
 * 3339 date-time check on its own.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tavro/runtime/updater/manifest.hpp"
#include "tavro/runtime/updater/release_choice.hpp"

namespace {

using nlohmann::json;
using tavro::runtime::BuildTarget;
using tavro::runtime::semver::Version;
using namespace tavro::runtime::updater;

// A Windows x86_64 build with the nsis installer kind, whose candidate keys are
// windows-x86_64-nsis, then windows-x86_64.
const BuildTarget windows_nsis{"windows", "x86_64", "nsis", true};

// Takes the parse result's value directly, so it is meant only for version texts that are known to
// parse.
Version version(std::string_view text) { return Version::parse(text).value(); }

// A complete platform entry, with the url and the signature that read_manifest requires.
json entry(std::string_view url) { return {{"url", url}, {"signature", "c2ln"}}; }

// What a check makes of a manifest for the running version 0.1.1 on a build:
// "invalid", "no target", "no update", or "update <url>".
std::string outcome(const json& manifest, const BuildTarget& target = windows_nsis) {
    // An unreadable manifest stops here, before any target is looked for.
    auto read = read_manifest(manifest);
    if (!read) return "invalid";
    auto chosen = choose_release(*read, version("0.1.1"), target);
    // An error means no platform key fits the target; an empty result means a fitting entry whose
    // version is not newer than 0.1.1.
    if (!chosen) return "no target";
    if (!*chosen) return "no update";
    return "update " + (*chosen)->url;
}

struct ManifestCase {
    const char* name;
    json manifest;
    std::string expected;
};

class ManifestTable : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestTable, DecidesLikeTheCheck) { EXPECT_EQ(outcome(GetParam().manifest), GetParam().expected); }

// Holds both candidate keys, so the rows that use it show the nsis-specific key winning over the
// plain one.
const json both_keys = {{"windows-x86_64-nsis", entry("https://d.example/nsis")},
                        {"windows-x86_64", entry("https://d.example/plain")}};

// The rows expect every platforms entry to be complete even when it belongs to another target,
// top-level url and signature to serve without platforms and to lose to it when both exist, and
// keys to be matched by letter case; no_candidate_and_older gives "no target", not "no update", so
// the target is settled before versions count.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestTable,
    ::testing::Values(
        ManifestCase{"missing_version", {{"platforms", both_keys}}, "invalid"},
        ManifestCase{"version_not_a_string", {{"version", 2}, {"platforms", both_keys}}, "invalid"},
        ManifestCase{"version_not_semantic", {{"version", "0.2"}, {"platforms", both_keys}}, "invalid"},
        ManifestCase{
            "pub_date_a_word", {{"version", "0.2.0"}, {"pub_date", "yesterday"}, {"platforms", both_keys}}, "invalid"},
        ManifestCase{"pub_date_valid",
                     {{"version", "0.2.0"}, {"pub_date", "2024-05-01T12:30:00.123+02:00"}, {"platforms", both_keys}},
                     "update https://d.example/nsis"},
        ManifestCase{"platform_without_url",
                     {{"version", "0.2.0"}, {"platforms", {{"windows-x86_64", {{"signature", "c2ln"}}}}}},
                     "invalid"},
        ManifestCase{"platform_without_signature",
                     {{"version", "0.2.0"}, {"platforms", {{"windows-x86_64", {{"url", "https://d.example/a"}}}}}},
                     "invalid"},
        // An entry of another target must be complete too.
        ManifestCase{
            "other_platform_incomplete",
            {{"version", "0.2.0"},
             {"platforms",
              {{"windows-x86_64", entry("https://d.example/a")}, {"linux-x86_64", {{"url", "https://d.example/b"}}}}}},
            "invalid"},
        ManifestCase{"url_not_absolute",
                     {{"version", "0.2.0"}, {"platforms", {{"windows-x86_64", entry("installer.exe")}}}},
                     "invalid"},
        ManifestCase{"platforms_not_an_object", {{"version", "0.2.0"}, {"platforms", json::array()}}, "invalid"},
        ManifestCase{"only_windows_x86_64",
                     {{"version", "0.2.0"}, {"platforms", {{"windows-x86_64", entry("https://d.example/plain")}}}},
                     "update https://d.example/plain"},
        ManifestCase{"both_keys", {{"version", "0.2.0"}, {"platforms", both_keys}}, "update https://d.example/nsis"},
        ManifestCase{"key_differs_in_case",
                     {{"version", "0.2.0"}, {"platforms", {{"Windows-x86_64", entry("https://d.example/plain")}}}},
                     "no target"},
        ManifestCase{"no_candidate_and_older",
                     {{"version", "0.0.1"}, {"platforms", {{"linux-x86_64", entry("https://d.example/l")}}}},
                     "no target"},
        ManifestCase{"top_level_url_and_signature",
                     {{"version", "0.2.0"}, {"url", "https://d.example/any"}, {"signature", "c2ln"}},
                     "update https://d.example/any"},
        ManifestCase{
            "top_level_without_signature", {{"version", "0.2.0"}, {"url", "https://d.example/any"}}, "invalid"},
        ManifestCase{"platforms_win_over_top_level",
                     {{"version", "0.2.0"},
                      {"url", "https://d.example/any"},
                      {"signature", "c2ln"},
                      {"platforms", {{"windows-x86_64", entry("https://d.example/plain")}}}},
                     "update https://d.example/plain"},
        ManifestCase{"notes_not_a_string", {{"version", "0.2.0"}, {"notes", 5}, {"platforms", both_keys}}, "invalid"},
        ManifestCase{"not_an_object", json::array({1, 2}), "invalid"}),
    [](const auto& info) { return std::string(info.param.name); });

struct VersionCase {
    const char* offered;
    bool update;
};

class VersionRule : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionRule, OffersOnlyNewerThanTheRunningVersion) {
    // Uses both_keys so a target always fits; the comparison separates only "no update" from every
    // other outcome, so an invalid manifest also counts as true.
    const json manifest = {{"version", GetParam().offered}, {"platforms", both_keys}};
    EXPECT_EQ(outcome(manifest) != "no update", GetParam().update) << GetParam().offered;
}

// Against 0.1.1 the rows expect a pre-release of the same numbers to be older and build metadata
// such as +1 or +2 to make an offer newer.
INSTANTIATE_TEST_SUITE_P(Cases, VersionRule,
                         ::testing::Values(VersionCase{"0.1.1", false}, VersionCase{"v0.1.2", true},
                                           VersionCase{"vv0.1.2", true}, VersionCase{"0.1.1-beta", false},
                                           VersionCase{"0.1.1+1", true}, VersionCase{"0.1.1+2", true},
                                           VersionCase{"0.1.0", false}, VersionCase{"1.0.0", true}));

TEST(ReleaseManifest, KeepsTheVersionWithoutItsLeadingV) {
    // The leading v is dropped on reading, and pub_date stays empty when the manifest has none.
    const auto manifest = read_manifest({{"version", "v0.1.2"}, {"notes", "n"}, {"platforms", both_keys}});
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->version.to_string(), "0.1.2");
    EXPECT_EQ(manifest->notes, "n");
    EXPECT_FALSE(manifest->pub_date.has_value());
}

TEST(ReleaseTargets, SkipTheInstallerKindWhenTheBuildHasNone) {
    const BuildTarget linux_build{"linux", "x86_64", std::nullopt, false};
    // Keys run from os-arch-kind to os-arch; a build without an installer kind gets only the
    // second form.
    EXPECT_EQ(candidate_target_keys(windows_nsis), (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
    EXPECT_EQ(candidate_target_keys(linux_build), (std::vector<std::string>{"linux-x86_64"}));
    // Without a kind the first key is not even looked for.
    const json only_kinded = {{"version", "0.2.0"},
                              {"platforms", {{"linux-x86_64-unknown", entry("https://d.example/l")}}}};
    // linux-x86_64-unknown would need an installer kind, which this build lacks, so that key is
    // never looked for and the row gives "no target".
    EXPECT_EQ(outcome(only_kinded, linux_build), "no target");
}

TEST(Rfc3339, AcceptsDateTimesAndRefusesTheRest) {
    // The cases expect lower-case t and z, 29 February only in a leap year, second 60, and nine
    // fractional digits to pass, while a missing seconds field or offset, an offset without its
    // colon or of 24 hours, a space for T, a trailing space, a two-digit year and a dot without
    // digits fail.
    for (const char* good : {"2024-05-01T12:30:00Z", "2024-05-01t12:30:00z", "2024-02-29T00:00:00+01:00",
                             "2024-12-31T23:59:60.5-05:30", "2020-01-01T00:00:00.000000001Z"}) {
        EXPECT_TRUE(is_rfc3339_date_time(good)) << good;
    }
    for (const char* bad :
         {"", "yesterday", "2024-05-01", "2024-05-01T12:30Z", "2024-05-01T12:30:00", "2024-13-01T00:00:00Z",
          "2023-02-29T00:00:00Z", "2024-04-31T00:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T12:60:00Z",
          "2024-05-01T12:30:00.Z", "2024-05-01T12:30:00+0100", "2024-05-01T12:30:00+24:00", "2024-05-01 12:30:00Z",
          "2024-05-01T12:30:00Z ", "24-05-01T12:30:00Z"}) {
        EXPECT_FALSE(is_rfc3339_date_time(bad)) << bad;
    }
}

}  // namespace
