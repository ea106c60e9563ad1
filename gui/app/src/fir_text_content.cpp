#include <optional>
#include <utility>

#include <quorvane/app/fir_text_content.hpp>
#include <quorvane/screen/editor/profile_editor.hpp>
#include <quorvane/screen/filter_editor/editor_type/editor_type.hpp>
#include <quorvane/screen/filter_editor/editor_type/fir/fir_editor.hpp>
#include <quorvane/screen/filter_editor/editor_type/fir/update.hpp>

namespace quorvane {

namespace {

namespace fir = screen::filter_editor::editor_type::fir;
namespace te = ui::widget::text_editor;

constexpr std::uint8_t output_side = 1;

struct Taken {
    te::Content content;
    std::uint8_t shown = 0;
};

// The shown channel's FIR editor, or none.
fir::FirEditor* fir_target(AppState& state) {
    if (!state.filter_editor_window ||
        screen::filter_editor::editor_type::editor_type_of(state.devices.filter_editor_kind) !=
            screen::filter_editor::editor_type::EditorType::Fir ||
        !state.selected_device) {
        return nullptr;
    }
    const auto it = state.devices.normal_units.find(*state.selected_device);
    if (it == state.devices.normal_units.end()) {
        return nullptr;
    }
    auto* profile = screen::editor::loaded_editor(it->second.slots, it->second.selected_slot);
    if (profile == nullptr) {
        return nullptr;
    }
    const std::uint64_t c = state.devices.filter_channel;
    if (state.devices.filter_side == output_side) {
        return c < profile->outputs.size() ? &profile->outputs[c].fir : nullptr;
    }
    return c < profile->inputs.size() ? &profile->inputs[c].fir : nullptr;
}

// The channel keeps its text only where it differs from its coefficients as formatted, so a
// later change of the coefficients shows through.
void save_text_state(fir::FirEditor& editor, const te::Content& content) {
    std::string text = content.text();
    const auto* values = std::get_if<std::vector<double>>(&editor.working);
    if (values != nullptr && text == fir::format_coefficients(*values)) {
        editor.saved_text.reset();
    } else {
        editor.saved_text = std::move(text);
    }
    editor.saved_cursor = content.cursor();
}

template <class State, class Visit>
void for_each_fir(State& state, Visit&& visit) {
    for (auto& [id, entry] : state.devices.normal_units) {
        for (const dsp_protocol::ProfileId slot : dsp_protocol::all_profile_ids) {
            auto* profile = screen::editor::loaded_editor(entry.slots, slot);
            if (profile == nullptr) {
                continue;
            }
            for (auto& input : profile->inputs) {
                visit(input.fir);
            }
            for (auto& output : profile->outputs) {
                visit(output.fir);
            }
        }
    }
}

}  // namespace

void move_fir_text_content(AppState& state) {
    fir::FirEditor* target = fir_target(state);
    std::optional<Taken> kept;
    for_each_fir(state, [&](fir::FirEditor& editor) {
        if (!editor.content || &editor == target) {
            return;
        }
        Taken taken{std::move(*editor.content), std::exchange(editor.shown, std::uint8_t{0})};
        editor.content.reset();
        save_text_state(editor, taken.content);
        // A content that was shown is kept before one that never was.
        if (!kept || kept->shown == 0 || taken.shown != 0) {
            kept = std::move(taken);
        }
    });
    if (!kept || target == nullptr || target->content) {
        return;
    }
    // The content is built afresh from the target's own text, cursor and selection: an undo in
    // the target must not bring back another channel's text.
    const std::uint8_t shown = kept->shown;
    kept.reset();
    target->content = fir::fir_editor_content(*target);
    target->shown = shown;
}

std::size_t live_fir_text_contents(const AppState& state) {
    std::size_t count = 0;
    for_each_fir(state, [&](const fir::FirEditor& editor) { count += editor.content ? 1u : 0u; });
    return count;
}

}  // namespace quorvane
