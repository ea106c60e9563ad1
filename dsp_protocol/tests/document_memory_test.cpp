// Reading a huge text that is no profile keeps memory within a small multiple of the text: this
// executable tracks the live heap through a replaced global operator new.
#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include <gtest/gtest.h>
#include <malloc.h>

#include <dsp_protocol/profile/document/load.hpp>

namespace {
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void note_allocated(std::size_t bytes) {
    const std::size_t now = live_bytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    std::size_t peak = peak_bytes.load(std::memory_order_relaxed);
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}
}  // namespace

// The replacements pair malloc with free; GCC takes the inlined pair for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        note_allocated(::malloc_usable_size(p));
        return p;
    }
    throw std::bad_alloc();
}
namespace {
void release(void* p) {
    if (p != nullptr) {
        live_bytes.fetch_sub(::malloc_usable_size(p), std::memory_order_relaxed);
    }
    std::free(p);
}
}  // namespace

void operator delete(void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
#pragma GCC diagnostic pop

namespace {

using dsp_protocol::DeviceModel;
using namespace dsp_protocol::profile::document;

constexpr std::size_t ten_mb = std::size_t{10} * 1024 * 1024;

// `open`, then `element` repeated with commas until the text reaches about 10 MB, then `close`.
std::string huge(const std::string& open, const std::string& element, const std::string& close) {
    std::string text = open + element;
    text.reserve(ten_mb + element.size() + close.size() + 1);
    while (text.size() < ten_mb) {
        text += ',';
        text += element;
    }
    return text + close;
}

TEST(DocumentMemory, HugeTextsThatAreNoProfileAreAnsweredWithoutBuildingThem) {
    struct Case {
        std::string name;
        std::function<std::string()> text;  // built only while its case runs
        std::string error;
    };
    const std::vector<Case> cases = {
        {"array of zeros", [] { return huge("[", "0", "]"); }, "not a Quorvane profile"},
        {"array of arrays", [] { return huge("[", "[0,[1.5]]", "]"); }, "not a Quorvane profile"},
        {"array of objects", [] { return huge("[", R"({"a":null})", "]"); },
         "not a Quorvane profile"},
        {"array of strings", [] { return huge("[", R"("text")", "]"); }, "not a Quorvane profile"},
        {"the array header form, then more",
         [] { return huge(R"(["quorvane-profile",1)", "0", "]"); }, "not a Quorvane profile"},
        {"object without a tag", [] { return huge(R"({"a":[)", "0", "]}"); },
         "not a Quorvane profile"},
        {"array broken at its end", [] { return huge("[", "0", "]x"); },
         "trailing characters at line 1 column 6"},
    };
    for (const auto& c : cases) {
        const std::string text = c.text();
        const std::size_t before = live_bytes.load();
        peak_bytes.store(before);
        const auto loaded = load_document(text, DeviceModel::Ostrel);
        const std::size_t peak = peak_bytes.load();
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_EQ(to_string(loaded.error()), c.error) << c.name;
        // The text itself is held by the test; the reading may add a small multiple at most.
        EXPECT_LT(peak, std::size_t{50} * 1024 * 1024) << c.name;
        EXPECT_LT(peak - before, text.size()) << c.name << ": " << (peak - before) << " bytes";
    }
}

}  // namespace
