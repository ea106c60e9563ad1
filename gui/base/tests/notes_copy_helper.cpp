// One copy of the program's notes store for the two-copies test: it loads the store of the home
// it is given, then for each "round N" line on its standard input makes that round's edits,
// saves as the application does and takes in what the save found; it answers "done" with the
// number of entries the take-in changed (another copy's writes). "end" ends it.
#include <iostream>
#include <string>
#include <vector>

#include <quorvane/base/background_task.hpp>
#include <quorvane/base/notes_store.hpp>

#include "notes_copies.hpp"

int main(int argc, char** argv) {
    namespace ns = quorvane::notes_store;
    if (argc != 2 || std::string(argv[1]).size() != 1) {
        std::cerr << "usage: notes_copy_helper A|B\n";
        return 2;
    }
    const char copy = argv[1][0];
    ns::NotesStore store = ns::load_notes_store();
    std::string line;
    while (std::getline(std::cin, line) && line != "end") {
        const int round = std::stoi(line.substr(line.find(' ') + 1));
        for (const auto& edit : notes_copies::edits_of(copy, round)) {
            ns::set_slot_notes(store, edit.serial, edit.slot, {edit.notes, {}});
        }
        std::vector<quorvane::BackgroundTask> saves;
        saves.push_back(ns::notes_save_body(store));
        quorvane::run_to_completion(std::move(saves));
        const ns::Entries before = store.entries;
        ns::take_in_saved_notes(store);
        std::size_t taken_in = 0;
        for (const auto& [key, entry] : store.entries) {
            const auto was = before.find(key);
            taken_in += was == before.end() || was->second != entry ? 1U : 0U;
        }
        for (const auto& [key, entry] : before) {
            taken_in += store.entries.contains(key) ? 0U : 1U;
        }
        std::cout << "done " << taken_in << (store.saving_disabled ? " disabled" : "") << std::endl;
    }
    return 0;
}
