/*
 * Carries out an HTTPS GET with libcurl and turns the outcome into a response or a failure.
 * http_get sets up an easy handle whose callbacks share one Transfer: on_header follows the
 * response heads, on_write passes the body to the caller's sink, and on_progress asks whether to
 * end. perform drives that handle through a multi handle, which StopSignal can wake from another
 * thread. http_get then reads the result code together with the flags left in Transfer to choose
 * the words and the fault. get_limited gathers a bounded body on top of this, for http_get_bytes
 * and http_get_text to return raw or decoded.
 */
#include "update/http.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include <unicode_text/utf16.hpp>
#include <unicode_text/utf8.hpp>

namespace quorvane::update::detail {
namespace {

// Runs before the first easy handle is made. call_once makes threads that arrive together wait
// until the one initialisation is finished.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the callbacks know of one request. The pointers are borrowed: it lives on http_get's stack,
// and perform takes the handle out of the multi handle before it returns, so no transfer goes on
// after the objects pointed to are gone.
struct Transfer {
    CURL* handle = nullptr;
    const std::function<bool(std::string_view)>* sink = nullptr;
    const StopSignal* stop = nullptr;
    const std::function<bool()>* abandoned = nullptr;
    bool refused_status = false;
    // Zero until the first piece of the body arrives, when on_write fills it in.
    long status = 0;
    // The head of the response being read.
    bool head_started = false;
    bool head_complete = false;  // a final response's head, whole
    bool location = false;
    // Stays set once a redirect was followed, while location is cleared at the start of each head.
    bool redirected = false;
    bool head_too_large = false;
    std::size_t head_bytes = 0;

    // True once the signal is given or the caller's question says nobody waits. An empty function
    // is not called, since that would throw.
    bool stopped() const {
        return (stop != nullptr && stop->stopped()) ||
               (abandoned != nullptr && *abandoned && (*abandoned)());
    }
};

bool failing_status(long status) {
    return status >= 400 && status <= 599;
}

// The prefix must be given in lower case, as only the text is lowered. The cast to unsigned char
// is needed because tolower is undefined for negative values.
bool starts_with_ascii_lower(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char c) {
               return p == static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
           });
}

// libcurl calls this once for each header line, the status line and the closing blank line
// included. A return value other than the length makes it end the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        // Each response (an interim one, a redirect, the final one) has a head of its own.
        transfer.head_started = true;
        transfer.head_complete = false;
        transfer.location = false;
        // The bound counts for each response on its own, so a chain of redirects does not add up
        // to it.
        transfer.head_bytes = 0;
    }
    transfer.head_bytes += length;
    if (transfer.head_bytes > response_head_limit) {
        transfer.head_too_large = true;
        return 0;
    }
    if (starts_with_ascii_lower(line, "location:")) {
        transfer.location = true;
    }
    // The blank line ends the head, and by now the status and any Location are known. A 302 with a
    // Location is followed and so not final; a 304 without one is final; a 100 is interim and
    // leaves head_complete false.
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
        const bool followed = status >= 300 && status < 400 && transfer.location;
        transfer.redirected = transfer.redirected || followed;
        transfer.head_complete = status >= 200 && !followed;
    }
    return length;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // The status is looked up once, at the first piece, so the body of a 404 never reaches the
    // sink. refused_status lets http_get tell this deliberate end from a real write error.
    if (transfer.status == 0) {
        curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &transfer.status);
        if (failing_status(transfer.status)) {
            transfer.refused_status = true;
            return 0;
        }
    }
    // For an empty piece 0 is the full count and so means success; the sink is not asked.
    if (length == 0) {
        return 0;
    }
    return (*transfer.sink)(std::string_view(data, length)) ? length : 0;
}

// A value other than zero makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, the code
// perform uses when it sees the stop itself.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const Transfer*>(user)->stopped() ? 1 : 0;
}

// The failures a user is told of in words of their own.
TransportFault fault_of(CURLcode code, const Transfer& transfer, CURL* curl) {
    bool too_large = code == CURLE_OUT_OF_MEMORY;  // libcurl 7's answer to one giant header line
#if LIBCURL_VERSION_NUM >= 0x080600
    // CURLE_TOO_LARGE is missing from headers before 8.6.0 (0x080600), so the name must stay
    // behind the version test.
    too_large = too_large || code == CURLE_TOO_LARGE;
#endif
    // The result code alone is not enough, as perform also gives CURLE_OUT_OF_MEMORY when the
    // multi handle fails. It counts as an oversized head only while a head has begun and is not
    // yet whole.
    if (transfer.head_too_large ||
        (too_large && transfer.head_started && !transfer.head_complete)) {
        return TransportFault::head_too_large;
    }
    // libcurl gives the same code for the connect time-out and for the stall limit. The connect
    // time stays zero until a connection is made, so a value above zero means the server was
    // reached and then went quiet.
    if (code == CURLE_OPERATION_TIMEDOUT) {
        curl_off_t connected = 0;
        curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
        if (connected > 0) {
            return TransportFault::stalled;
        }
    }
    // The first URL may have an unsupported scheme too; only after a followed redirect is the
    // failure put down to the redirect.
    if (code == CURLE_UNSUPPORTED_PROTOCOL && transfer.redirected) {
        return TransportFault::not_https;
    }
    return TransportFault::other;
}

using Multi = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;

// Runs the transfer, waking at least every 100 ms, and at once when the stop signal is given,
// to see whether it should end: an exit never waits for a stalled server.
CURLcode perform(CURL* curl, const Transfer& transfer, StopSignal* stop) {
    const Multi multi(curl_multi_init(), &curl_multi_cleanup);
    if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK) {
        return CURLE_OUT_OF_MEMORY;
    }
    // Attached before the loop, so that a stop given at any later moment finds this handle. One
    // given earlier is caught by the stopped() test before the first wait.
    if (stop != nullptr) {
        stop->attach(multi.get());
    }
    CURLcode code = CURLE_OK;
    for (int running = 1;;) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            code = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (running == 0) {
            // The multi handle holds a single transfer, so one message is enough to learn its
            // result.
            int left = 0;
            const CURLMsg* message = curl_multi_info_read(multi.get(), &left);
            code = message != nullptr && message->msg == CURLMSG_DONE ? message->data.result
                                                                      : CURLE_OK;
            break;
        }
        // Tested between the work and the wait. If stop() comes just after the test, its wakeup
        // makes the next poll return at once, so it is not lost.
        if (transfer.stopped()) {
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // The 100 ms bound is for the abandoned question, which has no means of waking the poll.
        curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
    }
    if (stop != nullptr) {
        // Must come before the multi handle is destroyed on return, or stop() could wake a handle
        // that is gone.
        stop->detach(multi.get());
    }
    curl_multi_remove_handle(multi.get(), curl);
    return code;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Gives the charset in lower case, or an empty string when none is named: text/html;
// Charset="UTF-8"; x=1 gives utf-8. The 8 skipped is the length of "charset=", and the value is
// cut at the next semicolon before quotes and blanks are removed.
std::string charset_of(std::string_view content_type) {
    const std::string lower = lower_ascii(content_type);
    const auto at = lower.find("charset=");
    if (at == std::string::npos) {
        return {};
    }
    std::string value = lower.substr(at + 8);
    value = value.substr(0, value.find(';'));
    std::erase_if(value, [](char c) { return c == '"' || c == '\'' || c == ' ' || c == '\t'; });
    return value;
}

using unicode_text::append_utf8;
using unicode_text::ByteOrder;
using unicode_text::to_valid_utf8;
using unicode_text::utf16_to_utf8;

}  // namespace

std::string decode_body_text(std::string_view body, std::string_view content_type) {
    // A byte order mark is looked for first and wins over the Content-Type. It is cut off before
    // decoding, so it does not show up in the text.
    if (body.starts_with("\xEF\xBB\xBF")) {
        return to_valid_utf8(body.substr(3));
    }
    if (body.starts_with("\xFF\xFE")) {
        return utf16_to_utf8(body.substr(2), ByteOrder::LittleEndian);
    }
    if (body.starts_with("\xFE\xFF")) {
        return utf16_to_utf8(body.substr(2), ByteOrder::BigEndian);
    }
    const std::string charset = charset_of(content_type);
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii" ||
        charset == "windows-1252") {
        std::string out;
        for (const char c : body) {
            append_utf8(out, static_cast<unsigned char>(c));
        }
        return out;
    }
    if (charset == "utf-16le") {
        return utf16_to_utf8(body, ByteOrder::LittleEndian);
    }
    if (charset == "utf-16be") {
        return utf16_to_utf8(body, ByteOrder::BigEndian);
    }
    return to_valid_utf8(body);
}

// The flag is set before the handles are woken, so a transfer that wakes finds it set. Holding the
// lock through the loop makes detach wait, which keeps each handle alive while it is being woken.
void StopSignal::stop() {
    stopped_.store(true);
    const std::lock_guard lock(mutex_);
    for (void* waiting : waiting_) {
        curl_multi_wakeup(static_cast<CURLM*>(waiting));
    }
}

void StopSignal::attach(void* waiting) {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(waiting);
}

void StopSignal::detach(void* waiting) {
    const std::lock_guard lock(mutex_);
    std::erase(waiting_, waiting);
}

tl::expected<HttpResponse, HttpFailure> http_get(
    const std::string& url, const HttpOptions& options,
    const std::function<bool(std::string_view)>& sink) {
    global_init();
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(),
                                                                     &curl_easy_cleanup);
    if (!handle) {
        return tl::unexpected(HttpFailure{"the HTTP client could not be built", false});
    }
    CURL* curl = handle.get();
    Transfer transfer{curl, &sink, options.stop.get(), &options.abandoned};
    std::array<char, CURL_ERROR_SIZE> detail{};
    const std::string ca = options.ca_file ? options.ca_file->string() : std::string{};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail.data());
    // Keeps libcurl from using signals for its time-outs, which does not go well with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects have a list of allowed schemes of their own, so a redirect to plain http ends with
    // CURLE_UNSUPPORTED_PROTOCOL, which fault_of turns into not_https.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // Together with the time below this is the stall limit: less than 1 byte a second on average
    // for that many seconds ends the transfer.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_limit.count()));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // The progress callback is off by default, and on_progress is not called without this.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    if (!ca.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    }
    const CURLcode code = perform(curl, transfer, options.stop.get());
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Comes before the test of the code, because a refusal in on_write also shows up as a write
    // error. The second half catches an error status with an empty body, for which on_write never
    // looked at the status.
    if (transfer.refused_status || (code == CURLE_OK && failing_status(status))) {
        return tl::unexpected(HttpFailure{
            fmt::format("the server answered with HTTP status {} for {}", status, url), false});
    }
    if (code != CURLE_OK) {
        const std::string_view what = curl_easy_strerror(code);
        std::string text =
            detail[0] != '\0' ? fmt::format("{}: {}", what, detail.data()) : std::string(what);
        const TransportFault fault = fault_of(code, transfer, curl);
        // Our wording is used only when our own count passed the bound; when libcurl's limit
        // struck first, its description is kept.
        if (fault == TransportFault::head_too_large && transfer.head_too_large) {
            text = fmt::format("the response head is longer than {} bytes", response_head_limit);
        }
        // Only a final answer's whole head means the failure came while its body was read: a
        // redirect that cannot be followed, or a head cut short or too long, fails the request.
        return tl::unexpected(HttpFailure{std::move(text), transfer.head_complete, fault});
    }
    HttpResponse response{status, {}};
    char* content_type = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK &&
        content_type != nullptr) {
        response.content_type = content_type;
    }
    return response;
}

namespace {

struct LimitedBody {
    std::string bytes;
    HttpResponse response;
};

// Gathers the body in memory and ends the transfer at the first piece that would pass the limit. A
// body of exactly the limit is accepted.
tl::expected<LimitedBody, HttpFailure> get_limited(const std::string& url,
                                                   const HttpOptions& options, std::size_t limit) {
    LimitedBody body;
    bool too_long = false;
    auto response = http_get(url, options, [&](std::string_view chunk) {
        // The bytes held never exceed the limit, so the subtraction cannot wrap: with a limit of
        // 10 and 8 held, a piece of 3 is more than the 2 left and is refused whole.
        if (chunk.size() > limit - body.bytes.size()) {
            too_long = true;
            return false;
        }
        body.bytes.append(chunk);
        return true;
    });
    // Comes before the response's own error, which for a sink that answers false would only speak
    // of a failed write.
    if (too_long) {
        return tl::unexpected(
            HttpFailure{fmt::format("the response body is longer than {} bytes", limit), true});
    }
    if (!response) {
        return tl::unexpected(std::move(response.error()));
    }
    body.response = std::move(*response);
    return body;
}

}  // namespace

tl::expected<std::string, HttpFailure> http_get_bytes(const std::string& url,
                                                      const HttpOptions& options,
                                                      std::size_t limit) {
    auto body = get_limited(url, options, limit);
    if (!body) {
        return tl::unexpected(std::move(body.error()));
    }
    return std::move(body->bytes);
}

tl::expected<std::string, HttpFailure> http_get_text(const std::string& url,
                                                     const HttpOptions& options,
                                                     std::size_t limit) {
    auto body = get_limited(url, options, limit);
    if (!body) {
        return tl::unexpected(std::move(body.error()));
    }
    // The limit was applied to the received bytes; the decoded text can be longer, since a Latin-1
    // byte above 127 takes two bytes in UTF-8.
    return decode_body_text(body->bytes, body->response.content_type);
}

}  // namespace quorvane::update::detail
