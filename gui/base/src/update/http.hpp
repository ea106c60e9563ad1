#pragma once

// One blocking HTTPS GET on a fresh libcurl handle: redirects followed (at most 10, HTTPS only),
// a 30 s connect time-out and a 60 s stall limit; statuses 400 to 599 are failures. Run it on the
// blocking pool.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace quorvane::update::detail {

struct HttpOptions {
    std::optional<std::filesystem::path> ca_file;
    // Set when the waiting task is dropped: the transfer stops at its next progress call.
    std::shared_ptr<const std::atomic<bool>> stop;
    // Asked at every progress call too: true ends the transfer (nobody waits for it any more).
    std::function<bool()> abandoned;
};

struct HttpFailure {
    std::string text;
    bool in_body = false;  // the final response's head had arrived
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

// Sets the flag when destroyed, so a dropped task stops its transfer.
class StopOnDrop {
  public:
    StopOnDrop() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    StopOnDrop(const StopOnDrop&) = delete;
    StopOnDrop& operator=(const StopOnDrop&) = delete;
    ~StopOnDrop() { flag_->store(true); }
    std::shared_ptr<const std::atomic<bool>> flag() const { return flag_; }

  private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace quorvane::update::detail
