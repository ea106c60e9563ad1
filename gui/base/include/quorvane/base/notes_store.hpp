#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include <dsp_protocol/profile/document/annotations.hpp>
#include <dsp_protocol/types.hpp>
#include <quorvane/base/background_task.hpp>
#include <quorvane/config/config.hpp>

// The per-profile notes of physical units, kept in `profile-notes.toml` beside the configuration
// file. A file that cannot be read is moved aside before a new one is written; a file from a newer
// version is read but never written in that session.
namespace quorvane::notes_store {

// The most device profiles (a unit's slot) whose notes are kept; an edit that would store notes
// for one more slot is refused, so the file stays one the reader takes.
inline constexpr std::size_t max_notes_entries = 40'000;
// The keys and array elements the writer makes of that many entries: the version; per entry its
// header's two key parts, `notes`, and `output_notes` with one element per output.
inline constexpr std::size_t notes_value_limit =
    1 + max_notes_entries * (2 + 1 + 1 + config::max_output_count);

// The most bytes of a notes file, written or read: room for one slot of an eight-output unit
// with its nine texts at their limit of 1,000,000 four-byte characters, and small enough that the
// start reads a file of this size in well under two seconds.
inline constexpr std::size_t max_notes_file_bytes = 40'000'000;

// The toasts of a refused edit: past the entry cap, past the file's size.
inline constexpr std::string_view notes_refused_text =
    "These notes could not be kept: notes are kept for at most 40,000 device profiles";
inline constexpr std::string_view notes_too_large_text =
    "These notes could not be kept: notes are kept up to 40 MB for all devices together";

struct Entry {
    std::string notes;
    std::vector<std::string> output_notes;  // element i: output i + 1
    friend bool operator==(const Entry&, const Entry&) = default;
};

// Ordered by the bytes of the key text.
using Entries = std::map<std::string, Entry, std::less<>>;

// The toast of a save that failed, once per session: the reason is the failure's display text.
std::string notes_not_saved_text(std::string_view reason);

// What the saves of one store share with it across threads (defined with the saves).
struct SaveShare;

struct NotesStore {
    std::optional<std::filesystem::path> path;  // none: nothing is ever saved
    // Changed only through this module's functions, which keep `entries_bytes` with it.
    Entries entries;
    // The entries' part of the written document (every entry's header and lines), kept per entry
    // so that the size bound is checked without measuring the whole store.
    std::size_t entries_bytes = 0;
    // Keys changed or removed since the last snapshot; each save writes those of its snapshot
    // and keeps every other entry as the file holds it.
    std::set<std::string, std::less<>> changed_keys;
    std::shared_ptr<SaveShare> saves;   // made by the first save
    bool dirty = false;                 // changed since the save step last took the flag
    bool saving_disabled = false;       // fixed at load: never write the file this session
    bool changed_this_session = false;  // folded into `dirty` at close
    bool refused = false;               // an edit was refused; cleared once the user was told
    bool refused_too_large = false;     // the same, for the file's size
    // The keys of refused edits (at the edit or in a save's merge), until the application has
    // shown their slots' stored notes again.
    std::vector<std::string> refused_keys;
    // A save that failed, until the user was told (once per session).
    std::optional<std::string> save_failure;
    bool save_failure_told = false;
    bool save_whole_next = false;  // the file went away: the next save carries every entry
};

// The size of the document the store's entries make, from its bookkeeping.
std::size_t stored_document_size(const NotesStore& store);

// "ABCD-EF01-2345-6789/3": the serial number's display form, "/", the slot number.
std::string notes_key(const dsp_protocol::SerialNumber& serial, dsp_protocol::ProfileId slot);

// The document text of a snapshot of the entries (trailing empty output notes left out).
tl::expected<std::string, std::string> write_notes_document(const Entries& entries);

// The length of `write_notes_document`'s text of the entries, without writing it.
std::size_t notes_document_size(const Entries& entries);

struct DoesNotParse {
    std::string error;
};
struct ProfilesNotATable {};
struct Loaded {
    Entries entries;
    bool newer = false;  // the file's version is 2 or more
};
using ReadResult = std::variant<DoesNotParse, ProfilesNotATable, Loaded>;

// Reads a notes document; entries that cannot be used are dropped with a warning each.
ReadResult read_notes_document(std::string_view text);

// Once at start-up on the main thread: finds and reads the notes file (blocking).
NotesStore load_notes_store();

// Stores a slot's notes: all-empty notes remove the entry, equal notes change nothing. Notes for
// a slot not yet stored are refused (logged, `refused` set) while `max_notes_entries` are; notes
// that would make the file longer and longer than `max_notes_file_bytes` are refused the same way
// (`refused_too_large` set).
void set_slot_notes(NotesStore& store, const dsp_protocol::SerialNumber& serial,
                    dsp_protocol::ProfileId slot,
                    const dsp_protocol::profile::document::Annotations& notes);

// The close's save waits less for another copy's lock: the exit waits for it.
enum class SaveOccasion : std::uint8_t { Running, Closing };

// Takes the store's dirty flag; when it was set and saving is possible, gives a save of the
// entries this session changed since its last written save (values copied, the rest of the store
// untouched), otherwise an empty task. The close's save carries every entry.
BackgroundTask notes_save_body(NotesStore& store, SaveOccasion occasion = SaveOccasion::Running);

// On the GUI thread: takes in what the last saves found (entries another copy wrote, in slots
// this session has not changed since), their refusals, failures and a disabling of saving.
void take_in_saved_notes(NotesStore& store);

// How long a save waits for another copy's lock on the notes file (`profile-notes.toml.lock`)
// before it saves without it; the close's save waits less. A lock file that cannot be used is
// replaced by a lock on the settings folder.
inline constexpr std::chrono::seconds notes_lock_wait{5};
inline constexpr std::chrono::seconds notes_close_lock_wait{2};

}  // namespace quorvane::notes_store
