// GTK 3's own file chooser where no portal answers: a private session bus that can start
// nothing, an X server of the test's own, and the chooser answered with keys sent through that
// server (XTEST), as a person answers it. Without a display the dialogs end in the clear sentence.
#include <future>
#include <list>

#include <gtest/gtest.h>

#include <quorvane/file_ops/dialog.hpp>

#include "temp_dir.hpp"
#include "tests/support/x_desktop.hpp"

namespace quorvane::file_ops {
namespace {

using namespace std::chrono_literals;

// A dialog's answer, waited for with a generous ceiling.
class Answer {
  public:
    DialogDone done() {
        return [state = state_](DialogResult result) { state->set_value(std::move(result)); };
    }
    std::optional<DialogResult> wait() {
        if (future_.wait_for(120s) != std::future_status::ready) {
            return std::nullopt;
        }
        return future_.get();
    }

  private:
    std::shared_ptr<std::promise<DialogResult>> state_ =
        std::make_shared<std::promise<DialogResult>>();
    std::future<DialogResult> future_ = state_->get_future();
};

class GtkChooser : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        server_ = desktop_test::XServer::start(1280, 800, why);
        if (!server_) {
            GTEST_SKIP() << why;
        }
        bus_ = desktop_test::SessionBus::start(dir / "bus", {}, {}, why);
        if (!bus_) {
            GTEST_SKIP() << why;
        }
        std::filesystem::create_directories(dir / "home");
        env_.emplace_back("DISPLAY", server_->display().c_str());
        env_.emplace_back("WAYLAND_DISPLAY", nullptr);
        env_.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str());
        env_.emplace_back("HOME", (dir / "home").c_str());
        env_.emplace_back("XDG_CONFIG_HOME", (dir / "home").c_str());
        env_.emplace_back("XDG_DATA_HOME", (dir / "home").c_str());
        env_.emplace_back("GSETTINGS_BACKEND", "memory");
        env_.emplace_back("GIO_USE_VFS", "local");
        env_.emplace_back("NO_AT_BRIDGE", "1");
        input_.emplace(server_->display());
        ASSERT_TRUE(input_->connected());
    }

    // The chooser titled `title`, once shown, with the keyboard's focus.
    bool chooser_focused(std::string_view title) {
        std::optional<unsigned long> window;
        if (!desktop_test::wait_for(
                [&] { return (window = input_->find_window(title)).has_value(); }, 120s)) {
            return false;
        }
        input_->focus(*window);
        return true;
    }

    TempDir dir;
    std::optional<desktop_test::XServer> server_;
    std::optional<desktop_test::SessionBus> bus_;
    std::list<ScopedEnv> env_;
    std::optional<desktop_test::XInput> input_;
};

TEST_F(GtkChooser, StandsInForTheMissingPortal) {
    const std::shared_ptr<FileDialogs> dialogs = native_file_dialogs();

    // Save: the proposed name in the typed folder.
    const std::string save_title = "Choose a destination to save the profile";
    Answer saved;
    dialogs->save_file(
        {save_title, {FileFilter{"DSP Profile", {"dspprofile"}}}, "Profile 3.dspprofile"},
        saved.done());
    ASSERT_TRUE(chooser_focused(save_title)) << "no chooser titled \"" << save_title << "\"";
    input_->key("Home");
    input_->type(dir.path().string() + "/");
    input_->key("Return");
    const auto save_answer = saved.wait();
    ASSERT_TRUE(save_answer.has_value());
    ASSERT_TRUE(save_answer->has_value()) << dialog_error_text(save_answer->error());
    EXPECT_EQ(**save_answer, std::optional(dir / "Profile 3.dspprofile"));

    // Open: a typed path.
    write_text(dir / "chosen.dspprofile", "{}");
    const std::string open_title = "Select a profile to import";
    Answer opened;
    dialogs->open_file({open_title, {FileFilter{"DSP Profile", {"dspprofile", "dat"}}}},
                       opened.done());
    ASSERT_TRUE(chooser_focused(open_title));
    // A typed "/" opens the chooser's location field with it.
    input_->type((dir / "chosen.dspprofile").string());
    input_->key("Return");
    const auto open_answer = opened.wait();
    ASSERT_TRUE(open_answer.has_value());
    ASSERT_TRUE(open_answer->has_value()) << dialog_error_text(open_answer->error());
    EXPECT_EQ(**open_answer, std::optional(dir / "chosen.dspprofile"));

    // Escape: a cancel, like the portal's chooser closed the same way.
    Answer escaped;
    dialogs->open_file({"Select Biquads", {FileFilter{"Filters", {"txt"}}}}, escaped.done());
    ASSERT_TRUE(chooser_focused("Select Biquads"));
    input_->key("Escape");
    const auto escape_answer = escaped.wait();
    ASSERT_TRUE(escape_answer.has_value());
    ASSERT_TRUE(escape_answer->has_value()) << dialog_error_text(escape_answer->error());
    EXPECT_EQ(**escape_answer, std::nullopt);
    EXPECT_FALSE(input_->find_window("Select Biquads").has_value());
}

}  // namespace
}  // namespace quorvane::file_ops
