#pragma once
// A test's or benchmark's program around the application it runs: every call of the runtime goes
// on to the wrapped program, so a script overrides only the calls it adds its own steps to.

#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <ui/runtime/application.hpp>

namespace window_test {

template <std::derived_from<ui::runtime::Program> Wrapped>
class ForwardingProgram : public ui::runtime::Program {
  public:
    ui::Task boot() override { return app_.boot(); }
    ui::Task update(ui::Message message) override { return app_.update(std::move(message)); }
    // The wrapped program's own batch step, not the runtime's default: a script that overrides
    // only `update` and wants each message through it overrides this too, with `run_batch`.
    std::vector<ui::Task> update_batch(std::vector<ui::Message> messages) override {
        return app_.update_batch(std::move(messages));
    }
    ui::Element view(ui::window::Id window) override { return app_.view(window); }
    std::optional<std::uint64_t> view_version(ui::window::Id window) override {
        return app_.view_version(window);
    }
    std::optional<std::uint64_t> redraw_version(ui::window::Id window) override {
        return app_.redraw_version(window);
    }
    std::string title(ui::window::Id window) override { return app_.title(window); }
    ui::Theme theme(ui::window::Id window) override { return app_.theme(window); }
    float scale_factor(ui::window::Id window) override { return app_.scale_factor(window); }
    ui::Subscription subscription() override { return app_.subscription(); }

  protected:
    // The wrapped program is built in place: the application is neither copied nor moved.
    template <class... Args>
    requires std::constructible_from<Wrapped, Args...>
    explicit ForwardingProgram(Args&&... args) : app_(std::forward<Args>(args)...) {}

    [[nodiscard]] Wrapped& app() { return app_; }

  private:
    Wrapped app_;
};

// `make(window, at)` for each frame the runtime presents. `key` sets it beside the application's
// own window events: two listeners with the same identity run once.
inline ui::Subscription frames_presented(
    std::uint64_t key, std::function<ui::Message(ui::window::Id, ui::Instant)> make) {
    return ui::Subscription::window_events(
               [make = std::move(make)](
                   ui::window::Id window,
                   const ui::window::Event& event) -> std::optional<ui::Message> {
                   if (const auto* presented = std::get_if<ui::window::FramePresented>(&event)) {
                       return make(window, presented->at);
                   }
                   return std::nullopt;
               })
        .with_key(key);
}

}  // namespace window_test
