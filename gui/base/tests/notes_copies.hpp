#pragma once
// The edits of the two-copies test: what each copy of the program does to the notes of its own
// units in each round (adding, changing and clearing slots), shared by the helper that makes
// them and the test that checks the file they leave.

#include <string>
#include <vector>

#include <fmt/format.h>

#include <dsp_protocol/types.hpp>
#include <quorvane/base/notes_store.hpp>

namespace notes_copies {

struct Edit {
    dsp_protocol::SerialNumber serial;
    dsp_protocol::ProfileId slot;
    std::string notes;  // empty: the slot is cleared
};

inline dsp_protocol::SerialNumber unit_of(char copy, int unit) {
    return *dsp_protocol::parse_serial_number(fmt::format("{}{:015X}", copy, unit));
}

inline dsp_protocol::ProfileId slot_of(int unit) {
    return dsp_protocol::all_profile_ids[static_cast<std::size_t>(unit % 4)];
}

// Round r adds unit r's notes, changes unit r - 1's and, every third round, clears unit r - 2's.
inline std::vector<Edit> edits_of(char copy, int round) {
    std::vector<Edit> edits;
    edits.push_back({unit_of(copy, round), slot_of(round), fmt::format("{} {}", copy, round)});
    if (round >= 1) {
        edits.push_back({unit_of(copy, round - 1), slot_of(round - 1),
                         fmt::format("{} {} changed in round {}", copy, round - 1, round)});
    }
    if (round >= 2 && round % 3 == 0) {
        edits.push_back({unit_of(copy, round - 2), slot_of(round - 2), ""});
    }
    return edits;
}

// The entries both copies' edits of `rounds` rounds leave.
inline quorvane::notes_store::Entries expected_after(int rounds) {
    quorvane::notes_store::Entries entries;
    for (const char copy : {'A', 'B'}) {
        for (int round = 0; round < rounds; ++round) {
            for (const Edit& edit : edits_of(copy, round)) {
                const auto key = quorvane::notes_store::notes_key(edit.serial, edit.slot);
                if (edit.notes.empty()) {
                    entries.erase(key);
                } else {
                    entries[key] = quorvane::notes_store::Entry{edit.notes, {}};
                }
            }
        }
    }
    return entries;
}

}  // namespace notes_copies
