/*
 * Registers fonts held in memory with fontconfig. Each font is copied into a memory file whose
 * /proc path is handed over, and the text engine is reset afterwards. Embedded fonts go through
 * the same route once per process.
 */
#include <mutex>

#include <fmt/format.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <unistd.h>

#include <quorvane/stop.hpp>
#include <ui/fonts.hpp>
#include <ui/message.hpp>

#include "text/engine.hpp"

namespace ui::fonts {

tl::expected<void, std::string> load(std::span<const std::uint8_t> bytes) {
    // fontconfig takes files: the bytes go into an anonymous memory file that stays open for
    // the life of the process (FreeType reads it lazily).
    const int fd = memfd_create("quorvane-font", MFD_CLOEXEC);
    if (fd < 0) {
        return tl::unexpected(std::string("cannot create a memory file for a font"));
    }
    std::size_t written = 0;
    // write() may take fewer bytes than offered, so the loop resumes after the part already
    // written.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) {
            ::close(fd);
            return tl::unexpected(std::string("cannot write a font into its memory file"));
        }
        written += static_cast<std::size_t>(n);
    }
    // This path names the descriptor of the current process, so it resolves only while fd stays
    // open; the failure branches close it, success does not.
    const std::string path = fmt::format("/proc/self/fd/{}", fd);
    FcConfig* config = FcConfigGetCurrent();
    if (config == nullptr ||
        FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str())) == FcFalse) {
        ::close(fd);
        return tl::unexpected(std::string("the font file was not accepted"));
    }
    // Reached only after fontconfig has accepted the font, so a failed load leaves the text engine
    // as it was.
    text::engine::reset();
    return {};
}

void load_embedded() {
    static std::once_flag once;
    // Concurrent callers wait here until the first has finished registering the fonts.
    std::call_once(once, [] {
        for (const auto& file : embedded()) {
            // A font shipped with the program is expected to load, so failure counts as a broken
            // invariant, not an error to return.
            if (auto r = load(file.bytes); !r) {
                const std::string text =
                    fmt::format("the embedded font {} registers ({})", file.name, r.error());
                quorvane::stop_on_broken_invariant(text.c_str());
            }
        }
    });
}

}  // namespace ui::fonts
