/*
 * Turns the outcome of a finished portal call into a DialogResult: a path, an empty optional for a
 * cancel, or an error with its kind. Without a reply the GError decides; with one, the first entry
 * of its "uris" option must convert to a local path. Both arguments are only read and stay the
 * caller's to release.
 */
#include "file_ops/portal_answer.hpp"

namespace quorvane::file_ops {

DialogResult portal_answer(const GError* error, GVariant* reply) {
    if (reply == nullptr) {
        if (error == nullptr) {
            return tl::unexpected(DialogError{DialogError::Kind::Failed, {}});
        }
        // The Response signal's codes as libportal hands them on: 1 cancelled, 2 other.
        if (error->domain == G_IO_ERROR &&
            (error->code == G_IO_ERROR_CANCELLED || error->code == G_IO_ERROR_FAILED)) {
            return std::optional<std::filesystem::path>{};
        }
        if (error->domain == G_DBUS_ERROR || g_dbus_error_is_remote_error(error)) {
            return tl::unexpected(DialogError{DialogError::Kind::NoPortal, error->message});
        }
        return tl::unexpected(DialogError{DialogError::Kind::Failed, error->message});
    }
    const char** uris = nullptr;
    // "^a&s" allocates just the array; its strings still belong to `reply`. Hence g_free on the
    // array alone, which also accepts null.
    if (!g_variant_lookup(reply, "uris", "^a&s", &uris) || uris == nullptr || uris[0] == nullptr) {
        g_free(static_cast<gpointer>(uris));
        return tl::unexpected(
            DialogError{DialogError::Kind::Failed, "the portal returned no file"});
    }
    std::optional<std::filesystem::path> chosen;
    GError* uri_error = nullptr;
    if (gchar* file = g_filename_from_uri(uris[0], nullptr, &uri_error)) {
        chosen = std::filesystem::path(file);
        g_free(file);
    }
    g_clear_error(&uri_error);
    // Copied before the array is freed, as the error text below needs it.
    const std::string uri = uris[0];
    g_free(static_cast<gpointer>(uris));
    if (!chosen) {
        return tl::unexpected(
            DialogError{DialogError::Kind::Failed, "the chosen file is not local: " + uri});
    }
    return chosen;
}

}  // namespace quorvane::file_ops
