// What one answer of the desktop portal's file chooser means for the caller. Kept apart from the
// portal call so that every kind of answer can be tried without a desktop.
#pragma once

#include <gio/gio.h>

#include <quorvane/file_ops/dialog.hpp>

namespace quorvane::file_ops {

// `error` is what libportal's finish call set (none when it gave a reply), `reply` the reply's
// options (none on an error). A chooser the user closed without choosing is a cancel, however
// it was closed: libportal reports the portal's response 1 as G_IO_ERROR_CANCELLED and response
// 2 ("ended another way", as Escape ends it) as G_IO_ERROR_FAILED. A D-Bus failure means no
// portal answered; a reply without a local file is an error.
DialogResult portal_answer(const GError* error, GVariant* reply);

}  // namespace quorvane::file_ops
