// The application update, the per-message step, subscriptions, titles and the switches, on a
// state driven by a clock of the test's own.
#include <chrono>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <quorvane/app/app_state.hpp>
#include <quorvane/app/perform_action.hpp>
#include <quorvane/app/switches.hpp>
#include <quorvane/base/smoke.hpp>
#include <quorvane/screen/editor/conversion.hpp>

#include "log_capture.hpp"
#include "temp_dir.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// What a task gives at once: messages and actions, in order.
struct Ready {
    // Application messages only, unwrapped from ui::Message; a toolkit message holding anything
    // else leaves no entry here.
    std::vector<Message> messages;
    // Window requests and other runtime actions, which the tests inspect but never carry out.
    std::vector<ui::Action> actions;
    // True when polling stopped at Pending, so the two lists hold only what came before that
    // point.
    bool pending = false;
};
// Polls the task until it reports Done or Pending and sorts each output by type. The task is taken
// by reference and used up as it goes, so a second call on the same task gives only what is left.
Ready ready_now(ui::Task& task) {
    Ready r;
    // A waker that does nothing is enough, because the loop gives up at the first Pending instead
    // of waiting to be woken.
    const ui::Waker nothing;
    for (;;) {
        auto p = task.poll(nothing);
        if (p.kind == ui::Task::Poll::Kind::Done) {
            return r;
        }
        if (p.kind == ui::Task::Poll::Kind::Pending) {
            r.pending = true;
            return r;
        }
        // An output that is not a ui::Message is read as a ui::Action; std::get throws if it is
        // neither, so a new kind of output would fail the test loudly.
        if (auto* m = std::get_if<ui::Message>(&*p.output)) {
            // get_if gives null for a ui::Message that holds some other type, and that message is
            // then passed over.
            if (auto* app = m->get_if<Message>()) {
                r.messages.push_back(std::move(*app));
            }
        } else {
            r.actions.push_back(std::move(std::get<ui::Action>(*p.output)));
        }
    }
}

// Counts the window actions whose request is of the type Request. Only the alternative is looked
// at, not its values or the window it names, so Maximize counts the same whether it sets or clears
// the state.
template <class Request>
std::size_t count_window(const std::vector<ui::Action>& actions) {
    std::size_t n = 0;
    for (const auto& a : actions) {
        if (const auto* w = std::get_if<ui::action::Window>(&a.kind())) {
            n += std::holds_alternative<Request>(w->request) ? std::size_t{1} : std::size_t{0};
        }
    }
    return n;
}

// A state in private XDG folders, with a clock the test moves.
class AppStateTest : public ::testing::Test {
  protected:
    // Declared before the two variables because their initialisers build paths from it. Members
    // are destroyed in reverse order, so the folder also outlives both.
    TempDir dir;
    ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    ScopedEnv state_home{"XDG_STATE_HOME", (dir / "state").c_str()};
    // Starts at the real time and then moves only when a test adds to it, which makes limits such
    // as three seconds exact and free of sleeping.
    ui::Instant clock = ui::Clock::now();
    AppState state;

    // The members above are already initialised when this body runs, so both XDG variables are set
    // before initial_state is called. The default-constructed state is then replaced as a whole.
    AppStateTest() {
        StartupInputs inputs;
        inputs.config = config::default_config();
        // Must be set before the inputs are moved into initial_state, which builds the state from
        // them.
        inputs.config.app.show_safety_message_on_startup = false;
        state = initial_state(std::move(inputs), ui::window::Id::unique());
        // The lambda holds the fixture's address and reads the clock at each call, so a later
        // change to it is seen at once. Installing it before the assignment above would lose it,
        // since that replaces the whole state.
        state.now = [this] { return clock; };
    }

    // Sends a move through the same update entry the application uses and hands back the resulting
    // task. The two overloads differ only in the event type, so a call picks one by what it
    // passes.
    ui::Task window(ui::window::Id id, WindowEvent::Moved m) {
        return state.update(Message{Message::Window{id, {m}}});
    }
    ui::Task window(ui::window::Id id, WindowEvent::Resized r) {
        return state.update(Message{Message::Window{id, {r}}});
    }
};

// Blanks around the number and one leading plus are accepted. Zero, an absent value and anything
// else that is not a whole number in range give 60.
TEST(SmokeTimeout, ParsesWholeSecondsElseSixty) {
    struct Case {
        std::optional<std::string_view> value;
        // Sixty-four bits, because the largest accepted row is 18446744073709551615, the top of
        // that type. The row one higher must fall back to 60 and not wrap round to 0.
        std::uint64_t seconds;
    };
    const Case cases[] = {
        {"45", 45},
        {"  45 ", 45},
        {"\t45\n", 45},
        {"+45", 45},
        {"18446744073709551615", 18446744073709551615ull},
        {std::nullopt, 60},
        {"0", 60},
        {"-5", 60},
        {"4.5", 60},
        {"", 60},
        {"   ", 60},
        {"+", 60},
        {"-", 60},
        {"15s", 60},
        {"++5", 60},
        {"18446744073709551616", 60},
        {"1234567890123456789012345", 60},
    };
    for (const auto& c : cases) {
        // An absent value is printed by name so that a failure there can be told from one on the
        // empty string.
        EXPECT_EQ(smoke::parse_timeout(c.value), c.seconds) << (c.value ? *c.value : "<absent>");
    }
}

// Either source is enough on its own. The argument must match whole and in the same case, so
// --no-usb=1 and --NO-USB leave USB on, and its place among the later arguments does not matter.
TEST(Switches, NoUsbFromTheVariableOrAnExactArgumentAnywhere) {
    using Args = std::vector<std::string_view>;
    struct Case {
        bool variable;
        Args args;
        bool off;
    };
    // The row holding only --no-usb stays off the switch because the search begins after the first
    // entry. The empty list checks that skipping that entry copes with there being none.
    const Case cases[] = {
        {false, {"quorvane"}, false},
        {true, {"quorvane"}, true},
        {false, {"quorvane", "--no-usb"}, true},
        {false, {"quorvane", "--graphics-retried", "--no-usb"}, true},
        {false, {"quorvane", "--no-usb", "--graphics-retried"}, true},
        {false, {"quorvane", "--no-usb=1"}, false},
        {false, {"quorvane", "--NO-USB"}, false},
        {false, {"quorvane", "-no-usb"}, false},
        {false, {"--no-usb"}, false},  // the program path itself never counts
        {false, {}, false},
    };
    for (const auto& c : cases) {
        // The size test keeps the message from reading past a list of one or none. Only the first
        // argument is printed, so rows sharing it have to be told apart by the table.
        EXPECT_EQ(usb_switched_off(c.variable, c.args), c.off)
            << c.variable << " " << (c.args.size() > 1 ? c.args[1] : "");
    }
}

// The first argument that is not a run switch decides, as getopt's programs read them in order.
TEST(Switches, TheCommandLineAsLinuxProgramsReadIt) {
    using Args = std::vector<std::string_view>;
    struct Case {
        Args args;
        CommandLine wanted;
    };
    // The two run switches are stepped over, and the first other argument settles the result:
    // --help before --bogus shows help, the reverse reports --bogus. After a bare -- the next
    // argument counts as an operand, so --help there is reported with is_option false. A lone dash
    // is still reported as an option.
    const Case cases[] = {
        {{"quorvane"}, RunProgram{}},
        {{}, RunProgram{}},
        {{"quorvane", "--no-usb", "--graphics-retried"}, RunProgram{}},
        {{"quorvane", "--"}, RunProgram{}},
        {{"quorvane", "--help"}, ShowHelp{}},
        {{"quorvane", "-h"}, ShowHelp{}},
        {{"quorvane", "--no-usb", "--version"}, ShowVersion{}},
        {{"quorvane", "--help", "--bogus"}, ShowHelp{}},
        {{"quorvane", "--version", "--help"}, ShowVersion{}},
        {{"quorvane", "--bogus", "--help"}, UnknownArgument{"--bogus", true}},
        {{"quorvane", "-x"}, UnknownArgument{"-x", true}},
        {{"quorvane", "--no-usb=1"}, UnknownArgument{"--no-usb=1", true}},
        {{"quorvane", "--HELP"}, UnknownArgument{"--HELP", true}},
        {{"quorvane", "-"}, UnknownArgument{"-", true}},
        {{"quorvane", "profile.qvp"}, UnknownArgument{"profile.qvp", false}},
        {{"quorvane", "--", "--help"}, UnknownArgument{"--help", false}},
    };
    for (const auto& c : cases) {
        const CommandLine read = read_command_line(c.args);
        // Fatal, because the std::get on the wanted value below throws if the two hold different
        // alternatives. UnknownArgument is the one alternative whose contents are compared as
        // well.
        ASSERT_EQ(read.index(), c.wanted.index()) << (c.args.size() > 1 ? c.args[1] : "");
        if (const auto* unknown = std::get_if<UnknownArgument>(&read)) {
            const auto& wanted = std::get<UnknownArgument>(c.wanted);
            EXPECT_EQ(unknown->argument, wanted.argument);
            EXPECT_EQ(unknown->is_option, wanted.is_option) << wanted.argument;
        }
    }
}

TEST(Switches, TheAnswersTextsAndStatuses) {
    // No answer means that the program should go on and run; the other cases below each give text
    // and an exit status.
    EXPECT_FALSE(answer_command_line(RunProgram{}, "26.11.1", "1a2b3c4"));
    const auto version = answer_command_line(ShowVersion{}, "26.11.1", "1a2b3c4");
    // Fatal, since the lines after it read through the optional.
    ASSERT_TRUE(version);
    EXPECT_EQ(version->out, "Quorvane 26.11.1 (revision 1a2b3c4)\n");
    // Requested information goes to out with status 0, while mistakes go to err with status 2.
    // Each case leaves the other stream empty, so output piped elsewhere is not mixed with errors.
    EXPECT_EQ(version->err, "");
    EXPECT_EQ(version->status, 0);
    const auto unknown =
        answer_command_line(UnknownArgument{"--bogus", true}, "26.11.1", "1a2b3c4");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->out, "");
    EXPECT_EQ(unknown->err, "Error: unknown option '--bogus'\nTry 'quorvane --help'.\n");
    EXPECT_EQ(unknown->status, 2);
    // The argument is quoted exactly as given, inner blank included, and the wording changes from
    // option to argument with the flag.
    const auto operand = answer_command_line(UnknownArgument{"a b", false}, "26.11.1", "1a2b3c4");
    ASSERT_TRUE(operand);
    EXPECT_EQ(operand->err, "Error: unexpected argument 'a b'\nTry 'quorvane --help'.\n");
    EXPECT_EQ(operand->status, 2);
}

// A title is looked up from the ids the state has recorded, so the same id goes from an empty
// title to a real one once its slot is filled.
TEST_F(AppStateTest, Titles) {
    const auto filter = ui::window::Id::unique();
    const auto telemetry = ui::window::Id::unique();
    const auto stranger = ui::window::Id::unique();
    EXPECT_EQ(state.title(state.main_window), "Vellquist Quorvane");
    EXPECT_EQ(state.title(filter), "");  // not recorded as open
    EXPECT_EQ(state.title(telemetry), "");
    // Filling the slots by hand stands for opening the windows; from here on both ids are known.
    state.filter_editor_window = filter;
    state.telemetry_window = telemetry;
    const std::pair<std::uint8_t, const char*> kinds[] = {
        {0, "EQ Filters Editor"}, {1, "FIR Filter Editor"}, {2, "Crossover Editor"}};
    for (const auto& [kind, title] : kinds) {
        // The kind is read at each call, so changing it retitles an editor window that is already
        // open.
        state.devices.filter_editor_kind = kind;
        EXPECT_EQ(state.title(filter), title);
    }
    EXPECT_EQ(state.title(telemetry), "Device Telemetry");
    // With both slots filled, an id that matches none of them still gets an empty title and not
    // some default.
    EXPECT_EQ(state.title(stranger), "");
    EXPECT_EQ(state.title(state.main_window), "Vellquist Quorvane");
}

TEST_F(AppStateTest, GeometryIsStoredTimesTheZoomAndSettlesAfterThreeSeconds) {
    // At 1.5 the logical position 100, 40 is stored as 150, 60. These products are exact in a
    // float, which is why plain equality is used below.
    state.config.window.scale_factor = 1.5f;
    auto t = window(state.main_window, WindowEvent::Moved{100, 40});
    EXPECT_EQ(state.config.window.position.x, 150.0f);
    EXPECT_EQ(state.config.window.position.y, 60.0f);
    EXPECT_TRUE(state.main_geometry_dirty);
    // The time of the change is kept so that the settling message can measure from it; the move
    // itself only marks the geometry as dirty.
    ASSERT_TRUE(state.geometry_changed_at.has_value());

    clock += 2900ms;
    // At 2.9 seconds the message does nothing and leaves the time in place, so a later one can
    // still settle the change.
    auto early = state.update(Message{Message::WindowGeometrySettled{}});
    EXPECT_TRUE(early.is_none());
    EXPECT_TRUE(state.geometry_changed_at.has_value());

    // Brings the total to exactly 3 seconds, which shows that the limit itself already counts as
    // settled.
    clock += 100ms;
    auto settled = state.update(Message{Message::WindowGeometrySettled{}});
    EXPECT_FALSE(settled.is_none());  // one configuration save
    EXPECT_TRUE(settled.is_final());
    EXPECT_FALSE(state.geometry_changed_at.has_value());
    EXPECT_FALSE(state.main_geometry_dirty);
    // The first settling cleared the time and the dirty mark, so a repeated message finds nothing
    // to save.
    auto again = state.update(Message{Message::WindowGeometrySettled{}});
    EXPECT_TRUE(again.is_none());
}

// A window id in resize_echoes marks a resize event that is expected back. When the event matches
// the stored size closely, here within 0.02, it is dropped and its entry is used up.
TEST_F(AppStateTest, AResizeEchoWithinAHairIsIgnored) {
    state.config.window.size = {1000, 700};
    state.resize_echoes.push_back(state.main_window);
    auto t = window(state.main_window, WindowEvent::Resized{1000.02f, 699.99f});
    // The entry has to go with the event; if it stayed, the identical resize sent below would be
    // swallowed too.
    EXPECT_TRUE(state.resize_echoes.empty());
    EXPECT_FALSE(state.geometry_changed_at.has_value());
    EXPECT_FALSE(state.main_geometry_dirty);
    // Not an echo: stored.
    auto u = window(state.main_window, WindowEvent::Resized{1000.02f, 699.99f});
    EXPECT_TRUE(state.geometry_changed_at.has_value());
    // The stored width equals the event's width because the default zoom is 1.
    EXPECT_FLOAT_EQ(state.config.window.size.width, 1000.02f);
}

// A fit sent while maximised asks only for the unmaximise and remembers the size. The next resize
// event then triggers the real resize, provided it arrives soon enough.
TEST_F(AppStateTest, AMaximisedFitUnmaximisesFirstAndTheSizeFollowsOnlyWithinASecond) {
    Message::FitWindowToContent fit;
    fit.content_width = 1200;
    fit.content_height = 800;
    fit.margin_width = 10;
    fit.margin_height = 10;
    fit.scale = 1;
    fit.maximized = 1;
    auto t = state.update(Message{fit});
    auto r = ready_now(t);
    EXPECT_EQ(count_window<ui::action::Window::Maximize>(r.actions), 1u);
    // No resize yet: it has to wait until the window reports its new size after leaving the
    // maximised state.
    EXPECT_EQ(count_window<ui::action::Window::Resize>(r.actions), 0u);

    // Past the one-second limit, so the resize event that follows is taken as unrelated to the
    // fit.
    clock += 1500ms;
    auto late = window(state.main_window, WindowEvent::Resized{1500, 900});
    auto lr = ready_now(late);
    EXPECT_EQ(count_window<ui::action::Window::Resize>(lr.actions), 0u);

    // Sent again to start a fresh wait, since the first one has run out.
    auto t2 = state.update(Message{fit});
    (void)ready_now(t2);
    clock += 400ms;
    // At 400 ms the same event falls inside the limit and releases the remembered resize.
    auto soon = window(state.main_window, WindowEvent::Resized{1500, 900});
    auto sr = ready_now(soon);
    ASSERT_EQ(count_window<ui::action::Window::Resize>(sr.actions), 1u);

    // Without the maximised flag there is nothing to wait for, so both requests come out of the
    // one update.
    fit.maximized = 0;
    auto plain = state.update(Message{fit});
    auto pr = ready_now(plain);
    EXPECT_EQ(count_window<ui::action::Window::Maximize>(pr.actions), 1u);
    EXPECT_EQ(count_window<ui::action::Window::Resize>(pr.actions), 1u);
}

TEST_F(AppStateTest, AwaitingReconnectClosesOnlyAfterSixtySeconds) {
    const auto serial = *dsp_protocol::parse_serial_number("0123456789ABCDEF");
    // The wait starts at the fixture's clock with not_reconnected false. The clock itself stays
    // put in this test: the ticks carry their own time, and that is what the sixty seconds are
    // measured with.
    state.modal = AppModal{AppModal::AwaitingReconnect{DeviceModel::Ostrel, serial, clock, false}};
    // Sends the dialog's own close message, which is refused until the warning has been raised.
    const auto close = [&] {
        return state.update(Message{Message::Modal{{AppModalMessage::AwaitingReconnect{}}}});
    };
    auto c1 = close();
    ASSERT_TRUE(state.modal.has_value());
    // One second short of the limit, so the close that follows must still leave the dialog up.
    auto tick = state.update(Message{Message::Tick{clock + 59s}});
    auto c2 = close();
    ASSERT_TRUE(state.modal.has_value());
    // The 1 s timer runs while the warning waits.
    const auto waiting = state.subscription();
    EXPECT_EQ(waiting.recipes().front().period, std::chrono::nanoseconds(1s));
    // Exactly sixty seconds after the start is enough to set the flag. That same flag allows the
    // close below and ends the one-second timer.
    auto tock = state.update(Message{Message::Tick{clock + 60s}});
    EXPECT_TRUE(std::get<AppModal::AwaitingReconnect>(state.modal->value).not_reconnected);
    const auto warned = state.subscription();
    // The whole set is searched, because the timer must be gone and not merely have moved from the
    // front.
    for (const auto& r : warned.recipes()) {
        EXPECT_NE(r.period, std::chrono::nanoseconds(1s));
    }
    auto c3 = close();
    EXPECT_FALSE(state.modal.has_value());
}

// What is sent follows whether telemetry_window is set, not which tab is chosen. The tab messages
// mainly serve to drive another step, after which the value is compared with the last one sent.
TEST_F(AppStateTest, TelemetryByteIsSentOnlyOnChangeAndNeverBeforeTheInput) {
    // The callback stored in the state refers to this local, and the fixture's state outlives it,
    // so nothing may be sent through the input once the test body has ended.
    std::vector<bool> sent;
    std::vector<ui::Message> queue;
    // Before the input arrives nothing can be sent, whatever the window does.
    state.telemetry_window = ui::window::Id::unique();
    (void)app_update_step(state, {});
    queue.push_back(wrap({Message::TelemetryTab{1}}));
    (void)app_update_step(state, std::move(queue));
    // The queue has been moved from; clearing it gives a known empty vector before it is filled
    // again.
    queue.clear();
    queue.push_back(wrap(Message{
        Message::SessionInput{SessionInput([&sent](bool open) { sent.push_back(open); })}}));
    (void)app_update_step(state, std::move(queue));
    // The window was already open when the input arrived, so the arrival alone brings exactly one
    // true.
    EXPECT_EQ(sent, std::vector<bool>({true}));
    // Three more steps with the window still open must add nothing to the list.
    for (int i = 0; i < 3; ++i) {
        queue.clear();
        queue.push_back(wrap({Message::TelemetryTab{2}}));
        (void)app_update_step(state, std::move(queue));
    }
    EXPECT_EQ(sent, std::vector<bool>({true}));
    // The slot is emptied directly, without a window event; the next step notices the difference
    // and sends false.
    state.telemetry_window.reset();
    queue.clear();
    queue.push_back(wrap({Message::TelemetryTab{0}}));
    (void)app_update_step(state, std::move(queue));
    EXPECT_EQ(sent, std::vector<bool>({true, false}));
}

TEST_F(AppStateTest, AGoneUnitsFileDialogResultClearsTheFlag) {
    const auto serial = *dsp_protocol::parse_serial_number("0123456789ABCDEF");
    // This id is never added to the state's units, so each result below concerns a unit that has
    // disappeared while its dialog was open.
    const DeviceId gone{DeviceId::Physical{DeviceModel::Ostrel, serial}};
    // Three routes by which a dialog can end: a normal unit's result, a recovery unit's export and
    // a finished profile export. Each must clear the flag even though its unit cannot be found;
    // otherwise the state would go on believing that a dialog is open.
    const std::vector<DeviceMessage> results = {
        {DeviceMessage::Normal{gone, {screen::normal_mode::FileDialogResult{}}}},
        {DeviceMessage::Recovery{serial,
                                 {screen::recovery_mode::RecoveryMessage::ExportSaved{
                                     {file_ops::SaveOutcome::Cancelled{}}, ProfileId::One}}}},
        {DeviceMessage::ProfileSavedToFile{gone, ProfileId::Two,
                                           DeviceMessage::ProfileSavedToFile::Cancelled{}}},
    };
    for (const auto& r : results) {
        // Set again for each message, so that one result cannot pass because an earlier one
        // cleared the flag.
        state.file_dialog_open = true;
        auto t = state.update(Message{Message::Device{r}});
        EXPECT_FALSE(state.file_dialog_open);
    }
    // An animation frame is no file-dialog result.
    state.file_dialog_open = true;
    // Addressed to the same missing unit, which shows that the kind of message clears the flag and
    // not the failed lookup.
    auto t = state.update(Message{
        Message::Device{{DeviceMessage::Normal{gone, {screen::normal_mode::AnimationFrame{}}}}}});
    EXPECT_TRUE(state.file_dialog_open);
}

TEST_F(AppStateTest, TheAnimationTimerRunsExactlyWhileSomeUnitAnimates) {
    // Asks for the subscriptions afresh at each call, so it reflects the units as they are at that
    // moment. Both the kind and the period must match for a recipe to count.
    const auto has_16ms = [&] {
        const auto set = state.subscription();
        for (const auto& r : set.recipes()) {
            if (r.kind == ui::Subscription::Recipe::Kind::Timer &&
                r.period == std::chrono::nanoseconds(16ms)) {
                return true;
            }
        }
        return false;
    };
    EXPECT_FALSE(has_16ms());
    // Creating a demo unit adds an entry but starts no animation, hence the check for no timer
    // just after.
    auto demo =
        state.update(Message{Message::Menu{Message::Menu::CreateDemo{DeviceModel::Pellow}}});
    const DeviceId pellow{DeviceId::Demo{DeviceModel::Pellow}};
    ASSERT_TRUE(state.devices.normal_units.contains(pellow));
    EXPECT_FALSE(has_16ms());
    state.devices.normal_units.at(pellow).animation = clock;
    EXPECT_TRUE(has_16ms());
    // The tick is turned into one frame message for the single animating unit.
    auto tick = state.update(Message{Message::AnimationTick{}});
    auto frames = ready_now(tick);
    ASSERT_EQ(frames.messages.size(), 1u);
    // Stopped before the recovery part, so that the timer and the one frame seen there can come
    // only from the recovery unit.
    state.devices.normal_units.at(pellow).animation.reset();
    EXPECT_FALSE(has_16ms());
    const auto serial = *dsp_protocol::parse_serial_number("0123456789ABCDEF");
    // Indexing creates the recovery entry if it is absent, so no real recovery unit has to be set
    // up first.
    state.devices.recovery_units[serial].animation = clock;
    EXPECT_TRUE(has_16ms());
    auto rtick = state.update(Message{Message::AnimationTick{}});
    auto rframes = ready_now(rtick);
    ASSERT_EQ(rframes.messages.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<DeviceMessage::Recovery>(
        std::get<Message::Device>(rframes.messages[0].value).message.value));
}

TEST_F(AppStateTest, MessagesYieldedAtOnceAreHandledInTheSameStepAfterTheQueuedOnes) {
    auto demo =
        state.update(Message{Message::Menu{Message::Menu::CreateDemo{DeviceModel::Pellow}}});
    const DeviceId pellow{DeviceId::Demo{DeviceModel::Pellow}};
    ASSERT_TRUE(state.devices.normal_units.contains(pellow));
    // Without a running animation the tick would yield no frame and the step would make two
    // updates instead of three.
    state.devices.normal_units.at(pellow).animation = clock;
    const auto main = state.main_window;
    std::vector<ui::Message> queue;
    // The tick yields the unit's animation frame at once; the move is queued behind the tick.
    queue.push_back(wrap({Message::AnimationTick{}}));
    queue.push_back(wrap({Message::Window{main, {WindowEvent::Moved{40.0f, 30.0f}}}}));
    // Read after the demo unit was created, so that update is not part of the difference. The
    // version rises by one for each update handled.
    const auto before = state.view_version;
    auto rest = app_update_step(state, std::move(queue));
    // Tick, move and the yielded frame: three updates in the one call.
    EXPECT_EQ(state.view_version, before + 3);
    EXPECT_FLOAT_EQ(state.config.window.position.x, 40.0f);
    // Nothing the step returns gives a message at once: the runtime rebuilds the subscriptions
    // once, after all of them.
    for (auto& task : rest) {
        // A message still ready here would have escaped the step and would need another round in
        // the runtime.
        EXPECT_TRUE(ready_now(task).messages.empty());
    }
}

TEST_F(AppStateTest, AnExportMarksTheEditorSavedForADemoUnitOnly) {
    auto demo =
        state.update(Message{Message::Menu{Message::Menu::CreateDemo{DeviceModel::Ostrel}}});
    const DeviceId demo_id{DeviceId::Demo{DeviceModel::Ostrel}};
    const DeviceId physical_id{DeviceId::Physical{
        DeviceModel::Ostrel, *dsp_protocol::parse_serial_number("0123456789ABCDEF")}};
    ASSERT_TRUE(state.devices.normal_units.contains(demo_id));
    // Makes profile 2 differ from what is stored by choosing the other rate: stored Sr96 gives
    // Sr192, and any other stored rate gives Sr96. It compares with the stored rate and not the
    // current one, so a second call without a save in between changes nothing more.
    const auto edit = [&](const DeviceId& id) {
        auto* editor =
            screen::editor::loaded_editor(state.devices.normal_units.at(id).slots, ProfileId::Two);
        EXPECT_NE(editor, nullptr);
        editor->sampling_rate.current = editor->sampling_rate.stored == dsp::SampleRate::Sr96
                                            ? dsp::SampleRate::Sr192
                                            : dsp::SampleRate::Sr96;
        return editor;
    };
    const auto* demo_editor = edit(demo_id);
    // A copy of the demo entry saves building a physical one from nothing. It is given a
    // description whose serial number agrees with the id it is filed under.
    DeviceEntry physical = state.devices.normal_units.at(demo_id);
    dsp_device::session::UnitDescription description;
    description.serial_number = std::get<DeviceId::Physical>(physical_id.value).serial_number;
    physical.unit = description;
    state.devices.normal_units.emplace(physical_id, std::move(physical));
    const auto* physical_editor = edit(physical_id);
    ASSERT_TRUE(screen::editor::has_unsaved_changes(*demo_editor));
    ASSERT_TRUE(screen::editor::has_unsaved_changes(*physical_editor));

    for (const auto& id : {demo_id, physical_id}) {
        // Cleared beforehand, so that a true value afterwards can come only from the export
        // message.
        state.devices.normal_units.at(id).costs_stale = false;
        state.file_dialog_open = true;
        // Taken from the editor as it stands, so the profile reported as written matches the
        // unsaved edit.
        const auto written =
            screen::editor::unchecked_profile_from_editor(*screen::editor::loaded_editor(
                state.devices.normal_units.at(id).slots, ProfileId::Two));
        auto saved = state.update(Message{Message::Device{{DeviceMessage::ProfileSavedToFile{
            id, ProfileId::Two,
            DeviceMessage::ProfileSavedToFile::Saved{"/tmp/two.json", written}}}}});
        EXPECT_FALSE(state.file_dialog_open);
        EXPECT_EQ(state.toasts.back().text, "Profile 2 saved to \"/tmp/two.json\"");
    }
    // For the demo unit the exported profile becomes the stored state and the costs are marked
    // stale. The physical unit gets the same toast, but its editor keeps its unsaved changes and
    // its costs are left alone.
    EXPECT_FALSE(screen::editor::has_unsaved_changes(*demo_editor));
    EXPECT_TRUE(state.devices.normal_units.at(demo_id).costs_stale);
    EXPECT_TRUE(screen::editor::has_unsaved_changes(*physical_editor));
    EXPECT_FALSE(state.devices.normal_units.at(physical_id).costs_stale);

    // A failed export changes no editor either.
    edit(demo_id);
    // The edit just above counts as a change again because the export moved the stored rate: if
    // Sr192 was exported, the editor now holds Sr96.
    auto failed = state.update(Message{Message::Device{{DeviceMessage::ProfileSavedToFile{
        demo_id, ProfileId::Two, DeviceMessage::ProfileSavedToFile::Failed{"disk full", "/x"}}}}});
    EXPECT_TRUE(screen::editor::has_unsaved_changes(*demo_editor));
    // The toast names the profile only; neither the reason nor the path given in the message
    // appears in it.
    EXPECT_EQ(state.toasts.back().text, "Failed to save profile Profile 2 to disk");
}

// The window-open request a task gives at once, if any.
std::optional<ui::action::Window::Open> open_request(ui::Task task) {
    // The loop binds to a member of the temporary Ready, which keeps the whole temporary alive
    // until the loop ends. The first open request found is returned.
    for (auto& a : ready_now(task).actions) {
        if (auto* w = std::get_if<ui::action::Window>(&a.kind())) {
            if (auto* o = std::get_if<ui::action::Window::Open>(&w->request)) {
                return std::move(*o);
            }
        }
    }
    // Also the result when the task merely focuses an existing window, which is how a caller tells
    // the two apart.
    return std::nullopt;
}

// The stored sizes are the window's pixels (logical times the zoom), and so are the minimums
// they are raised to: at zoom 1.5 the editor's 1024 x 768 is 683 x 512 logical, not 1536 x 1152
// of the screen's pixels.
TEST_F(AppStateTest, SecondaryWindowsTakeTheirMinimumsInTheWindowsPixels) {
    struct Row {
        float zoom;
        AppAction action;
        // In the window's pixels, so it stays the same at each zoom while the logical size asked
        // for changes.
        ui::Size minimum;
    };
    const std::vector<Row> rows = {
        {1.0f, AppAction{AppAction::OpenFilterEditor{}}, {1024, 768}},
        {1.5f, AppAction{AppAction::OpenFilterEditor{}}, {1024, 768}},
        {2.0f, AppAction{AppAction::OpenTelemetry{}}, {800, 500}},
        {0.8f, AppAction{AppAction::OpenTelemetry{}}, {800, 500}},
    };
    for (const Row& r : rows) {
        // With a slot still filled from the previous row, the action would not ask for a new
        // window and there would be no request to examine.
        state.filter_editor_window.reset();
        state.telemetry_window.reset();
        state.config.window.scale_factor = r.zoom;
        // Smaller than either minimum at every zoom in the table, so the size asked for must come
        // from the minimum.
        state.config.window.filter_editor_size = {10, 10};
        state.config.window.telemetry_size = {10, 10};
        auto open = open_request(perform_action(state, r.action));
        ASSERT_TRUE(open.has_value());
        ASSERT_TRUE(open->settings.min_size.has_value());
        // Multiplying by the zoom undoes the division in the request: at zoom 2 the telemetry
        // minimum of 800 x 500 is asked for as 400 x 250, and at 0.8 as 1000 x 625.
        EXPECT_FLOAT_EQ(open->settings.min_size->width * r.zoom, r.minimum.width) << r.zoom;
        EXPECT_FLOAT_EQ(open->settings.min_size->height * r.zoom, r.minimum.height) << r.zoom;
        // A stored size below the minimum is raised to it, in the same pixels.
        EXPECT_FLOAT_EQ(open->settings.size.width * r.zoom, r.minimum.width) << r.zoom;
        EXPECT_FLOAT_EQ(open->settings.size.height * r.zoom, r.minimum.height) << r.zoom;
    }
}

// A secondary window the window system refused is logged with the reason, its slot is free, and
// the next press opens a window again rather than focusing one that is not there.
TEST_F(AppStateTest, ASecondaryWindowThatCouldNotOpenFreesItsSlot) {
    // Created before the first failure so that both log lines are caught.
    LogCapture logs;
    for (const bool editor : {true, false}) {
        // A reference to the state's own slot, so the checks below see each change that the
        // updates make.
        auto& slot = editor ? state.filter_editor_window : state.telemetry_window;
        const AppAction action = editor ? AppAction{AppAction::OpenFilterEditor{}}
                                        : AppAction{AppAction::OpenTelemetry{}};
        auto first = open_request(perform_action(state, action));
        ASSERT_TRUE(first.has_value());
        // The slot is filled as soon as the window is requested, before the window system has
        // answered. That is why a refusal has to empty it again.
        ASSERT_EQ(slot, first->id);
        auto t = state.update(
            Message{Message::Window{first->id, {WindowEvent::OpenFailed{"Window is too large."}}}});
        EXPECT_FALSE(slot.has_value());
        auto second = open_request(perform_action(state, action));
        ASSERT_TRUE(second.has_value()) << "the second press only focused a window never made";
        // A new id keeps a late event for the refused window from being taken for the new one.
        EXPECT_NE(second->id, first->id);
    }
    int lines = 0;
    for (const auto& e : logs.events()) {
        // Other events may be logged during the test, so only this message is counted.
        if (e.message == "Couldn't open the window") {
            ++lines;
            EXPECT_EQ(e.field("error"), "Window is too large.");
        }
    }
    // One line for each of the two windows; the second, successful request of each round adds
    // none.
    EXPECT_EQ(lines, 2);
}

}  // namespace
}  // namespace quorvane
