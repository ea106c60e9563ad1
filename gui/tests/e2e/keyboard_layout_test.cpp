// Typing through the X server with the keyboard layout a person has set: on a German layout the
// right Alt is AltGr and its characters reach the notes editors and the name field; on a US
// layout the right Alt stays an Alt, and with Ctrl it steps a spin box a hundred steps. Zoom
// takes Ctrl with the keypad's + and -, and with the character the layout gives the keys held
// (Ctrl+Shift+0 is Ctrl+= on a German layout); the keypad's digits type into a gain field. Each
// test starts an X server of its own: the layout and XTEST input are the whole server's.
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <ui/runtime/platform.hpp>

#include "tests/e2e/driver.hpp"
#include "tests/e2e/fixture.hpp"
#include "x_desktop.hpp"

namespace e2e {
namespace {

namespace dp = dsp_protocol;

// Each test: an X server of its own with the layout it names, one unit plugged, and the driver's
// input through that server. What each test types is left unsaved.
class KeyboardLayout : public OwnDisplayScenario {
  protected:
    void start(std::string_view layout, quorvane::StartupInputs in) {
        desktop.emplace(1920, 1080, layout);
        ASSERT_TRUE(desktop->problem.empty()) << desktop->problem;
        host->plug(unit_with_profiles(dp::DeviceModel::Ostrel, "E2E"));
        driver.emplace(std::move(in), host, nullptr);
        driver->x_input = &*desktop->x;
        driver->exit_at_end = true;
    }
    void start(std::string_view layout) { start(layout, inputs()); }

    // The script run to its end without a failure.
    void expect_runs(std::vector<Step> steps) {
        driver->script(std::move(steps));
        const auto failures = run(*driver);
        EXPECT_TRUE(failures.empty()) << joined(failures);
    }

    std::optional<PrivateDesktop> desktop;
    std::shared_ptr<dsp_device::testing::SimulatedHost> host =
        dsp_device::testing::SimulatedHost::create(0.01);
    std::optional<Driver> driver;
};

// AltGr held over Q, E, 7, 8, ß and + (the keys' places on a German keyboard).
constexpr std::array<std::string_view, 6> altgr_keys{"AD01", "AD03", "AE07",
                                                     "AE08", "AE11", "AD12"};
constexpr std::string_view altgr_typed = "@\u20AC{[\\~";
void type_with_altgr(desktop_test::XInput& x) {
    x.hold_at("RALT", true);
    for (const std::string_view key : altgr_keys) {
        x.key_at(key);
    }
    x.hold_at("RALT", false);
}

// The text field beside a label, on its line (the profile name's).
std::optional<ui::Point> field_beside(const Shown& shown, std::string_view label) {
    for (const auto& t : shown.texts) {
        if (t.text != label) {
            continue;
        }
        const ui::Rectangle* best = nullptr;
        for (const auto& field : shown.text_inputs) {
            const bool on_line = field.y < t.bounds.bottom() && t.bounds.y < field.bottom();
            if (on_line && field.x >= t.bounds.right() && (best == nullptr || field.x < best->x)) {
                best = &field;
            }
        }
        return best != nullptr ? std::optional<ui::Point>(best->center()) : std::nullopt;
    }
    return std::nullopt;
}

bool loaded(Driver& d) {
    const auto* entry = first_physical(d.state());
    return entry != nullptr && all_slots_loaded(*entry) && d.shown().has("File");
}

TEST_F(KeyboardLayout, AltGrTypesIntoTheNotesEditorsAndTheNameField) {
    auto in = inputs();
    in.config.app.show_notes = true;  // the output strips carry their notes buttons
    ASSERT_NO_FATAL_FAILURE(start("de", std::move(in)));
    desktop_test::XInput& x = *desktop->x;
    const auto output_notes = [](Driver& d) -> std::string {
        const auto* entry = first_physical(d.state());
        if (entry == nullptr) {
            return {};
        }
        const auto& notes = quorvane::screen::editor::shown_notes(entry->notes.at(0));
        return notes.output_notes.empty() ? std::string() : notes.output_notes[0];
    };
    // No window manager: the window takes the keyboard from the test.
    const auto focused = [&](Driver& d) {
        x.focus(main_xid(d));
        return x.focused() == main_xid(d);
    };
    std::vector<Step> steps = with_profile_notes_dialog(
        [](Driver& d) {
            d.click_id("profile-notes-editor");
            d.x_keys(type_with_altgr);
        },
        focused);
    steps.insert(
        steps.end(),
        {
            {"AltGr's characters in the dialog",
             [](Driver& d) {
                 const auto* open = open_notes_dialog(*first_physical(d.state()));
                 return open != nullptr && open->content && open->content->text() == altgr_typed;
             },
             [](Driver& d) { d.click_text("Save"); }},
            {"the notes saved, output 1's notes button",
             [](Driver& d) {
                 return shown_profile_notes(*first_physical(d.state()), dp::ProfileId::One) ==
                            altgr_typed &&
                        !d.shown().ids.contains("profile-notes-editor") &&
                        d.shown().ids.contains("output-notes-0");
             },
             [](Driver& d) { d.click_id("output-notes-0"); }},
            {"output 1's notes popover",
             [](Driver& d) { return d.shown().ids.contains("output-notes-editor"); },
             [](Driver& d) {
                 d.click_id("output-notes-editor");
                 d.x_keys(type_with_altgr);
             }},
            {"AltGr's characters in the popover",
             [](Driver& d) {
                 const auto* entry = first_physical(d.state());
                 return entry != nullptr && entry->output_notes_editor &&
                        entry->output_notes_editor->content.text() == altgr_typed;
             },
             [](Driver& d) { d.click_id("output-notes-0"); }},  // the second click closes it
            {"the popover's notes kept",
             [&](Driver& d) {
                 return !d.shown().ids.contains("output-notes-editor") &&
                        output_notes(d) == altgr_typed;
             },
             [](Driver& d) {
                 // The interface's pixels are the window's at the default zoom.
                 const auto at = field_beside(d.shown(), "Profile Name:");
                 if (!at) {
                     d.fail("no field beside \"Profile Name:\"");
                     return;
                 }
                 d.click_at(*at);
                 d.x_keys([](desktop_test::XInput& keys) { keys.key("a", true); });
             }},
        });
    // The name field, key by key as a person types: the field shows the name the application
    // keeps, so a refused character is gone before the next key. A profile name is ASCII: the
    // euro sign is refused there, the rest is typed.
    const std::array<std::string_view, altgr_keys.size()> names{"@",   "@",     "@{",
                                                                "@{[", "@{[\\", "@{[\\~"};
    for (std::size_t i = 0; i < altgr_keys.size(); ++i) {
        auto typed = std::make_shared<int>(0);
        steps.push_back({fmt::format("AltGr with key {} pressed", altgr_keys[i]),
                         [](Driver&) { return true; },
                         [key = altgr_keys[i], typed](Driver& d) {
                             *typed = d.reports();
                             d.x_keys([key](desktop_test::XInput& keys) {
                                 keys.hold_at("RALT", true);
                                 keys.key_at(key);
                                 keys.hold_at("RALT", false);
                             });
                         }});
        steps.push_back(
            {fmt::format("the name \"{}\", drawn", names[i]), [name = names[i], typed](Driver& d) {
                 const auto* editor = slot_one(first_physical(d.state()));
                 return editor != nullptr && editor->name.text() == name &&
                        d.reports() >= *typed + 3;
             }});
    }
    expect_runs(std::move(steps));
}

TEST_F(KeyboardLayout, OnAUsLayoutTheRightAltIsAltAndStepsAHundredWithCtrl) {
    ASSERT_NO_FATAL_FAILURE(start("us"));
    desktop_test::XInput& x = *desktop->x;
    const auto gain = [](Driver& d) {
        const auto* editor = slot_one(first_physical(d.state()));
        return editor != nullptr ? editor->inputs[0].gain->value : std::int64_t{-1};
    };
    expect_runs({
        {"the unit loaded, the keyboard on the main window",
         [&](Driver& d) {
             if (!loaded(d) || !d.shown().has("Gain (dB)")) {
                 return false;
             }
             x.focus(main_xid(d));
             return x.focused() == main_xid(d);
         },
         [](Driver& d) {
             d.click_field_under("Gain (dB)");  // input 1's
             d.x_keys([](desktop_test::XInput& keys) {
                 keys.hold("Control_L", true);
                 keys.hold_at("RALT", true);
                 keys.key("Up");
                 keys.hold_at("RALT", false);
                 keys.hold("Control_L", false);
             });
         }},
        // A step is a tenth of a dB: a hundred of them make 10 dB.
        {"input 1's gain stepped by a hundred steps",
         [&](Driver& d) { return gain(d) == 100 && d.shown().has("10.0"); }},
    });
    EXPECT_EQ(gain(*driver), 100);
}

// Keys sent while Ctrl is held, and the way the zoom must go after them.
struct ZoomKeys {
    std::string_view what;
    std::function<void(desktop_test::XInput&)> keys;
    bool in;
};

std::function<void(desktop_test::XInput&)> with_control(
    std::function<void(desktop_test::XInput&)> keys) {
    return [keys = std::move(keys)](desktop_test::XInput& x) {
        x.hold("Control_L", true);
        keys(x);
        x.hold("Control_L", false);
    };
}

float zoom(Driver& d) {
    return d.state().config.window.scale_factor;
}

// For each entry a step that sends its keys and one that waits for the zoom to have gone its way
// and the window to show the new zoom.
void add_zoom_steps(std::vector<Step>& steps, const std::vector<ZoomKeys>& keys) {
    for (const ZoomKeys& k : keys) {
        auto before = std::make_shared<float>(0.0F);
        auto reports = std::make_shared<int>(0);
        steps.push_back({fmt::format("ready for {}", k.what), [](Driver&) { return true; },
                         [before, reports, send = k.keys](Driver& d) {
                             *before = zoom(d);
                             *reports = d.reports();
                             d.x_keys(send);
                         }});
        steps.push_back({fmt::format("{} zoomed {}", k.what, k.in ? "in" : "out"),
                         [before, reports, in = k.in](Driver& d) {
                             const float now = zoom(d);
                             return (in ? now > *before : now < *before) &&
                                    d.reports() >= *reports + 3;
                         }});
    }
}

// The unit loaded and the keyboard on the main window, which no window manager gives it.
Step loaded_and_focused(desktop_test::XInput& x) {
    return {"the unit loaded, the keyboard on the main window", [&x](Driver& d) {
                if (!loaded(d) || !d.shown().has("Gain (dB)")) {
                    return false;
                }
                x.focus(main_xid(d));
                return x.focused() == main_xid(d);
            }};
}

std::int64_t input_one_gain(Driver& d) {
    const auto* editor = slot_one(first_physical(d.state()));
    return editor != nullptr ? editor->inputs[0].gain->value : std::int64_t{-1};
}

TEST_F(KeyboardLayout, OnAUsLayoutTheKeypadZoomsAndTypesDigits) {
    ASSERT_NO_FATAL_FAILURE(start("us"));
    std::vector<Step> steps{loaded_and_focused(*desktop->x)};
    // Num Lock is off on a fresh server: the keypad's operators zoom either way.
    add_zoom_steps(
        steps,
        {
            {"Ctrl+KP_Add", with_control([](auto& k) { k.key_at("KPAD"); }), true},
            {"Ctrl+KP_Subtract", with_control([](auto& k) { k.key_at("KPSU"); }), false},
            {"Ctrl+=", with_control([](auto& k) { k.key("equal"); }), true},
            {"Ctrl+-", with_control([](auto& k) { k.key("minus"); }), false},
            {"Ctrl+Shift+= (Ctrl++)", with_control([](auto& k) { k.key("plus"); }), true},
            {"Ctrl+Shift+- (Ctrl+_)", with_control([](auto& k) { k.key("underscore"); }), false},
        });
    steps.insert(
        steps.end(),
        {
            {"back at the first zoom", [](Driver& d) { return std::abs(zoom(d) - 1.0F) < 0.01F; },
             [](Driver& d) {
                 d.click_field_under("Gain (dB)");  // input 1's
                 d.x_keys([](desktop_test::XInput& keys) {
                     keys.key("Num_Lock");
                     keys.key("a", true);  // the field's text selected, to be typed over
                     for (const std::string_view key : {"KP2", "KPDL", "KP5", "KPEN"}) {
                         keys.key_at(key);
                     }
                 });
             }},
            // The keypad's "2", "." and "5" typed as the main row's, and its Enter taking them.
            {"input 1's gain typed as 2.5 dB on the keypad",
             [](Driver& d) { return input_one_gain(d) == 25 && d.shown().has("2.5"); },
             [](Driver& d) {
                 d.click_field_under("Gain (dB)");  // Enter left it
                 d.x_keys([](desktop_test::XInput& keys) {
                     keys.key("a", true);
                     for (const std::string_view key : {"KPSU", "KP1", "KP0", "KPEN"}) {
                         keys.key_at(key);
                     }
                 });
             }},
            {"input 1's gain typed as -10 dB on the keypad",
             [](Driver& d) { return input_one_gain(d) == -100 && d.shown().has("-10.0"); }},
        });
    add_zoom_steps(steps, {{"Ctrl+KP_Add with Num Lock on",
                            with_control([](auto& k) { k.key_at("KPAD"); }), true}});
    expect_runs(std::move(steps));
}

TEST_F(KeyboardLayout, OnAGermanLayoutCtrlWithTheLayoutsEqualsAndMinusZooms) {
    ASSERT_NO_FATAL_FAILURE(start("de"));
    std::vector<Step> steps{loaded_and_focused(*desktop->x)};
    // "=" is Shift with the key right of 9 (AE10) there, "+" the key right of Ü (AD12) unshifted
    // and "-" the key left of the right Shift (AB10).
    const auto shifted_at = [](std::string_view key_name) {
        return with_control([key_name](desktop_test::XInput& k) {
            k.hold("Shift_L", true);
            k.key_at(key_name);
            k.hold("Shift_L", false);
        });
    };
    add_zoom_steps(steps,
                   {
                       {"Ctrl+Shift+0 (Ctrl+=)", shifted_at("AE10"), true},
                       {"Ctrl+- (AB10)", with_control([](auto& k) { k.key_at("AB10"); }), false},
                       {"Ctrl++ (AD12)", with_control([](auto& k) { k.key_at("AD12"); }), true},
                       {"Ctrl+KP_Subtract", with_control([](auto& k) { k.key_at("KPSU"); }), false},
                       {"Ctrl+KP_Add", with_control([](auto& k) { k.key_at("KPAD"); }), true},
                   });
    steps.insert(steps.end(),
                 {
                     {"a zoom step above the first", [](Driver& d) { return zoom(d) > 1.0F; },
                      [](Driver& d) {
                          d.click_field_under("Gain (dB)");
                          d.x_keys([](desktop_test::XInput& keys) {
                              keys.key("Num_Lock");
                              keys.key("a", true);
                              for (const std::string_view key : {"KP7", "KPEN"}) {
                                  keys.key_at(key);
                              }
                          });
                      }},
                     {"input 1's gain typed as 7 dB on the keypad",
                      [](Driver& d) { return input_one_gain(d) == 70 && d.shown().has("7.0"); }},
                 });
    expect_runs(std::move(steps));
}

}  // namespace
}  // namespace e2e
