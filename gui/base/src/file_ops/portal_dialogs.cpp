// The native file dialogs: the desktop portal's file chooser, or GTK 3's own where no portal
// answers. libportal needs an iterated GLib main context and crashes without a session bus, so
// every dialog runs on a thread of its own that checks the bus first, then drives its own context
// until the portal answers.
#include <thread>

#include <fmt/format.h>
#include <gio/gio.h>
#include <libportal/portal.h>

#include <quorvane/base/logger.hpp>
#include <quorvane/file_ops/dialog.hpp>

#include "file_ops/gtk_chooser.hpp"
#include "file_ops/portal_answer.hpp"

namespace quorvane::file_ops {
namespace {

constexpr std::string_view log_target = "quorvane::file_ops::dialog";

// Builds an array of (name, array of (kind, pattern)). The returned variant is floating, so
// whoever takes it sinks the reference and nobody here unrefs it.
GVariant* filter_variant(const std::vector<FileFilter>& filters) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa(us))"));
    for (const auto& filter : filters) {
        GVariantBuilder patterns;
        g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
        for (const auto& extension : filter.extensions) {
            // 0: a glob pattern (1 would be a MIME type).
            g_variant_builder_add(&patterns, "(us)", 0U, glob_pattern(extension).c_str());
        }
        // Adding the inner builder also ends it, which is why each filter initialises a fresh one.
        g_variant_builder_add(&list, "(sa(us))", filter.name.c_str(), &patterns);
    }
    return g_variant_builder_end(&list);
}

// Lives on run_dialog's stack and is filled by on_answer. Both run on the dialog's own thread, so
// the plain bool needs no lock. The loop on `finished` keeps run_dialog from returning while the
// portal call still points here.
struct Call {
    bool finished = false;
    DialogResult result = std::optional<std::filesystem::path>{};
    bool save = false;
};

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<Call*>(data);
    GError* error = nullptr;
    GVariant* reply = call->save ? xdp_portal_save_file_finish(XDP_PORTAL(source), result, &error)
                                 : xdp_portal_open_file_finish(XDP_PORTAL(source), result, &error);
    call->result = portal_answer(error, reply);
    g_clear_error(&error);
    if (reply != nullptr) {
        g_variant_unref(reply);
    }
    // Set last, because run_dialog stops waiting and goes on to use the result once this is true.
    call->finished = true;
}

// Runs one dialog to its answer on the calling thread.
DialogResult run_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                        const std::optional<std::string>& default_name) {
    {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (bus == nullptr) {
            DialogError no_bus{DialogError::Kind::NoSessionBus,
                               error != nullptr ? error->message : ""};
            g_clear_error(&error);
            return tl::unexpected(std::move(no_bus));
        }
        // The session connection is shared within the process; only the reference taken for this
        // check is dropped.
        g_object_unref(bus);
    }
    GMainContext* context = g_main_context_new();
    // Pushed before the call starts, because GLib delivers an asynchronous result to the context
    // that was the thread's default at that moment. Otherwise the answer would go to the global
    // context and the loop below would wait for ever.
    g_main_context_push_thread_default(context);
    XdpPortal* portal = xdp_portal_new();
    Call call;
    call.save = default_name.has_value();
    GVariant* filter_list = filter_variant(filters);  // floating: the call takes it
    if (call.save) {
        xdp_portal_save_file(portal, nullptr, title.c_str(), default_name->c_str(), nullptr,
                             nullptr, filter_list, nullptr, nullptr, XDP_SAVE_FILE_FLAG_NONE,
                             nullptr, on_answer, &call);
    } else {
        xdp_portal_open_file(portal, nullptr, title.c_str(), filter_list, nullptr, nullptr,
                             XDP_OPEN_FILE_FLAG_NONE, nullptr, on_answer, &call);
    }
    // TRUE blocks until some event source is ready, so waiting does not spin. A wake-up that
    // brings no answer just goes round again.
    while (!call.finished) {
        g_main_context_iteration(context, TRUE);
    }
    g_object_unref(portal);
    // Let pending clean-ups of the call run before the context goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return call.result;
}

// No portal to ask: GTK's chooser stands in for it where a display is named.
bool portal_absent(const DialogError& error) {
    // The kind Failed is left out: such an error is reported as it stands, without opening a
    // second chooser.
    return error.kind == DialogError::Kind::NoSessionBus ||
           error.kind == DialogError::Kind::NoPortal;
}

// A cancel is a value, not an error, so it reaches `done` without a warning.
void report(DialogResult result, const DialogDone& done) {
    if (!result) {
        log::warn(log_target, "No file dialog could be shown",
                  {{"error", dialog_error_text(result.error())}});
    }
    done(std::move(result));
}

class NativeFileDialogs final : public FileDialogs {
  public:
    void open_file(OpenFileRequest request, DialogDone done) override {
        // The missing default name is what makes run_dialog open a file instead of saving one.
        start({request.title.value_or(""), std::move(request.filters), std::nullopt},
              std::move(done));
    }
    void save_file(SaveFileRequest request, DialogDone done) override {
        start(
            {std::move(request.title), std::move(request.filters), std::move(request.default_name)},
            std::move(done));
    }

  private:
    // Returns at once; the detached thread owns the request and the callback. The portal is tried
    // first, and GTK's chooser only if no portal answered and a display is named. `done` therefore
    // runs away from the caller's thread, and callers must bring the result back themselves.
    static void start(ChooserRequest request, DialogDone done) {
        std::thread([request = std::move(request), done = std::move(done)]() mutable {
            set_current_thread_name("file-dialog");
            DialogResult result = run_dialog(request.title, request.filters, request.default_name);
            if (!result && portal_absent(result.error()) && display_named()) {
                log::info(log_target, "No desktop portal answered; showing GTK's file chooser",
                          {{"reason", result.error().detail}});
                // `done` is copied, not moved, because the report below needs it when the GTK
                // chooser returns false. In that case the portal's own error is what the caller
                // gets.
                if (show_gtk_chooser(std::move(request), [done](DialogResult answer) {
                        report(std::move(answer), done);
                    })) {
                    return;
                }
            }
            report(std::move(result), done);
        }).detach();
    }
};

}  // namespace

// Writes each ASCII letter as a pair, lower case first, so that a case-sensitive match finds both
// spellings: "dat" gives "*.[dD][aA][tT]". Digits and other characters are kept as they are.
std::string glob_pattern(std::string_view extension) {
    std::string pattern = "*.";
    for (const char c : extension) {
        const bool lower = c >= 'a' && c <= 'z';
        const bool upper = c >= 'A' && c <= 'Z';
        if (lower || upper) {
            const char other =
                lower ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c - 'A' + 'a');
            pattern += fmt::format("[{}{}]", lower ? c : other, lower ? other : c);
        } else {
            pattern += c;
        }
    }
    return pattern;
}

std::shared_ptr<FileDialogs> native_file_dialogs() {
    static const std::shared_ptr<FileDialogs> dialogs = std::make_shared<NativeFileDialogs>();
    return dialogs;
}

}  // namespace quorvane::file_ops
