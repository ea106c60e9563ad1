#include <cerrno>
#include <mutex>
#include <span>
#include <thread>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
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

tl::expected<std::string, std::string> read_text_value(const TomlValue& value) {
    if (const auto* text = value.get_if<std::string>()) {
        return *text;
    }
    if (const auto* date = value.get_if<TomlDateTime>()) {
        return date->text;
    }
    return tl::unexpected(
        fmt::format("invalid type: {}, expected a string", config::describe_value(value)));
}

tl::expected<std::vector<std::string>, std::string> read_text_list(const TomlValue& value) {
    const auto* array = value.get_if<TomlArray>();
    if (array == nullptr) {
        return tl::unexpected(
            fmt::format("invalid type: {}, expected a sequence", config::describe_value(value)));
    }
    std::vector<std::string> texts;
    for (const auto& element : *array) {
        auto text = read_text_value(element);
        if (!text) {
            return tl::unexpected(text.error());
        }
        texts.push_back(std::move(*text));
    }
    return texts;
}

tl::expected<Entry, std::string> read_entry(const TomlValue& value) {
    Entry entry;
    if (const auto* array = value.get_if<TomlArray>()) {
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
    const auto* table = value.get_if<TomlTable>();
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

}  // namespace

tl::expected<std::string, std::string> write_notes_document(const Entries& entries) {
    writer::Document document;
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

// The reading of `read_notes_document`; `dropped` tells whether an entry was left out. A save's
// reading again warns of no dropped entry: the start did.
ReadResult read_document(std::string_view text, bool& dropped, bool warn = true) {
    dropped = false;
    const auto root = config::parse_toml(text, notes_value_limit);
    if (!root) {
        return DoesNotParse{root.error()};
    }
    Loaded loaded;
    if (const auto version = root->find("version"); version != root->end()) {
        const auto* number = version->second.get_if<std::int64_t>();
        loaded.newer = number != nullptr && *number >= 2;
    }
    const auto profiles = root->find("profiles");
    if (profiles == root->end()) {
        return loaded;
    }
    const auto* table = profiles->second.get_if<TomlTable>();
    if (table == nullptr) {
        return ProfilesNotATable{};
    }
    for (const auto& [key, value] : *table) {
        auto entry = read_entry(value);
        if (!entry) {
            if (warn) {
                log::warn(target, "Profile notes entry dropped",
                          {{"key", key}, {"error", entry.error()}});
            }
            dropped = true;
            continue;
        }
        using dsp_protocol::profile::document::normalize_line_endings;
        entry->notes = normalize_line_endings(entry->notes);
        for (auto& output : entry->output_notes) {
            output = normalize_line_endings(output);
        }
        const auto valid = dsp_protocol::profile::document::validate_annotations(
            Annotations{entry->notes, entry->output_notes});
        if (!valid) {
            if (warn) {
                log::warn(target, "Profile notes entry dropped",
                          {{"key", key},
                           {"field", valid.error().path},
                           {"reason",
                            dsp_protocol::profile::document::to_string(valid.error().problem)}});
            }
            dropped = true;
            continue;
        }
        loaded.entries.emplace(key, std::move(*entry));
    }
    return loaded;
}

}  // namespace

ReadResult read_notes_document(std::string_view text) {
    bool dropped = false;
    return read_document(text, dropped);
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
    auto text = read_toml_file(*store.path, max_notes_file_bytes, notes_value_limit);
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
    auto result = read_document(*text, dropped);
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

// The document's size as it is and with the key's entry replaced by (or added as) `entry`.
std::pair<std::size_t, std::size_t> document_sizes_with(const Entries& entries,
                                                        std::string_view key, const Entry& entry) {
    std::size_t others = version_line_size();
    std::size_t replaced = 0;
    for (const auto& [other_key, other] : entries) {
        (other_key == key ? replaced : others) += entry_size(other_key, other);
    }
    const std::size_t before = entries.empty() ? empty_document_size() : others + replaced;
    return {before, others + entry_size(key, entry)};
}

}  // namespace

void set_slot_notes(NotesStore& store, const dsp_protocol::SerialNumber& serial,
                    dsp_protocol::ProfileId slot, const Annotations& notes) {
    const std::string key = notes_key(serial, slot);
    const bool all_empty =
        notes.notes.empty() && std::all_of(notes.output_notes.begin(), notes.output_notes.end(),
                                           [](const std::string& text) { return text.empty(); });
    if (all_empty) {
        if (store.entries.erase(key) > 0) {
            store.dirty = true;
            store.changed_keys.insert(key);
        }
        store.changed_this_session = store.changed_this_session || store.dirty;
        return;
    }
    Entry entry{notes.notes, notes.output_notes};
    const auto found = store.entries.find(key);
    if (found != store.entries.end() && found->second == entry) {
        store.changed_this_session = store.changed_this_session || store.dirty;
        return;
    }
    if (found == store.entries.end() && store.entries.size() >= max_notes_entries) {
        log::warn(target, "Profile notes not kept: the notes file holds as many slots as it can",
                  {{"key", key}, {"limit", max_notes_entries}});
        store.refused = true;
        return;
    }
    const auto [before, after] = document_sizes_with(store.entries, key, entry);
    if (after > max_notes_file_bytes && after > before) {
        log::warn(target, "Profile notes not kept: the notes file would pass its size limit",
                  {{"key", key}, {"size", after}, {"limit", max_notes_file_bytes}});
        store.refused_too_large = true;
        return;
    }
    store.entries.insert_or_assign(key, std::move(entry));
    store.changed_keys.insert(key);
    store.dirty = true;
    store.changed_this_session = true;
}

struct SaveShare {
    std::mutex mutex;
    // Keys whose change no written save carries yet, each with the newest snapshot holding it.
    std::map<std::string, std::uint64_t, std::less<>> unwritten;
    // The file's entries as the newest written save left it, until the GUI thread takes them.
    std::optional<Entries> found;
    bool refused = false;
    bool refused_too_large = false;
    bool disabled = false;
};

namespace {

// The entries of `read` with this session's changes (`changed` keys, values from `snapshot`, a
// key it lacks removed) applied: removals first, then the others in key order, each refused
// when it would pass the entry cap or make the file longer past `max_notes_file_bytes`.
struct Merged {
    Entries entries;
    bool refused_cap = false;
    bool refused_size = false;
};

Merged merge_changes(Entries read, const Entries& snapshot,
                     const std::set<std::string, std::less<>>& changed) {
    Merged merged{std::move(read), false, false};
    Entries& entries = merged.entries;
    for (const auto& key : changed) {
        if (!snapshot.contains(key)) {
            entries.erase(key);
        }
    }
    // The entries' part of the document, past its version line.
    std::size_t body = entries.empty() ? 0 : notes_document_size(entries) - version_line_size();
    for (const auto& key : changed) {
        const auto wanted = snapshot.find(key);
        if (wanted == snapshot.end()) {
            continue;
        }
        const auto found = entries.find(key);
        const std::size_t old_size = found == entries.end() ? 0 : entry_size(key, found->second);
        const std::size_t new_size = entry_size(key, wanted->second);
        const std::size_t after = version_line_size() + body - old_size + new_size;
        if (found == entries.end() && entries.size() >= max_notes_entries) {
            merged.refused_cap = true;
        } else if (after > max_notes_file_bytes && new_size > old_size) {
            merged.refused_size = true;
        } else {
            entries.insert_or_assign(key, wanted->second);
            body = body - old_size + new_size;
        }
    }
    return merged;
}

// The notes file read again by a save, judged as at start.
struct Absent {};
struct Unusable {  // nothing is written, nor ever again this session
    std::string reason;
    std::string error;
};
struct Unread {  // this save fails; the next one tries again
    std::string error;
};
using Reread = std::variant<Absent, Loaded, Unusable, Unread>;

Reread reread(const std::filesystem::path& path) {
    auto text = read_toml_file(path, max_notes_file_bytes, notes_value_limit);
    if (!text) {
        switch (text.error().kind) {
            case TextReadFailure::NotFound:
                return Absent{};
            case TextReadFailure::NotText:
                return Unusable{"the file is not text", text.error().text};
            case TextReadFailure::TooLarge:
                return Unusable{"the file does not parse", too_large_text()};
            case TextReadFailure::Other:
                return Unread{text.error().text};
        }
    }
    bool dropped = false;
    auto result = read_document(*text, dropped, false);
    if (auto* failed = std::get_if<DoesNotParse>(&result)) {
        return Unusable{"the file does not parse", failed->error};
    }
    if (std::holds_alternative<ProfilesNotATable>(result)) {
        return Unusable{"the file's `profiles` is not a table", ""};
    }
    return std::get<Loaded>(std::move(result));
}

// The lock between processes, on a file of its own: the notes file is replaced by rename, so a
// lock on it would not hold. Closing the descriptor releases it.
tl::expected<file_ops::OpenFile, std::string> lock_notes_file(const std::filesystem::path& notes) {
    const std::string path = notes.string() + ".lock";
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        return tl::unexpected(io_error_from_errno(errno).text);
    }
    file_ops::OpenFile file(fd);
    const auto deadline = std::chrono::steady_clock::now() + notes_lock_wait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return tl::unexpected(io_error_from_errno(errno).text);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return tl::unexpected(
                fmt::format("another copy of Quorvane held the notes file's lock for {} s",
                            notes_lock_wait.count()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return file;
}

struct SaveResult {
    enum class Kind : std::uint8_t { Written, Disabled, Failed } kind = Kind::Failed;
    Merged merged;  // the file's entries as written
    std::optional<std::filesystem::path> kept_aside;
};

void warn_not_saved(const std::filesystem::path& path, const std::string& error) {
    log::warn(target, "Couldn't save the profile notes", {{"error", error}, {"path", path}});
}

// Blocking, on a worker: the lock, the reading again, the merge and the write.
SaveResult lock_merge_write(const std::filesystem::path& path, const Entries& snapshot,
                            const std::set<std::string, std::less<>>& changed, bool keep_first) {
    using Kind = SaveResult::Kind;
    const auto lock = lock_notes_file(path);
    if (!lock) {
        warn_not_saved(path, lock.error());
        return {};
    }
    SaveResult result;
    auto read = reread(path);
    if (const auto* unusable = std::get_if<Unusable>(&read)) {
        log::warn(target,
                  "The profile notes file could not be read again; notes changed in this session "
                  "will not be saved",
                  {{"reason", unusable->reason}, {"error", unusable->error}, {"path", path}});
        result.kind = Kind::Disabled;
        return result;
    }
    if (const auto* unread = std::get_if<Unread>(&read)) {
        warn_not_saved(path, unread->error);
        return result;
    }
    if (auto* loaded = std::get_if<Loaded>(&read)) {
        if (loaded->newer) {
            log::warn(target,
                      "The profile notes file is from a newer Quorvane; notes changed in this "
                      "session will not be saved to it",
                      {{"path", path}});
            result.kind = Kind::Disabled;
            return result;
        }
        result.merged = merge_changes(std::move(loaded->entries), snapshot, changed);
    } else {
        result.merged.entries = snapshot;  // no file: the whole store
    }
    const auto text = write_notes_document(result.merged.entries);
    if (!text) {
        log::warn(target, "Couldn't serialise the profile notes", {{"error", text.error()}});
        return result;
    }
    if (keep_first) {
        const auto aside = keep_aside(path);
        if (!aside) {
            warn_not_saved(path, error_text(aside.error()));  // never replaced without its copy
            return result;
        }
        result.kept_aside = *aside;
    }
    if (const auto written = replace_file_atomically(path, as_bytes(*text)); !written) {
        warn_not_saved(path, error_text(written.error()));
        return result;
    }
    result.kind = Kind::Written;
    return result;
}

asio::awaitable<void> save_notes(std::filesystem::path path, std::shared_ptr<SaveShare> saves,
                                 Entries snapshot, std::uint64_t sequence) {
    auto guard = co_await notes_save_lock().lock();
    if (sequence < guard.last_written()) {
        co_return;  // a newer snapshot is on disk and carried this one's changes
    }
    std::set<std::string, std::less<>> changed;
    {
        std::lock_guard lock(saves->mutex);
        if (saves->disabled) {
            co_return;
        }
        for (const auto& [key, number] : saves->unwritten) {
            if (number <= sequence) {
                changed.insert(key);
            }
        }
    }
    const SaveLock::KeptAside kept = guard.pending_aside();
    auto job = [&path, &snapshot, &changed, keep = static_cast<bool>(kept)] {
        try {
            return lock_merge_write(path, snapshot, changed, keep);
        } catch (const std::exception& error) {
            warn_not_saved(path, error.what());
            return SaveResult{};
        }
    };
    SaveResult result = co_await async::run_blocking(std::move(job));
    if (result.kind == SaveResult::Kind::Failed) {
        co_return;  // the changes stay unwritten: the next save carries them
    }
    std::lock_guard lock(saves->mutex);
    if (result.kind == SaveResult::Kind::Disabled) {
        saves->disabled = true;
        co_return;
    }
    guard.last_written() = sequence;
    if (kept) {
        guard.clear_pending_aside();
        if (result.kept_aside) {
            kept(*result.kept_aside);
        }
    }
    std::erase_if(saves->unwritten, [&](const auto& item) { return item.second <= sequence; });
    saves->refused = saves->refused || result.merged.refused_cap;
    saves->refused_too_large = saves->refused_too_large || result.merged.refused_size;
    saves->found = std::move(result.merged.entries);
}

}  // namespace

BackgroundTask notes_save_body(NotesStore& store) {
    const bool was_dirty = std::exchange(store.dirty, false);
    if (!was_dirty || store.saving_disabled || !store.path) {
        return {};
    }
    if (!store.saves) {
        store.saves = std::make_shared<SaveShare>();
    }
    const std::uint64_t sequence = take_notes_save_number();
    {
        std::lock_guard lock(store.saves->mutex);
        for (const auto& key : store.changed_keys) {
            store.saves->unwritten.insert_or_assign(key, sequence);
        }
    }
    store.changed_keys.clear();
    return notes_save_task(*store.path, store.saves, store.entries, sequence);
}

BackgroundTask notes_save_task(std::filesystem::path path, std::shared_ptr<SaveShare> saves,
                               Entries snapshot, std::uint64_t sequence) {
    return make_background_task([path = std::move(path), saves = std::move(saves),
                                 snapshot = std::move(snapshot),
                                 sequence] { return save_notes(path, saves, snapshot, sequence); });
}

void take_in_saved_notes(NotesStore& store) {
    if (!store.saves) {
        return;
    }
    std::optional<Entries> found;
    std::set<std::string, std::less<>> unwritten;
    {
        std::lock_guard lock(store.saves->mutex);
        found = std::exchange(store.saves->found, std::nullopt);
        store.refused = store.refused || std::exchange(store.saves->refused, false);
        store.refused_too_large =
            store.refused_too_large || std::exchange(store.saves->refused_too_large, false);
        store.saving_disabled = store.saving_disabled || store.saves->disabled;
        for (const auto& [key, number] : store.saves->unwritten) {
            unwritten.insert(key);
        }
    }
    if (!found) {
        return;
    }
    // Slots this session changed after that save's snapshot keep their newer notes.
    const auto untouched = [&](const std::string& key) {
        return !store.changed_keys.contains(key) && !unwritten.contains(key);
    };
    std::erase_if(store.entries, [&](const auto& item) {
        return !found->contains(item.first) && untouched(item.first);
    });
    for (auto& [key, entry] : *found) {
        if (untouched(key)) {
            store.entries.insert_or_assign(key, std::move(entry));
        }
    }
}

}  // namespace quorvane::notes_store
