/*
 * Makes toasts with random version 4 UUIDs as ids, filled from the kernel's random source, and
 * writes such ids as text; if no random bytes can be had, the program stops rather than use a weak
 * id.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>
#include <sys/random.h>

#include <gui_widget/toast.hpp>
#include <quorvane/stop.hpp>

namespace gui_widget {

namespace {

[[noreturn]] void random_source_failed(int os_error) {
    const std::string text =
        fmt::format("could not retrieve random bytes for uuid: {} (os error {})",
                    std::strerror(os_error), os_error);
    quorvane::stop_on_broken_invariant(text.c_str());
}

void fill_random(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the loop
    // continues from done. A result of 0 is treated as an error, as it would otherwise loop
    // forever.
    while (done < out.size()) {
        const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            random_source_failed(errno);
        }
        if (n == 0) {
            random_source_failed(EIO);
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

ToastId ToastId::random() {
    ToastId id;
    fill_random(id.bytes);
    // Fixed bits replace random ones: 0xAB here becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0Fu) | 0x40u);  // version 4
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3Fu) | 0x80u);  // RFC 4122 variant
    return id;
}

std::string ToastId::to_string() const {
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before these bytes give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out += '-';
        }
        out += fmt::format("{:02x}", bytes[i]);
    }
    return out;
}

Toast Toast::make(std::string text) {
    Toast t;
    t.id = ToastId::random();
    t.text = std::move(text);
    return t;
}

}  // namespace gui_widget
