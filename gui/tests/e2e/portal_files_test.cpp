// A profile exported through the real desktop portal and its GTK chooser, imported back into
// another slot, and a chooser closed with Escape: every click and key goes through the X server
// (XTEST), as a person's input does. The scenario brings its own desktop: an X server, a session
// bus that may start only the portal and its GTK back-end, and no window manager, so it gives the
// chooser the keyboard focus itself.
#include <filesystem>
#include <list>
#include <string>

#include <gtest/gtest.h>

#include <quorvane/base/notes_store.hpp>
#include <quorvane/config/config.hpp>
#include <quorvane/file_ops/dialog.hpp>
#include <quorvane/screen/editor/conversion.hpp>
#include <quorvane/screen/editor/operations.hpp>

#include "tests/e2e/driver.hpp"
#include "tests/e2e/fixture.hpp"
#include "x_desktop.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace dp = dsp_protocol;
namespace testing = dsp_device::testing;

constexpr std::string_view save_title = "Choose a destination to save the profile";
constexpr std::string_view open_title = "Select a profile to import";

class PortalFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        // GTK and SDL keep their connections to the end of the process.
        server_ = desktop_test::XServer::start(1920, 1080, why,
                                               desktop_test::XServer::Ends::with_last_client);
        if (!server_) {
            GTEST_SKIP() << why;
        }
        std::filesystem::create_directories(dir / "home");
        // What the portal and its back-end see: this server, the GTK back-end chosen by the
        // desktop's name, and no desktop services beyond the bus.
        const std::vector<std::string> desktop{
            "DISPLAY=" + server_->display(),
            "XDG_CURRENT_DESKTOP=GNOME",
            "HOME=" + (dir / "home").string(),
            "XDG_CONFIG_HOME=" + (dir / "home").string(),
            "XDG_DATA_HOME=" + (dir / "home").string(),
            "XDG_RUNTIME_DIR=" + dir.path().string(),
            "GSETTINGS_BACKEND=memory",
            "GIO_USE_VFS=local",
            "NO_AT_BRIDGE=1",
        };
        bus_ = desktop_test::SessionBus::start(
            dir / "bus",
            {{"org.freedesktop.portal.Desktop", "/usr/libexec/xdg-desktop-portal"},
             {"org.freedesktop.impl.portal.desktop.gtk", "/usr/libexec/xdg-desktop-portal-gtk"}},
            desktop, why);
        if (!bus_) {
            GTEST_SKIP() << why;
        }
        if (!std::filesystem::exists("/usr/libexec/xdg-desktop-portal") ||
            !std::filesystem::exists("/usr/libexec/xdg-desktop-portal-gtk")) {
            GTEST_SKIP() << "xdg-desktop-portal and xdg-desktop-portal-gtk are not installed";
        }
        env_.emplace_back("DISPLAY", server_->display().c_str());
        env_.emplace_back("WAYLAND_DISPLAY", nullptr);
        env_.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str());
        env_.emplace_back("XDG_CURRENT_DESKTOP", "GNOME");
        env_.emplace_back("XDG_CONFIG_HOME", (dir / "config").c_str());
        env_.emplace_back("XDG_STATE_HOME", (dir / "state").c_str());
        env_.emplace_back("NO_AT_BRIDGE", "1");
        input_.emplace(server_->display());
        ASSERT_TRUE(input_->connected());
    }

    [[nodiscard]] quorvane::StartupInputs inputs() const {
        quorvane::StartupInputs in;
        in.config = quorvane::config::default_config();
        in.config.app.show_safety_message_on_startup = false;
        in.config.app.check_for_updates_on_startup = false;
        in.config.window.position = {0, 0};
        in.config.window.size = {1600, 1000};
        in.notes = quorvane::notes_store::load_notes_store();
        return in;
    }

    // The chooser titled `title` answered with `steps` of keys through the X server, and gone.
    [[nodiscard]] Step answer_chooser(std::string_view title,
                                      std::vector<desktop_test::Answering::Keys> steps) {
        auto answering = std::make_shared<desktop_test::Answering>(*input_, std::string(title),
                                                                   std::move(steps));
        return {"the chooser \"" + std::string(title) + "\" shown, answered and gone",
                [answering](Driver&) { return answering->poll(); }};
    }

    TempDir dir;
    std::optional<desktop_test::XServer> server_;
    std::optional<desktop_test::SessionBus> bus_;
    std::list<ScopedEnv> env_;
    std::optional<desktop_test::XInput> input_;
};

TEST_F(PortalFiles, ExportToATypedPathImportItBackAndEscapeSaysNothing) {
    auto host = testing::SimulatedHost::create(0.01);
    auto unit = unit_with_profiles(dp::DeviceModel::Ostrel, "E2E");
    host->plug(unit);
    // Typed in the save chooser; the export gives it the profile extension.
    const std::filesystem::path typed = dir.path() / "typed";
    const std::filesystem::path file = dir.path() / "typed.dspprofile";
    Driver driver(inputs(), host, quorvane::file_ops::native_file_dialogs());
    driver.x_input = &*input_;
    driver.ceiling = 120s;
    // The imported slot is unsaved: closing would ask first, which is not what this tests.
    driver.exit_at_end = true;
    std::size_t toasts_before_escape = 0;
    driver.script({
        {"the unit's four slots loaded",
         [](Driver& d) {
             const auto* entry = first_physical(d.state());
             return entry != nullptr && all_slots_loaded(*entry) && d.shown().has("File");
         },
         [](Driver& d) { d.click_text("File"); }},
        {"the File menu", [](Driver& d) { return d.shown().has("Export Profile..."); },
         [](Driver& d) { d.click_text("Export Profile..."); }},
        answer_chooser(save_title, {[&](desktop_test::XInput& input) {
                                        input.key("a", true);
                                        input.type(typed.string());
                                    },
                                    [](desktop_test::XInput& input) { input.key("Return"); }}),
        {"the file written and its toast up",
         [&](Driver& d) {
             std::error_code error;
             return std::filesystem::file_size(file, error) > 0 && !error &&
                    toast_up(d.state(), "Profile 1 saved to \"" + file.string() + "\"") &&
                    !d.state().file_dialog_open;
         },
         [](Driver& d) { d.click_id("profile-tab-2"); }},
        {"slot 2 shown",
         [](Driver& d) {
             return d.shown().contains("Profile 2") &&
                    slot_editor(first_physical(d.state()), dp::ProfileId::Two) != nullptr;
         },
         [](Driver& d) { d.click_text("File"); }},
        {"the File menu for slot 2", [](Driver& d) { return d.shown().has("Import Profile..."); },
         [](Driver& d) { d.click_text("Import Profile..."); }},
        // Ctrl+L opens the location field; the path goes in once it is drawn.
        answer_chooser(open_title, {[](desktop_test::XInput& input) { input.key("l", true); },
                                    [&](desktop_test::XInput& input) { input.type(file.string()); },
                                    [](desktop_test::XInput& input) { input.key("Return"); }}),
        {"slot 2 holds slot 1's profile, unsaved",
         [](Driver& d) {
             const auto* editor = slot_editor(first_physical(d.state()), dp::ProfileId::Two);
             return editor != nullptr && !d.state().file_dialog_open &&
                    quorvane::screen::editor::has_unsaved_changes(*editor) &&
                    quorvane::screen::editor::unchecked_profile_from_editor(*editor).name.text() ==
                        "E2E";
         },
         [&](Driver& d) {
             toasts_before_escape = d.state().toasts.size();
             d.click_text("File");
         }},
        {"the File menu once more", [](Driver& d) { return d.shown().has("Export Profile..."); },
         [](Driver& d) { d.click_text("Export Profile..."); }},
        answer_chooser(save_title, {[](desktop_test::XInput& input) { input.key("Escape"); }}),
        {"the export over", [](Driver& d) { return !d.state().file_dialog_open; }},
    });
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    // Escape ended the export with no message: no new toast (older ones may have expired).
    EXPECT_LE(driver.state().toasts.size(), toasts_before_escape);
    for (const auto& toast : driver.state().toasts) {
        EXPECT_EQ(toast.text.find("Couldn't"), std::string::npos) << toast.text;
        EXPECT_EQ(toast.text.find("Failed"), std::string::npos) << toast.text;
    }
}

}  // namespace
}  // namespace e2e
