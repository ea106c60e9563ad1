/*
 * Carries a request from the caller's thread to GTK's and brings the answer back through a
 * callback. show_gtk_chooser waits until GTK is known to run, then queues present, which builds
 * the dialog and connects on_response to read the choice. The request and callback travel as one
 * heap object, held by a raw pointer between the steps and freed in on_response. The start-up
 * result is kept, so a failed start is not tried again.
 */
#include "file_ops/gtk_chooser.hpp"

#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include <gtk/gtk.h>

#include <quorvane/base/logger.hpp>

namespace quorvane::file_ops {
namespace {

constexpr std::string_view log_target = "quorvane::file_ops::dialog";

// Starts the GTK thread on the first call and tells whether GTK runs there. The thread is never
// stopped: GTK cannot be initialised a second time in a process.
bool gtk_running() {
    static const bool running = [] {
        // Shared with the detached thread, which may still be inside set_value when this side has
        // its answer and returns.
        auto initialised = std::make_shared<std::promise<bool>>();
        std::future<bool> started = initialised->get_future();
        std::thread([initialised] {
            set_current_thread_name("gtk");
            // The process's locale stays as it is: numbers are written the same everywhere.
            gtk_disable_setlocale();
            const bool ok = gtk_init_check(nullptr, nullptr) != FALSE;
            // Must come before gtk_main, which blocks while the loop runs; otherwise the first
            // caller would wait for ever.
            initialised->set_value(ok);
            if (ok) {
                gtk_main();
            }
        }).detach();
        const bool ok = started.get();
        if (!ok) {
            log::warn(
                log_target, "GTK's file chooser cannot open on the display",
                {{"display", std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : ""}});
        }
        return ok;
    }();
    return running;
}

struct Shown {
    ChooserRequest request;
    DialogDone done;
};

// Takes the object back into a unique_ptr first, so it is freed on every way out.
void on_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Shown> shown(static_cast<Shown*>(data));
    // An empty optional is a successful result that means cancelled; an error is a failure.
    DialogResult result = std::optional<std::filesystem::path>{};
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            result = std::optional<std::filesystem::path>(std::filesystem::path(file));
            g_free(file);
        } else {
            result = tl::unexpected(
                DialogError{DialogError::Kind::Failed, "the chosen file is not local"});
        }
    }
    // Any other answer (Cancel, Escape, the window closed) is a cancel.
    gtk_widget_destroy(GTK_WIDGET(dialog));
    shown->done(std::move(result));
}

gboolean present(gpointer data) {
    auto* shown = static_cast<Shown*>(data);
    const ChooserRequest& request = shown->request;
    const bool save = request.default_name.has_value();
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        request.title.c_str(), nullptr,
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    for (const FileFilter& filter : request.filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();  // floating: the chooser takes it
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const std::string& extension : filter.extensions) {
            gtk_file_filter_add_pattern(gtk_filter, glob_pattern(extension).c_str());
        }
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
    if (save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_current_name(chooser, request.default_name->c_str());
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), shown);
    gtk_window_present(GTK_WINDOW(dialog));
    // Removes the idle source; if it stayed, present would run again with the same pointer and
    // open another dialog.
    return G_SOURCE_REMOVE;
}

}  // namespace

// A variable set to an empty string counts as not set.
bool display_named() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

bool show_gtk_chooser(ChooserRequest request, DialogDone done) {
    if (!gtk_running()) {
        return false;
    }
    auto shown = std::make_unique<Shown>(Shown{std::move(request), std::move(done)});
    // Queued on the GTK thread's context, never run here: GTK belongs to that thread.
    GSource* source = g_idle_source_new();
    // From here no smart pointer owns the object until on_response runs.
    g_source_set_callback(source, present, shown.release(), nullptr);
    g_source_attach(source, g_main_context_default());
    // The context holds its own reference after the attach, so this drops only the local one.
    g_source_unref(source);
    return true;
}

}  // namespace quorvane::file_ops
