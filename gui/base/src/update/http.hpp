#pragma once

// One blocking HTTPS GET on a fresh libcurl handle: redirects followed (at most 10, HTTPS only),
// a 30 s connect time-out, a stall limit (60 s unless told) and a bound on the response head;
// statuses 400 to 599 are failures. Run it on the blocking pool.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace quorvane::update::detail {

// Set when the waiting task is dropped: a transfer under way is woken at once and ends.
class StopSignal {
  public:
    StopSignal() = default;
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    [[nodiscard]] bool stopped() const { return stopped_.load(); }
    void stop();

    // The transfer waiting on the signal (a libcurl multi handle), woken by `stop`.
    void attach(void* waiting);
    void detach(void* waiting);

  private:
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::vector<void*> waiting_;
};

// The bytes of one response's head a transfer takes at most: far above any real server's.
inline constexpr std::size_t response_head_limit = 100 * 1024;

struct HttpOptions {
    std::optional<std::filesystem::path> ca_file;
    std::shared_ptr<StopSignal> stop;
    // Asked at least every 100 ms too: true ends the transfer (nobody waits for it any more).
    std::function<bool()> abandoned;
    // No byte for this long, once connected, ends the transfer.
    std::chrono::seconds stall_limit{60};
};

// The failures told apart in words; the rest carry the client's own.
enum class TransportFault {
    other,
    head_too_large,  // the response head passed `response_head_limit` (or libcurl's own bound)
    stalled,         // connected, then nothing for the stall limit
    not_https,       // a redirect to another scheme
};

struct HttpFailure {
    std::string text;      // the client's description (or ours, for a status or a body's bound)
    bool in_body = false;  // the final response's head had arrived whole
    TransportFault fault = TransportFault::other;
};

struct HttpResponse {
    long status = 0;
    std::string content_type;
};

// Each received piece of the body goes to `sink`; a sink that answers false ends the transfer
// (the caller knows why). The error is the client's description of the failure.
tl::expected<HttpResponse, HttpFailure> http_get(const std::string& url, const HttpOptions& options,
                                                 const std::function<bool(std::string_view)>& sink);

// Whole body as bytes. A body longer than `limit` bytes ends the transfer as it passes it: a
// failure in the body.
tl::expected<std::string, HttpFailure> http_get_bytes(const std::string& url,
                                                      const HttpOptions& options,
                                                      std::size_t limit);
// Whole body as text decoded by the response's charset (UTF-8 when absent or unknown; a byte
// order mark honoured and removed), under the same limit of received bytes.
tl::expected<std::string, HttpFailure> http_get_text(const std::string& url,
                                                     const HttpOptions& options, std::size_t limit);

// The body decoded as the Content-Type's charset says, into UTF-8.
std::string decode_body_text(std::string_view body, std::string_view content_type);

// Stops the transfer when destroyed, so a dropped task ends it at once.
class StopOnDrop {
  public:
    StopOnDrop() : signal_(std::make_shared<StopSignal>()) {}
    StopOnDrop(const StopOnDrop&) = delete;
    StopOnDrop& operator=(const StopOnDrop&) = delete;
    ~StopOnDrop() { signal_->stop(); }
    std::shared_ptr<StopSignal> signal() const { return signal_; }

  private:
    std::shared_ptr<StopSignal> signal_;
};

}  // namespace quorvane::update::detail
