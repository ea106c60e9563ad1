/*
 * Keeps the state of the update dialog and draws it. Two parts drive the picture: `latest` tells
 * how the version check went, and `progress` tells how far installing has come, which is shown
 * once a version has been fetched. apply_check_result and apply_update_progress change them as
 * results arrive, while update_view builds the whole dialog from them and changes nothing. Buttons
 * and links do not act by themselves; they produce messages. The remaining functions decide
 * whether an install may start, which package manager command to show and whether a link may be
 * opened.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include <curl/curl.h>

#include <gui_widget/spinner.hpp>
#include <gui_widget/text_input/text_input.hpp>
#include <gui_widget/tooltip.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/build_settings.hpp>
#include <quorvane/modal/modal_card.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/update/update.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/progress_bar.hpp>
#include <ui/widget/rich_text.hpp>
#include <ui/widget/text.hpp>

namespace quorvane::update {
namespace {

using namespace ui::widget;
using Message = UpdateDialogMessage;

// The factory holds its own copy of the value and makes a new message from it at each call, so a
// button can be pressed more than once.
template <class T>
MessageFactory send(T value) {
    return [value] { return ui::Message::make(Message{value}); };
}

ui::Element website_line(const std::string& url) {
    const auto plain = [](std::string s) {
        return ui::text::Span{std::move(s), std::nullopt, std::nullopt, std::nullopt, false, false};
    };
    // Spans are counted from 0, so index 1 links "our website" and leaves the text around it
    // plain.
    return rich_text({plain("Download the latest version from "),
                      ui::text::Span{"our website", std::nullopt, std::nullopt, std::nullopt, false,
                                     true},
                      plain(".")})
        .link(1, url)
        .on_link([](const std::string& target) {
            return ui::Message::make(Message{Message::OpenLink{target}});
        });
}

ui::Element padded_button(std::string label, MessageFactory press, const char* id) {
    return container(button(text(std::move(label)))
                         .padding(ui::Padding{5, 10, 5, 10})
                         .style(button_style::primary)
                         .on_press_with(std::move(press)))
        .id(Id(id));
}

ui::Element package_manager_block(Distribution distribution) {
    // The same string goes into the field and into the copy message, so what is copied is what is
    // shown.
    const std::string command(upgrade_command(distribution));
    const ui::Font icons = ui::Font::with_name(ui::icon_family);
    ui::Element copy = container(button(text("\uf0c5").font(icons).size(13))
                                     .padding(ui::Padding{4, 6, 4, 6})
                                     .style(button_style::primary)
                                     .on_press_with(send(Message::CopyCommand{command})))
                           .id(Id("copy-upgrade-command"));
    ui::Element tip = container(text("Copy to clipboard")).style(container_style::rounded_box);
    return column(elements(text("Updates for Quorvane arrive through your package manager:"),
                           row(elements(gui_widget::text_input::TextInput("", command)
                                            .width(ui::Length::fill()),
                                        gui_widget::Tooltip(std::move(copy), std::move(tip),
                                                            gui_widget::TooltipPosition::Top)
                                            .delay(std::chrono::seconds(1))
                                            .gap(0)
                                            .padding(5)
                                            .snap_within_viewport(true)))
                               .spacing(6)
                               .align_items(ui::Alignment::Center)))
        .spacing(8);
}

// What the dialog shows under the versions while an update is on offer, one function per step
// of its progress: a step without its function here fails to compile.
ui::Element progress_block(const UpdateDialog& dialog, const LatestVersion& latest,
                           const UpdateProgress::NotStarted&) {
    // Self-update goes before the distribution: a Website copy that can update itself gets the
    // button, one that cannot gets the link, and the other distributions get their package
    // manager's command.
    if (dialog.self_update) {
        return padded_button("Update now", send(Message::UpdateNow{latest.version}), "update-now");
    }
    if (dialog.distribution == Distribution::Website) {
        return website_line(latest.url);
    }
    return package_manager_block(dialog.distribution);
}

ui::Element progress_block(const UpdateDialog& /*dialog*/, const LatestVersion& /*latest*/,
                           const UpdateProgress::Downloading& d) {
    // NaN is dealt with first because clamp would pass it through, its comparisons with NaN being
    // false. A fraction of 1.3 is shown as 1, one of -0.2 as 0.
    const float shown = std::isnan(d.fraction) ? 0.0F : std::clamp(d.fraction, 0.0F, 1.0F);
    return column(elements(ProgressBar(0.0F, 1.0F, shown)
                               .width(ui::Length::fill())
                               .height(ui::Length::fixed(10)),
                           text("Downloading the update...")))
        .spacing(8);
}

ui::Element progress_block(const UpdateDialog& dialog, const LatestVersion& /*latest*/,
                           const UpdateProgress::ReadyToRestart&) {
    std::vector<ui::Element> block;
    block.emplace_back(
        text("The new version has been downloaded. Restart Quorvane for the update to be "
             "applied."));
    if (dialog.all_users) {
        block.emplace_back(
            text("This copy is installed for all users, so Windows will ask for "
                 "administrator consent before it updates."));
    }
    block.push_back(padded_button("Restart now", send(Message::RestartNow{}), "restart-now"));
    return column(std::move(block)).spacing(8);
}

ui::Element progress_block(const UpdateDialog& /*dialog*/, const LatestVersion& /*latest*/,
                           const UpdateProgress::Installing&) {
    return row(elements(gui_widget::Spinner(ui::Length::fixed(20), ui::Length::fixed(20),
                                            std::chrono::seconds(1), 2.0F),
                        text("Installing the update...")))
        .spacing(8)
        .align_items(ui::Alignment::Center);
}

ui::Element progress_block(const UpdateDialog& /*dialog*/, const LatestVersion& /*latest*/,
                           const UpdateProgress::DeviceBusy&) {
    // The button sends the same RestartNow as in the ready state, so pressing it again is a new
    // try at the same step.
    return column(
               elements(text("The update is downloaded, but a device operation is "
                             "still running. Finish or stop it and press Restart "
                             "again."),
                        padded_button("Restart now", send(Message::RestartNow{}), "restart-now")))
        .spacing(8);
}

ui::Element progress_block(const UpdateDialog& /*dialog*/, const LatestVersion& latest,
                           const UpdateProgress::Failed& f) {
    // This link does not depend on the distribution, unlike what is offered before the update
    // starts.
    return column(elements(text("The update could not be installed.\n\n" + f.text),
                           website_line(latest.url)))
        .spacing(8);
}

std::optional<ui::Element> fetched_block(const UpdateDialog& dialog, const LatestVersion& latest,
                                         const std::optional<Version>& running) {
    // Comes before the progress is looked at. An unknown running version cannot be shown to be
    // current, so the offer stays visible then.
    if (running && !is_newer(latest.version, *running)) {
        return text("You are already up to date.");
    }
    // The generic lambda picks the progress_block overload that matches the step held in the
    // variant.
    return std::visit(
        [&](const auto& progress) { return progress_block(dialog, latest, progress); },
        dialog.progress.value);
}

// Gives no block while the check is pending; the version table alone then says "pending...".
std::optional<ui::Element> state_block(const UpdateDialog& dialog,
                                       const std::optional<Version>& running) {
    return std::visit(
        Overloaded{
            [](const LatestState::Pending&) -> std::optional<ui::Element> { return std::nullopt; },
            [](const LatestState::Failed& failed) -> std::optional<ui::Element> {
                return text("Error fetching the latest version:\n" + failed.text);
            },
            [&](const LatestState::Fetched& fetched) {
                return fetched_block(dialog, fetched.latest, running);
            },
        },
        dialog.latest.value);
}

}  // namespace

// The version and the staging flag carry over what was already downloaded, so a reopened dialog
// can pick up from there once apply_check_result runs. No version check is started here.
UpdateDialog open_update_dialog(std::optional<Version> downloaded_version, bool staging) {
    const DistributionInfo distribution = detect_distribution();
    UpdateDialog dialog;
    dialog.downloaded_version = downloaded_version;
    dialog.staging = staging;
    dialog.self_update = distribution.self_update;
    dialog.distribution = distribution.distribution;
    dialog.all_users = detect_install_scope() == InstallScope::AllUsers;
    return dialog;
}

void apply_check_result(UpdateDialog& dialog, const CheckResult& result) {
    // A failed check replaces `latest` and leaves `progress` as it was.
    if (const auto* failure = std::get_if<std::string>(&result)) {
        dialog.latest.value = LatestState::Failed{*failure};
        return;
    }
    const LatestVersion& latest = std::get<LatestVersion>(result);
    dialog.latest.value = LatestState::Fetched{latest};
    // An empty downloaded_version equals no version. With 2.1 downloaded and 2.1 the latest, the
    // dialog goes to Installing or ReadyToRestart depending on `staging`; if the latest is 2.2 by
    // then, it goes to NotStarted.
    if (dialog.downloaded_version == latest.version) {
        dialog.progress = dialog.staging ? UpdateProgress{UpdateProgress::Installing{}}
                                         : UpdateProgress{UpdateProgress::ReadyToRestart{}};
    } else {
        dialog.progress.value = UpdateProgress::NotStarted{};
    }
}

// The returned text is for the case without an open dialog, where the caller has to show it some
// other way. Steps other than Failed and DeviceBusy then give nothing.
std::optional<std::string> apply_update_progress(UpdateDialog* open_dialog,
                                                 UpdateProgress progress) {
    if (open_dialog != nullptr) {
        // Progress is kept only when a version has been fetched; in another state of the check it
        // is dropped, and still nothing is returned.
        if (std::holds_alternative<LatestState::Fetched>(open_dialog->latest.value)) {
            open_dialog->progress = std::move(progress);
        }
        return std::nullopt;
    }
    if (const auto* failed = std::get_if<UpdateProgress::Failed>(&progress.value)) {
        return "The update could not be installed. " + failed->text;
    }
    if (std::holds_alternative<UpdateProgress::DeviceBusy>(progress.value)) {
        return std::string(
            "The update is ready, but a device operation is still running. Finish it, then check "
            "for updates again");
    }
    return std::nullopt;
}

// Grants one install at a time: the flag set here makes later calls return nothing until it is
// cleared elsewhere. The caller gets a copy of the download, so the handover still holds it for
// another try.
std::optional<Downloaded> request_install(UpdateHandover& handover) {
    constexpr std::string_view target = "quorvane::quorvane";
    if (handover.staging) {
        log::warn(target,
                  "The update is already being staged; ignoring the second request to install it");
        return std::nullopt;
    }
    if (!handover.downloaded) {
        log::warn(target, "Asked to install an update that has not been downloaded");
        return std::nullopt;
    }
    handover.staging = true;
    return handover.downloaded;
}

// Website has no command and gives an empty view; progress_block sends that distribution to the
// website link before package_manager_block would ask for one.
std::string_view upgrade_command(Distribution distribution) {
    switch (distribution) {
        case Distribution::Apt:
            return "sudo apt update && sudo apt install --only-upgrade quorvane";
        case Distribution::Dnf:
            return "sudo dnf upgrade quorvane";
        case Distribution::Website:
            break;
    }
    return {};
}

// Text counts as a web link when libcurl can parse it as a URL and its scheme is http or https.
// Failing to get a handle or to read the scheme counts as no.
bool is_web_link(std::string_view url) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    const std::string owned(url);
    // c_str() is read up to the first NUL, so with an embedded one just the front part would be
    // checked while the caller goes on with all of it. CURLU_NON_SUPPORT_SCHEME lets schemes this
    // libcurl does not support parse, leaving the refusal to the name test below.
    if (!handle || owned.find('\0') != std::string::npos ||
        curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
            CURLUE_OK) {
        return false;
    }
    char* scheme = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK ||
        scheme == nullptr) {
        return false;
    }
    // `name` looks into the string libcurl allocated, so the comparison has to be done before
    // curl_free.
    const std::string_view name(scheme);
    const bool web = name == "http" || name == "https";
    curl_free(scheme);
    return web;
}

// `open` is called just for links that is_web_link accepts, and its result is passed on unchanged.
// A file: link, for example, is logged and comes back as "not a web page: " followed by the link.
tl::expected<void, std::string> open_web_link(
    std::string_view url,
    const std::function<tl::expected<void, std::string>(std::string_view)>& open) {
    if (!is_web_link(url)) {
        log::warn("quorvane::update", "Refused to open a link that is not a web page",
                  {{"url", url}});
        return tl::unexpected(std::string("not a web page: ") + std::string(url));
    }
    return open(url);
}

ui::Element update_view(const UpdateDialog& dialog) {
    const std::optional<Version> running = running_version();
    // When the running version is not available as a Version, the build's own version text is
    // shown instead.
    const std::string running_text =
        running ? version_text(*running) : std::string(build_settings::version_text);
    std::string latest_text = "pending...";
    bool emphasise = false;
    if (std::holds_alternative<LatestState::Failed>(dialog.latest.value)) {
        latest_text = "n/a";
    } else if (const auto* fetched = std::get_if<LatestState::Fetched>(&dialog.latest.value)) {
        latest_text = version_text(fetched->latest.version);
        // The latest version stands out when it is newer or when there is no running version to
        // compare with: running 2.0 with latest 2.1 gives semibold, 2.1 with 2.1 normal weight.
        emphasise = !running || is_newer(fetched->latest.version, *running);
    }
    const ui::Font latest_font =
        ui::Font::with_name("Open Sans")
            .with_weight(emphasise ? ui::font::Weight::Semibold : ui::font::Weight::Normal);
    // Each cell fills the width it is given, so the two cells of a row share it equally and the
    // columns of both rows line up.
    const auto cell = [](std::string content,
                         std::optional<ui::Font> font = std::nullopt) -> ui::Element {
        if (font) {
            return text(std::move(content)).width(ui::Length::fill()).font(*font);
        }
        return text(std::move(content)).width(ui::Length::fill());
    };
    Flex table = column(elements(row(elements(cell("Current version:"), cell(running_text)))
                                     .spacing(4)
                                     .width(ui::Length::fill()),
                                 row(elements(cell("Latest version:", latest_font),
                                              cell(latest_text, latest_font)))
                                     .spacing(4)
                                     .width(ui::Length::fill())))
                     .spacing(4)
                     .width(ui::Length::fill());
    std::vector<ui::Element> body;
    body.emplace_back(std::move(table));
    if (auto block = state_block(dialog, running)) {
        body.push_back(std::move(*block));
    }
    Flex outer = modal::modal_card(
        column().spacing(24),
        modal::ModalCard{"Quorvane Update", send(Message::Close{}), std::nullopt});
    return modal::modal_frame(
        std::move(outer).push(column(std::move(body)).spacing(12).width(ui::Length::fill())), 400);
}

}  // namespace quorvane::update
