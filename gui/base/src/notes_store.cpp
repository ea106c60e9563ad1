#include <algorithm>
#include <cerrno>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <async/blocking_pool.hpp>
#include <dsp_protocol/profile/document/validate.hpp>
#include <quorvane/base/async.hpp>
#include <quorvane/base/file_aside.hpp>
#include <quorvane/base/file_ops.hpp>
#include <quorvane/base/known_folders.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/base/notes_store.hpp>
#include <quorvane/config/toml_value.hpp>
#include <quorvane/file_ops/read.hpp>

#include "config/toml_writer.hpp"
#include "read_text_file.hpp"

namespace quorvane::notes_store {
namespace {

using config::TomlArray;
using config::TomlDateTime;
using config::TomlTable;
using config::TomlValue;
using dsp_protocol::profile::document::Annotations;
namespace writer = config::toml_writer;

constexpr std::string_view target = "quorvane::notes_store";

// The readers move the texts out of the parsed tree: a file at the bound is never held twice.
tl::expected<std::string, std::string> read_text_value(TomlValue& value) {
    if (auto* text = value.get_if<std::string>()) {
        return std::move(*text);
    }
    if (const auto* date = value.get_if<TomlDateTime>()) {
        return date->text;
    }
    return tl::unexpected(
        fmt::format("invalid type: {}, expected a string", config::describe_value(value)));
}

tl::expected<std::vector<std::string>, std::string> read_text_list(TomlValue& value) {
    auto* array = value.get_if<TomlArray>();
    if (array == nullptr) {
        return tl::unexpected(
            fmt::format("invalid type: {}, expected a sequence", config::describe_value(value)));
    }
    std::vector<std::string> texts;
    for (auto& element : *array) {
        auto text = read_text_value(element);
        if (!text) {
            return tl::unexpected(text.error());
        }
        texts.push_back(std::move(*text));
    }
    return texts;
}

tl::expected<Entry, std::string> read_entry(TomlValue& value) {
    Entry entry;
    if (auto* array = value.get_if<TomlArray>()) {
        if (array->size() > 2) {
            return tl::unexpected(fmt::format(
                "invalid length {}, expected struct Entry with at most 2 elements", array->size()));
        }
        if (!array->empty()) {
            auto notes = read_text_value((*array)[0]);
            if (!notes) {
                return tl::unexpected(notes.error());
            }
            entry.notes = std::move(*notes);
        }
        if (array->size() == 2) {
            auto outputs = read_text_list((*array)[1]);
            if (!outputs) {
                return tl::unexpected(outputs.error());
            }
            entry.output_notes = std::move(*outputs);
        }
        return entry;
    }
    auto* table = value.get_if<TomlTable>();
    if (table == nullptr) {
        return tl::unexpected(
            fmt::format("invalid type: {}, expected struct Entry", config::describe_value(value)));
    }
    if (const auto found = table->find("notes"); found != table->end()) {
        auto notes = read_text_value(found->second);
        if (!notes) {
            return tl::unexpected(notes.error());
        }
        entry.notes = std::move(*notes);
    }
    if (const auto found = table->find("output_notes"); found != table->end()) {
        auto outputs = read_text_list(found->second);
        if (!outputs) {
            return tl::unexpected(outputs.error());
        }
        entry.output_notes = std::move(*outputs);
    }
    return entry;
}

std::string too_large_text() {
    return fmt::format("the file is larger than the {} bytes a notes file holds",
                       max_notes_file_bytes);
}

void warn_unreadable_kept_aside(NotesStore& store) {
    // Never over an aside file of an earlier session: that one is a user's file too.
    const auto aside = move_aside(*store.path);
    if (aside) {
        log::warn(target,
                  "The profile notes file could not be read; starting empty and keeping it aside",
                  {{"moved_to", *aside}});
        return;
    }
    log::warn(target, "The profile notes file could not be read, nor moved aside; starting empty",
              {{"error", aside.error().text}});
    log::warn(target,
              "Notes changed in this session will not be saved, so as not to replace the file that "
              "could not be moved aside",
              {{"path", *store.path}});
    store.saving_disabled = true;
}

}  // namespace

std::string notes_key(const dsp_protocol::SerialNumber& serial, dsp_protocol::ProfileId slot) {
    return fmt::format("{}/{}", dsp_protocol::format_serial_number(serial), static_cast<int>(slot));
}

namespace {

// The output notes an entry is written with: trailing empty ones are left out.
std::span<const std::string> written_outputs(const Entry& entry) {
    std::span<const std::string> outputs = entry.output_notes;
    while (!outputs.empty() && outputs.back().empty()) {
        outputs = outputs.first(outputs.size() - 1);
    }
    return outputs;
}

// The sizes of the lines `toml_writer::Document` writes, for `notes_document_size`.
std::size_t value_line_size(std::string_view key, std::size_t rendered) {
    return writer::key_size(key) + std::string_view(" = ").size() + rendered + 1;
}

std::size_t header_size(std::span<const std::string_view> path) {
    std::size_t size = std::string_view("\n[]\n").size() + path.size() - 1;
    for (const auto part : path) {
        size += writer::key_size(part);
    }
    return size;
}

std::size_t version_line_size() {
    return value_line_size("version", 1);
}

std::size_t empty_document_size() {
    const std::string_view path[] = {"profiles"};
    return version_line_size() + header_size(path);
}

std::size_t entry_size(std::string_view key, const Entry& entry) {
    const std::string_view path[] = {"profiles", key};
    std::size_t size = header_size(path);
    if (!entry.notes.empty()) {
        size += value_line_size("notes", writer::basic_string_size(entry.notes));
    }
    const auto outputs = written_outputs(entry);
    if (!outputs.empty()) {
        std::size_t list = std::string_view("[]").size() + 2 * (outputs.size() - 1);
        for (const auto& output : outputs) {
            list += writer::basic_string_size(output);
        }
        size += value_line_size("output_notes", list);
    }
    return size;
}

// A digest of an entry as written, by which a save tells the entries another copy changed from
// those this session already holds.
std::uint64_t entry_digest(const Entry& entry) {
    const std::hash<std::string_view> hash;
    std::uint64_t digest = hash(entry.notes);
    for (const auto& output : written_outputs(entry)) {
        digest = (digest ^ hash(output)) * 0x100000001b3ULL + 0x9e3779b97f4a7c15ULL;
    }
    return digest;
}

}  // namespace

struct SaveShare {
    std::mutex mutex;
    // Keys whose change no written save carries yet, each with the newest save carrying it.
    std::map<std::string, std::uint64_t, std::less<>> unwritten;
    // What the written saves found, until the GUI thread takes it: the file's entries that this
    // session did not know (another copy's, or the file's own for a refused change) and the keys
    // gone from the file.
    Entries found;
    std::set<std::string, std::less<>> gone;
    std::vector<std::string> refused_keys;
    std::optional<std::string> failure;  // the first failed save's reason
    bool refused = false;
    bool refused_too_large = false;
    bool disabled = false;
    bool needs_whole = false;  // the file went away: the next save carries every entry
    // Only the saves, one at a time under the notes save lock: the digest of each entry of the
    // file as this session last read or wrote it, and what the lock file has shown.
    std::map<std::string, std::uint64_t, std::less<>> file_digests;
    bool lock_fallback_told = false;
    bool lock_never_let_go = false;
};

tl::expected<std::string, std::string> write_notes_document(const Entries& entries) {
    writer::Document document;
    document.reserve(notes_document_size(entries));  // the text at the bound is never copied
    document.value("version", "1");
    if (entries.empty()) {
        document.header({"profiles"});
    }
    for (const auto& [key, entry] : entries) {
        const auto outputs = written_outputs(entry);
        document.header({"profiles", key});
        if (!entry.notes.empty()) {
            document.value("notes", writer::basic_string(entry.notes));
        }
        if (!outputs.empty()) {
            std::string list = "[";
            for (std::size_t i = 0; i < outputs.size(); ++i) {
                list += (i == 0 ? "" : ", ") + writer::basic_string(outputs[i]);
            }
            document.value("output_notes", list + "]");
        }
    }
    return std::move(document).finish();
}

std::size_t notes_document_size(const Entries& entries) {
    if (entries.empty()) {
        return empty_document_size();
    }
    std::size_t size = version_line_size();
    for (const auto& [key, entry] : entries) {
        size += entry_size(key, entry);
    }
    return size;
}

namespace {

// The reading of a parsed notes document; `dropped` tells whether an entry was left out, each
// with its warning (at start and in a save's reading again alike).
ReadResult read_root(TomlTable root, bool& dropped) {
    dropped = false;
    Loaded loaded;
    if (const auto version = root.find("version"); version != root.end()) {
        const auto* number = version->second.get_if<std::int64_t>();
        loaded.newer = number != nullptr && *number >= 2;
    }
    const auto profiles = root.find("profiles");
    if (profiles == root.end()) {
        return loaded;
    }
    auto* table = profiles->second.get_if<TomlTable>();
    if (table == nullptr) {
        return ProfilesNotATable{};
    }
    for (auto& [key, value] : *table) {
        auto entry = read_entry(value);
        if (!entry) {
            log::warn(target, "Profile notes entry dropped",
                      {{"key", key}, {"error", entry.error()}});
            dropped = true;
            continue;
        }
        // Checked in place: the texts of a file at the bound are neither copied nor rewritten
        // unless they hold a carriage return.
        const auto normalize = [](std::string& text) {
            if (text.find('\r') != std::string::npos) {
                text = dsp_protocol::profile::document::normalize_line_endings(text);
            }
        };
        Annotations checked{std::move(entry->notes), std::move(entry->output_notes)};
        normalize(checked.notes);
        for (auto& output : checked.output_notes) {
            normalize(output);
        }
        const auto valid = dsp_protocol::profile::document::validate_annotations(checked);
        entry->notes = std::move(checked.notes);
        entry->output_notes = std::move(checked.output_notes);
        if (!valid) {
            log::warn(
                target, "Profile notes entry dropped",
                {{"key", key},
                 {"field", valid.error().path},
                 {"reason", dsp_protocol::profile::document::to_string(valid.error().problem)}});
            dropped = true;
            continue;
        }
        // The table is in key order: each entry goes at the end.
        loaded.entries.emplace_hint(loaded.entries.end(), key, std::move(*entry));
    }
    return loaded;
}

ReadResult read_document(std::string_view text, bool& dropped) {
    dropped = false;
    auto root = config::parse_toml(text, notes_value_limit);
    if (!root) {
        return DoesNotParse{root.error()};
    }
    return read_root(std::move(*root), dropped);
}

// The same of a file's text, which is let go once parsed.
ReadResult read_file_text(ScannedTomlText file, bool& dropped) {
    dropped = false;
    auto root = config::parse_scanned_toml(file.text, file.scan, notes_value_limit);
    std::string().swap(file.text);
    if (!root) {
        return DoesNotParse{root.error()};
    }
    return read_root(std::move(*root), dropped);
}

}  // namespace

ReadResult read_notes_document(std::string_view text) {
    bool dropped = false;
    return read_document(text, dropped);
}

std::string notes_not_saved_text(std::string_view reason) {
    return fmt::format("The profile notes could not be saved: {}", reason);
}

std::size_t stored_document_size(const NotesStore& store) {
    return store.entries.empty() ? empty_document_size()
                                 : version_line_size() + store.entries_bytes;
}

NotesStore load_notes_store() {
    NotesStore store;
    notes_save_lock().keep_aside_before_first_write(nullptr);
    const auto roaming = roaming_data_dir();
    const auto folder_missing = [] {
        log::warn(target,
                  "Couldn't find the configuration directory; profile notes will not be kept");
    };
    if (!roaming) {
        folder_missing();
        return store;
    }
    const auto folder = *roaming / product_folder;
    std::error_code error;
    create_private_directories(folder, error);
    if (error) {
        log::warn(target, "Couldn't create the configuration directory",
                  {{"error", io_error_from_errno(error.value()).text}, {"dir", folder}});
        folder_missing();
        return store;
    }
    store.path = folder / "profile-notes.toml";
    auto text = read_scanned_toml_file(*store.path, max_notes_file_bytes, notes_value_limit);
    if (!text) {
        switch (text.error().kind) {
            case TextReadFailure::NotFound:
                return store;
            case TextReadFailure::NotText:
                log::warn(target, "The profile notes file is not text",
                          {{"error", text.error().text}});
                warn_unreadable_kept_aside(store);
                return store;
            case TextReadFailure::TooLarge:
                // Never read: judged by its size alone, as a file no reading could take.
                log::warn(target, "The profile notes file does not parse",
                          {{"error", too_large_text()}});
                warn_unreadable_kept_aside(store);
                return store;
            case TextReadFailure::Other:
                log::warn(target,
                          "Couldn't read the profile notes; notes changed in this session will not "
                          "be saved",
                          {{"error", text.error().text}, {"path", *store.path}});
                store.saving_disabled = true;
                return store;
        }
    }
    bool dropped = false;
    auto result = read_file_text(std::move(*text), dropped);
    if (auto* failed = std::get_if<DoesNotParse>(&result)) {
        log::warn(target, "The profile notes file does not parse", {{"error", failed->error}});
        warn_unreadable_kept_aside(store);
        return store;
    }
    if (std::holds_alternative<ProfilesNotATable>(result)) {
        log::warn(target, "The profile notes file's `profiles` is not a table");
        warn_unreadable_kept_aside(store);
        return store;
    }
    auto& loaded = std::get<Loaded>(result);
    store.entries = std::move(loaded.entries);
    store.saves = std::make_shared<SaveShare>();
    for (const auto& [key, entry] : store.entries) {
        store.entries_bytes += entry_size(key, entry);
        store.saves->file_digests.emplace(key, entry_digest(entry));
    }
    if (loaded.newer) {
        log::warn(target,
                  "The profile notes file is from a newer Quorvane; notes changed in this session "
                  "will not be saved to it",
                  {{"path", *store.path}});
        store.saving_disabled = true;
    } else if (dropped) {
        // The dropped entries exist only in this file: the first save, which leaves them out,
        // keeps the file as read aside.
        notes_save_lock().keep_aside_before_first_write([](const std::filesystem::path& moved_to) {
            log::warn(target,
                      "The profile notes file held entries that were dropped; keeping it aside "
                      "before saving without them",
                      {{"moved_to", moved_to}});
        });
    }
    return store;
}

namespace {

void refuse(NotesStore& store, const std::string& key, bool NotesStore::*flag) {
    store.*flag = true;
    if (std::find(store.refused_keys.begin(), store.refused_keys.end(), key) ==
        store.refused_keys.end()) {
        store.refused_keys.push_back(key);
    }
}

// Sets or removes the key's entry and keeps the bookkeeping of the entries' bytes with it.
void put_entry(NotesStore& store, const std::string& key, std::optional<Entry> entry) {
    const auto found = store.entries.find(key);
    if (found != store.entries.end()) {
        store.entries_bytes -= entry_size(key, found->second);
        if (!entry) {
            store.entries.erase(found);
            return;
        }
        store.entries_bytes += entry_size(key, *entry);
        found->second = std::move(*entry);
        return;
    }
    if (entry) {
        store.entries_bytes += entry_size(key, *entry);
        store.entries.emplace(key, std::move(*entry));
    }
}

}  // namespace

void set_slot_notes(NotesStore& store, const dsp_protocol::SerialNumber& serial,
                    dsp_protocol::ProfileId slot, const Annotations& notes) {
    const std::string key = notes_key(serial, slot);
    const bool all_empty =
        notes.notes.empty() && std::all_of(notes.output_notes.begin(), notes.output_notes.end(),
                                           [](const std::string& text) { return text.empty(); });
    const auto found = store.entries.find(key);
    if (all_empty) {
        if (found != store.entries.end()) {
            put_entry(store, key, std::nullopt);
            store.dirty = true;
            store.changed_keys.insert(key);
        }
        store.changed_this_session = store.changed_this_session || store.dirty;
        return;
    }
    if (found != store.entries.end() && found->second.notes == notes.notes &&
        found->second.output_notes == notes.output_notes) {
        store.changed_this_session = store.changed_this_session || store.dirty;
        return;
    }
    if (found == store.entries.end() && store.entries.size() >= max_notes_entries) {
        log::warn(target, "Profile notes not kept: the notes file holds as many slots as it can",
                  {{"key", key}, {"limit", max_notes_entries}});
        refuse(store, key, &NotesStore::refused);
        return;
    }
    Entry entry{notes.notes, notes.output_notes};
    // The document with this entry, from the bookkeeping: nothing else is measured.
    const std::size_t before = stored_document_size(store);
    const std::size_t old_size = found == store.entries.end() ? 0 : entry_size(key, found->second);
    const std::size_t after =
        version_line_size() + store.entries_bytes - old_size + entry_size(key, entry);
    if (after > max_notes_file_bytes && after > before) {
        log::warn(target, "Profile notes not kept: the notes file would pass its size limit",
                  {{"key", key}, {"size", after}, {"limit", max_notes_file_bytes}});
        refuse(store, key, &NotesStore::refused_too_large);
        return;
    }
    put_entry(store, key, std::move(entry));
    store.changed_keys.insert(key);
    store.dirty = true;
    store.changed_this_session = true;
}

namespace {

// What a save carries: each changed key with its entry, none for a removed one.
using Changes = std::map<std::string, std::optional<Entry>, std::less<>>;

// The entries of `read` with this save's changes applied: removals first, then the others in key
// order, each refused when it would pass the entry cap or make the file longer past
// `max_notes_file_bytes` (logged as an edit's refusal is).
struct Merged {
    Entries entries;
    std::set<std::string, std::less<>> refused;
    bool refused_cap = false;
    bool refused_size = false;
};

Merged merge_changes(Entries read, Changes& changes) {
    Merged merged{std::move(read), {}, false, false};
    Entries& entries = merged.entries;
    for (const auto& [key, change] : changes) {
        if (!change) {
            entries.erase(key);
        }
    }
    // The entries' part of the document, past its version line.
    std::size_t body = entries.empty() ? 0 : notes_document_size(entries) - version_line_size();
    for (auto& [key, change] : changes) {
        if (!change) {
            continue;
        }
        const auto found = entries.find(key);
        const std::size_t old_size = found == entries.end() ? 0 : entry_size(key, found->second);
        const std::size_t new_size = entry_size(key, *change);
        const std::size_t after = version_line_size() + body - old_size + new_size;
        if (found == entries.end() && entries.size() >= max_notes_entries) {
            log::warn(target,
                      "Profile notes not kept: the notes file holds as many slots as it can",
                      {{"key", key}, {"limit", max_notes_entries}});
            merged.refused_cap = true;
            merged.refused.insert(key);
        } else if (after > max_notes_file_bytes && new_size > old_size) {
            log::warn(target, "Profile notes not kept: the notes file would pass its size limit",
                      {{"key", key}, {"size", after}, {"limit", max_notes_file_bytes}});
            merged.refused_size = true;
            merged.refused.insert(key);
        } else {
            entries.insert_or_assign(key, std::move(*change));
            body = body - old_size + new_size;
        }
    }
    return merged;
}

// The notes file read again by a save, judged as at start.
struct Absent {};
struct ReadAgain {
    Loaded loaded;
    bool dropped = false;
};
struct Unusable {};  // set aside as at start, then written anew
struct Unread {      // this save fails; the next one tries again
    std::string error;
};
using Reread = std::variant<Absent, ReadAgain, Unusable, Unread>;

Reread reread(const std::filesystem::path& path) {
    auto text = read_scanned_toml_file(path, max_notes_file_bytes, notes_value_limit);
    if (!text) {
        switch (text.error().kind) {
            case TextReadFailure::NotFound:
                return Absent{};
            case TextReadFailure::NotText:
                log::warn(target, "The profile notes file is not text",
                          {{"error", text.error().text}});
                return Unusable{};
            case TextReadFailure::TooLarge:
                log::warn(target, "The profile notes file does not parse",
                          {{"error", too_large_text()}});
                return Unusable{};
            case TextReadFailure::Other:
                return Unread{text.error().text};
        }
    }
    bool dropped = false;
    auto result = read_file_text(std::move(*text), dropped);
    if (auto* failed = std::get_if<DoesNotParse>(&result)) {
        log::warn(target, "The profile notes file does not parse", {{"error", failed->error}});
        return Unusable{};
    }
    if (std::holds_alternative<ProfilesNotATable>(result)) {
        log::warn(target, "The profile notes file's `profiles` is not a table");
        return Unusable{};
    }
    return ReadAgain{std::get<Loaded>(std::move(result)), dropped};
}

std::string lock_path_of(const std::filesystem::path& notes) {
    return notes.string() + ".lock";
}

// The lock file, opened only as the regular file it should be: never through a link, never
// blocking on a FIFO or a device.
tl::expected<file_ops::OpenFile, std::string> open_lock_file(const std::string& path) {
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        return tl::unexpected(io_error_from_errno(errno).text);
    }
    file_ops::OpenFile file(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return tl::unexpected(io_error_from_errno(errno).text);
    }
    if (!S_ISREG(status.st_mode)) {
        return tl::unexpected(std::string("not a regular file"));
    }
    return file;
}

// The lock between processes, on a file of its own: the notes file is replaced by rename, so a
// lock on it would not hold. A lock file that cannot be used (a folder, a link, no permission, a
// FIFO: each left as it is) gives way to a lock on the settings folder, which every copy meeting
// the same file takes alike. None: the save goes ahead without a lock. Closing the descriptor
// releases it.
std::optional<file_ops::OpenFile> lock_notes_file(const std::filesystem::path& notes,
                                                  SaveShare& share,
                                                  std::chrono::milliseconds wait) {
    const std::string path = lock_path_of(notes);
    auto file = open_lock_file(path);
    if (!file) {
        if (!std::exchange(share.lock_fallback_told, true)) {
            log::warn(target,
                      "The profile notes lock file cannot be used; locking the settings folder "
                      "instead",
                      {{"path", path}, {"reason", file.error()}});
        }
        const int fd = ::open(notes.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            log::warn(target,
                      "The profile notes are saved without a lock: the settings folder cannot "
                      "be locked either",
                      {{"path", path}, {"error", io_error_from_errno(errno).text}});
            return std::nullopt;
        }
        file = file_ops::OpenFile(fd);
    }
    // Once another copy kept the lock past a whole wait, later saves only try it.
    const auto waited = share.lock_never_let_go ? std::chrono::milliseconds(0) : wait;
    const auto deadline = std::chrono::steady_clock::now() + waited;
    while (::flock(file->get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            log::warn(target, "The profile notes are saved without a lock: it cannot be taken",
                      {{"path", path}, {"error", io_error_from_errno(errno).text}});
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            share.lock_never_let_go = true;
            log::warn(target,
                      "Another copy of Quorvane held the profile notes lock; the notes are saved "
                      "without it",
                      {{"path", path}, {"waited", fmt::format("{} ms", waited.count())}});
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    share.lock_never_let_go = false;
    return std::move(*file);
}

struct SaveResult {
    enum class Kind : std::uint8_t { Written, Disabled, NeedsWhole, Failed } kind = Kind::Failed;
    std::string failure;  // Failed, Disabled: the reason, for the user
    Merged merged;        // the refusals
    Entries found;        // the file's entries this session did not know
    std::set<std::string, std::less<>> gone;
    std::map<std::string, std::uint64_t, std::less<>> digests;  // the file as written
    std::optional<std::filesystem::path> kept_aside;
};

SaveResult failed(const std::filesystem::path& path, std::string error) {
    log::warn(target, "Couldn't save the profile notes", {{"error", error}, {"path", path}});
    SaveResult result;
    result.failure = std::move(error);
    return result;
}

SaveResult disabled(std::string reason) {
    SaveResult result;
    result.kind = SaveResult::Kind::Disabled;
    result.failure = std::move(reason);
    return result;
}

// What the file as written holds that this session did not know by `known` (its digests of the
// file as last read or written): each entry whose digest differs, other than the session's own
// kept changes; the file's own for each refused change; the keys gone from the file. The found
// entries are moved out of `written`.
void find_unknown(SaveResult& result, Entries& written, const Changes& changes,
                  const std::map<std::string, std::uint64_t, std::less<>>& known) {
    for (auto& [key, entry] : written) {
        const std::uint64_t digest = entry_digest(entry);
        result.digests.emplace(key, digest);
        const bool refused = result.merged.refused.contains(key);
        if (changes.contains(key) && !refused) {
            continue;  // this session's own
        }
        const auto was = known.find(key);
        if (refused || was == known.end() || was->second != digest) {
            result.found.emplace(key, std::move(entry));
        }
    }
    for (const auto& [key, digest] : known) {
        if (!written.contains(key) && !changes.contains(key)) {
            result.gone.insert(key);
        }
    }
    for (const auto& key : result.merged.refused) {
        if (!written.contains(key)) {
            result.gone.insert(key);
        }
    }
}

// Blocking, on a worker: the lock, the reading again, the merge and the write. `complete`: the
// changes are every entry of the store, so a file gone can be written from them alone.
SaveResult lock_merge_write(const std::filesystem::path& path, SaveShare& share, Changes& changes,
                            bool complete, bool keep_first, std::chrono::milliseconds wait) {
    using Kind = SaveResult::Kind;
    const auto lock = lock_notes_file(path, share, wait);
    auto read = reread(path);
    if (std::holds_alternative<Unusable>(read)) {
        // As at start: kept aside, never over an earlier aside file, and the file written anew.
        const auto aside = move_aside(path);
        if (!aside) {
            log::warn(target,
                      "The profile notes file could not be read, nor moved aside; starting empty",
                      {{"error", aside.error().text}});
            log::warn(target,
                      "Notes changed in this session will not be saved, so as not to replace the "
                      "file that could not be moved aside",
                      {{"path", path}});
            return disabled("the notes file can no longer be read, nor moved aside");
        }
        log::warn(target,
                  "The profile notes file could not be read; starting empty and keeping it aside",
                  {{"moved_to", *aside}});
        read = Absent{};
    }
    if (const auto* unread = std::get_if<Unread>(&read)) {
        return failed(path, unread->error);
    }
    Entries base;
    if (auto* again = std::get_if<ReadAgain>(&read)) {
        if (again->loaded.newer) {
            log::warn(target,
                      "The profile notes file is from a newer Quorvane; notes changed in this "
                      "session will not be saved to it",
                      {{"path", path}});
            return disabled("the notes file is from a newer Quorvane");
        }
        keep_first = keep_first || again->dropped;
        base = std::move(again->loaded.entries);
    } else if (!complete) {
        SaveResult result;
        result.kind = Kind::NeedsWhole;
        return result;
    }
    SaveResult result;
    result.merged = merge_changes(std::move(base), changes);
    Entries& written = result.merged.entries;
    auto text = write_notes_document(written);
    if (!text) {
        log::warn(target, "Couldn't serialise the profile notes", {{"error", text.error()}});
        result.failure = text.error();
        return result;
    }
    find_unknown(result, written, changes, share.file_digests);
    Entries().swap(written);  // one copy of the entries (the store's) beside the text
    if (keep_first) {
        const auto aside = keep_aside(path);
        if (!aside) {
            return failed(path, error_text(aside.error()));  // never replaced without its copy
        }
        result.kept_aside = *aside;
    }
    if (const auto replaced = replace_file_atomically(path, as_bytes(*text)); !replaced) {
        return failed(path, error_text(replaced.error()));
    }
    result.kind = Kind::Written;
    return result;
}

// Under the share's mutex: what a written save found, added to what earlier saves found and the
// GUI thread has not taken in yet.
void record_found(SaveShare& share, SaveResult& result) {
    for (auto& [key, entry] : result.found) {
        share.gone.erase(key);
        share.found.insert_or_assign(key, std::move(entry));
    }
    for (const auto& key : result.gone) {
        share.found.erase(key);
        share.gone.insert(key);
    }
    for (const auto& key : result.merged.refused) {
        share.refused_keys.push_back(key);
    }
    share.refused = share.refused || result.merged.refused_cap;
    share.refused_too_large = share.refused_too_large || result.merged.refused_size;
}

asio::awaitable<void> save_notes(std::filesystem::path path, std::shared_ptr<SaveShare> saves,
                                 Changes changes, bool complete, std::uint64_t sequence,
                                 std::chrono::milliseconds wait) {
    auto guard = co_await notes_save_lock().lock();
    if (sequence < guard.last_written()) {
        co_return;  // a newer save is on disk and carried this one's changes
    }
    {
        std::lock_guard lock(saves->mutex);
        if (saves->disabled) {
            co_return;
        }
    }
    const SaveLock::KeptAside kept = guard.pending_aside();
    auto job = [&path, &saves, &changes, complete, wait, keep = static_cast<bool>(kept)] {
        try {
            return lock_merge_write(path, *saves, changes, complete, keep, wait);
        } catch (const std::exception& error) {
            return failed(path, error.what());
        }
    };
    SaveResult result = co_await async::run_blocking(std::move(job));
    using Kind = SaveResult::Kind;
    std::lock_guard lock(saves->mutex);
    switch (result.kind) {
        case Kind::Failed:
        case Kind::Disabled:
            // Failed: the changes stay unwritten, the next save carries them.
            saves->disabled = result.kind == Kind::Disabled;
            if (!saves->failure && !result.failure.empty()) {
                saves->failure = std::move(result.failure);
            }
            co_return;
        case Kind::NeedsWhole:
            saves->needs_whole = true;
            co_return;
        case Kind::Written:
            break;
    }
    guard.last_written() = sequence;
    if (kept) {
        guard.clear_pending_aside();
        if (result.kept_aside) {
            kept(*result.kept_aside);
        }
    } else if (result.kept_aside) {
        log::warn(target,
                  "The profile notes file held entries that were dropped; keeping it aside "
                  "before saving without them",
                  {{"moved_to", *result.kept_aside}});
    }
    std::erase_if(saves->unwritten, [&](const auto& item) { return item.second <= sequence; });
    saves->file_digests = std::move(result.digests);
    record_found(*saves, result);
}

}  // namespace

BackgroundTask notes_save_body(NotesStore& store, SaveOccasion occasion) {
    const bool was_dirty = std::exchange(store.dirty, false);
    if (!was_dirty || store.saving_disabled || !store.path) {
        return {};
    }
    if (!store.saves) {
        store.saves = std::make_shared<SaveShare>();
    }
    const std::uint64_t sequence = take_notes_save_number();
    // The save carries every key no written save carries yet, with the store's values now; the
    // close's save, and one after the file went away, carry every entry.
    const bool whole =
        occasion == SaveOccasion::Closing || std::exchange(store.save_whole_next, false);
    Changes changes;
    {
        std::lock_guard lock(store.saves->mutex);
        for (const auto& key : store.changed_keys) {
            store.saves->unwritten.insert_or_assign(key, sequence);
        }
        for (const auto& [key, number] : store.saves->unwritten) {
            changes.emplace(key, std::nullopt);
        }
    }
    store.changed_keys.clear();
    std::size_t present = 0;
    for (auto& [key, change] : changes) {
        if (const auto found = store.entries.find(key); found != store.entries.end()) {
            change = found->second;
            ++present;
        }
    }
    if (whole) {
        for (const auto& [key, entry] : store.entries) {
            if (changes.emplace(key, entry).second) {
                ++present;
            }
        }
    }
    const bool complete = present == store.entries.size();
    const std::chrono::milliseconds wait =
        occasion == SaveOccasion::Closing ? notes_close_lock_wait : notes_lock_wait;
    // Shared, not copied, by the task's function: it runs once.
    auto carried = std::make_shared<Changes>(std::move(changes));
    return make_background_task(
        [path = *store.path, saves = store.saves, carried, complete, sequence, wait]() {
            return save_notes(path, saves, std::move(*carried), complete, sequence, wait);
        });
}

void take_in_saved_notes(NotesStore& store) {
    if (!store.saves) {
        return;
    }
    Entries found;
    std::set<std::string, std::less<>> gone;
    std::vector<std::string> refused_keys;
    std::set<std::string, std::less<>> unwritten;
    {
        std::lock_guard lock(store.saves->mutex);
        found = std::exchange(store.saves->found, {});
        gone = std::exchange(store.saves->gone, {});
        refused_keys = std::exchange(store.saves->refused_keys, {});
        store.refused = store.refused || std::exchange(store.saves->refused, false);
        store.refused_too_large =
            store.refused_too_large || std::exchange(store.saves->refused_too_large, false);
        store.saving_disabled = store.saving_disabled || store.saves->disabled;
        if (auto failure = std::exchange(store.saves->failure, std::nullopt);
            failure && !store.save_failure_told) {
            store.save_failure = std::move(failure);
        }
        if (std::exchange(store.saves->needs_whole, false)) {
            store.save_whole_next = true;
            store.dirty = true;
        }
        for (const auto& [key, number] : store.saves->unwritten) {
            unwritten.insert(key);
        }
    }
    // Slots this session changed after that save's snapshot keep their newer notes.
    const auto untouched = [&](const std::string& key) {
        return !store.changed_keys.contains(key) && !unwritten.contains(key);
    };
    for (const auto& key : refused_keys) {
        if (untouched(key) && std::find(store.refused_keys.begin(), store.refused_keys.end(),
                                        key) == store.refused_keys.end()) {
            store.refused_keys.push_back(key);
        }
    }
    for (const auto& key : gone) {
        if (untouched(key)) {
            put_entry(store, key, std::nullopt);
        }
    }
    for (auto& [key, entry] : found) {
        if (untouched(key)) {
            put_entry(store, key, std::move(entry));
        }
    }
}

}  // namespace quorvane::notes_store
