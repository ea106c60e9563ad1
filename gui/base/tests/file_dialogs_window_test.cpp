// GTK 3's own file chooser where no portal answers: a private session bus that can start
// nothing, an X server of the test's own, and the chooser answered with keys sent through that
// server (XTEST), as a person answers it. Without a display the dialogs end in the clear sentence.
#include <functional>
#include <future>
#include <list>

#include <gtest/gtest.h>

#include <quorvane/file_ops/dialog.hpp>

#include "temp_dir.hpp"
#include "x_desktop.hpp"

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
        // GTK and SDL keep their connections to the end of the process.
        server_ = desktop_test::XServer::start(1280, 800, why,
                                               desktop_test::XServer::Ends::with_last_client);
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

    // The chooser titled `title` answered with `steps` of keys once it is shown.
    bool answer(std::string_view title, std::vector<desktop_test::Answering::Keys> steps) {
        desktop_test::Answering answering(*input_, std::string(title), std::move(steps));
        return desktop_test::wait_for([&] { return answering.poll(); }, 120s);
    }

    TempDir dir;
    std::optional<desktop_test::XServer> server_;
    std::optional<desktop_test::SessionBus> bus_;
    std::list<ScopedEnv> env_;
    std::optional<desktop_test::XInput> input_;
};

TEST_F(GtkChooser, StandsInForTheMissingPortal) {
    const std::shared_ptr<FileDialogs> dialogs = native_file_dialogs();

    // Save: the proposed name, taken as it is offered.
    const std::string save_title = "Choose a destination to save the profile";
    const SaveFileRequest request{
        save_title, {FileFilter{"DSP Profile", {"dspprofile"}}}, "Profile 3.dspprofile"};
    Answer offered;
    dialogs->save_file(request, offered.done());
    ASSERT_TRUE(answer(save_title, {[](desktop_test::XInput& input) { input.key("Return"); }}))
        << "no chooser titled \"" << save_title << "\" answered";
    const auto offered_answer = offered.wait();
    ASSERT_TRUE(offered_answer.has_value());
    ASSERT_TRUE(offered_answer->has_value()) << dialog_error_text(offered_answer->error());
    ASSERT_TRUE(offered_answer->value().has_value());
    EXPECT_EQ(offered_answer->value()->filename(), "Profile 3.dspprofile");
    EXPECT_TRUE(offered_answer->value()->is_absolute());

    // Save: a typed path in place of the proposed name.
    Answer typed;
    dialogs->save_file(request, typed.done());
    ASSERT_TRUE(answer(save_title, {[&](desktop_test::XInput& input) {
                                        input.key("a", true);
                                        input.type((dir / "typed.dspprofile").string());
                                    },
                                    [](desktop_test::XInput& input) { input.key("Return"); }}));
    const auto typed_answer = typed.wait();
    ASSERT_TRUE(typed_answer.has_value());
    ASSERT_TRUE(typed_answer->has_value()) << dialog_error_text(typed_answer->error());
    EXPECT_EQ(**typed_answer, std::optional(dir / "typed.dspprofile"));

    // Open: a typed path.
    write_text(dir / "chosen.dspprofile", "{}");
    const std::string open_title = "Select a profile to import";
    Answer opened;
    dialogs->open_file({open_title, {FileFilter{"DSP Profile", {"dspprofile", "dat"}}}},
                       opened.done());
    // Ctrl+L opens the location field; the path goes in once it is drawn.
    ASSERT_TRUE(answer(open_title, {[](desktop_test::XInput& input) { input.key("l", true); },
                                    [&](desktop_test::XInput& input) {
                                        input.type((dir / "chosen.dspprofile").string());
                                    },
                                    [](desktop_test::XInput& input) { input.key("Return"); }}));
    const auto open_answer = opened.wait();
    ASSERT_TRUE(open_answer.has_value());
    ASSERT_TRUE(open_answer->has_value()) << dialog_error_text(open_answer->error());
    EXPECT_EQ(**open_answer, std::optional(dir / "chosen.dspprofile"));

    // Escape: a cancel, like the portal's chooser closed the same way.
    Answer escaped;
    dialogs->open_file({"Select Biquads", {FileFilter{"Filters", {"txt"}}}}, escaped.done());
    ASSERT_TRUE(
        answer("Select Biquads", {[](desktop_test::XInput& input) { input.key("Escape"); }}));
    const auto escape_answer = escaped.wait();
    ASSERT_TRUE(escape_answer.has_value());
    ASSERT_TRUE(escape_answer->has_value()) << dialog_error_text(escape_answer->error());
    EXPECT_EQ(**escape_answer, std::nullopt);
    EXPECT_FALSE(input_->find_window("Select Biquads").has_value());
}

}  // namespace
}  // namespace quorvane::file_ops
