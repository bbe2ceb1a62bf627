/*
 * Drives dispatch_command end to end against an app built on the fake backend, using the opener,
 * dialog and notification plugins and the real grant tables. Each call names a command and passes
 * object arguments, a local flag, the page URL and window labels. The reply is ok with a JSON
 * value, or an error text. The fake logs what the desktop would have done (opened URLs, dialogs,
 * notifications, events); this log is read under fake::lock(). Hooks in fake::settings() let tests
 * answer dialogs, or hold dialogs and backend completions open. The last tests run their own
 * two-worker runtime with futures, to show that calls waiting on the desktop do not block other
 * commands.
 */
#include "tavro/runtime/bridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>

#include "support/manual_clock.hpp"
#include "support/test_app.hpp"
#include "tavro/build_settings.hpp"
#include "tavro/command_grants.hpp"
#include "tavro/permission_manifests.hpp"
#include "tavro/runtime/app.hpp"
#include "tavro/runtime/async.hpp"
#include "tavro/runtime/fake/fake.hpp"
#include "tavro/runtime/page_scripts.hpp"
#include "tavro/runtime/plugins/dialog.hpp"
#include "tavro/runtime/plugins/dialog_commands.hpp"
#include "tavro/runtime/plugins/notification.hpp"
#include "tavro/runtime/plugins/opener.hpp"
#include "tavro/runtime/state.hpp"
#include "tavro/update_service.hpp"

namespace tavro {
namespace {

namespace rt = runtime;
namespace fake = runtime::fake;
namespace async_runtime = runtime::async_runtime;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// dashboard is a page on the service host itself, so it matches the "S" grants; local_page is sent
// with the local flag set.
const std::string host = settings::service_host;
const std::string local_page = "tavro://localhost/index.html";
const std::string dashboard = "https://" + host + "/dashboard";

// The version, product name and identifier set here are what app.get_version, app.get_name and
// app.get_identifier return. The product name is also the default dialog and notification title.
// Access control joins the default manifests with the grant table built from them.
rt::AppContext test_context() {
    rt::BuiltInConfig config;
    config.product_name = "Tavro";
    config.version = "0.1.1";
    config.app_identifier = "com.tavro.test";
    return rt::AppContext{
        .config = std::move(config),
        .package = rt::PackageMeta{"Tavro", *rt::semver::Version::parse("0.1.1"), "Tavro", "test", "tavro-test"},
        .icon_bytes = std::nullopt,
        .default_window_icon = std::nullopt,
        .access_control = rt::access::Authority(
            rt::access::AccessControlTables::join(build_permission_manifests(), build_command_grants().value())),
        .assets = rt::Assets::boxed(tavro::testing::EmptyStore{}, tavro::testing::empty_store_ops()),
        .global_page_scripts = rt::global_page_scripts(),
    };
}

// The dialog plugin exposes dialog.message only after add_page_commands has added it.
rt::Plugin dialog_plugin() {
    auto plugin = rt::dialog::init();
    rt::dialog::add_page_commands(plugin);
    return plugin;
}

// Runs the dispatch on the process's runtime and waits for its answer.
rt::CommandReply dispatch(std::shared_ptr<rt::AppState> app, rt::CommandCall call) {
    // run_to_end blocks the test thread until the dispatch coroutine finishes on the shared
    // runtime, so each helper call returns a finished reply.
    return async_runtime::run_to_end(async_runtime::shared(), rt::dispatch_command(std::move(app), std::move(call)));
}

// A failed build becomes an exception carrying the error's debug text, so the test stops at once
// instead of dispatching into a null app.
std::shared_ptr<rt::AppState> build_app(rt::Builder builder) {
    auto built = std::move(builder).build(test_context());
    if (!built) throw std::runtime_error(built.error().debug());
    return *built;
}

class Dispatch : public ::testing::Test {
protected:
    // SetUp runs after the member initializers, so the fake is cleared after app has been built
    // and before the test makes any call.
    void SetUp() override { fake::reset(); }

    // Tests that need a different plugin set assign a new app over this one.
    std::shared_ptr<rt::AppState> app = build_app(std::move(rt::Builder(rt::fake::make_backend())
                                                                .plugin(rt::opener::init(true))
                                                                .plugin(dialog_plugin())
                                                                .plugin(rt::notification::init())));

    // The window label is passed for both of the last two CommandCall fields. Tests pass another
    // window or URL to reach grants the defaults do not.
    rt::CommandReply from(const std::string& url, bool local, const std::string& name, json args = json::object(),
                          const std::string& window = "main") {
        return dispatch(app, rt::CommandCall{name, std::move(args), local, url, window, window});
    }
    rt::CommandReply local(const std::string& name, json args = json::object()) {
        return from(local_page, true, name, std::move(args));
    }
    rt::CommandReply service(const std::string& name, json args = json::object()) {
        return from(dashboard, false, name, std::move(args));
    }
    // Returns the Record by value while holding the fake's lock, so each call gives a snapshot
    // taken at that moment.
    static fake::Record record() {
        auto l = fake::lock();
        return fake::record();
    }
};

// Failed replies carry their message as a JSON string. A non-string value stops the check before
// get<std::string> could throw.
void expect_error(const rt::CommandReply& reply, const std::string& text) {
    EXPECT_FALSE(reply.ok);
    ASSERT_TRUE(reply.value.is_string()) << reply.value.dump();
    EXPECT_THAT(reply.value.get<std::string>(), HasSubstr(text));
}

// Each name breaks the module.command shape in some way. The last one is 17 characters with an
// embedded NUL, built with an explicit length so the NUL is kept. The reply is always the same
// fixed text, never the name itself, and nothing reaches the backend.
TEST_F(Dispatch, MalformedNamesAreRejectedWithoutEchoingThem) {
    for (const std::string& name : std::vector<std::string>{
             "", "opener", "opener.", ".open_url", "Opener.open_url", "opener.open url", "opener.open_url.x", "1x.y",
             "opener.open-url", std::string(200, 'a') + ".b", std::string("opener.open_url\0x", 17)}) {
        const auto reply = local(name);
        EXPECT_FALSE(reply.ok) << name;
        EXPECT_EQ(reply.value, "malformed page command") << name;
    }
    EXPECT_TRUE(record().events.empty());
}

// Non-object arguments are refused by type. Objects are then refused for size: a 5 MiB string, 40
// levels of nesting, or 600000 array elements each give "are too large".
TEST_F(Dispatch, ArgumentsMustBeABoundedObject) {
    for (const json& args : {json::array(), json("x"), json(nullptr), json(3)}) {
        expect_error(local("app.get_version", args), "the arguments of command app.get_version must be an object");
    }
    expect_error(local("app.get_version", json{{"big", std::string(5 * 1024 * 1024, 'x')}}), "are too large");
    json deep = json::object();
    for (int i = 0; i < 40; ++i) deep = json{{"d", deep}};
    expect_error(local("app.get_version", deep), "are too large");
    json many = json::array();
    for (int i = 0; i < 600000; ++i) many.push_back(i);
    expect_error(local("app.get_version", json{{"many", many}}), "are too large");
}

// Five ways to be refused: an unknown command; app.get_version from a service page, since the
// runtime defaults are local-only; updater.check, which is never granted; a granted command from
// window "other"; and a foreign origin.
TEST_F(Dispatch, UnknownAndRefusedCommandsNameTheCommand) {
    expect_error(local("opener.launch_rockets"), "command opener.launch_rockets is not allowed");
    expect_error(service("app.get_version"), "command app.get_version is not allowed");
    expect_error(local("updater.check"), "command updater.check is not allowed");
    expect_error(from(dashboard, false, "opener.open_url", json{{"url", "https://a.example/"}}, "other"),
                 "command opener.open_url is not allowed");
    expect_error(from("https://evil.example/", false, "opener.show_item_in_folder", json{{"paths", {"/tmp/a"}}}),
                 "command opener.show_item_in_folder is not allowed");
    EXPECT_TRUE(record().events.empty());
}

// "not available" differs from "not allowed": the grant admits the call, but no handler carries it
// out.
TEST_F(Dispatch, GrantedCommandsThatAreNotCarriedOutSaySo) {
    expect_error(local("window.get_title"), "command window.get_title is not available");
    expect_error(service("notification.list_channels"), "command notification.list_channels is not available");
}

TEST_F(Dispatch, TheCommandsOfAPluginThatIsNotRegisteredAreNotAvailable) {
    // Only the opener: the grants still admit the dialog and notification
    // commands, and the runtime's own commands are still carried out.
    app = build_app(std::move(rt::Builder(rt::fake::make_backend()).plugin(rt::opener::init(true))));
    for (const auto& [name, args] : std::vector<std::pair<std::string, json>>{
             {"dialog.message", json{{"message", "x"}}},
             {"notification.notify", json{{"title", "Paid"}}},
             {"notification.is_permission_granted", json::object()},
         }) {
        expect_error(service(name, args), "command " + name + " is not available");
    }
    expect_error(local("updater.check"), "command updater.check is not allowed");
    EXPECT_TRUE(service("opener.open_url", json{{"url", "https://example.com/"}}).ok);
    EXPECT_TRUE(service("window.set_badge_count", json{{"count", 1}}).ok);
    EXPECT_EQ(local("app.get_version").value, "0.1.1");
    // Neither refused plugin command reached the fake.
    EXPECT_TRUE(record().dialogs.empty());
    EXPECT_TRUE(record().notifications.empty());
}

TEST_F(Dispatch, ApplicationInformation) {
    EXPECT_EQ(local("app.get_version").value, "0.1.1");
    EXPECT_EQ(local("app.get_name").value, "Tavro");
    EXPECT_EQ(local("app.get_identifier").value, "com.tavro.test");
    EXPECT_TRUE(local("app.get_version").ok);
}

// One address and whether all three page kinds must open it.
struct OpenCase {
    std::string url;
    bool opened;
};

class OpenUrl : public Dispatch, public ::testing::WithParamInterface<OpenCase> {};

// Each address is sent from the service page, from a www sub-domain page, and from a local page.
// All three must agree, so the log holds 3 URLs or none.
TEST_P(OpenUrl, FollowsTheScopesFromLocalAndServicePages) {
    const auto& c = GetParam();
    for (const auto& reply : {service("opener.open_url", json{{"url", c.url}}),
                              from("https://www." + host + "/x", false, "opener.open_url", json{{"url", c.url}}),
                              local("opener.open_url", json{{"url", c.url}})}) {
        EXPECT_EQ(reply.ok, c.opened) << c.url << " " << reply.value.dump();
        if (!c.opened) expect_error(reply, "is not allowed");
    }
    EXPECT_EQ(record().opened_urls.size(), c.opened ? 3u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, OpenUrl,
    ::testing::Values(OpenCase{"mailto:someone@example.com", true}, OpenCase{"tel:+491234567", true},
                      OpenCase{"http://example.com/a", true}, OpenCase{"https://example.com/a?b#c", true},
                      OpenCase{"file:///etc/passwd", false}, OpenCase{"javascript:alert(1)", false},
                      OpenCase{"ftp://example.com/", false}, OpenCase{"HTTPS://example.com/", false},
                      OpenCase{"/relative/path", false}, OpenCase{" https://example.com/", false}));

// Any string in "with", even an empty one, is refused; null is treated like an absent key, and
// only that call is opened.
TEST_F(Dispatch, OpeningWithANamedProgramIsRefused) {
    expect_error(service("opener.open_url", json{{"url", "https://example.com/"}, {"with", "firefox"}}),
                 "with a particular program");
    expect_error(local("opener.open_url", json{{"url", "mailto:a@b.example"}, {"with", ""}}),
                 "with a particular program");
    EXPECT_TRUE(service("opener.open_url", json{{"url", "https://example.com/"}, {"with", nullptr}}).ok);
    EXPECT_THAT(record().opened_urls, ElementsAre("https://example.com/"));
}

// A missing url, a non-string url and an empty string all give the same error.
TEST_F(Dispatch, OpenUrlNeedsAnAddress) {
    for (const json& args : {json::object(), json{{"url", 3}}, json{{"url", ""}}}) {
        expect_error(service("opener.open_url", args), "the address to open must be a text");
    }
}

// A single absolute path is shown and answered with null. An empty list, a bare string, a
// non-string entry or a relative path each fail, and the shown count stays at 1.
TEST_F(Dispatch, ShowsItemsInTheirFolder) {
    const auto reply = service("opener.show_item_in_folder", json{{"paths", {"/home/user/Downloads/invoice.pdf"}}});
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value, nullptr);
    ASSERT_EQ(record().shown_items.size(), 1u);
    EXPECT_THAT(record().shown_items[0], ElementsAre(std::filesystem::path("/home/user/Downloads/invoice.pdf")));
    for (const json& args : {json::object(), json{{"paths", json::array()}}, json{{"paths", "/tmp/a"}},
                             json{{"paths", {1}}}, json{{"paths", {"relative/file"}}}}) {
        EXPECT_FALSE(local("opener.show_item_in_folder", args).ok) << args.dump();
    }
    EXPECT_EQ(record().shown_items.size(), 1u);
}

// The hook answers true only for two-button dialogs, so the one-button message replies false and
// yes_no replies true. The defaults traced below are the product name as title, a single "OK"
// button and the info kind. A buttons object supplies custom ok and cancel labels.
TEST_F(Dispatch, MessageAskAndConfirmFromAServicePage) {
    {
        auto l = fake::lock();
        fake::settings().answer_dialog = [](const rt::MessageDialogOptions& options) {
            return options.buttons.size() == 2;
        };
    }
    const auto message = service("dialog.message", json{{"message", "Saved"}});
    const auto ask = service("dialog.message", json{{"message", "Go on?"}, {"buttons", "yes_no"}, {"kind", "warning"}});
    const auto confirm =
        service("dialog.message", json{{"message", "Delete?"}, {"title", "Invoices"}, {"buttons", "ok_cancel"}});
    const auto custom =
        service("dialog.message",
                json{{"message", "Pick"}, {"buttons", {{"ok", "Keep"}, {"cancel", "Drop"}}}, {"kind", "error"}});
    ASSERT_TRUE(message.ok && ask.ok && confirm.ok && custom.ok);
    EXPECT_EQ(message.value, false);
    EXPECT_EQ(ask.value, true);
    const auto dialogs = record().dialogs;
    ASSERT_EQ(dialogs.size(), 4u);
    EXPECT_EQ(dialogs[0].title, "Tavro");
    EXPECT_THAT(dialogs[0].buttons, ElementsAre("OK"));
    EXPECT_EQ(dialogs[0].kind, rt::MessageDialogOptions::Kind::info);
    EXPECT_THAT(dialogs[1].buttons, ElementsAre("Yes", "No"));
    EXPECT_EQ(dialogs[1].kind, rt::MessageDialogOptions::Kind::warning);
    EXPECT_EQ(dialogs[2].title, "Invoices");
    EXPECT_THAT(dialogs[2].buttons, ElementsAre("OK", "Cancel"));
    EXPECT_THAT(dialogs[3].buttons, ElementsAre("Keep", "Drop"));
    EXPECT_EQ(dialogs[3].kind, rt::MessageDialogOptions::Kind::error);
}

// Covers a missing or non-string message, an unknown kind or buttons word, a non-string title, and
// custom buttons without a cancel label. None of them shows a dialog.
TEST_F(Dispatch, MalformedDialogsShowNothing) {
    for (const json& args : {json::object(), json{{"message", 1}}, json{{"message", "x"}, {"kind", "loud"}},
                             json{{"message", "x"}, {"buttons", "maybe"}}, json{{"message", "x"}, {"title", 2}},
                             json{{"message", "x"}, {"buttons", {{"ok", "Keep"}}}}}) {
        EXPECT_FALSE(service("dialog.message", args).ok) << args.dump();
    }
    EXPECT_TRUE(record().dialogs.empty());
}

// While "first" is being answered, the hook dispatches "second", which fails because the slot is
// taken. "third" comes after first has closed and succeeds, so only two dialogs are logged.
TEST_F(Dispatch, OnePageDialogAtATime) {
    rt::CommandReply second;
    {
        auto l = fake::lock();
        fake::settings().answer_dialog = [&](const rt::MessageDialogOptions& options) {
            if (options.message == "first") second = service("dialog.message", json{{"message", "second"}});
            return true;
        };
    }
    EXPECT_TRUE(service("dialog.message", json{{"message", "first"}}).ok);
    expect_error(second, "another message dialog is open");
    EXPECT_TRUE(service("dialog.message", json{{"message", "third"}}).ok);
    EXPECT_EQ(record().dialogs.size(), 2u);
}

TEST_F(Dispatch, AFailingHandlerIsReportedNotThrown) {
    rt::Plugin bare;
    bare.name = rt::dialog::plugin_name;  // the commands, without the plug-in's service
    rt::dialog::add_page_commands(bare);
    // The handler runs without the plugin's service behind it. Its failure comes back as an error
    // reply prefixed with the command name, not as an exception.
    app = build_app(std::move(rt::Builder(rt::fake::make_backend()).plugin(std::move(bare))));
    expect_error(local("dialog.message", json{{"message", "x"}}), "command dialog.message failed: ");
}

// A second add_page_commands call leaves one command and the same page scripts.
TEST_F(Dispatch, AddingTheDialogCommandsTwiceChangesNothing) {
    auto plugin = dialog_plugin();
    const auto scripts = plugin.page_scripts;
    rt::dialog::add_page_commands(plugin);
    EXPECT_EQ(plugin.page_scripts, scripts);
    EXPECT_EQ(plugin.commands.size(), 1u);
}

// notify_several adds one notification per entry, making 4 in total. Entry "b" with a null body is
// logged with nullopt at index 3. All three permission queries answer granted.
TEST_F(Dispatch, Notifications) {
    EXPECT_TRUE(service("notification.notify", json{{"title", "Paid"}, {"body", "Invoice 7"}}).ok);
    EXPECT_TRUE(service("notification.show", json{{"title", "Due"}, {"icon", "dialog-information"}}).ok);
    EXPECT_TRUE(service("notification.notify_several",
                        json{{"notifications", {{{"title", "a"}}, {{"title", "b"}, {"body", nullptr}}}}})
                    .ok);
    const auto shown = record().notifications;
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].title, "Paid");
    EXPECT_EQ(shown[0].body, "Invoice 7");
    EXPECT_EQ(shown[1].icon, "dialog-information");
    EXPECT_EQ(shown[3].body, std::nullopt);
    EXPECT_EQ(shown[2].title, "a");
    EXPECT_EQ(service("notification.is_permission_granted").value, true);
    EXPECT_EQ(service("notification.request_permission").value, "granted");
    EXPECT_EQ(service("notification.get_permission_state").value, "granted");
}

// A missing or null title, alone or inside notify_several, is replaced by the product name from
// test_context.
TEST_F(Dispatch, ANotificationWithoutATitleCarriesTheProductName) {
    EXPECT_TRUE(service("notification.notify", json{{"body", "Invoice 7 is paid"}}).ok);
    EXPECT_TRUE(service("notification.notify", json{{"title", nullptr}}).ok);
    EXPECT_TRUE(
        service("notification.notify_several", json{{"notifications", {{{"body", "a"}}, {{"title", "b"}}}}}).ok);
    const auto shown = record().notifications;
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].title, "Tavro");
    EXPECT_EQ(shown[0].body, "Invoice 7 is paid");
    EXPECT_EQ(shown[1].title, "Tavro");
    EXPECT_EQ(shown[2].title, "Tavro");
    EXPECT_EQ(shown[3].title, "b");
}

// Non-string fields, icons given as a path or URL, 17 entries, and a non-object entry are all
// refused. A named theme icon, as in Notifications, is accepted.
TEST_F(Dispatch, NotificationsThatAreMalformedOrPointAtFilesAreRefused) {
    json too_many = json::array();
    for (int i = 0; i < 17; ++i) too_many.push_back(json{{"title", "x"}});
    for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
             {"notification.notify", json{{"title", 1}}},
             {"notification.notify", json{{"title", {"x"}}}},
             {"notification.notify", json{{"title", "x"}, {"body", 2}}},
             {"notification.notify", json{{"title", "x"}, {"icon", "/etc/passwd"}}},
             {"notification.notify", json{{"title", "x"}, {"icon", "https://evil.example/i.png"}}},
             {"notification.notify", json{{"title", "x"}, {"icon", "file:///tmp/i.png"}}},
             {"notification.notify_several", json{{"notifications", too_many}}},
             {"notification.notify_several", json{{"notifications", {1}}}},
         }) {
        EXPECT_FALSE(service(command, args).ok) << command << " " << args.dump();
    }
    EXPECT_TRUE(record().notifications.empty());
}

// Integer counts are set. A null or missing count clears the badge and is logged as "none".
// Negative, fractional, string and 2^63 counts are refused and never reach the backend.
TEST_F(Dispatch, BadgeCount) {
    EXPECT_TRUE(service("window.set_badge_count", json{{"count", 3}}).ok);
    EXPECT_TRUE(service("window.set_badge_count", json{{"count", nullptr}}).ok);
    EXPECT_TRUE(local("window.set_badge_count").ok);
    for (const json& count : {json(-1), json(1.5), json("3"), json(std::uint64_t(1) << 63)}) {
        EXPECT_FALSE(service("window.set_badge_count", json{{"count", count}}).ok) << count.dump();
    }
    std::vector<std::string> badges;
    for (const auto& event : record().events) {
        if (event.starts_with("set_badge_count")) badges.push_back(event);
    }
    EXPECT_THAT(badges,
                ElementsAre("set_badge_count main 3", "set_badge_count main none", "set_badge_count main none"));
}

// A null app gets a "not running" reply instead of a dereference.
TEST_F(Dispatch, NoApplicationNoCommand) {
    expect_error(dispatch(nullptr, rt::CommandCall{"app.get_name", json::object(), true, local_page, "main", "main"}),
                 "not running");
}

// Dialogs that the fake keeps open until the test answers them.
class OpenDialogs {
public:
    // Installs hold_dialog under the fake's lock, storing each dialog's answer callback instead of
    // answering it. mutex_ guards answers_ against the runtime threads that call the hook.
    OpenDialogs() {
        auto l = fake::lock();
        fake::settings().hold_dialog = [this](const rt::MessageDialogOptions&, std::function<void(bool)> answer) {
            std::scoped_lock lock(mutex_);
            answers_.push_back(std::move(answer));
            changed_.notify_all();
        };
    }
    // Waits up to 60 seconds for at least count dialogs to be held; false means they never
    // arrived.
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return answers_.size() >= count; });
    }
    // The callback is moved out under the lock and called outside it, so anything it resumes can
    // reach the hook again without deadlocking on mutex_. The emptied slot keeps the other indices
    // valid.
    void answer(std::size_t index, bool first) {
        std::function<void(bool)> answer;
        {
            std::scoped_lock lock(mutex_);
            answer = std::exchange(answers_.at(index), nullptr);
        }
        answer(first);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::function<void(bool)>> answers_;
};

TEST_F(Dispatch, WaitingTasksLeaveTheWorkersFree) {
    // Two workers, as on the smallest machine: the update task waits for its
    // next cycle and a page dialog stands open, and still every other command
    // is answered at once.
    auto clock = std::make_shared<test_clock::ManualClock>();
    // A runtime with two workers and a manual clock. The update loop parks on its first sleep, and
    // wait_for_sleeps confirms this before any command is sent.
    async_runtime::Runtime runtime(2, clock);
    OpenDialogs dialogs;
    runtime.spawn(run_update_loop(rt::AppHandle(app)));
    ASSERT_TRUE(clock->wait_for_sleeps(1));

    // co_spawn with use_future leaves the test thread free to wait on replies while the runtime's
    // two workers run the calls.
    const auto call = [&](const std::string& name, json args) {
        return asio::co_spawn(
            runtime.executor(),
            rt::dispatch_command(app, rt::CommandCall{name, std::move(args), false, dashboard, "main", "main"}),
            asio::use_future);
    };
    auto confirm = call("dialog.message", json{{"message", "Delete?"}, {"buttons", "ok_cancel"}});
    ASSERT_TRUE(dialogs.wait_for(1));

    auto notified = call("notification.notify", json{{"title", "Paid"}});
    auto opened = call("opener.open_url", json{{"url", "https://example.com/"}});
    auto shown = call("opener.show_item_in_folder", json{{"paths", {"/home/user/Downloads/a.pdf"}}});
    for (auto* reply : {&notified, &opened, &shown}) {
        ASSERT_EQ(reply->wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_TRUE(reply->get().ok);
    }
    // The confirm dialog is still held, so its reply must not be ready yet, even though three
    // later calls have finished.
    EXPECT_EQ(confirm.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    dialogs.answer(0, true);
    const auto answered = confirm.get();
    EXPECT_TRUE(answered.ok);
    EXPECT_EQ(answered.value, true);
    EXPECT_EQ(record().notifications.size(), 1u);
    EXPECT_THAT(record().opened_urls, ElementsAre("https://example.com/"));

    // The runtime stops before the clock is abandoned, so the parked update loop ends with the
    // runtime.
    runtime.stop();
    clock->abandon();
}

// Calls that the fake leaves for the test to answer, as the desktop would
// answer them later.
class HeldAnswers {
public:
    // hold_answer keeps every backend completion instead of finishing the call. The destructor
    // removes the hook under the fake's lock, so calls after the test are answered again.
    HeldAnswers() {
        auto l = fake::lock();
        fake::settings().hold_answer = [this](const std::string&, rt::Backend::Completion done) {
            std::scoped_lock lock(mutex_);
            answers_.push_back(std::move(done));
            changed_.notify_all();
        };
    }
    ~HeldAnswers() {
        auto l = fake::lock();
        fake::settings().hold_answer = nullptr;
    }
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return answers_.size() >= count; });
    }
    // Takes the answer out; letting it go unanswered drops the call.
    rt::Backend::Completion take(std::size_t index) {
        std::scoped_lock lock(mutex_);
        // The slot is left null, so a completion can be taken only once and the other indices stay
        // valid.
        return std::exchange(answers_.at(index), nullptr);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<rt::Backend::Completion> answers_;
};

TEST_F(Dispatch, CommandsThatTheDesktopAnswersLaterHoldNoThread) {
    // Two workers, and more calls waiting for the file manager and the bus
    // than that: every other command is still answered at once, and each
    // waiting call with what the desktop answers in the end.
    async_runtime::Runtime runtime(2);
    HeldAnswers held;
    const auto call = [&](const std::string& name, json args) {
        return asio::co_spawn(
            runtime.executor(),
            rt::dispatch_command(app, rt::CommandCall{name, std::move(args), false, dashboard, "main", "main"}),
            asio::use_future);
    };
    using Answer = std::expected<void, rt::Error>;
    // One call held by the desktop: the answer it will get, and the reply that answer must
    // produce.
    struct Waiting {
        std::string command;
        json args;
        std::optional<Answer> answer;  // none: dropped unanswered
        rt::CommandReply reply;
    };
    // A default-constructed std::expected<void, Error> is success, so shown stands for the
    // desktop's plain "done".
    const Answer shown;
    const Answer failed = std::unexpected(rt::Error{runtime::ErrorCode::open, "no handler for folders"});
    const Answer no_bus = std::unexpected(rt::Error{runtime::ErrorCode::badge, "no session bus"});
    const std::vector<Waiting> waiting = {
        {"opener.show_item_in_folder", json{{"paths", {"/home/user/Downloads/a.pdf"}}}, shown, {true, nullptr}},
        {"opener.show_item_in_folder",
         json{{"paths", {"/home/user/Downloads/b.pdf"}}},
         failed,
         {false, "no handler for folders"}},
        {"opener.show_item_in_folder", json{{"paths", {"/home/user/Downloads/c.pdf"}}}, std::nullopt, {}},
        {"window.set_badge_count", json{{"count", 2}}, shown, {true, nullptr}},
        {"window.set_badge_count", json{{"count", 3}}, no_bus, {false, "no session bus"}},
    };
    std::vector<std::future<rt::CommandReply>> replies;
    // Each call waits until the backend holds it before the next is sent, so held index i belongs
    // to waiting[i].
    for (const auto& w : waiting) {
        replies.push_back(call(w.command, w.args));
        ASSERT_TRUE(held.wait_for(replies.size())) << w.command << " never reached the desktop";
    }

    auto notified = call("notification.notify", json{{"title", "Paid"}});
    auto opened = call("opener.open_url", json{{"url", "https://example.com/"}});
    for (auto* reply : {&notified, &opened}) {
        ASSERT_EQ(reply->wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_TRUE(reply->get().ok);
    }
    // All five calls are still waiting, yet the two calls above were already answered on the two
    // workers.
    for (auto& reply : replies) EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    for (std::size_t i = 0; i < waiting.size(); ++i) {
        // The entry with no answer is taken out and destroyed without being called, which the
        // dispatch reports as a dropped request.
        auto done = held.take(i);
        if (waiting[i].answer) done(*waiting[i].answer);
    }
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        SCOPED_TRACE(waiting[i].command + " " + waiting[i].args.dump());
        const auto reply = replies[i].get();
        if (waiting[i].answer) {
            EXPECT_EQ(reply.ok, waiting[i].reply.ok);
            EXPECT_EQ(reply.value, waiting[i].reply.value);
        } else {
            expect_error(reply, "dropped the request without an answer");
        }
    }
    // All three show requests reached the fake, including the one that failed and the one that was
    // dropped.
    EXPECT_EQ(record().shown_items.size(), 3u);
    runtime.stop();
}

// The hook throws each callback away, so the dialog can never be answered. The command fails with
// "dropped without an answer", and the one-dialog slot is released for "y".
TEST_F(Dispatch, ADialogThatIsNeverAnsweredFailsItsCommand) {
    {
        auto l = fake::lock();
        fake::settings().hold_dialog = [](const rt::MessageDialogOptions&, std::function<void(bool)>) {};
    }
    expect_error(service("dialog.message", json{{"message", "x"}}), "dropped without an answer");
    // The slot is free again.
    {
        auto l = fake::lock();
        fake::settings().hold_dialog = nullptr;
    }
    EXPECT_TRUE(service("dialog.message", json{{"message", "y"}}).ok);
}

}  // namespace
}  // namespace tavro
