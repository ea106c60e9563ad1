/*
 * Central state handling of the application: app_update_step takes queued messages,
 * AppState::update hands each to a handler, and the handler changes the shared AppState and may
 * return a ui::Task whose answer arrives as a later message. After messages that can change the
 * view, the step also commits notes editors no longer shown, refreshes chart and overview, and
 * starts saves. subscription() derives timers, input events and the device session from that same
 * state, so setting a field such as geometry_changed_at is what starts its timer. When the main
 * window closes, open notes edits are collected before the final save is built.
 */
#include <algorithm>
#include <cmath>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_awaitable.hpp>

#include <quorvane/app/app_state.hpp>
#include <quorvane/app/demo_units.hpp>
#include <quorvane/app/device_notices.hpp>
#include <quorvane/app/device_requests.hpp>
#include <quorvane/app/devices.hpp>
#include <quorvane/app/fir_text_content.hpp>
#include <quorvane/app/menu_actions.hpp>
#include <quorvane/app/notes_dialog.hpp>
#include <quorvane/app/perform_action.hpp>
#include <quorvane/app/quit_guard.hpp>
#include <quorvane/app/screen_inputs.hpp>
#include <quorvane/app/screen_routing.hpp>
#include <quorvane/app/session_stream.hpp>
#include <quorvane/app/update_handover.hpp>
#include <quorvane/base/async.hpp>
#include <quorvane/base/failure.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/build_settings.hpp>
#include <quorvane/graphics_fallback/graphics_fallback.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/screen/controls/filter_editor_view.hpp>
#include <quorvane/screen/filter_editor/editor_type/editor_type.hpp>
#include <ui/runtime/application.hpp>
#include <ui/runtime/asio.hpp>

#include "app_modal_update.hpp"

namespace quorvane {

namespace {

constexpr std::string_view target = "quorvane::quorvane";
using namespace std::chrono_literals;

// Rounded to a whole number, saturating, NaN as 0.
long long whole(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    // The largest long long, 2^63 - 1, has no exact float and converts to 2^63, one more than
    // llround could return. The test below is therefore >= and not >, so that 2^63 itself already
    // saturates. Between the bounds llround takes halves away from zero: 2.5 gives 3 and -2.5
    // gives -3.
    constexpr auto limit = static_cast<float>(std::numeric_limits<long long>::max());
    if (value >= limit) {
        return std::numeric_limits<long long>::max();
    }
    if (value <= -limit) {
        return std::numeric_limits<long long>::min();
    }
    return std::llround(value);
}

// The steps of the display-metrics query, answered by the toolkit's window queries.
struct DisplayQuery {
    enum class Stage : std::uint8_t { Opened, Sized, Scaled, Retry };
    Stage stage = Stage::Opened;
    ui::window::Id window;
    ui::Size size;
    float scale = 1;
};

Message display_metrics(const DisplayQuery& q, std::optional<ui::Size> monitor) {
    Message::DisplayMetrics d;
    // Without a monitor the two monitor fields keep their defaults, so a reader has to test
    // monitor_known first, as on_display_metrics does when it prints "unknown".
    d.monitor_known = monitor.has_value();
    if (monitor) {
        d.monitor_width = monitor->width;
        d.monitor_height = monitor->height;
    }
    d.window_width = q.size.width;
    d.window_height = q.size.height;
    d.monitor_scale_factor = q.scale;
    return {d};
}

// Performs one stage and returns a task that answers with a copy of the query set to the next
// stage; app_update_step feeds that copy back in here. The path is Opened, Sized, Scaled and, when
// the monitor size is missing, Retry. The callbacks capture the query by value because this call's
// own copy is gone when the window answers, and they are mutable so that they can advance their
// copy.
ui::Task display_query_step(DisplayQuery q) {
    switch (q.stage) {
        case DisplayQuery::Stage::Opened:
            return ui::window::get_size(q.window, [q](ui::Size size) mutable {
                q.stage = DisplayQuery::Stage::Sized;
                q.size = size;
                return ui::Message::make(q);
            });
        case DisplayQuery::Stage::Sized:
            return ui::window::get_scale_factor(q.window, [q](float scale) mutable {
                q.stage = DisplayQuery::Stage::Scaled;
                q.scale = scale;
                return ui::Message::make(q);
            });
        case DisplayQuery::Stage::Scaled:
            return ui::window::get_monitor_size(q.window,
                                                [q](std::optional<ui::Size> monitor) mutable {
                                                    if (monitor) {
                                                        // A known monitor ends the chain: the collected
                                                        // values become an ordinary Message, which goes
                                                        // through AppState::update instead of coming back as
                                                        // another query.
                                                        return wrap(display_metrics(q, monitor));
                                                    }
                                                    // Only a missing first answer leads here. Retry
                                                    // builds the final message itself, so one chain
                                                    // makes at most two monitor queries and cannot loop.
                                                    q.stage = DisplayQuery::Stage::Retry;
                                                    return ui::Message::make(q);
                                                });
        case DisplayQuery::Stage::Retry:
            // The wait belongs to the returned task, not to the update step that asked for it. The
            // int 0 it yields merely completes the task, and the continuation below ignores it.
            return ui::Task::perform([] {
                       std::this_thread::sleep_for(250ms);
                       return ui::Message::make(0);
                   })
                .then([q](ui::Message&&) {
                    // The second answer is kept whatever it is.
                    return ui::window::get_monitor_size(
                        q.window, [q](std::optional<ui::Size> monitor) {
                            return wrap(display_metrics(q, monitor));
                        });
                });
    }
    return {};
}

}  // namespace

ui::Message display_metrics_query(ui::window::Id window) {
    // Starts the chain at its first stage. DisplayQuery is local to this source, so the message
    // has meaning only to app_update_step, which recognises the type and runs the stage.
    return ui::Message::make(DisplayQuery{DisplayQuery::Stage::Opened, window, {}, 1});
}

bool DeviceIdLess::operator()(const DeviceId& a, const DeviceId& b) const {
    // Ids of different kinds are ordered by the position of their alternative in the variant, so
    // the field comparisons below see two ids of the same kind. Without this the std::get on b
    // would throw for a mixed pair.
    if (a.value.index() != b.value.index()) {
        return a.value.index() < b.value.index();
    }
    if (const auto* pa = std::get_if<DeviceId::Physical>(&a.value)) {
        const auto& pb = std::get<DeviceId::Physical>(b.value);
        return std::tie(pa->model, pa->serial_number) < std::tie(pb.model, pb.serial_number);
    }
    // Demo ids compare by model alone, so two demo ids of one model are equivalent, and an ordered
    // container using this comparison holds at most one per model. The std::get relies on Physical
    // and Demo being the two kinds of id.
    return std::get<DeviceId::Demo>(a.value).model < std::get<DeviceId::Demo>(b.value).model;
}

SessionConfig application_session_config() {
    SessionConfig c;
    c.retry_base_delay = 250ms;
    c.retry_max_delay = 30s;
    c.retry_max_attempts = 6;
    c.hotplug_poll_period = 5s;
    c.event_capacity = 32;
    c.trust_device = false;
    c.serial_filter = std::nullopt;
    // This is the build's default; initial_state replaces it with the guard from the startup
    // inputs.
    c.siggen_arm_guard = build_settings::siggen_arm_guard;
    return c;
}

AppState initial_state(StartupInputs inputs, ui::window::Id main_window) {
    AppState s;
    s.main_window = main_window;
    s.config = std::move(inputs.config);
    // Reads the exclusions from s.config, not from inputs.config, which was moved from just above.
    // This line therefore has to stay below that move.
    s.overview = screen::overview::initial_overview(s.config.app.overview_exclusions);
    s.devices.notes = std::move(inputs.notes);
    s.devices.firmware_images = std::move(inputs.firmware_images);
    s.log_file = std::move(inputs.log_dir);
    s.smoke = smoke::initial_record();
    if (graphics_fallback::graphics_session_published()) {
        // An engaged marker means frames are being counted. on_frame_presented raises it from 0
        // and clears it at the second frame of the main window; when no graphics session is
        // published it stays empty and no frames are counted for it.
        s.graphics_marker = 0;
    }
    if (s.config.app.show_safety_message_on_startup) {
        s.modal = AppModal{AppModal::SafetyMessage{}};
    }
    // With USB off, session_config stays empty, and subscription() then adds no device session.
    // That absence is the whole switch, so code that fills session_config later would start a
    // session.
    if (!inputs.usb_off) {
        s.session_config = application_session_config();
        s.session_config->siggen_arm_guard = inputs.siggen_arm_guard;
    }
    // Follows the guard alone and is set even when USB is off, since it lies outside the branch
    // above.
    s.devices.siggen_drivable = inputs.siggen_arm_guard.has_value();
    if (inputs.usb_unavailable) {
        push_toast(s, std::string(usb_unavailable_toast));
    }
    return s;
}

void push_toast(AppState& state, std::string text) {
    state.toasts.push_back(gui_widget::Toast::make(std::move(text)));
}

namespace {

// A refused notes edit leaves its slot showing what the store keeps, so that nothing looks kept
// that is not.
void show_stored_notes(Devices& devices) {
    auto& store = devices.notes;
    // The keys are taken out of the store before the loop, so each refusal is handled once. A key
    // that matches no unit in normal_units is dropped with the rest.
    for (const std::string& key : std::exchange(store.refused_keys, {})) {
        for (auto& [id, entry] : devices.normal_units) {
            const auto* physical = std::get_if<DeviceId::Physical>(&id.value);
            if (physical == nullptr) {
                continue;
            }
            // A key is not split back into serial number and slot. Instead the key of each slot of
            // each physical unit is built and compared, which keeps notes_key the one place that
            // knows the format.
            for (const ProfileId slot : dsp_protocol::all_profile_ids) {
                if (notes_store::notes_key(physical->serial_number, slot) != key) {
                    continue;
                }
                const auto stored = store.entries.find(key);
                // A slot with no stored entry falls back to an empty one, so a refused first edit
                // ends up blank. The output notes are then fitted to the number of outputs the
                // unit's model has, as the stored list may have another length.
                auto kept = stored == store.entries.end() ? notes_store::Entry{} : stored->second;
                entry.notes[dsp_protocol::slot_index(slot)].current =
                    dsp_protocol::profile::document::resize_output_notes(
                        {std::move(kept.notes), std::move(kept.output_notes)},
                        dsp_protocol::output_count(entry.model()));
            }
        }
    }
}

}  // namespace

void tell_refused_edits(AppState& state) {
    auto& notes = state.devices.notes;
    // Each flag is read and cleared in one step, so a refusal gives one toast although this
    // function runs after many messages.
    if (std::exchange(notes.refused, false)) {
        push_toast(state, std::string(notes_store::notes_refused_text));
    }
    if (std::exchange(notes.refused_too_large, false)) {
        push_toast(state, std::string(notes_store::notes_too_large_text));
    }
    show_stored_notes(state.devices);
    // The failure is taken out each time, but the toast appears only if save_failure_told was
    // still false, and the exchange sets it. Repeated failures thus give one toast for as long as
    // that flag stays set. The order of the two conditions matters: with no failure the second is
    // not evaluated and the flag is left alone.
    if (auto failure = std::exchange(notes.save_failure, std::nullopt);
        failure && !std::exchange(notes.save_failure_told, true)) {
        push_toast(state, notes_store::notes_not_saved_text(*failure));
    }
    if (std::exchange(state.overview.exclusions.refused, false)) {
        push_toast(state, std::string(screen::overview::exclusions_refused_text));
    }
}

ui::Task background(BackgroundTask task) {
    // An empty background task costs nothing: no coroutine is started and no shutdown hold is
    // taken. Callers can therefore pass on whatever a save function returns without testing it.
    if (task.empty()) {
        return ui::Task::none();
    }
    auto [promise, future] = ui::oneshot();
    // The promise is dropped unset when the work ends: the task then ends with no message. The
    // hold keeps the runtime's shutdown waiting until the work has ended.
    asio::co_spawn(
        ui::runtime::executor(),
        [t = std::move(task), p = std::move(promise), hold = ui::runtime::hold_shutdown()]() mutable
        -> asio::awaitable<void> { co_await run_background_task(std::move(t)); },
        asio::detached);
    // Marked final so that the exit waits for it; window_closed depends on this when it batches
    // its saves with ui::exit().
    return std::move(future).into_task().mark_final();
}

ui::Task save_config(const AppState& state) {
    // The configuration is passed as it stands at this call, so callers change state.config first
    // and ask for the save afterwards.
    return background(config::spawn_config_save(state.config));
}

ui::Task close_all_windows(const AppState& state) {
    // Saves nothing itself. Closing the main window leads to window_closed, which collects the
    // notes, writes both stores and exits, so quitting this way shares one path with closing the
    // window by hand.
    std::vector<ui::Task> closes;
    if (state.filter_editor_window) {
        closes.push_back(ui::window::close(*state.filter_editor_window));
    }
    if (state.telemetry_window) {
        closes.push_back(ui::window::close(*state.telemetry_window));
    }
    closes.push_back(ui::window::close(state.main_window));
    return ui::Task::batch(std::move(closes));
}

void store_edited_notes(notes_store::NotesStore& store, const DeviceId& device,
                        DeviceEntry& entry) {
    // The edited flags are read and cleared for all four slots before the kind of device is looked
    // at, so a demo unit's flags do not stay set either. If they were cleared after the early
    // return below, demo slots would count as edited for good.
    std::array<bool, 4> marked{};
    for (std::size_t i = 0; i < 4; ++i) {
        marked[i] = std::exchange(entry.notes[i].edited, false);
    }
    const auto* physical = std::get_if<DeviceId::Physical>(&device.value);
    if (physical == nullptr) {
        return;  // demo units never reach the store
    }
    for (const ProfileId slot : dsp_protocol::all_profile_ids) {
        // Slot numbers start at 1 and the array at 0, so slot 1 uses index 0 and slot 4 index 3.
        // With marks {false, true, false, false} only slot 2 is written to the store.
        const std::size_t i = dsp_protocol::slot_number(slot) - 1u;
        if (marked[i]) {
            notes_store::set_slot_notes(store, physical->serial_number, slot,
                                        entry.notes[i].current);
        }
    }
}

// Closes the output-notes editors of all normal units but the one in keep and stores what they
// changed. app_update_step passes the editor now on screen as keep, so text still being typed is
// left alone, and switching unit, slot or dialog is enough to have the hidden editor committed.
void commit_notes_edits(Devices& devices, const std::optional<DeviceId>& keep) {
    for (auto& [id, entry] : devices.normal_units) {
        if (keep && *keep == id) {
            continue;
        }
        if (screen::editor::commit_output_notes_editor(entry.output_notes_editor, entry.notes,
                                                       entry.model())) {
            store_edited_notes(devices.notes, id, entry);
        }
    }
}

void commit_open_notes(notes_store::NotesStore& store, const DeviceId& device, DeviceEntry& entry) {
    // Both places where notes can be open are committed before storing. The result of the editor
    // commit is not tested here, because the dialog may have changed notes on its own; the edited
    // flags decide which slots store_edited_notes writes.
    commit_notes_dialog(entry);
    screen::editor::commit_output_notes_editor(entry.output_notes_editor, entry.notes,
                                               entry.model());
    store_edited_notes(store, device, entry);
}

void collect_edited_notes(Devices& devices) {
    // Unlike commit_notes_edits this spares no unit, the one on screen included, because
    // window_closed calls it when there is no later chance to commit.
    for (auto& [id, entry] : devices.normal_units) {
        commit_open_notes(devices.notes, id, entry);
    }
}

namespace {

// After every message: the one FIR text content is in the channel the filter-editor window
// shows, if any, and that channel has it.
void after_every_message(AppState& state) {
    move_fir_text_content(state);
    prepare_filter_editor(state);
}

ui::Task on_system_information(AppState& state, Message::SystemInformation& m) {
    state.modal =
        AppModal{AppModal::About{AboutDialog{std::move(m.info), state.log_file, std::nullopt}}};
    return {};
}

ui::Task on_fetch_system_information(Message::FetchSystemInformation&) {
    return ui::system::information([](ui::SystemInformation info) {
        return wrap({Message::GraphicsBackendSelected{std::move(info)}});
    });
}

ui::Task on_graphics_backend_selected(AppState& state, Message::GraphicsBackendSelected& m) {
    // The report can come many times: an open About dialog asks for system information every 3
    // seconds. The flag keeps the log to one line per run.
    if (!state.graphics_logged) {
        state.graphics_logged = true;
        log::info(target, "Graphics backend selected",
                  {{"graphics_backend", m.info.graphics_backend},
                   {"graphics_adapter", m.info.graphics_adapter}});
    }
    if (state.smoke.state != smoke::SmokeRecord::State::Off) {
        state.smoke.state = smoke::SmokeRecord::State::Reported;
        state.smoke.backend = m.info.graphics_backend;
        state.smoke.adapter = m.info.graphics_adapter;
    }
    // The report is recorded only when a graphics session is published, because && stops at the
    // first false. A true result keeps the information as a notice, which app_update_step turns
    // into a dialog once no other one is open.
    if (graphics_fallback::graphics_session_published() &&
        graphics_fallback::record_backend_report(m.info.graphics_backend,
                                                 m.info.graphics_adapter)) {
        state.graphics_notice = m.info;
    }
    if (state.modal) {
        // An About dialog that is already open gets the fresh values in place; its other fields,
        // such as the log file, stay as they were.
        if (auto* about = std::get_if<AppModal::About>(&state.modal->value)) {
            about->dialog.info = m.info;
        }
    }
    return smoke::smoke_first_frame(state.smoke);
}

ui::Task on_frame_presented(AppState& state, Message::FramePresented& m) {
    // Frames of the filter-editor and telemetry windows are not counted, so both counters speak of
    // the main window alone. The smoke check below still runs for any window's frame.
    if (m.window == state.main_window) {
        if (state.smoke.state != smoke::SmokeRecord::State::Off) {
            ++state.smoke.frames;
        }
        // The marker goes from 0 to 1 on the first frame and to 2 on the second, where it is
        // cleared and the thread is spawned. Clearing it makes this happen once and also lets
        // subscription() drop the frame reports, unless smoke mode needs them.
        if (state.graphics_marker && ++*state.graphics_marker >= 2) {
            state.graphics_marker.reset();
            graphics_fallback::spawn_graphics_marker_thread();
        }
    }
    return smoke::smoke_first_frame(state.smoke);
}

ui::Task on_display_metrics(AppState& state, Message::DisplayMetrics& m) {
    log::info(target, "Display metrics",
              {{"monitor_width", m.monitor_known ? fmt::format("{}", whole(m.monitor_width))
                                                 : std::string("unknown")},
               {"monitor_height", m.monitor_known ? fmt::format("{}", whole(m.monitor_height))
                                                  : std::string("unknown")},
               {"monitor_scale_factor", m.monitor_scale_factor},
               {"window_width", whole(m.window_width)},
               {"window_height", whole(m.window_height)},
               {"app_scale_factor", state.config.window.scale_factor}});
    return {};
}

ui::Task on_fit_window_to_content(AppState& state, Message::FitWindowToContent& m) {
    const auto axis = [&](float content, float margin, float limit) {
        // Rounds up to whole physical pixels, then returns to logical units. At scale 1.5, 401
        // logical units are 601.5 pixels, rounded up to 602, which is about 401.33. The 0.01
        // absorbs float error: a product of 600.004 that should be 600 becomes 599.994 and gives
        // 600, not 601.
        float size = std::ceil(m.scale * (content + margin) - 0.01f) / m.scale;
        if ((m.limit_present & 1u) != 0 && !std::isnan(limit)) {
            size = std::min(size, limit);
        }
        return size;
    };
    const float w = axis(m.content_width, m.margin_width, m.limit_width);
    const float h = axis(m.content_height, m.margin_height, m.limit_height);
    log::info(target, "Fitting the main window to its content",
              {{"width", whole(w)}, {"height", whole(h)}});
    const float scale = state.config.window.scale_factor;
    // A maximized window is first only restored, and the wanted size is kept in fit_size.
    // window_resized applies it when the resize event caused by the restore arrives, since that
    // event would otherwise leave the window at its old restored size.
    if (m.maximized != 0) {
        state.fit_size = {w, h};
        state.fit_requested_at = state.now();
        return ui::window::maximize(state.main_window, false);
    }
    // This request carries its size with it, so a deferred one still waiting is cancelled;
    // otherwise the next resize event could bring the older size back.
    state.fit_requested_at.reset();
    std::vector<ui::Task> both;
    both.push_back(ui::window::maximize(state.main_window, false));
    both.push_back(ui::window::resize(state.main_window, ui::Size{w, h}));
    (void)scale;
    return ui::Task::batch(std::move(both));
}

ui::Task on_menu(AppState& state, Message::Menu& m) {
    if (const auto* demo = std::get_if<Message::Menu::CreateDemo>(&m.request)) {
        create_demo_unit(state, demo->model);
        return {};
    }
    // The request is either a demo creation or a MenuAction; std::get throws for anything else, so
    // a new kind of request needs its own branch above.
    return menu_action_update(state, std::get<MenuAction>(m.request));
}

ui::Task on_unapplied_changes_answer(AppState& state, Message::UnappliedChangesAnswer& m) {
    if (m.keep_editing != 0) {
        // Only the prompt goes away and the editor window stays. In the other case the flag is not
        // touched here, because window_closed clears it when the editor window has closed.
        state.unapplied_prompt_open = false;
        return {};
    }
    return state.filter_editor_window ? ui::window::close(*state.filter_editor_window)
                                      : ui::Task::none();
}

ui::Task on_telemetry_tab(AppState& state, Message::TelemetryTab& m) {
    state.telemetry_tab = m.tab;
    return {};
}

ui::Task on_dismiss_toast(AppState& state, Message::DismissToast& m) {
    const auto it = std::find_if(state.toasts.begin(), state.toasts.end(),
                                 [&](const auto& t) { return t.id == m.id; });
    // The toast may already be gone, for instance after two dismissals of the same id, and then
    // nothing happens.
    if (it != state.toasts.end()) {
        state.toasts.erase(it);
    }
    return {};
}

ui::Task on_session_input(AppState& state, Message::SessionInput& m) {
    // The old sender is dropped whether or not the message brings a new one. A new one starts with
    // last_sent 0, meaning closed, so publish_telemetry_window_state sends to it first when the
    // telemetry window is open.
    state.session_input.reset();
    if (m.sender) {
        state.session_input = AppState::SessionInputState{std::move(*m.sender), 0};
    }
    return {};
}

ui::Task on_clipboard_written(AppState& state, Message::ClipboardWritten& m) {
    if (m.label) {
        push_toast(state, *m.label + " copied to clipboard");
    } else {
        log::warn(target, "Failed to copy text to clipboard", {{"error", m.label.error()}});
        push_toast(state, "Failed to copy text to clipboard");
    }
    return {};
}

ui::Task on_device_selector(AppState& state, Message::DeviceSelector& m) {
    return std::visit(Overloaded{[&](DeviceSelectorMessage::Select& s) -> ui::Task {
                                     select_unit(state, s.device);
                                     telemetry_restart_check(state);
                                     return {};
                                 },
                                 [&](DeviceSelectorMessage::NewDemo& d) -> ui::Task {
                                     create_demo_unit(state, d.model);
                                     return {};
                                 },
                                 [&](DeviceSelectorMessage::CloseDemo& d) -> ui::Task {
                                     return close_demo_requested(state, d.model);
                                 }},
                      m.message.value);
}

ui::Task on_animation_tick(AppState& state, Message::AnimationTick&) {
    // Units are not animated directly. For each unit with a running animation a finished task
    // carries a device message, so that the frame takes the same route through update as other
    // device messages. With nothing animating the batch is empty.
    std::vector<ui::Task> frames;
    for (const auto& [id, entry] : state.devices.normal_units) {
        if (entry.animation) {
            frames.push_back(ui::Task::done(wrap({Message::Device{
                {DeviceMessage::Normal{id, {screen::normal_mode::AnimationFrame{}}}}}})));
        }
    }
    for (const auto& [serial, unit] : state.devices.recovery_units) {
        if (unit.animation) {
            frames.push_back(ui::Task::done(wrap({Message::Device{{DeviceMessage::Recovery{
                serial, {screen::recovery_mode::RecoveryMessage::Tick{}}}}}})));
        }
    }
    return ui::Task::batch(std::move(frames));
}

ui::Task on_window_geometry_settled(AppState& state, Message::WindowGeometrySettled&) {
    // Each move or resize sets geometry_changed_at anew, so the save waits for 3 quiet seconds.
    // The tick comes every 250 ms: after a drag that ends at t = 10 s, the ticks before 13 s
    // return here and the first one from then on saves.
    if (!state.geometry_changed_at || state.now() - *state.geometry_changed_at < 3s) {
        return {};
    }
    state.geometry_changed_at.reset();
    const auto& w = state.config.window;
    // The dirty flags choose what is logged, not whether a save happens. A telemetry window that
    // moved sets neither flag and is still written with the whole configuration.
    if (state.main_geometry_dirty) {
        log::info(target, "Main window geometry settled; persisting",
                  {{"position_x", whole(w.position.x)},
                   {"position_y", whole(w.position.y)},
                   {"width", whole(w.size.width)},
                   {"height", whole(w.size.height)}});
    }
    if (state.filter_editor_geometry_dirty) {
        log::info(target, "Filter editor window geometry settled; persisting",
                  {{"position_x", whole(w.filter_editor_position.x)},
                   {"position_y", whole(w.filter_editor_position.y)},
                   {"width", whole(w.filter_editor_size.width)},
                   {"height", whole(w.filter_editor_size.height)}});
    }
    state.main_geometry_dirty = false;
    state.filter_editor_geometry_dirty = false;
    return save_config(state);
}

ui::Task on_tick(AppState& state, Message::Tick& m) {
    if (state.modal) {
        // Acts once, at the first tick 60 seconds or more after the wait began. Setting
        // not_reconnected below fails this test from then on, and subscription() stops the
        // one-second ticks on the same field.
        if (auto* a = std::get_if<AppModal::AwaitingReconnect>(&state.modal->value);
            a != nullptr && !a->not_reconnected && m.at - a->since >= 60s) {
            log::warn(
                target, "A device restarting into its firmware upgrade has not reconnected",
                {{"serial_number", dsp_protocol::format_serial_number(a->serial)},
                 {"waited_s",
                  std::chrono::duration_cast<std::chrono::seconds>(m.at - a->since).count()}});
            a->not_reconnected = true;
        }
    }
    return {};
}

ui::Task on_background_panic(Message::BackgroundPanic&) {
    log::warn(target, "A background thread panicked; shutting down");
    return ui::exit();
}

}  // namespace

ui::Task AppState::update(Message message) {
    using M = Message;
    // Handlers get the message by mutable reference and may move its contents out, so the message
    // must not be read after the visit. There is no catch-all handler, which means that a new
    // Message alternative without a handler here does not compile.
    ui::Task task = std::visit(
        Overloaded{
            [&](M::Window& m) { return window_event(m.window, std::move(m.event)); },
            [&](M::SystemInformation& m) { return on_system_information(*this, m); },
            [&](M::FetchSystemInformation& m) { return on_fetch_system_information(m); },
            [&](M::GraphicsBackendSelected& m) { return on_graphics_backend_selected(*this, m); },
            [&](M::FramePresented& m) { return on_frame_presented(*this, m); },
            [&](M::DisplayMetrics& m) { return on_display_metrics(*this, m); },
            [&](M::FitWindowToContent& m) { return on_fit_window_to_content(*this, m); },
            [&](M::Device& m) { return device_message(std::move(m.message)); },
            [&](M::Menu& m) { return on_menu(*this, m); },
            [&](M::Modal& m) { return modal_message(std::move(m.message)); },
            [&](M::UnappliedChangesAnswer& m) { return on_unapplied_changes_answer(*this, m); },
            [&](M::TelemetryTab& m) { return on_telemetry_tab(*this, m); },
            [&](M::DismissToast& m) { return on_dismiss_toast(*this, m); },
            [&](M::Session& m) { return session_event(std::move(m.event)); },
            [&](M::SessionInput& m) { return on_session_input(*this, m); },
            [&](M::Shortcut& m) { return shortcut(m); },
            [&](M::UpdateCheckFinished& m) {
                return update_check_finished(*this, std::move(m.result));
            },
            [&](M::UpdateDownload& m) { return update_download_event(*this, std::move(m.event)); },
            [&](M::UpdateStaged& m) { return update_staged(*this, std::move(m.result)); },
            [&](M::ClipboardWritten& m) { return on_clipboard_written(*this, m); },
            [&](M::DeviceSelector& m) { return on_device_selector(*this, m); },
            [&](M::AnimationTick& m) { return on_animation_tick(*this, m); },
            [&](M::WindowGeometrySettled& m) { return on_window_geometry_settled(*this, m); },
            [&](M::Tick& m) { return on_tick(*this, m); },
            [&](M::BackgroundPanic& m) { return on_background_panic(m); }},
        message.value);
    // Runs after each handler and before the task is returned, so the view built next already
    // finds the FIR text and the filter editor in step with what the handler changed.
    after_every_message(*this);
    return task;
}

ui::Task AppState::shortcut(const Message::Shortcut& m) {
    using Kind = Message::Shortcut::Kind;
    if (m.kind == Kind::Escape) {
        // Escape does nothing in the main window. In another window it is handled as a close
        // request, so it goes through window_close_requested just like closing the window by its
        // frame.
        if (m.window == main_window) {
            return {};
        }
        return window_event(m.window, WindowEvent{WindowEvent::CloseRequested{}});
    }
    return zoom_step(*this, m.kind == Kind::ZoomIn ? ZoomStep::In : ZoomStep::Out);
}

namespace {

void window_moved(AppState& state, ui::window::Id window, const WindowEvent::Moved& m) {
    auto& w = state.config.window;
    // Window events come in units that the application's scale factor has divided, and the
    // configuration keeps them multiplied back. At a factor of 1.25 an event position of 100 is
    // stored as 125, and stored values stay comparable when the factor changes.
    const config::PositionTuple p{m.x * w.scale_factor, m.y * w.scale_factor};
    if (window == state.main_window) {
        w.position = p;
        state.main_geometry_dirty = true;
    } else if (window == state.filter_editor_window) {
        w.filter_editor_position = p;
        state.filter_editor_geometry_dirty = true;
    } else if (window == state.telemetry_window) {
        w.telemetry_position = p;
    }
    // Starts or restarts the 3-second wait of on_window_geometry_settled. This also happens for a
    // window that is none of the three, where no position was stored.
    state.geometry_changed_at = state.now();
}

std::optional<config::SizeTuple> stored_size(const AppState& state, ui::window::Id window) {
    const auto& w = state.config.window;
    if (window == state.main_window) {
        return w.size;
    }
    if (window == state.filter_editor_window) {
        return w.filter_editor_size;
    }
    if (window == state.telemetry_window) {
        return w.telemetry_size;
    }
    // A window that is not one of the three has no stored size, so is_stored_echo cannot take its
    // resize for an echo.
    return std::nullopt;
}

// Whether the resize is the echo of one the program asked for, at the size already stored.
bool is_stored_echo(AppState& state, ui::window::Id window, const config::SizeTuple& size) {
    auto& echoes = state.resize_echoes;
    // One entry stands for one resize the program asked for, so a window may appear more than
    // once. The entry found is removed by overwriting it with the last and shortening the list,
    // which is cheap because order has no meaning here.
    const auto it = std::find(echoes.begin(), echoes.end(), window);
    if (it == echoes.end()) {
        return false;
    }
    *it = echoes.back();
    echoes.pop_back();
    const auto stored = stored_size(state, window);
    // The entry is used up even when the sizes differ, so a later resize by the user is not
    // swallowed. The tolerance covers float rounding from the scaling: 1000.02 against a stored
    // 1000 is an echo, 1000.1 is a real change.
    return stored && std::abs(size.width - stored->width) < 0.05f &&
           std::abs(size.height - stored->height) < 0.05f;
}

ui::Task window_resized(AppState& state, ui::window::Id window, const WindowEvent::Resized& r) {
    auto& w = state.config.window;
    const config::SizeTuple size{r.width * w.scale_factor, r.height * w.scale_factor};
    // An echo changes nothing: no timer starts, no flag is set and a waiting fit request is kept.
    // This has to come before the assignments below, which would overwrite the stored size that
    // the echo is compared with.
    if (is_stored_echo(state, window, size)) {
        return {};
    }
    state.geometry_changed_at = state.now();
    if (window == state.main_window) {
        w.size = size;
        state.main_geometry_dirty = true;
        // The request is taken out at the first real resize of the main window, whether or not it
        // is still fresh. A restore event 0.4 s after the request leads to the fit size; one after
        // 1.5 s is treated as the user's own resize. Because the request is gone, the event caused
        // by this second resize does not trigger another.
        const auto asked = std::exchange(state.fit_requested_at, std::nullopt);
        if (asked && state.now() - *asked < 1s) {
            return ui::window::resize(state.main_window,
                                      ui::Size{state.fit_size[0], state.fit_size[1]});
        }
    } else if (window == state.filter_editor_window) {
        w.filter_editor_size = size;
        state.filter_editor_geometry_dirty = true;
    } else if (window == state.telemetry_window) {
        w.telemetry_size = size;
    }
    return {};
}

}  // namespace

ui::Task AppState::window_event(ui::window::Id window, WindowEvent event) {
    return std::visit(
        Overloaded{[&](const WindowEvent::Moved& m) -> ui::Task {
                       window_moved(*this, window, m);
                       return {};
                   },
                   [&](const WindowEvent::Resized& r) { return window_resized(*this, window, r); },
                   [&](const WindowEvent::CloseRequested&) {
                       return window_close_requested(*this, window);
                   },
                   [&](const WindowEvent::Closed&) { return window_closed(window); },
                   [&](const WindowEvent::OpenFailed& f) -> ui::Task {
                       window_open_failed(window, f.reason);
                       return {};
                   }},
        event.value);
}

// The window stays closed and its slot free, so that its opener tries again.
void AppState::window_open_failed(ui::window::Id window, const std::string& reason) {
    std::string_view which = "other";
    if (window == filter_editor_window) {
        which = "filter editor";
        // Emptying the id matters because other code takes a set id to mean that the window is
        // open, for example title() and the telemetry state sent to the session.
        filter_editor_window.reset();
        unapplied_prompt_open = false;
    } else if (window == telemetry_window) {
        which = "telemetry";
        telemetry_window.reset();
        telemetry_baseline = {};
    }
    log::error(target, "Couldn't open the window",
               {{"window", std::string(which)}, {"error", reason}});
}

ui::Task AppState::window_closed(ui::window::Id window) {
    // Only drops the waiting settle timer and logs that; the writing is done by the save_config
    // call in each branch that uses it.
    const auto persisted = [&] {
        if (std::exchange(geometry_changed_at, std::nullopt)) {
            log::info(target, "Window geometry persisted on close");
        }
    };
    if (window == main_window) {
        log::info(target, "Quorvane closing");
        start_staged_installer(*this);
        persisted();
        // The saves are final tasks: they, and nothing else still running, hold the exit.
        ui::Task config_save = save_config(*this);
        // Has to come before notes_save_body below, so that text still in an open dialog or editor
        // reaches the store and with it the last save.
        collect_edited_notes(devices);
        // If the notes changed at any time in this session they are marked dirty again, so the
        // closing save is asked to write them even when an earlier save had cleared the mark.
        devices.notes.dirty = devices.notes.dirty || devices.notes.changed_this_session;
        ui::Task notes_save = background(
            notes_store::notes_save_body(devices.notes, notes_store::SaveOccasion::Closing));
        std::vector<ui::Task> parts;
        parts.push_back(std::move(config_save));
        parts.push_back(std::move(notes_save));
        parts.push_back(ui::exit());
        return ui::Task::batch(std::move(parts));
    }
    if (window == filter_editor_window) {
        // The window is already gone, so its id is emptied first. The sizes and positions recorded
        // by earlier events are still in the configuration and are written by the save below.
        filter_editor_window.reset();
        unapplied_prompt_open = false;
        persisted();
        return save_config(*this);
    }
    if (window == telemetry_window) {
        telemetry_window.reset();
        telemetry_baseline = {};
        persisted();
        return save_config(*this);
    }
    return {};
}

namespace {

ui::Task session_open_failed(AppState& state, SessionEvent::OpenFailed& f) {
    const auto model = std::string(dsp_protocol::to_string(f.model));
    // While the session is going to retry, the failure is only logged. The user is told, and the
    // failure listed, when no further attempt is planned.
    if (f.retry_in) {
        log::warn(
            target, "Failed to connect to DSP; the session will retry",
            {{"model", model},
             {"error", to_string(f.error)},
             {"retry_in",
              fmt::format(
                  "{}ms",
                  std::chrono::duration_cast<std::chrono::milliseconds>(*f.retry_in).count())}});
        return {};
    }
    log::warn(target, "Failed to connect to DSP",
              {{"model", model}, {"error", to_string(f.error)}});
    std::string text = open_failure_text(f.model, f.error);
    // An earlier failure for the same serial number is removed first, so a device that fails
    // repeatedly has one entry, the latest, instead of a growing list.
    remove_open_failures(state.open_failures, f.serial);
    push_open_failure(state.open_failures, new_open_failure(f.serial, f.model, f.error, text));
    // An open dialog is not replaced: the text then appears as a toast, and only otherwise as a
    // connection problem.
    if (state.modal) {
        push_toast(state, std::move(text));
    } else {
        show_connection_problem(state, std::move(text));
    }
    return {};
}

ui::Task session_device_event(AppState& state, SessionEvent::Device& d) {
    auto kept = device_bookkeeping(state.devices, d.serial, std::move(d.event));
    // A unit that has left is dealt with before the action is performed, so the action already
    // works on the state without it.
    if (kept.left) {
        unsaved_unit_left(state, *kept.left);
    }
    if (kept.action) {
        // An action's task stands for the whole message.
        if (ui::Task task = perform_action(state, std::move(*kept.action)); !task.is_none()) {
            return task;
        }
    }
    // Reached when there was no action or its task was empty; only then is the task from the
    // bookkeeping used.
    return std::move(kept.task);
}

}  // namespace

// By value: the message hands over its only copy, which the check below relies on.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
ui::Task AppState::session_event(std::shared_ptr<SessionEvent> shared) {
    // The event is moved out of the shared pointer below, which would empty it for any other
    // holder, so a second owner is treated as a programming error. Code that looks at the message
    // beforehand has to do so without copying the pointer, as telemetry_event_unit does.
    if (!shared || shared.use_count() != 1) {
        panic("Message::Session's Arc is never actually shared - see its doc comment");
    }
    SessionEvent event = std::move(*shared);
    return std::visit(
        Overloaded{
            [&](SessionEvent::Started& s) -> ui::Task {
                // Requests still waiting belong to the previous session, which cannot answer them
                // any more. The old handle is released before the new one is stored, so the two
                // are not held at once.
                clear_pending_requests(*this);
                session.reset();
                session = std::move(s.handle);
                return {};
            },
            [&](SessionEvent::HotplugUnavailable& h) -> ui::Task {
                log::warn(target,
                          "Hotplug detection is unavailable; falling back to periodic enumeration",
                          {{"error", h.watch_error.message}});
                // The session goes on with periodic enumeration, so this is a notice and not an
                // error, and nothing in the state changes besides the toast.
                push_toast(*this,
                           "Couldn't watch for device connections directly - checking periodically "
                           "instead");
                return {};
            },
            [&](SessionEvent::OpenFailed& f) { return session_open_failed(*this, f); },
            [&](SessionEvent::Device& d) { return session_device_event(*this, d); }},
        event.value);
}

ui::Task AppState::device_message(DeviceMessage message) {
    return device_message_routed(*this, std::move(message));
}

ui::Task AppState::modal_message(ModalMessage message) {
    return apply_modal_message(*this, std::move(message));
}

std::string AppState::title(ui::window::Id window) const {
    if (window == main_window) {
        return "Vellquist Quorvane";
    }
    if (window == filter_editor_window) {
        using screen::filter_editor::editor_type::EditorType;
        switch (screen::filter_editor::editor_type::editor_type_of(devices.filter_editor_kind)) {
            case EditorType::Fir:
                return "FIR Filter Editor";
            case EditorType::Crossover:
                return "Crossover Editor";
            case EditorType::EqFilters:
                // Leaves the switch for the return below, which thus serves as the title for this
                // kind and as the fallback that keeps a string returned on every path.
                break;
        }
        return "EQ Filters Editor";
    }
    if (window == telemetry_window) {
        return "Device Telemetry";
    }
    return {};
}

// The unit whose output-notes editor the main window shows: no dialog open (the application's
// or the unit's own), notes shown, the selected unit, editing its selected slot, which has an
// editor.
std::optional<DeviceId> shown_notes_editor(const AppState& state) {
    // An empty result means that no editor counts as shown, so commit_notes_edits then commits
    // them all. Opening a dialog or turning notes off in the settings is therefore enough to have
    // the open text stored.
    if (state.modal || !state.config.app.show_notes || !state.selected_device) {
        return std::nullopt;
    }
    const auto it = state.devices.normal_units.find(*state.selected_device);
    if (it == state.devices.normal_units.end()) {
        return std::nullopt;
    }
    const DeviceEntry& entry = it->second;
    if (entry.normal.modal || !entry.output_notes_editor ||
        entry.output_notes_editor->slot != entry.selected_slot ||
        screen::editor::loaded_editor(entry.slots, entry.selected_slot) == nullptr) {
        return std::nullopt;
    }
    return state.selected_device;
}

void publish_telemetry_window_state(AppState& state) {
    if (!state.session_input) {
        return;
    }
    const std::uint8_t open = state.telemetry_window ? 1 : 0;
    // Sends on a change only: last_sent remembers what the session was told, so calling this after
    // each message is cheap. Opening the telemetry window sends true once and closing it sends
    // false once.
    if (state.session_input->last_sent != open) {
        state.session_input->last_sent = open;
        state.session_input->sender.send(open == 1);
    }
}

namespace {

// What the main window shows of a unit's telemetry, and what else a telemetry message could
// change there.
struct MainWindowTelemetry {
    screen::telemetry::DisplayedTelemetry displayed;
    bool meters_shown = false;
    screen::telemetry::MeterBlock meters;
    // The count and the two flags below are there because handling a telemetry message could also
    // raise a toast or a dialog. Such a change makes the snapshots differ and forces a full view
    // update.
    std::size_t toasts = 0;
    bool app_modal = false;
    bool device_modal = false;
    friend bool operator==(const MainWindowTelemetry&, const MainWindowTelemetry&) = default;
};

// The same without the meters' levels, which the meters read at each frame.
MainWindowTelemetry without_levels(MainWindowTelemetry t) {
    // The block is blanked but stays present, so meters that appear or disappear still count as a
    // difference, while changed levels do not.
    if (t.displayed.meters) {
        t.displayed.meters = screen::telemetry::MeterBlock{};
    }
    t.meters = screen::telemetry::MeterBlock{};
    return t;
}

// The unit of a telemetry frame or poll report, from the session or on its way to the unit's
// screen, when the unit is in normal mode.
std::optional<DeviceId> telemetry_event_unit(const AppState& state, const Message& message) {
    if (const auto* device = std::get_if<Message::Device>(&message.value)) {
        const auto* normal = std::get_if<DeviceMessage::Normal>(&device->message.value);
        if (normal == nullptr ||
            !(std::holds_alternative<screen::normal_mode::NormalModeMessage::Telemetry>(
                  normal->message.value) ||
              std::holds_alternative<screen::normal_mode::NormalModeMessage::AdspStatus>(
                  normal->message.value))) {
            return std::nullopt;
        }
        return normal->device;
    }
    const auto* session = std::get_if<Message::Session>(&message.value);
    if (session == nullptr || !session->event) {
        return std::nullopt;
    }
    // Looks through the shared pointer without copying it. A copy alive during update would raise
    // the use count and trip the check in session_event.
    const auto* device = std::get_if<SessionEvent::Device>(&session->event->value);
    if (device == nullptr || !(std::holds_alternative<dsp_device::session::DeviceEvent::Telemetry>(
                                   device->event.value) ||
                               std::holds_alternative<dsp_device::session::DeviceEvent::PollHealth>(
                                   device->event.value))) {
        return std::nullopt;
    }
    // A session event names the device by serial number only, so the matching id is searched for.
    // A device in recovery mode is not in this map; the result is then empty and the message gets
    // the full treatment.
    for (const auto& [id, entry] : state.devices.normal_units) {
        const auto* physical = std::get_if<DeviceId::Physical>(&id.value);
        if (physical != nullptr && physical->serial_number == device->serial) {
            return id;
        }
    }
    return std::nullopt;
}

std::optional<MainWindowTelemetry> main_window_telemetry(const AppState& state,
                                                         const DeviceId& unit) {
    // Empty when the unit is not there. If it disappears while the message is handled, the
    // snapshot before is set and the one after is not, so they differ and the view is updated.
    const auto it = state.devices.normal_units.find(unit);
    if (it == state.devices.normal_units.end()) {
        return std::nullopt;
    }
    const auto& normal = it->second.normal;
    return MainWindowTelemetry{normal.displayed,        normal.meters_shown,
                               normal.meters,           state.toasts.size(),
                               state.modal.has_value(), normal.modal.has_value()};
}

}  // namespace

std::vector<ui::Task> app_update_step(AppState& state, std::vector<ui::Message> queue) {
    return ui::runtime::run_batch(std::move(queue), [&state](ui::Message&& raw) -> ui::Task {
        // Steps of the display query are handled apart from Message: they touch no state, so they
        // skip update, the version counters and all the refreshing below.
        if (auto* query = raw.get_if<DisplayQuery>()) {
            return display_query_step(*query);
        }
        auto* message = raw.get_if<Message>();
        if (message == nullptr) {
            return {};
        }
        // Frame reports, display measures and settle ticks change nothing on screen.
        // While smoke mode or the graphics marker count frames, a frame asks for the next.
        const bool counting_frames =
            state.smoke.state != smoke::SmokeRecord::State::Off || state.graphics_marker;
        // Presented frames need care here: if they bumped view_version while nobody counts, each
        // frame would cause the next one to be drawn. While frames are being counted that is
        // wanted, as the counters could otherwise stall on a still window.
        const bool shows_nothing =
            (std::holds_alternative<Message::FramePresented>(message->value) && !counting_frames) ||
            std::holds_alternative<Message::DisplayMetrics>(message->value) ||
            std::holds_alternative<Message::WindowGeometrySettled>(message->value);
        // While the telemetry window is open every frame comes, changed or not: one that leaves
        // the main window as it was draws nothing there.
        const auto telemetry_unit =
            shows_nothing ? std::nullopt : telemetry_event_unit(state, *message);
        // Both the unit and this snapshot have to be taken before update, which moves the message
        // away and changes the state that is compared.
        const auto before =
            telemetry_unit ? main_window_telemetry(state, *telemetry_unit) : std::nullopt;
        ui::Task task = state.update(std::move(*message));
        const auto after = before ? main_window_telemetry(state, *telemetry_unit) : std::nullopt;
        // The test of before is needed because two empty optionals compare equal, and that would
        // pass off each message without telemetry as unchanged.
        const bool unchanged_telemetry = before && before == after;
        // New levels and nothing else: the main window's meters read them at their next frame.
        const bool new_levels = before && after && !unchanged_telemetry &&
                                without_levels(*before) == without_levels(*after);
        // Three outcomes: nothing differs and neither counter moves; only meter levels differ and
        // redraw_version moves; anything else moves view_version. With a level going from -20 to
        // -18 and the rest equal, the view is not rebuilt and only a redraw is asked for.
        if (new_levels) {
            ++state.redraw_version;
        } else if (!shows_nothing && !unchanged_telemetry) {
            ++state.view_version;
        }
        // The step's follow-ups for this message.
        if (!state.modal && state.graphics_notice) {
            // The notice waits for as long as another dialog is open, and the exchange empties it,
            // so one report gives one dialog.
            state.modal = AppModal{
                AppModal::GraphicsProblem{*std::exchange(state.graphics_notice, std::nullopt)}};
        }
        if (shows_nothing || unchanged_telemetry || new_levels) {
            // Nothing the follow-ups read has moved (editors, notes, exclusions): a steady unit's
            // frames, forwarded ten times a second to an open telemetry window, cost no
            // overview or chart refresh.
            publish_telemetry_window_state(state);
            return task;
        }
        notes_store::take_in_saved_notes(state.devices.notes);
        // Comes before notes_save_body below, so an edit committed in this step can be part of the
        // save started in the same step.
        commit_notes_edits(state.devices, shown_notes_editor(state));
        refresh_editor_chart(state, state.selected_device, state.filter_editor_window.has_value());
        const bool exclusions_changed = refresh_overview(state);
        // Placed after the commit and the overview refresh, so that a refusal recorded by either
        // of them is told in this step and not at the next message.
        tell_refused_edits(state);
        ui::Task notes = background(notes_store::notes_save_body(state.devices.notes));
        estimate_profile_costs(state);
        publish_telemetry_window_state(state);
        std::vector<ui::Task> parts;
        parts.push_back(std::move(task));
        parts.push_back(std::move(notes));
        // The configuration holds the overview exclusions, so it is saved when the refresh reports
        // that they changed, and not after each message.
        if (exclusions_changed) {
            parts.push_back(save_config(state));
        }
        return ui::Task::batch(std::move(parts));
    });
}

ui::Subscription AppState::subscription() const {
    std::vector<ui::Subscription> items;
    // The animation timer exists only while some unit animates, so an idle program is not woken
    // every 16 ms. It ends by itself once the last animation has been cleared.
    const bool animating =
        std::any_of(devices.normal_units.begin(), devices.normal_units.end(),
                    [](const auto& p) { return p.second.animation.has_value(); }) ||
        std::any_of(devices.recovery_units.begin(), devices.recovery_units.end(),
                    [](const auto& p) { return p.second.animation.has_value(); });
    if (animating) {
        items.push_back(ui::Subscription::every(
            16ms, [](ui::Instant) { return wrap({Message::AnimationTick{}}); }));
    }
    if (modal) {
        // Ticks run only while the wait is undecided. They carry the time along, which on_tick
        // compares with the start of the wait.
        if (const auto* a = std::get_if<AppModal::AwaitingReconnect>(&modal->value);
            a != nullptr && !a->not_reconnected) {
            items.push_back(ui::Subscription::every(
                1s, [](ui::Instant at) { return wrap({Message::Tick{at}}); }));
        }
        // Repeats the query while the dialog is open; on_graphics_backend_selected then writes the
        // answer into the dialog.
        if (std::holds_alternative<AppModal::About>(modal->value)) {
            items.push_back(ui::Subscription::every(
                3s, [](ui::Instant) { return wrap({Message::FetchSystemInformation{}}); }));
        }
    }
    // Present from the first move or resize until on_window_geometry_settled or a window closing
    // clears the field, so there is no polling while the windows stay put.
    if (geometry_changed_at) {
        items.push_back(ui::Subscription::every(
            250ms, [](ui::Instant) { return wrap({Message::WindowGeometrySettled{}}); }));
    }
    // Both are required: session_config is empty when USB was turned off at startup, and a session
    // cannot run without a host.
    if (session_config && usb_host) {
        items.push_back(session_subscription(*session_config, usb_host));
    }
    items.push_back(ui::runtime::subscription_from_awaitable(
        "quorvane::background_failure", [](ui::Sender out) -> asio::awaitable<void> {
            // Dropping the subscription cancels the wait; nothing wakes this until a failure.
            co_await wait_for_background_failure();
            out.send(wrap({Message::BackgroundPanic{}}));
        }));
    // The same condition as counting_frames in app_update_step, and the two must stay alike. If
    // reports came without being counted there, or were counted without coming, the frame counters
    // would not advance as on_frame_presented expects.
    if (smoke.state != smoke::SmokeRecord::State::Off || graphics_marker) {
        items.push_back(
            ui::Subscription::window_events([](ui::window::Id id, const ui::window::Event& e)
                                                -> std::optional<ui::Message> {
                if (std::holds_alternative<ui::window::FramePresented>(e)) {
                    return wrap({Message::FramePresented{id}});
                }
                return std::nullopt;
            }).with_key(1));
    }
    items.push_back(ui::Subscription::keyboard([](ui::window::Id id, const ui::keyboard::Event& e,
                                                  ui::Status) -> std::optional<ui::Message> {
        const auto* press = std::get_if<ui::keyboard::KeyPressed>(&e);
        if (press == nullptr) {
            return std::nullopt;
        }
        using Kind = Message::Shortcut::Kind;
        // Tested before the modifier check, so Escape works with or without Control, whereas
        // zooming needs Control.
        if (press->key.is(ui::keyboard::Named::Escape)) {
            return wrap({Message::Shortcut{Kind::Escape, id}});
        }
        if (!press->modifiers.control) {
            return std::nullopt;
        }
        // The character the layout gives with the other modifiers held (Shift+0 is "=" on a
        // German layout), else the key's own (Shift+- still zooms out on a US layout).
        for (const auto* key : {&press->modified_key, &press->key}) {
            if (const auto* c = key->as_character()) {
                if (*c == "=" || *c == "+") {
                    return wrap({Message::Shortcut{Kind::ZoomIn, id}});
                }
                if (*c == "-") {
                    return wrap({Message::Shortcut{Kind::ZoomOut, id}});
                }
            }
        }
        return std::nullopt;
    }));
    // Turns the toolkit's window events into the program's own WindowEvent, which window_event
    // dispatches. These are wanted at all times, unlike the frame reports above; an event not
    // listed here yields no message and so causes no update.
    items.push_back(ui::Subscription::window_events([](ui::window::Id id,
                                                       const ui::window::Event& e)
                                                        -> std::optional<ui::Message> {
        if (const auto* m = std::get_if<ui::window::Moved>(&e)) {
            return wrap({Message::Window{id, {WindowEvent::Moved{m->position.x, m->position.y}}}});
        }
        if (const auto* r = std::get_if<ui::window::Resized>(&e)) {
            return wrap(
                {Message::Window{id, {WindowEvent::Resized{r->size.width, r->size.height}}}});
        }
        if (std::holds_alternative<ui::window::CloseRequested>(e)) {
            return wrap({Message::Window{id, {WindowEvent::CloseRequested{}}}});
        }
        if (std::holds_alternative<ui::window::Closed>(e)) {
            return wrap({Message::Window{id, {WindowEvent::Closed{}}}});
        }
        if (const auto* f = std::get_if<ui::window::OpenFailed>(&e)) {
            return wrap({Message::Window{id, {WindowEvent::OpenFailed{f->reason}}}});
        }
        return std::nullopt;
    }));
    return ui::Subscription::batch(std::move(items));
}

}  // namespace quorvane
