// The update dialog, headless: one case per row of its state table, and the rules that move it.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvane/build_settings.hpp>
#include <quorvane/update/update.hpp>
#include <ui/testing/harness.hpp>
#include <ui/testing/shown.hpp>

#include "log_capture.hpp"

namespace {

using quorvane::LatestVersion;
using quorvane::Version;
using namespace quorvane::update;

// Taken from the build settings, so the expectations follow the version of the build. value()
// throws if that text is no version.
Version running() {
    return quorvane::parse_version(quorvane::build_settings::version_text).value();
}

Version newer() {
    Version v = running();
    // One minor step is enough for is_newer whatever the patch number is: 26.11.1 becomes 26.12.1.
    ++v.minor;
    return v;
}

// Gives a dialog whose check has succeeded, with the given progress. The default latest version is
// one the running build should be offered; passing running() gives the up-to-date case.
UpdateDialog fetched(UpdateProgress progress, Version latest = newer()) {
    UpdateDialog dialog;
    dialog.latest.value =
        LatestState::Fetched{LatestVersion{"https://quorvane.invalid/dl", latest}};
    dialog.progress = std::move(progress);
    return dialog;
}

// Shows one fixed dialog state in a headless harness. Messages the view publishes are collected
// but never applied, so the state stays as it was given. The harness's callback holds this
// object's address, so a Dialog must not be copied or moved.
class Dialog {
  public:
    explicit Dialog(UpdateDialog dialog)
        : dialog_(std::move(dialog)),
          harness_({600, 500}, [this] { return update_view(dialog_); }) {
        // Texts and container positions are recorded once, here. They stay right for later clicks
        // because dialog_ does not change.
        harness_.operate(report_);
    }
    const ui::testing::Shown& report() const { return report_; }
    bool shows(std::string_view text) const { return report_.shows(text); }
    bool has(const std::string& id) const { return report_.ids.contains(id); }

    // Presses the middle of the container with this id; gives what it published.
    std::vector<UpdateDialogMessage> press(const std::string& id) {
        // The id must be among those recorded in the constructor.
        harness_.click(ui::testing::centre_of(report_.ids.at(id)));
        return messages();
    }
    std::vector<UpdateDialogMessage> messages() {
        // Reading also takes the messages away: a second call returns only what was published
        // since the first, and the tests rely on that to show that a click or a key sent nothing.
        return ui::testing::messages_of<UpdateDialogMessage>(harness_);
    }
    ui::testing::Harness& harness() { return harness_; }

  private:
    // Declared before harness_ because members are constructed in this order and the harness's
    // callback reads it.
    UpdateDialog dialog_;
    ui::testing::Harness harness_;
    ui::testing::Shown report_;
};

// Used by several rows and by the link test, which finds the line by this exact text.
const std::string website = "Download the latest version from our website.";

// Each row lists what must be visible. The test also checks the reverse, that no block belonging
// to another state is shown, so two states drawn at once would fail.
TEST(UpdateDialogView, ShowsOneStateBlockPerRow) {
    struct Case {
        std::string name;
        UpdateDialog dialog;
        std::vector<std::string> shown;
        // The complete set of expected button ids; any other id checked below has to be absent.
        std::vector<std::string> ids;
    };
    UpdateDialog pending;
    UpdateDialog failed;
    failed.latest.value = LatestState::Failed{"Connection failed"};
    UpdateDialog website_only = fetched({UpdateProgress::NotStarted{}});
    // Without self-update and with no distribution set, the dialog falls back to the website line.
    website_only.self_update = false;
    UpdateDialog ready_all_users = fetched({UpdateProgress::ReadyToRestart{}});
    ready_all_users.all_users = true;
    const std::string ready_text =
        "The new version has been downloaded. Restart Quorvane for the update to be applied.";
    const std::string consent =
        "This copy is installed for all users, so Windows will ask for administrator consent "
        "before it updates.";
    // The up-to-date row is given ReadyToRestart on purpose: when the fetched version is not newer
    // than the running one, the progress must be ignored and no restart button shown.
    const std::vector<Case> cases = {
        {"pending", pending, {"Latest version:", "pending..."}, {}},
        {"failed", failed, {"n/a", "Error fetching the latest version:\nConnection failed"}, {}},
        {"up to date",
         fetched({UpdateProgress::ReadyToRestart{}}, running()),
         {"You are already up to date."},
         {}},
        {"update now", fetched({UpdateProgress::NotStarted{}}), {"Update now"}, {"update-now"}},
        {"website", website_only, {website}, {}},
        {"downloading",
         fetched({UpdateProgress::Downloading{0.5F}}),
         {"Downloading the update..."},
         {}},
        {"ready",
         fetched({UpdateProgress::ReadyToRestart{}}),
         {ready_text, "Restart now"},
         {"restart-now"}},
        {"ready for all users",
         ready_all_users,
         {ready_text, consent, "Restart now"},
         {"restart-now"}},
        {"installing", fetched({UpdateProgress::Installing{}}), {"Installing the update..."}, {}},
        {"device busy",
         fetched({UpdateProgress::DeviceBusy{}}),
         {"The update is downloaded, but a device operation is still running. Finish or stop it "
          "and press Restart again.",
          "Restart now"},
         {"restart-now"}},
        {"failed download",
         fetched({UpdateProgress::Failed{"the downloaded update does not match"}}),
         {"The update could not be installed.\n\nthe downloaded update does not match", website},
         {}},
    };
    // The texts whose absence is checked. The text of a new state has to be added here, or nothing
    // will notice it appearing in the wrong rows.
    const std::vector<std::string> blocks = {"You are already up to date.", "Update now", website,
                                             "Downloading the update...",   ready_text,   consent,
                                             "Installing the update...",    "Restart now"};
    for (const auto& c : cases) {
        Dialog dialog(c.dialog);
        EXPECT_TRUE(dialog.shows("Quorvane Update")) << c.name;
        EXPECT_TRUE(dialog.shows("Current version:")) << c.name;
        EXPECT_TRUE(dialog.shows(quorvane::version_text(running()))) << c.name;
        EXPECT_TRUE(dialog.has("modal-frame")) << c.name;
        for (const auto& text : c.shown) {
            EXPECT_TRUE(dialog.shows(text)) << c.name << ": " << text;
        }
        for (const auto& block : blocks) {
            // Compares whole strings, so a row must list a block exactly as it is spelled in
            // blocks for it to count as expected.
            if (std::find(c.shown.begin(), c.shown.end(), block) == c.shown.end()) {
                EXPECT_FALSE(dialog.shows(block)) << c.name << ": " << block;
            }
        }
        // No row expects copy-upgrade-command, so this also checks that the package manager block
        // stays hidden while no distribution is set.
        for (const std::string id : {"update-now", "restart-now", "copy-upgrade-command"}) {
            const bool wanted = std::find(c.ids.begin(), c.ids.end(), id) != c.ids.end();
            EXPECT_EQ(dialog.has(id), wanted) << c.name << ": " << id;
        }
    }
}

TEST(UpdateDialogView, ButtonsAndLinkSendTheirMessages) {
    Dialog update(fetched({UpdateProgress::NotStarted{}}));
    auto sent = update.press("update-now");
    ASSERT_EQ(sent.size(), 1U);
    ASSERT_TRUE(std::holds_alternative<UpdateDialogMessage::UpdateNow>(sent[0].value));
    // The message carries the version that was on offer, so the receiver need not look it up
    // again.
    EXPECT_EQ(std::get<UpdateDialogMessage::UpdateNow>(sent[0].value).version, newer());

    // The busy state reuses the restart button, and pressing it must send the same RestartNow as
    // the ready state.
    Dialog restart(fetched({UpdateProgress::DeviceBusy{}}));
    sent = restart.press("restart-now");
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_TRUE(std::holds_alternative<UpdateDialogMessage::RestartNow>(sent[0].value));

    UpdateDialog website_only = fetched({UpdateProgress::NotStarted{}});
    website_only.self_update = false;
    Dialog link(website_only);
    // Press the middle of the website line's link words.
    const auto found = link.report().bounds_of(website);
    // Stops the test if the line is not shown, since the bounds are dereferenced next.
    ASSERT_TRUE(found.has_value());
    const ui::Rectangle line = *found;
    ASSERT_GT(line.width, 0.0F);
    // "our website" spans roughly 70 % to 97 % of the line.
    link.harness().click({line.x + line.width * 0.84F, line.y + line.height / 2});
    sent = link.messages();
    ASSERT_EQ(sent.size(), 1U);
    ASSERT_TRUE(std::holds_alternative<UpdateDialogMessage::OpenLink>(sent[0].value));
    EXPECT_EQ(std::get<UpdateDialogMessage::OpenLink>(sent[0].value).url,
              "https://quorvane.invalid/dl");
    // Ten units in is still on the plain words at the start of the line, which must not act as a
    // link.
    link.harness().click({line.x + 10, line.y + line.height / 2});
    EXPECT_TRUE(link.messages().empty());
}

// With self-update off, setting a distribution replaces the website line by that package manager's
// command. The copied text is compared whole, because users will paste it into a shell.
TEST(UpdateDialogView, PackageManagerBlockCopiesExactlyItsCommand) {
    for (const auto& [distribution, command] : std::vector<std::pair<Distribution, std::string>>{
             {Distribution::Apt, "sudo apt update && sudo apt install --only-upgrade quorvane"},
             {Distribution::Dnf, "sudo dnf upgrade quorvane"}}) {
        UpdateDialog dialog = fetched({UpdateProgress::NotStarted{}});
        dialog.self_update = false;
        dialog.distribution = distribution;
        Dialog view(dialog);
        EXPECT_TRUE(view.shows("Updates for Quorvane arrive through your package manager:"));
        EXPECT_FALSE(view.has("update-now"));
        const auto sent = view.press("copy-upgrade-command");
        ASSERT_EQ(sent.size(), 1U) << command;
        ASSERT_TRUE(std::holds_alternative<UpdateDialogMessage::CopyCommand>(sent[0].value));
        EXPECT_EQ(std::get<UpdateDialogMessage::CopyCommand>(sent[0].value).text, command);
        // Typing into the command changes nothing and sends nothing.
        view.harness().type("x");
        // press already took the copy message, so an empty list here means that the typing itself
        // published nothing.
        EXPECT_TRUE(view.messages().empty());
    }
}

// Compares rendered pixels: 1.5 must look like 1.0 and -0.5 like 0.0. The last check shows that
// the bar does affect the picture; without it, a bar that was never drawn would pass the other
// two.
TEST(UpdateDialogView, FractionsOutsideTheRangeDrawAFullOrEmptyBar) {
    const auto render = [](float fraction) {
        Dialog dialog(fetched({UpdateProgress::Downloading{fraction}}));
        // The pixels are returned by value, since the dialog they came from is gone when the
        // lambda ends.
        return dialog.harness().render().rgba;
    };
    EXPECT_EQ(render(1.5F), render(1.0F));
    EXPECT_EQ(render(-0.5F), render(0.0F));
    EXPECT_NE(render(0.0F), render(1.0F));
}

TEST(UpdateDialogView, TheCloseButtonSendsClose) {
    Dialog dialog(UpdateDialog{});
    // The button is found by its visible multiplication sign instead of an id. The default dialog
    // is used, so closing must work before any check has finished.
    dialog.harness().click(dialog.report().centre_of("\u00d7"));
    const auto sent = dialog.messages();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_TRUE(std::holds_alternative<UpdateDialogMessage::Close>(sent[0].value));
}

// One dialog goes through all the steps, and each step depends on the state the previous one left,
// so their order matters.
TEST(UpdateDialogState, CheckResultsAndProgress) {
    UpdateDialog dialog;
    // Stands for a download finished earlier: when the check offers that same version again, the
    // dialog goes straight to restarting instead of offering the download anew.
    dialog.downloaded_version = newer();
    apply_check_result(dialog, quorvane::CheckResult{LatestVersion{"https://x.invalid", newer()}});
    EXPECT_TRUE(std::holds_alternative<UpdateProgress::ReadyToRestart>(dialog.progress.value));
    dialog.staging = true;
    apply_check_result(dialog, quorvane::CheckResult{LatestVersion{"https://x.invalid", newer()}});
    EXPECT_TRUE(std::holds_alternative<UpdateProgress::Installing>(dialog.progress.value));
    // One patch higher is a different release, so the finished download no longer counts and the
    // dialog starts over, even though staging is still set.
    Version other = newer();
    ++other.patch;
    apply_check_result(dialog, quorvane::CheckResult{LatestVersion{"https://x.invalid", other}});
    EXPECT_TRUE(std::holds_alternative<UpdateProgress::NotStarted>(dialog.progress.value));

    // Progress reaches the dialog only while its latest version is fetched.
    EXPECT_EQ(apply_update_progress(&dialog, {UpdateProgress::Downloading{0.25F}}), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<UpdateProgress::Downloading>(dialog.progress.value));
    // A string in the check result means failure. The dialog then has no fetched version, so the
    // Failed progress on the next line is dropped and Downloading stays.
    apply_check_result(dialog, quorvane::CheckResult{std::string("Connection failed")});
    EXPECT_EQ(apply_update_progress(&dialog, {UpdateProgress::Failed{"x"}}), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<UpdateProgress::Downloading>(dialog.progress.value));

    // With the dialog closed only failures and a busy device raise a toast.
    EXPECT_EQ(apply_update_progress(nullptr, {UpdateProgress::Failed{"the reason"}}),
              "The update could not be installed. the reason");
    EXPECT_EQ(apply_update_progress(nullptr, {UpdateProgress::DeviceBusy{}}),
              "The update is ready, but a device operation is still running. Finish it, then "
              "check for updates again");
    EXPECT_EQ(apply_update_progress(nullptr, {UpdateProgress::ReadyToRestart{}}), std::nullopt);
    EXPECT_EQ(apply_update_progress(nullptr, {UpdateProgress::Downloading{1.0F}}), std::nullopt);
}

// request_install hands out an install only when a download is present and no staging is under
// way. The first success sets staging, which is what turns the second request away.
TEST(UpdateDialogState, RestartTwiceStagesOnce) {
    LogCapture logs;
    UpdateHandover handover;
    EXPECT_FALSE(request_install(handover).has_value());
    handover.downloaded = Downloaded{"/x/Quorvane-update.exe", newer(), 3, "ab"};
    EXPECT_TRUE(request_install(handover).has_value());
    EXPECT_TRUE(handover.staging);
    EXPECT_FALSE(request_install(handover).has_value());
    // Exactly the two refusals are logged, in this order; the successful request between them adds
    // no message.
    EXPECT_EQ(
        logs.messages(),
        (std::vector<std::string>{
            "Asked to install an update that has not been downloaded",
            "The update is already being staged; ignoring the second request to install it"}));
}

// Only http and https are let through, whatever the case of the letters. A path without a scheme
// and an empty text are refused like any foreign scheme, and the opener must not be called for
// them.
TEST(OpenLink, OpensOnlyWebPages) {
    struct Case {
        std::string url;
        bool opened;
    };
    const std::vector<Case> cases = {
        {"https://quorvane.invalid/downloads", true},
        {"HTTP://quorvane.invalid/", true},
        {"http://quorvane.invalid/", true},
        {"file:///etc/passwd", false},
        {"quorvane-helper://run?x=1", false},
        {"javascript:alert(1)", false},
        {"/downloads", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case, so that the event count below belongs to this url alone.
        LogCapture logs;
        std::vector<std::string> opened;
        // Stands in for the system's opener: it records the url and reports success, so no browser
        // starts.
        const auto result = open_web_link(c.url, [&](std::string_view url) {
            opened.emplace_back(url);
            return tl::expected<void, std::string>{};
        });
        EXPECT_EQ(result.has_value(), c.opened) << c.url;
        EXPECT_EQ(opened.size(), c.opened ? 1U : 0U) << c.url;
        if (!c.opened) {
            // A refusal leaves exactly one log event, a warning. The ASSERT guards the indexing on
            // the next line.
            ASSERT_EQ(logs.events().size(), 1U) << c.url;
            EXPECT_EQ(logs.events()[0].level, quorvane::log::Level::Warn);
        }
    }
}

}  // namespace
