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

// The most units whose notes are kept, every slot and every output noted; an edit that would
// store notes for a slot beyond them is refused, so the file stays one the reader takes.
inline constexpr std::size_t max_noted_units = 10'000;
inline constexpr std::size_t max_notes_entries = max_noted_units * 4;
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
    "These notes could not be kept: notes are kept for at most 10,000 devices";
inline constexpr std::string_view notes_too_large_text =
    "These notes could not be kept: notes are kept up to 40 MB for all devices together";

struct Entry {
    std::string notes;
    std::vector<std::string> output_notes;  // element i: output i + 1
    friend bool operator==(const Entry&, const Entry&) = default;
};

// Ordered by the bytes of the key text.
using Entries = std::map<std::string, Entry, std::less<>>;

// What the saves of one store share with it across threads (defined with the saves).
struct SaveShare;

struct NotesStore {
    std::optional<std::filesystem::path> path;  // none: nothing is ever saved
    Entries entries;
    // Keys changed or removed since the last snapshot; each save writes those of its snapshot
    // and keeps every other entry as the file holds it.
    std::set<std::string, std::less<>> changed_keys;
    std::shared_ptr<SaveShare> saves;   // made by the first save
    bool dirty = false;                 // changed since the save step last took the flag
    bool saving_disabled = false;       // fixed at load: never write the file this session
    bool changed_this_session = false;  // folded into `dirty` at close
    bool refused = false;               // an edit was refused; cleared once the user was told
    bool refused_too_large = false;     // the same, for the file's size
};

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

// Takes the store's dirty flag; gives a save of a snapshot when it was set and saving is possible,
// otherwise an empty task.
BackgroundTask notes_save_body(NotesStore& store);

// The save of a snapshot, on a worker: under the lock between processes on the file beside the
// notes file (`profile-notes.toml.lock`), it reads the file again and writes the entries this
// session changed since its last written save with the snapshot's values, every other entry as
// read. Failures are only logged.
BackgroundTask notes_save_task(std::filesystem::path path, std::shared_ptr<SaveShare> saves,
                               Entries snapshot, std::uint64_t sequence);

// On the GUI thread: takes in what the last saves found (entries another copy wrote, in slots
// this session has not changed since), their refusals and a disabling of saving.
void take_in_saved_notes(NotesStore& store);

// How long a save waits for another copy's lock on the notes file before it gives up.
inline constexpr std::chrono::seconds notes_lock_wait{5};

}  // namespace quorvane::notes_store
