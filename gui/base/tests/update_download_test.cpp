// The whole download against a local HTTPS server (Python's http.server over ssl on
// 127.0.0.1, with a CA it makes by openssl), then staging and starting the installer it saved.
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <quorvane/update/tasks.hpp>
#include <quorvane/update/windows.hpp>

#include "base/src/update/http.hpp"
#include "log_capture.hpp"
#include "temp_dir.hpp"
#include "update_server_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using quorvane::Version;
using namespace quorvane::update;
using update_fixture::base64;
using update_fixture::fake_installer;
using update_fixture::Keys;
using update_fixture::UpdateServer;
using update_fixture::write_file;

// Everything one run of the download sent, in order of arrival. The ends are kept in a list rather
// than a single slot, so a test can tell a download that finished once from one that finished
// twice or not at all.
struct Outcome {
    std::vector<float> progress;
    std::vector<std::variant<Downloaded, std::string>> finished;

    // Gives the error text only when there is exactly one end and it is an error; no end, several
    // ends or a success give the placeholder, so comparing with an expected sentence also checks
    // that the download ended once. The placeholder is static because a reference is returned.
    // Otherwise the reference points into this object, so with `run().failure()` it must not be
    // kept past the full expression.
    const std::string& failure() const {
        static const std::string none = "<not a failure>";
        return finished.size() == 1 && std::holds_alternative<std::string>(finished[0])
                   ? std::get<std::string>(finished[0])
                   : none;
    }
};

// Drains the channel until `recv()` yields an empty optional. `outcome` is held by reference
// across suspensions, so it must outlive the io_context that runs this coroutine.
asio::awaitable<void> collect(async::Receiver<DownloadEvent> events, Outcome& outcome) {
    while (auto event = co_await events.recv()) {
        if (auto* progress = std::get_if<DownloadEvent::Progress>(&event->value)) {
            outcome.progress.push_back(progress->fraction);
        } else {
            // Whatever is not Progress is taken to be Finished; a further kind of event would make
            // this `std::get` throw.
            outcome.finished.push_back(std::get<DownloadEvent::Finished>(event->value).outcome);
        }
    }
}

// Strictly rising: {0.3, 0.6, 1.0} passes and {0.5, 0.5} does not. A single value passes, but an
// empty list fails, so the tests that use this also require that some progress was reported.
bool rising(const std::vector<float>& values) {
    for (std::size_t i = 1; i < values.size(); ++i) {
        if (values[i] <= values[i - 1]) {
            return false;
        }
    }
    return !values.empty();
}

class UpdateDownload : public ::testing::Test {
  protected:
    // One server serves the whole suite, so its work folder and rules carry over from test to
    // test. Each test must therefore set its own rules, through serve() or set_rules(), before it
    // asks for anything.
    static void SetUpTestSuite() { server_ = std::make_unique<UpdateServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so a server that did not start
        // gives this message rather than a string of connection errors.
        ASSERT_GT(server_->port(), 0) << "the fixture server did not start";
        installer_ = fake_installer();
        settings_.api_host = server_->host();
        settings_.download_host = server_->host();
        settings_.release_public_key = keys_.public_text();
        // Must equal the key under "files" in the manifest that serve() builds.
        settings_.platform_key = "linux-x86_64";
        settings_.ca_file = server_->ca();
        // Two levels that do not exist yet: the download has to create them, and the first test
        // checks the permissions it gives the folder.
        settings_.update_folder = folder_.path() / "Quorvane" / "update";
        // A stand-alone script that leaves a ".relaunch" file beside the installer's record, so a
        // test can see whether the application was started again.
        settings_.relaunch_program = folder_.path() / "relaunch.sh";
        write_file(*settings_.relaunch_program,
                   "#!/bin/sh\necho relaunched >> \"$QUORVANE_TEST_RECORD.relaunch\"\n");
        ::chmod(settings_.relaunch_program->c_str(), 0700);
    }

    // Serves the manifest (for `version`, naming the installer's size and digest), its
    // signature and the installer file with the extra rule fields given.
    void serve(const std::string& version, const std::string& installer_rule = "",
               const std::optional<std::string>& manifest_override = std::nullopt,
               const std::optional<std::string>& signature_override = std::nullopt,
               const std::optional<std::string>& served_installer = std::nullopt) {
        // The path stays the same whatever `version` is, and must match the installer's entry in
        // the rules below.
        const std::string url = "https://" + server_->host() + "/files/Quorvane-1.4.0.bin";
        // Size and digest come from `installer_`, not from `served_installer`, so passing
        // different installer bytes creates a mismatch on purpose. A test that wants another
        // genuine installer must change `installer_` before calling serve().
        manifest_ = R"({"schema":1,"version":")" + version +
                    R"(","files":{"linux-x86_64":{"url":")" + url +
                    R"(","name":"Quorvane 1.4.0","size":)" + std::to_string(installer_.size()) +
                    R"(,"sha256":")" + sha256_hex(std::as_bytes(std::span(installer_))) + "\"}}}\n";
        // The signature covers `manifest_` byte for byte, its final newline included, and not
        // `manifest_override`. An override that should still verify therefore needs its own
        // `signature_override`.
        const std::string signature = base64(keys_.sign(manifest_)) + "\n";
        write_file(server_->work() / "latest.json", manifest_override.value_or(manifest_));
        write_file(server_->work() / "latest.json.sig", signature_override.value_or(signature));
        write_file(server_->work() / "installer.bin", served_installer.value_or(installer_));
        const auto file = [&](const char* name) { return (server_->work() / name).string(); };
        // `installer_rule` is pasted straight after the installer's "body" value, so it must be
        // empty or start with a comma: `,"status":404` turns {"body":"..."} into
        // {"body":"...","status":404}.
        server_->set_rules(
            R"({"/quorvane/latest.json":{"body":")" + file("latest.json") +
            R"("},"/quorvane/latest.json.sig":{"body":")" + file("latest.json.sig") +
            R"(","content_type":"text/plain"},"/files/Quorvane-1.4.0.bin":{"body":")" +
            file("installer.bin") + "\"" + installer_rule + "}}");
    }

    // Runs the download and its reader on one io_context in this thread. The default version
    // matches the "1.4.0" most tests serve.
    Outcome run(Version offered = Version{1, 4, 0}) {
        // Declared before `io` so that it is destroyed after it; a reader still suspended at the
        // time limit goes with the io_context while its reference is still valid.
        Outcome outcome;
        asio::io_context io;
        auto [sender, receiver] = async::unbounded_channel<DownloadEvent>(io.get_executor());
        asio::co_spawn(io, download_update(offered, std::move(sender), settings_), asio::detached);
        asio::co_spawn(io, collect(std::move(receiver), outcome), asio::detached);
        // Returns as soon as no work is left; 120 s is only a ceiling. A download that hits it
        // leaves `finished` empty, and failure() then gives its placeholder.
        io.run_for(120s);
        return outcome;
    }

    // The version check against the fixture server, run to its end.
    quorvane::CheckResult check() {
        // A check that has not completed when the time is up leaves this text, which matches none
        // of the expected errors.
        quorvane::CheckResult result = std::string("not run");
        asio::io_context io;
        asio::co_spawn(
            io, quorvane::update::check_latest_version(settings_),
            [&](const std::exception_ptr&, quorvane::CheckResult r) { result = std::move(r); });
        io.run_for(60s);
        return result;
    }

    static std::unique_ptr<UpdateServer> server_;
    Keys keys_;
    TempDir folder_;
    UpdateSettings settings_;
    std::string installer_;
    // The genuine manifest from the latest serve() call, even when an override was served instead;
    // tests make their altered copies and signatures from it.
    std::string manifest_;
};

std::unique_ptr<UpdateServer> UpdateDownload::server_;

TEST_F(UpdateDownload, GoodFilesDownloadWithRisingProgressThenStartTheInstaller) {
    serve("1.4.0");
    const Outcome outcome = run();
    // Asserted before `finished[0]` is touched, since an empty list would make that index invalid.
    ASSERT_EQ(outcome.finished.size(), 1U) << outcome.failure();
    ASSERT_TRUE(std::holds_alternative<Downloaded>(outcome.finished[0])) << outcome.failure();
    EXPECT_TRUE(rising(outcome.progress));
    EXPECT_EQ(outcome.progress.size(), 4U);  // three steps of 65536 bytes, then 1.0
    EXPECT_EQ(outcome.progress.back(), 1.0F);
    const Downloaded downloaded = std::get<Downloaded>(outcome.finished[0]);
    // The saved name is fixed: it is neither the manifest's "name" nor the last part of the URL.
    EXPECT_EQ(downloaded.path, *settings_.update_folder / "Quorvane-update.exe");
    EXPECT_EQ(downloaded.version, (Version{1, 4, 0}));
    EXPECT_EQ(read_text(downloaded.path), installer_);
    struct stat info {};
    ASSERT_EQ(::stat(settings_.update_folder->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    // lstat does not follow links, so the next check proves that the path itself is a regular file
    // and not a symbolic link to one.
    ASSERT_EQ(::lstat(downloaded.path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700U);

    // The variable has to be set before the installer is started, because a child process gets its
    // environment when it is created. The relaunch script builds its own file name from the same
    // variable.
    const auto record = folder_.path() / "record";
    ::setenv("QUORVANE_TEST_RECORD", record.c_str(), 1);
    // The scope chosen here is what shows up as the last argument, /CURRENTUSER, in the record
    // below.
    auto staged = stage_installer(downloaded, InstallScope::CurrentUser);
    ASSERT_TRUE(staged.has_value()) << update_error_text(staged.error());
    LogCapture logs;
    const auto started = start_installer(*staged, settings_);
    ASSERT_TRUE(started.has_value()) << update_error_text(started.error());
    // start_installer() does not hand back the installer's output, so the test polls for the
    // record: at most 600 waits of 50 ms, about 30 s.
    for (int i = 0; i < 600 && !std::filesystem::exists(record); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(read_text(record),
              "/VERYSILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n/UPDATE=1\n/CURRENTUSER\n");
    // The relaunch is due only once this process exits, so while the test is still running its
    // file must not be there.
    EXPECT_FALSE(std::filesystem::exists(record.string() + ".relaunch"));
    EXPECT_EQ(logs.messages().back(),
              "Started the Quorvane update installer; it will relaunch the app once this process "
              "exits");
}

TEST_F(UpdateDownload, AlteredManifestSignatureOrInstallerIsRefused) {
    const std::string bad_signature =
        "the update could not be verified as ours: the signature is not this key's signature "
        "over it";
    // This first call is only there to fill `manifest_`, from which the altered copy is made.
    serve("1.4.0");
    std::string flipped = manifest_;
    // Index 10 is the digit in `{"schema":1,`; flipping its lowest bit turns '1' into '0'. The
    // text is still well-formed JSON of the same length, so the refusal has to come from the
    // signature and not from parsing.
    flipped[10] = static_cast<char>(flipped[10] ^ 0x01);
    serve("1.4.0", "", flipped);
    EXPECT_EQ(run().failure(), bad_signature);
    // Only the paths asked since the latest rules were set are listed, which is why requests from
    // earlier runs do not appear. The installer's absence shows that nothing is fetched on the
    // word of an unverified manifest.
    EXPECT_EQ(server_->requests(),
              (std::vector<std::string>{"/quorvane/latest.json", "/quorvane/latest.json.sig"}));

    std::string signature = keys_.sign(manifest_);
    // The bit is flipped before encoding, so the server still sends well-formed base64 of the
    // right length and only the signature check can fail.
    signature[5] = static_cast<char>(signature[5] ^ 0x10);
    serve("1.4.0", "", std::nullopt, base64(signature));
    EXPECT_EQ(run().failure(), bad_signature);

    std::string installer = installer_;
    // One changed bit leaves the length as it was, so the size check passes and the digest is what
    // catches it.
    installer[100] = static_cast<char>(installer[100] ^ 0x04);
    serve("1.4.0", "", std::nullopt, std::nullopt, installer);
    EXPECT_EQ(run().failure(),
              "the downloaded update does not match the checksum the manifest published");
    // A refused installer must not be left under the name from which a good one would be started.
    EXPECT_FALSE(std::filesystem::exists(*settings_.update_folder / "Quorvane-update.exe"));
}

TEST_F(UpdateDownload, WrongLengthsFailWithSizeAndAreNotRetried) {
    LogCapture logs;
    serve("1.4.0", "", std::nullopt, std::nullopt, installer_ + "x");
    const Outcome longer = run();
    EXPECT_EQ(longer.failure(),
              "the downloaded update is " + std::to_string(installer_.size() + 1) +
                  " bytes, but the manifest says " + std::to_string(installer_.size()));
    // A second attempt announces itself with a progress of 0.0, as the tests of retried downloads
    // show, so a count of zero means there was a single attempt.
    EXPECT_EQ(std::count(longer.progress.begin(), longer.progress.end(), 0.0F), 0);

    // Dropping the first byte gives a file one byte shorter than the manifest says. The digest is
    // wrong too, but the length is what gets reported.
    serve("1.4.0", "", std::nullopt, std::nullopt, installer_.substr(1));
    const Outcome shorter = run();
    EXPECT_EQ(shorter.failure(),
              "the downloaded update is " + std::to_string(installer_.size() - 1) +
                  " bytes, but the manifest says " + std::to_string(installer_.size()));
    // 1.0 means that the transfer ended, not that the file was accepted: here it is sent and the
    // download still fails on the length.
    EXPECT_EQ(shorter.progress.back(), 1.0F);
    // The capture spans both runs, so this rules out a retry for the longer file and for the
    // shorter one.
    for (const auto& message : logs.messages()) {
        EXPECT_NE(message, "Quorvane update download interrupted; retrying once");
    }
}

TEST_F(UpdateDownload, MissingInstallerIsRetriedOnceThenFails) {
    LogCapture logs;
    serve("1.4.0", R"(,"status":404)");
    const Outcome outcome = run();
    // A 404 brings no body progress in either attempt; the single 0.0 is the restart between them.
    EXPECT_EQ(outcome.progress, (std::vector<float>{0.0F}));
    EXPECT_TRUE(outcome.failure().starts_with("the update could not be downloaded: "))
        << outcome.failure();
    std::vector<std::string> warnings;
    for (const auto& event : logs.events()) {
        if (event.level == quorvane::log::Level::Warn) {
            warnings.push_back(event.message);
        }
    }
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"Quorvane update download interrupted; retrying once",
                                        "Failed to download the Quorvane update"}));
}

TEST_F(UpdateDownload, CutConnectionIsRetriedAndThenSucceeds) {
    // 140000 bytes is past two progress steps of 65536 (131072), so the first attempt has progress
    // to report before the cut. With "fail_first" the fault hits only the first request, and the
    // second attempt gets the whole file.
    serve("1.4.0", R"(,"cut_after":140000,"fail_first":true)");
    const Outcome outcome = run();
    ASSERT_EQ(outcome.finished.size(), 1U);
    ASSERT_TRUE(std::holds_alternative<Downloaded>(outcome.finished[0])) << outcome.failure();
    // The 0.0 that opens the second attempt splits the list. Progress falls back there, so each
    // side is checked for rising by itself; `restart + 1` below relies on the assertion that the
    // value was found.
    const auto restart = std::find(outcome.progress.begin(), outcome.progress.end(), 0.0F);
    ASSERT_NE(restart, outcome.progress.end());
    const std::vector<float> first(outcome.progress.begin(), restart);
    const std::vector<float> second(restart + 1, outcome.progress.end());
    EXPECT_TRUE(rising(first));
    EXPECT_TRUE(rising(second));
    EXPECT_EQ(second.back(), 1.0F);
}

// Text padded with spaces (which every reader here skips at the end) to `size` bytes.
std::string padded(std::string text, std::size_t size) {
    // resize() would cut a text longer than `size`, so callers must pass a size no smaller than
    // the text.
    text.resize(size, ' ');
    return text;
}

TEST_F(UpdateDownload, ManifestAndSignatureBodiesEndAtTheirCaps) {
    const auto too_long = [](std::size_t limit) {
        return "the update could not be downloaded: the response body is longer than " +
               std::to_string(limit) + " bytes";
    };
    serve("1.4.0");
    const std::string genuine = manifest_;
    // A manifest of exactly its cap, and a signature of exactly its cap, are read whole.
    const std::string full = padded(genuine, manifest_limit);
    // The signature is made over the padded manifest, because the trailing spaces are part of the
    // signed bytes. The signature's own padding comes after its base64 text and is not signed.
    serve("1.4.0", "", full, padded(base64(keys_.sign(full)) + "\n", signature_limit));
    const Outcome at_caps = run();
    ASSERT_EQ(at_caps.finished.size(), 1U);
    EXPECT_TRUE(std::holds_alternative<Downloaded>(at_caps.finished[0])) << at_caps.failure();

    // One byte more ends the transfer there, before anything else is asked.
    const std::string over = padded(genuine, manifest_limit + 1);
    // Signed correctly on purpose, so the extra byte is the only thing wrong with this manifest.
    serve("1.4.0", "", over, base64(keys_.sign(over)) + "\n");
    EXPECT_EQ(run().failure(), too_long(manifest_limit));
    EXPECT_EQ(server_->requests(), (std::vector<std::string>{"/quorvane/latest.json"}));
    serve("1.4.0", "", std::nullopt,
          padded(base64(keys_.sign(genuine)) + "\n", signature_limit + 1));
    EXPECT_EQ(run().failure(), too_long(signature_limit));
    // The manifest passed and the signature was asked for; the run stopped at its length, before
    // the installer.
    EXPECT_EQ(server_->requests(),
              (std::vector<std::string>{"/quorvane/latest.json", "/quorvane/latest.json.sig"}));

    // A body that never ends, as fast as it is taken, is ended at the cap too.
    write_file(server_->work() / "latest.json", genuine);
    const std::string manifest_file = (server_->work() / "latest.json").string();
    // Set by hand, since serve() can add fields only to the installer's rule. Without a cap this
    // transfer would go on until run() reaches its time limit, and failure() would give the
    // placeholder.
    server_->set_rules(R"({"/quorvane/latest.json":{"endless":true}})");
    LogCapture logs;
    EXPECT_EQ(run().failure(), too_long(manifest_limit));
    server_->set_rules(R"({"/quorvane/latest.json":{"body":")" + manifest_file +
                       R"("},"/quorvane/latest.json.sig":{"endless":true}})");
    EXPECT_EQ(run().failure(), too_long(signature_limit));
    EXPECT_EQ(server_->requests(),
              (std::vector<std::string>{"/quorvane/latest.json", "/quorvane/latest.json.sig"}));
    std::vector<std::string> warnings;
    for (const auto& event : logs.events()) {
        if (event.level == quorvane::log::Level::Warn) {
            warnings.push_back(event.message);
        }
    }
    // One warning for each of the two endless runs and none about retrying: fetching the manifest
    // or the signature is not tried a second time, unlike the installer.
    EXPECT_EQ(warnings, (std::vector<std::string>{"Failed to download the Quorvane update",
                                                  "Failed to download the Quorvane update"}));
}

asio::awaitable<void> take_first_then_leave(async::Receiver<DownloadEvent> events, bool& got) {
    // Waiting for one event makes sure the transfer is under way before the receiver is dropped.
    got = (co_await events.recv()).has_value();
}  // the receiver goes here, as when the application drops the download

TEST_F(UpdateDownload, ADroppedDownloadStopsItsTransfer) {
    // 400 KB at 4 KB per 0.1 s would take ten seconds.
    installer_ = std::string(400'000, 'q');
    // Called after `installer_` was replaced, so the manifest's size and digest fit the larger
    // file and nothing but the drop can end the download early. At this pace the first step of
    // 65536 bytes takes about 1.6 s.
    serve("1.4.0", R"(,"pace":0.1)");
    const auto started = std::chrono::steady_clock::now();
    bool got = false;
    LogCapture logs;
    {
        asio::io_context io;
        auto [sender, receiver] = async::unbounded_channel<DownloadEvent>(io.get_executor());
        asio::co_spawn(io, download_update(Version{1, 4, 0}, std::move(sender), settings_),
                       asio::detached);
        asio::co_spawn(io, take_first_then_leave(std::move(receiver), got), asio::detached);
        // Returns once both coroutines are done. If the download ignored the lost receiver, this
        // would last for the full ten seconds of the transfer and break the 8 s bound below.
        io.run_for(60s);
    }
    EXPECT_TRUE(got);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    EXPECT_FALSE(std::filesystem::exists(*settings_.update_folder / "Quorvane-update.exe"));
    // Abandoned, not failed.
    for (const auto& event : logs.events()) {
        EXPECT_NE(event.level, quorvane::log::Level::Warn) << event.message;
    }
}

TEST_F(UpdateDownload, AnotherVersionIsRefusedBeforeTheInstallerIsAsked) {
    // This manifest is genuine and correctly signed; it differs only from the 1.4.0 that run()
    // offers by default. A valid signature alone is thus not enough to install a release.
    serve("1.4.1");
    EXPECT_EQ(run().failure(),
              "the update manifest reports 1.4.1, but the version check reported 1.4.0 - refusing "
              "to install a different release than the one that was offered");
    EXPECT_EQ(server_->requests(),
              (std::vector<std::string>{"/quorvane/latest.json", "/quorvane/latest.json.sig"}));
}

TEST_F(UpdateDownload, EmptyKeyFailsAfterBothFetches) {
    // A key of nothing but white space counts as no key. The requests below show that this is
    // noticed only after the manifest and its signature have been fetched.
    settings_.release_public_key = " \n";
    serve("1.4.0");
    EXPECT_EQ(run().failure(),
              "this copy of Quorvane was built without the release signing key, so it cannot "
              "check that an update is genuinely ours");
    EXPECT_EQ(server_->requests(),
              (std::vector<std::string>{"/quorvane/latest.json", "/quorvane/latest.json.sig"}));
}

// Gives a placeholder for a success, so a comparison fails with readable text instead of
// `std::get` throwing.
std::string failure_of(const quorvane::CheckResult& result) {
    return std::holds_alternative<std::string>(result) ? std::get<std::string>(result)
                                                       : "<a version>";
}

TEST_F(UpdateDownload, VersionCheckReadsTheReplyAndRefusesFailingStatuses) {
    write_file(
        server_->work() / "version.json",
        R"({"version":{"major":1,"minor":4,"patch":0},"url":"https://quorvane.invalid/dl"})");
    write_file(server_->work() / "page.html", "<html>down for maintenance</html>");
    const std::string version = (server_->work() / "version.json").string();
    const std::string page = (server_->work() / "page.html").string();
    server_->set_rules(R"({"/get-latest-version":{"body":")" + version + "\"}}");
    LogCapture logs;
    const auto fetched = check();
    // The streamed `std::get` is evaluated only when the assertion fails, that is, when the result
    // does hold a string.
    ASSERT_TRUE(std::holds_alternative<quorvane::LatestVersion>(fetched))
        << std::get<std::string>(fetched);
    EXPECT_EQ(std::get<quorvane::LatestVersion>(fetched).version, (Version{1, 4, 0}));
    EXPECT_EQ(std::get<quorvane::LatestVersion>(fetched).url, "https://quorvane.invalid/dl");
    ASSERT_EQ(logs.events().size(), 2U);
    EXPECT_EQ(logs.events()[0].message, "Checking for updates for Quorvane");
    EXPECT_EQ(logs.events()[1].message, "Latest Quorvane version fetched successfully");
    EXPECT_EQ(logs.events()[1].field("latest_version"), "Version { major: 1, minor: 4, patch: 0 }");
    EXPECT_EQ(logs.events()[1].target, "quorvane::check_for_application_updates");
    logs.clear();
    for (const char* status : {"404", "503"}) {
        // The body is a valid version reply, so the status alone must cause the failure.
        server_->set_rules(R"({"/get-latest-version":{"status":)" + std::string(status) +
                           R"(,"body":")" + version + "\"}}");
        const auto failed = check();
        ASSERT_TRUE(std::holds_alternative<std::string>(failed)) << status;
        EXPECT_EQ(std::get<std::string>(failed), "Connection failed") << status;
    }
    // Reads `logs` anew at each call, so it reports the warnings since the last `logs.clear()`.
    const auto warnings = [&] {
        std::vector<std::string> out;
        for (const auto& event : logs.events()) {
            if (event.level == quorvane::log::Level::Warn) {
                out.push_back(event.message);
            }
        }
        return out;
    };
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "Failed to connect to Quorvane get-latest-version API endpoint",
                              "Failed to connect to Quorvane get-latest-version API endpoint"}));
    logs.clear();
    server_->set_rules(R"({"/get-latest-version":{"body":")" + page + "\"}}");
    // The request itself succeeded here, so the message differs from the "Connection failed" given
    // for bad statuses.
    EXPECT_EQ(failure_of(check()), "Failed to parse API response");
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "Failed to parse response from Quorvane get-latest-version API "
                              "endpoint"}));
    // Redirects are followed.
    server_->set_rules(R"({"/get-latest-version":{"status":302,"location":"/v2"},"/v2":{"body":")" +
                       version + "\"}}");
    EXPECT_TRUE(std::holds_alternative<quorvane::LatestVersion>(check()));
    // A redirect that cannot be followed fails the request, not the reading of an answer.
    logs.clear();
    // The first address redirects to itself without end; the second leaves https for plain http,
    // although /v2 has a good answer in the rules.
    const std::vector<std::string> unfollowable = {"/get-latest-version",
                                                   "http://" + server_->host() + "/v2"};
    for (const std::string& location : unfollowable) {
        std::string rules = R"({"/get-latest-version":{"status":302,"location":")";
        rules += location;
        rules += R"("},"/v2":{"body":")";
        rules += version;
        rules += "\"}}";
        server_->set_rules(rules);
        EXPECT_EQ(failure_of(check()), "Connection failed") << location;
    }
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "Failed to connect to Quorvane get-latest-version API endpoint",
                              "Failed to connect to Quorvane get-latest-version API endpoint"}));
    // A reply of exactly its cap is read; one byte more, or a reply that never ends, is a
    // failure to read the answer, and its transfer ends at the cap.
    const std::string genuine = read_text(server_->work() / "version.json");
    write_file(server_->work() / "version_full.json",
               padded(genuine, quorvane::version_reply_limit));
    server_->set_rules(R"({"/get-latest-version":{"body":")" +
                       (server_->work() / "version_full.json").string() + "\"}}");
    EXPECT_TRUE(std::holds_alternative<quorvane::LatestVersion>(check()));
    write_file(server_->work() / "version_over.json",
               padded(genuine, quorvane::version_reply_limit + 1));
    const std::string longer = R"({"/get-latest-version":{"body":")" +
                               (server_->work() / "version_over.json").string() + "\"}}";
    for (const std::string& rules :
         {longer, std::string(R"({"/get-latest-version":{"endless":true}})")}) {
        server_->set_rules(rules);
        logs.clear();
        EXPECT_EQ(failure_of(check()), "Failed to parse API response") << rules;
        // Asserted rather than expected, because `events().back()` below needs at least one event.
        ASSERT_EQ(warnings(), (std::vector<std::string>{
                                  "Failed to parse response from Quorvane get-latest-version API "
                                  "endpoint"}));
        EXPECT_EQ(logs.events().back().field("error"),
                  "the response body is longer than " +
                      std::to_string(quorvane::version_reply_limit) + " bytes");
    }
    // A server the system's trust roots do not vouch for is a connection failure.
    settings_.ca_file = std::nullopt;
    server_->set_rules(R"({"/get-latest-version":{"body":")" + version + "\"}}");
    EXPECT_EQ(failure_of(check()), "Connection failed");
}

// A host that misbehaves before its answer's head is whole: the check shows only its own
// "Connection failed"; the download says in a sentence what the host did; both logs keep the
// client's own words. Each on the check's address and on the manifest's.
TEST_F(UpdateDownload, HostFaultsBeforeTheHeadAreToldInWords) {
    // Shortened so that the stalling case ends after about two seconds on each address.
    settings_.stall_limit = 2s;
    const std::size_t head_limit = quorvane::update::detail::response_head_limit;
    write_file(
        server_->work() / "version.json",
        R"({"version":{"major":1,"minor":4,"patch":0},"url":"https://quorvane.invalid/dl"})");
    const std::string version = (server_->work() / "version.json").string();
    // `rule` is placed first inside the braces, so unlike serve()'s `installer_rule` it must not
    // start with a comma.
    struct Case {
        std::string name;
        std::string rule;      // the rule's fields, for both addresses
        std::string sentence;  // what the download says
        std::string logged;    // in the client's words the logs keep
    };
    // The padding alone is one byte over the bound, whatever other headers the server sends.
    const std::string over_limit = std::to_string(head_limit + 1);
    // The first two cases end in the same sentence but are stopped in different ways, as their
    // logged words show: many headers together run into the bound on the head, while a single huge
    // line fails inside the client.
    const std::vector<Case> cases = {
        {"many headers past the head's bound", R"("head_padding":)" + over_limit,
         "the update host sent more headers than allowed",
         "the response head is longer than " + std::to_string(head_limit) + " bytes"},
        {"one header line of 10 MB", R"("head_padding":10000000,"head_line":10000000)",
         "the update host sent more headers than allowed", "Out of memory"},
        {"a stall after the status line", R"("stall_in_head":true)",
         "the update host stopped sending", "Timeout was reached"},
        {"a redirect to plain http",
         R"("status":302,"location":"http://)" + server_->host() + R"(/v2")",
         "the update host redirected to an address that is not https", "Unsupported protocol"},
        {"a redirect to ftp", R"("status":301,"location":"ftp://)" + server_->host() + R"(/v2")",
         "the update host redirected to an address that is not https", "Unsupported protocol"},
    };
    const auto warnings = [](const LogCapture& logs) {
        std::vector<LogCapture::Event> out;
        for (const auto& event : logs.events()) {
            if (event.level == quorvane::log::Level::Warn) {
                out.push_back(event);
            }
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            server_->set_rules(R"({"/get-latest-version":{)" + c.rule + R"(,"body":")" + version +
                               "\"}}");
            LogCapture logs;
            EXPECT_EQ(failure_of(check()), "Connection failed");
            const auto warned = warnings(logs);
            ASSERT_EQ(warned.size(), 1U);
            EXPECT_EQ(warned[0].message,
                      "Failed to connect to Quorvane get-latest-version API endpoint");
            // Searched for as a part of the field, since the client's message may have more around
            // these words.
            EXPECT_NE(warned[0].field("error").find(c.logged), std::string::npos)
                << warned[0].field("error");
        }
        {
            serve("1.4.0");
            // Replaces the rules serve() has just set, so only the manifest's address is left and
            // the fault hits the download's first request.
            server_->set_rules(R"({"/quorvane/latest.json":{)" + c.rule + "}}");
            LogCapture logs;
            EXPECT_EQ(run().failure(), "the update could not be downloaded: " + c.sentence);
            const auto warned = warnings(logs);
            // A single warning also shows that the manifest's fetch was not retried.
            ASSERT_EQ(warned.size(), 1U);
            EXPECT_EQ(warned[0].message, "Failed to download the Quorvane update");
            // Two fields with two purposes: "error" holds the sentence the user is shown, and
            // "transport_error" keeps the client's own words for diagnosis.
            EXPECT_EQ(warned[0].field("error"), "Download(Transport(\"" + c.sentence + "\"))");
            EXPECT_NE(warned[0].field("transport_error").find(c.logged), std::string::npos)
                << warned[0].field("transport_error");
        }
    }
    // A head just inside the bound is read, and the answer with it.
    server_->set_rules(R"({"/get-latest-version":{"head_padding":)" +
                       std::to_string(head_limit - 1000) + R"(,"body":")" + version + "\"}}");
    // The 1000 bytes left free make room for the status line and the server's other headers, which
    // count towards the head as well.
    EXPECT_TRUE(std::holds_alternative<quorvane::LatestVersion>(check()));
}

// The installer's host stalling mid-body: retried once, then told in words.
TEST_F(UpdateDownload, AStalledInstallerIsRetriedOnceThenToldInWords) {
    settings_.stall_limit = 2s;
    // The rule applies to the installer only, so the manifest and signature arrive normally.
    // Having no "fail_first", it stalls the second attempt too, and the retry cannot succeed.
    serve("1.4.0", R"(,"stall_after":30000)");
    LogCapture logs;
    const Outcome outcome = run();
    EXPECT_EQ(outcome.failure(),
              "the update could not be downloaded: the update host stopped sending");
    std::vector<std::string> warnings;
    for (const auto& event : logs.events()) {
        if (event.level == quorvane::log::Level::Warn) {
            warnings.push_back(event.message);
            // The two warnings need not keep the client's words in the same field, so both fields
            // are joined before the search.
            EXPECT_NE(
                (event.field("error") + event.field("transport_error")).find("Operation too slow"),
                std::string::npos)
                << event.message;
        }
    }
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"Quorvane update download interrupted; retrying once",
                                        "Failed to download the Quorvane update"}));
}

}  // namespace
