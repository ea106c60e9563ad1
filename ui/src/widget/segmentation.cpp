/*
 * Finds where UTF-8 text may be divided into characters, words and line pieces, using ICU break
 * iterators. Offsets going in and out are bytes, not characters. The functions are stateless: each
 * builds an iterator over the text it was given, moves it and drops it, so the cost of a call
 * includes opening one. Offsets past the end are brought back to it, and the end of a search gives
 * 0 or the text's size, never ICU's own marker.
 */
#include <memory>

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <quorvane/stop.hpp>
#include <ui/message.hpp>
#include <ui/widget/segmentation.hpp>

namespace ui::widget::segmentation {

namespace {

// A break iterator over UTF-8 bytes; the bytes must outlive it.
class Breaks {
  public:
    // Opening the text as UTF-8 makes ICU count in bytes, so its positions serve as offsets into
    // the string_view. The ICU calls share one status: after a failure the later ones do nothing,
    // and one check at the end covers them.
    Breaks(UBreakIteratorType type, std::string_view text) {
        UErrorCode status = U_ZERO_ERROR;
        text_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
        iter_ = ubrk_open(type, "", nullptr, 0, &status);
        if (U_SUCCESS(status)) {
            ubrk_setUText(iter_, text_, &status);
        }
        if (U_FAILURE(status)) {
            quorvane::stop_on_broken_invariant("ICU break iterators open on valid UTF-8");
        }
    }
    ~Breaks() {
        // The iterator reads through the text object, so it is closed first.
        ubrk_close(iter_);
        utext_close(text_);
    }
    // Both handles are owned, and a copy would close them twice.
    Breaks(const Breaks&) = delete;
    Breaks& operator=(const Breaks&) = delete;

    [[nodiscard]] UBreakIterator* get() const { return iter_; }
    // Includes both ends, so "ab" gives 0, 1, 2 for characters. It moves the shared iterator
    // although it is const.
    std::vector<std::size_t> all() const {
        std::vector<std::size_t> out;
        for (int32_t b = ubrk_first(iter_); b != UBRK_DONE; b = ubrk_next(iter_)) {
            out.push_back(static_cast<std::size_t>(b));
        }
        return out;
    }

  private:
    UText* text_ = nullptr;
    UBreakIterator* iter_ = nullptr;
};

int32_t clamp_offset(std::string_view text, std::size_t offset) {
    return static_cast<int32_t>(std::min(offset, text.size()));
}

// A word segment is one whose rule status says letters, numbers, kana or ideographs.
bool is_word(const Breaks& b) {
    // The rule status describes the segment ending at the boundary last returned, so this must be
    // asked right after a move. Spaces and punctuation fall below the limit.
    return ubrk_getRuleStatus(b.get()) >= UBRK_WORD_NONE_LIMIT;
}

}  // namespace

std::vector<std::size_t> grapheme_boundaries(std::string_view text) {
    if (text.empty()) {
        // Empty text has the one boundary 0, so the result always has a first and last entry.
        return {0};
    }
    return Breaks(UBRK_CHARACTER, text).all();
}

std::size_t next_grapheme(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) {
        return text.size();
    }
    const Breaks b(UBRK_CHARACTER, text);
    // Strictly after the offset: from a boundary this is the next one, from inside a character its
    // end.
    const int32_t next = ubrk_following(b.get(), clamp_offset(text, offset));
    return next == UBRK_DONE ? text.size() : static_cast<std::size_t>(next);
}

std::size_t previous_grapheme(std::string_view text, std::size_t offset) {
    if (offset == 0 || text.empty()) {
        return 0;
    }
    const Breaks b(UBRK_CHARACTER, text);
    // Strictly before the offset, so from inside a character this gives that character's start.
    const int32_t prev = ubrk_preceding(b.get(), clamp_offset(text, offset));
    return prev == UBRK_DONE ? 0 : static_cast<std::size_t>(prev);
}

// The nearest character boundary at or below the offset; unlike previous_grapheme it leaves an
// offset already on a boundary alone. For an e followed by a two-byte combining accent, offset 2
// first steps back to 1, which is no boundary, and ends at 0.
std::size_t grapheme_floor(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) {
        return text.size();
    }
    // ICU pins an offset inside a UTF-8 sequence to the sequence's start: do that first.
    while (offset > 0 && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) {
        --offset;
    }
    const Breaks b(UBRK_CHARACTER, text);
    if (ubrk_isBoundary(b.get(), clamp_offset(text, offset)) != 0) {
        return offset;
    }
    const int32_t prev = ubrk_preceding(b.get(), clamp_offset(text, offset));
    return prev == UBRK_DONE ? 0 : static_cast<std::size_t>(prev);
}

std::vector<std::size_t> word_boundaries(std::string_view text) {
    if (text.empty()) {
        return {0};
    }
    return Breaks(UBRK_WORD, text).all();
}

// Steps back over segments until one is a word. In "foo bar" offset 7 gives 4; offset 4 first
// meets the space, skips it and gives 0. From inside a word it gives that word's start, and with
// no word before it gives 0.
std::size_t previous_word_start(std::string_view text, std::size_t offset) {
    if (text.empty()) {
        return 0;
    }
    const Breaks b(UBRK_WORD, text);
    int32_t at = clamp_offset(text, offset);
    while (true) {
        const int32_t start = ubrk_preceding(b.get(), at);
        if (start == UBRK_DONE) {
            return 0;
        }
        // The status belongs to the segment ending at the boundary the iterator left.
        ubrk_following(b.get(), start);
        if (is_word(b)) {
            return static_cast<std::size_t>(start);
        }
        if (start == 0) {
            return 0;
        }
        at = start;
    }
}

// Moving forward, the status already belongs to the segment just passed, so no extra step is
// needed. In "foo bar" offset 3 passes the space ending at 4 and gives 7.
std::size_t next_word_end(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) {
        return text.size();
    }
    const Breaks b(UBRK_WORD, text);
    int32_t at = clamp_offset(text, offset);
    while (true) {
        const int32_t end = ubrk_following(b.get(), at);
        if (end == UBRK_DONE) {
            return text.size();
        }
        if (is_word(b)) {
            return static_cast<std::size_t>(end);
        }
        at = end;
    }
}

std::pair<std::size_t, std::size_t> word_at(std::string_view text, std::size_t offset) {
    if (text.empty()) {
        return {0, 0};
    }
    const Breaks b(UBRK_WORD, text);
    // Pulled back to the last byte so that an offset at the very end picks the last segment: in
    // "foo bar" both 5 and 7 give {4, 7}. The segment need not be a word; offset 3 gives the
    // space, {3, 4}.
    const int32_t at = std::min(clamp_offset(text, offset), static_cast<int32_t>(text.size()) - 1);
    const int32_t end = ubrk_following(b.get(), at);
    const int32_t start = ubrk_preceding(b.get(), end);
    return {static_cast<std::size_t>(start == UBRK_DONE ? 0 : start),
            static_cast<std::size_t>(end == UBRK_DONE ? static_cast<int32_t>(text.size()) : end)};
}

// Break iterators over a long text are slow to move in (ICU goes back far for a safe start),
// so each cut is looked for in a window around it: a break depends on a few characters on
// either side only.
std::vector<std::size_t> piece_starts(std::string_view text, std::size_t from, std::size_t to,
                                      std::size_t target) {
    constexpr std::size_t lookahead = 64;
    const auto char_start = [&](std::size_t at) {
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
            ++at;
        }
        return at;
    };
    std::vector<std::size_t> out{from};
    // Stops once at most one and a half targets remain, which avoids a tiny last piece. With a
    // target of 100, a rest of 150 stays whole and one of 151 is cut.
    for (std::size_t start = from; to > start && to - start > target + target / 2;) {
        // The search starts half a target in, so a cut found there leaves a piece longer than
        // that. Both ends of the window are moved to character starts, since ICU must be given
        // whole UTF-8 sequences.
        const std::size_t window = char_start(start + target / 2);
        const std::size_t wanted = start + target;
        const std::string_view part =
            text.substr(window, char_start(std::min(to, wanted + lookahead)) - window);
        const std::size_t in_part = wanted - window;
        const auto before = [&](UBreakIteratorType type) -> std::size_t {
            const Breaks b(type, part);
            // ubrk_preceding looks strictly below its argument, so the extra byte lets a break at
            // the wanted place itself count.
            const int32_t at = ubrk_preceding(b.get(), clamp_offset(part, in_part + 1));
            return at == UBRK_DONE ? 0 : static_cast<std::size_t>(at);
        };
        std::size_t cut = before(UBRK_LINE);
        // Zero is the window's own start, which is an edge of the cut-out text and not a real
        // break, so it counts as nothing found.
        if (cut == 0) {
            // A run without a break opportunity: cut it between two characters.
            cut = before(UBRK_CHARACTER);
        }
        if (cut == 0) {
            break;  // one character over half a piece long: leave it whole
        }
        // The cut is counted from the window, hence the sum. It is above zero here, so start grows
        // on each round and the loop ends.
        start = window + cut;
        out.push_back(start);
    }
    return out;
}

}  // namespace ui::widget::segmentation
