// The file dialogs of the desktop portal. libportal needs an iterated GLib main context and
// crashes without a session bus, so every dialog runs on a thread of its own that checks the bus
// first, then drives its own context until the portal answers.
#include <thread>

#include <fmt/format.h>
#include <gio/gio.h>
#include <libportal/portal.h>

#include <quorvane/file_ops/dialog.hpp>
#include <quorvane/logger.hpp>

namespace quorvane::file_ops {
namespace {

// Log target passed with the warning that a failed dialog writes.
constexpr std::string_view log_target = "quorvane::file_ops::dialog";

// Owns the GError that a GLib call stores through &holder.error and frees it when the scope ends,
// on early returns too. Copying is deleted because two holders of one pointer would free it twice.
struct ErrorHolder {
    GError* error = nullptr;
    ErrorHolder() = default;
    ErrorHolder(const ErrorHolder&) = delete;
    ErrorHolder& operator=(const ErrorHolder&) = delete;
    ~ErrorHolder() {
        if (error != nullptr) {
            g_error_free(error);
        }
    }
    // Copies the text into a std::string, so the message stays valid after the holder has freed
    // the error.
    std::string message() const { return error != nullptr ? error->message : ""; }
};

// Builds the filter list as an array of (name, patterns). A filter "Audio" with the extension
// "wav" becomes ("Audio", [(0, "*.[wW][aA][vV]")]). The builder has a definite type, so an empty
// filter list still ends as a valid empty array.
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
        // Adding through the a(us) part of the format ends the inner builder and takes its
        // contents, so patterns needs no end or clear call of its own.
        g_variant_builder_add(&list, "(sa(us))", filter.name.c_str(), &patterns);
    }
    return g_variant_builder_end(&list);
}

// State shared between run_dialog and on_answer. It lives on the stack of run_dialog, which
// therefore must not return before finished is set.
struct Call {
    bool finished = false;
    DialogResult result = std::optional<std::filesystem::path>{};
    bool save = false;
};

// Turns the portal's reply into one of three outcomes: a path, an empty optional when the user
// cancelled, or a DialogError. The finish function has to match the call that was started, which
// is what save selects.
DialogResult answer_of(XdpPortal* portal, GAsyncResult* async_result, bool save) {
    ErrorHolder error;
    GVariant* reply = save ? xdp_portal_save_file_finish(portal, async_result, &error.error)
                           : xdp_portal_open_file_finish(portal, async_result, &error.error);
    if (reply == nullptr) {
        // Cancelling counts as a successful answer without a path, so it is tested before the
        // error kinds. Callers can then tell it from a failure.
        if (g_error_matches(error.error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            return std::optional<std::filesystem::path>{};
        }
        // Errors from the D-Bus layer or sent back by the remote side mean that the portal could
        // not serve the request. Everything else falls through to Failed.
        if (error.error != nullptr &&
            (error.error->domain == G_DBUS_ERROR || g_dbus_error_is_remote_error(error.error))) {
            return tl::unexpected(DialogError{DialogError::Kind::NoPortal, error.message()});
        }
        return tl::unexpected(DialogError{DialogError::Kind::Failed, error.message()});
    }
    std::optional<std::filesystem::path> chosen;
    const char** uris = nullptr;
    // The format ^a&s allocates only the array, while the strings still belong to reply. So the
    // array gets a plain g_free, and reply is released only after the URI has been read. Just the
    // first URI is used.
    if (g_variant_lookup(reply, "uris", "^a&s", &uris) && uris != nullptr && uris[0] != nullptr) {
        ErrorHolder uri_error;
        // Yields null for a URI that is not a local file, for example one with another scheme.
        // chosen then stays empty and the Failed result below is returned.
        if (gchar* file = g_filename_from_uri(uris[0], nullptr, &uri_error.error)) {
            chosen = std::filesystem::path(file);
            g_free(file);
        }
    }
    g_free(static_cast<gpointer>(uris));
    g_variant_unref(reply);
    if (!chosen) {
        return tl::unexpected(
            DialogError{DialogError::Kind::Failed, "the portal returned no local file"});
    }
    return chosen;
}

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<Call*>(data);
    // The result is stored before finished is set. Both happen on the dialog's own thread, inside
    // g_main_context_iteration, so no lock is needed.
    call->result = answer_of(XDP_PORTAL(source), result, call->save);
    call->finished = true;
}

// Runs one dialog to its answer on the calling thread.
DialogResult run_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                        const std::optional<std::string>& default_name) {
    {
        // This scope only proves that a session bus can be reached before any libportal object
        // exists. The reference is dropped at once.
        ErrorHolder error;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error.error);
        if (bus == nullptr) {
            return tl::unexpected(DialogError{DialogError::Kind::NoSessionBus, error.message()});
        }
        g_object_unref(bus);
    }
    GMainContext* context = g_main_context_new();
    // Asynchronous calls deliver their callbacks to the context that is the thread default when
    // they start. Without this push the answer would go to the global context and the loop below
    // would wait forever.
    g_main_context_push_thread_default(context);
    XdpPortal* portal = xdp_portal_new();
    Call call;
    // A default name is what makes this a save dialog; the open path passes nullopt.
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
    // TRUE makes each iteration sleep until a source is ready. There is no timeout, so the thread
    // waits for as long as the dialog stays open.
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

class PortalFileDialogs final : public FileDialogs {
  public:
    void open_file(OpenFileRequest request, DialogDone done) override {
        start(request.title.value_or(""), std::move(request.filters), std::nullopt,
              std::move(done));
    }
    void save_file(SaveFileRequest request, DialogDone done) override {
        start(std::move(request.title), std::move(request.filters), std::move(request.default_name),
              std::move(done));
    }

  private:
    static void start(std::string title, std::vector<FileFilter> filters,
                      std::optional<std::string> default_name, DialogDone done) {
        // The closure owns all its inputs, because the caller returns while the dialog is still
        // open. The thread is detached, so done runs on that thread and not on the caller's.
        std::thread([title = std::move(title), filters = std::move(filters),
                     default_name = std::move(default_name), done = std::move(done)] {
            set_current_thread_name("file-dialog");
            DialogResult result = run_dialog(title, filters, default_name);
            // A cancelled dialog holds a value, so only real failures are logged. done receives
            // the result in either case.
            if (!result) {
                log::warn(log_target, "No file dialog could be shown",
                          {{"error", dialog_error_text(result.error())}});
            }
            done(std::move(result));
        }).detach();
    }
};

}  // namespace

// Makes the pattern ignore ASCII case by giving each letter a bracket pair, lower case first:
// "mp3" becomes "*.[mM][pP]3". Digits and other characters are copied as they are.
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

std::shared_ptr<FileDialogs> portal_file_dialogs() {
    // Created on the first call and shared afterwards; the language makes this initialisation
    // thread-safe.
    static const std::shared_ptr<FileDialogs> dialogs = std::make_shared<PortalFileDialogs>();
    return dialogs;
}

}  // namespace quorvane::file_ops
