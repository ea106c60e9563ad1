/*
 * Builds the About dialog from the connected devices, the dialog's own state and the main window's
 * selection. about_view first settles which device to show, lays out the device, program and
 * system sections, and moves the device list into the copy action last. The buttons send
 * AboutDialogMessage values and change nothing here; a pressed tab shows its effect at the next
 * build, through dialog.selected. The device list can differ between builds, so shown_device
 * checks a remembered choice against the current list before using it.
 */
#include <fmt/format.h>

#include <gui_widget/text_input/text_input.hpp>
#include <gui_widget/tooltip.hpp>
#include <quorvane/app/app_modal_view.hpp>
#include <quorvane/app/system_information.hpp>
#include <quorvane/base/styles.hpp>
#include <quorvane/build_revision.hpp>
#include <quorvane/build_settings.hpp>
#include <quorvane/modal/dialog_card.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/scrollable.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>
#include <unicode_text/classes.hpp>

namespace quorvane {
namespace {

using namespace ui::widget;
using dsp_device::session::DeviceId;
using Msg = AboutDialogMessage;

// Matches on model and serial number together and ignores the other fields, such as the firmware
// version. An id that is not Physical, such as a demo unit's, gives a null pointer and so false.
// shown_device relies on that before its std::get.
bool is_listed(const DeviceId& id, std::span<const ConnectedDevice> devices) {
    const auto* unit = std::get_if<DeviceId::Physical>(&id.value);
    return unit != nullptr && std::ranges::any_of(devices, [&](const ConnectedDevice& d) {
               return d.model == unit->model && d.serial_number == unit->serial_number;
           });
}

// Builds the id from the same two fields that is_listed compares, so the id a tab sends is found
// again for as long as the device stays in the list.
DeviceId id_of(const ConnectedDevice& device) {
    return {DeviceId::Physical{device.model, device.serial_number}};
}

ui::Element section(std::string heading, ui::Element content) {
    return column(elements(text(std::move(heading)).size(19), container(std::move(content))
                                                                  .width(ui::Length::fill())
                                                                  .padding(12)
                                                                  .style(styles::panel_style)))
        .spacing(8)
        .width(ui::Length::fill());
}

// The fixed label width lines up the values of rows stacked in one section, so such rows must pass
// the same width: 100 in the device section, 50 in the system section.
ui::Element value_row(std::string label, float label_width, std::string value) {
    return row(elements(text(std::move(label)).width(ui::Length::fixed(label_width)),
                        text(std::move(value))))
        .width(ui::Length::fill());
}

// The shown tab is tested before the hover state, so its background stays the same under the
// pointer. A tab that is neither shown nor hovered keeps the default background.
ButtonStyle tab_style(const ui::Theme& theme, Status status, bool shown) {
    ButtonStyle style;
    style.text_color = theme.extended_palette().primary.base.text;
    style.border = ui::Border{ui::Color::transparent, 0.0F, ui::Radius::all(4.0F)};
    if (shown) {
        style.background = ui::Background{ui::Color::white.scale_alpha(0.05F)};
    } else if (status == Status::Hovered) {
        style.background = ui::Background{ui::Color::white.scale_alpha(0.075F)};
    }
    return style;
}

ui::Element devices_section(std::span<const ConnectedDevice> devices,
                            const std::optional<ConnectedDevice>& shown) {
    // The singular also covers the empty list, where the section holds just the "No device
    // connected" text.
    const std::string heading = devices.size() < 2 ? "DSP" : "DSPs";
    if (!shown) {
        return section(heading, text("No device connected"));
    }
    std::vector<ui::Element> content;
    // Tabs appear from two devices on, since one device leaves nothing to choose. The labels come
    // in the order of the devices, so labels[i] names devices[i].
    if (devices.size() >= 2) {
        const std::vector<std::string> labels = device_tab_labels(devices);
        std::vector<ui::Element> tabs;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const bool is_shown = devices[i] == *shown;
            tabs.emplace_back(button(text(labels[i]))
                                  .padding(ui::Padding::symmetric(6, 12))
                                  .style([is_shown](const ui::Theme& theme, Status status) {
                                      return tab_style(theme, status, is_shown);
                                  })
                                  .on_press(Msg{Msg::SelectDevice{id_of(devices[i])}}));
        }
        content.emplace_back(row(std::move(tabs)));
    }
    content.push_back(value_row("Model:", 100, std::string(dsp_protocol::to_string(shown->model))));
    content.push_back(
        value_row("S/N:", 100, dsp_protocol::format_serial_number(shown->serial_number)));
    content.push_back(value_row(
        "Firmware:", 100, fmt::format("v{}.{}", shown->firmware.major, shown->firmware.minor)));
    return section(heading, column(std::move(content)).width(ui::Length::fill()));
}

ui::Element log_row(const std::optional<std::filesystem::path>& folder) {
    // The lambda is called on the spot, so that both cases, a plain text and a field with a
    // button, end as one Element for the row below.
    ui::Element value = [&]() -> ui::Element {
        if (!folder) {
            return text("Unavailable").style(styles::muted_text_style);
        }
        // The message carries the path itself, not the text of the field, which may have quotation
        // marks added by log_folder_text.
        auto open = button(text("\U0001F4C2").font(ui::Font::with_name(ui::icon_family)).size(13))
                        .padding(ui::Padding::symmetric(4, 6))
                        .style(styles::text_button_style)
                        .on_press(Msg{Msg::OpenLogFolder{*folder}});
        return row(elements(gui_widget::text_input::TextInput("", log_folder_text(*folder))
                                .width(ui::Length::fill())
                                .style(styles::text_input_style),
                            gui_widget::Tooltip(
                                container(std::move(open)).id(Id("about-open-log-folder")),
                                container(text("Open containing folder"))
                                    .padding(ui::Padding::symmetric(4, 8))
                                    .style(styles::tooltip_style),
                                gui_widget::TooltipPosition::Top)
                                .style(gui_widget::tooltip_style::transparent)))
            .spacing(6)
            .align_items(ui::Alignment::Center)
            .width(ui::Length::fill());
    }();
    return row(elements(text("Log file:").width(ui::Length::fixed(70)), std::move(value)))
        .align_items(ui::Alignment::Center)
        .width(ui::Length::fill());
}

// Divides by 2 to the power of shift, so shift and unit must agree: 30 with GiB, 20 with MiB. For
// example, 17179869184 bytes with shift 30 give "16.0GiB". The shift must stay below 64.
std::string memory_figure(std::uint64_t bytes, int shift, std::string_view unit) {
    return fmt::format("{:.1f}{}", static_cast<double>(bytes) / static_cast<double>(1ULL << shift),
                       unit);
}

ui::Element system_section(const ui::SystemInformation& info) {
    std::string cpu = info.cpu_brand;
    if (info.cpu_cores) {
        cpu += fmt::format(" ({} {})", *info.cpu_cores, *info.cpu_cores == 1 ? "core" : "cores");
    }
    const std::string total = memory_figure(info.memory_total, 30, "GiB");
    // The two figures use different units, as in "1536.0MiB / 16.0GiB". When the used amount is
    // not known, the total is still shown.
    const std::string ram = info.memory_used
                                ? memory_figure(*info.memory_used, 20, "MiB") + " / " + total
                                : "Unknown / " + total;
    return section("System Information",
                   column(elements(value_row("OS:", 50, info.os_version.value_or("Unknown")),
                                   value_row("CPU:", 50, cpu), value_row("RAM:", 50, ram),
                                   value_row("GPU:", 50,
                                             fmt::format("{} [{}]", info.graphics_adapter,
                                                         info.graphics_backend))))
                       .width(ui::Length::fill()));
}

}  // namespace

// Tries the tab chosen in the dialog, then the main window's selection, then the first device in
// the list; nothing is returned just for an empty list. A choice whose device has gone is passed
// over, so unplugging the shown device moves the dialog on to the next candidate. The result is a
// copy and stays valid after the list is moved.
std::optional<ConnectedDevice> shown_device(const AboutDialog& dialog,
                                            std::span<const ConnectedDevice> devices,
                                            const std::optional<DeviceId>& main_selection) {
    for (const auto& choice : {dialog.selected, main_selection}) {
        if (choice && is_listed(*choice, devices)) {
            const auto& unit = std::get<DeviceId::Physical>(choice->value);
            for (const ConnectedDevice& device : devices) {
                if (device.model == unit.model && device.serial_number == unit.serial_number) {
                    return device;
                }
            }
        }
    }
    if (devices.empty()) {
        return std::nullopt;
    }
    return devices.front();
}

// A model that occurs once keeps its plain name; devices sharing a model are numbered in list
// order. A list of models A, B, A gives "A (1)", "B", "A (2)". The numbers are positions, not
// identities: when the first A leaves, the other becomes plain "A".
std::vector<std::string> device_tab_labels(std::span<const ConnectedDevice> devices) {
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const auto same_model = [&](const ConnectedDevice& d) {
            return d.model == devices[i].model;
        };
        const std::string_view name = dsp_protocol::to_string(devices[i].model);
        if (std::ranges::count_if(devices, same_model) < 2) {
            labels.emplace_back(name);
        } else {
            // Counts the devices of this model before index i and adds one, so the first of them
            // gets 1.
            const auto position =
                std::count_if(devices.begin(), devices.begin() + static_cast<std::ptrdiff_t>(i),
                              same_model) +
                1;
            labels.push_back(fmt::format("{} ({})", name, position));
        }
    }
    return labels;
}

// Quotation marks are added for display when the path contains white space: /home/a b becomes
// "/home/a b", while /home/ab stays bare.
std::string log_folder_text(const std::filesystem::path& folder) {
    std::string shown = folder.string();
    return unicode_text::contains_white_space(shown) ? "\"" + shown + "\"" : shown;
}

// Takes the device list by value because the copy action keeps it after this call has returned.
ui::Element about_view(const AboutDialog& dialog, std::vector<ConnectedDevice> devices,
                       const std::optional<DeviceId>& main_selection) {
    const std::optional<ConnectedDevice> shown = shown_device(dialog, devices, main_selection);
    Flex body =
        column(
            elements(devices_section(devices, shown),
                     section("GUI", column(elements(text(fmt::format("Version:  {} ({})",
                                                                     build_settings::version_text,
                                                                     build_settings::revision_id)),
                                                    log_row(dialog.log_folder)))
                                        .spacing(8)
                                        .width(ui::Length::fill())),
                     system_section(dialog.info)))
            .spacing(24)
            .width(ui::Length::fill());
    // This move must come after the body is built, which still reads devices. The factory holds
    // its own copies because it can run after the dialog reference has ended, and the report text
    // is put together when the factory runs, not at each build of the view.
    MessageFactory copy = [info = dialog.info, devices = std::move(devices)] {
        return ui::Message::make(Msg{Msg::CopyToClipboard{system_information_text(info, devices)}});
    };
    auto buttons = row(elements(button(text("Copy to Clipboard"))
                                    .padding(ui::Padding::symmetric(5, 10))
                                    .style(button_style::primary)
                                    .on_press_with(std::move(copy)),
                                button(text("Third-Party Licenses"))
                                    .padding(ui::Padding::symmetric(5, 10))
                                    .style(button_style::primary)
                                    .on_press(Msg{Msg::ShowThirdPartyLicenses{}})))
                       .spacing(12);
    // The height limit applies to the scrolled body alone, so the two buttons stay visible below
    // it however long the sections grow.
    return modal::dialog_card(
        modal::wide_card, 24, ui::Alignment::Start,
        modal::ModalHeader{"About", factory_of(Msg{Msg::Close{}}), std::nullopt},
        elements(container(scrollable(std::move(body))
                               .height(ui::Length::shrink())
                               .style(styles::scrollbar_style))
                     .max_height(520)
                     .width(ui::Length::fill()),
                 Space(ui::Length::shrink(), ui::Length::fixed(8)), std::move(buttons)));
}

}  // namespace quorvane
