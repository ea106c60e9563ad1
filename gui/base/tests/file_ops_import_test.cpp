// The legacy binary form and the sentences of failed imports.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dsp_protocol/profile/parse.hpp>
#include <quorvane/build_settings.hpp>
#include <quorvane/file_ops/import.hpp>
#include <quorvane/file_ops/legacy.hpp>

#include "log_capture.hpp"

namespace quorvane::file_ops {
namespace {

namespace p = dsp_protocol::profile;
namespace doc = dsp_protocol::profile::document;
using dsp_protocol::DeviceModel;
using L = p::LegacyImportError;
using D = doc::DocumentError;
using FP = doc::FieldProblem;

// Byte i is seed + 7 * i cut to eight bits, so the default seed 0x5A (90) gives 251 at i = 23 and
// wraps to 2 at i = 24. Two different seeds give keys that differ at every position, which the
// wrong-key check relies on.
LegacyKey test_key(std::uint8_t seed = 0x5A) {
    LegacyKey key;
    for (std::size_t i = 0; i < key.bytes.size(); ++i) {
        key.bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return key;
}

// Starts from the model's blank profile and changes a few settings on an input and an output, so a
// reader that returned a blank profile would not pass the comparison. Index 1 of the outputs
// exists on both models used here, with four and eight outputs.
p::Profile sample_profile(DeviceModel model) {
    p::Profile profile = p::blank_profile(model);
    // The name is dereferenced without a check, so it has to be one from_text accepts; at 11
    // characters it is within the limit of 14 that the messages below quote.
    profile.name = *p::ProfileName::from_text("Living room");
    profile.inputs[0].gain = -35;
    profile.outputs[1].eq.push_back(p::EqFilter{true, p::Peq{1000, -30, 2000}});
    profile.outputs[1].source = p::ChannelSource::Left;
    return profile;
}

// A legacy file as the older program wrote it: header, image, tag.
Bytes legacy_file(std::uint8_t schema, std::uint8_t channels, const Bytes& image,
                  const LegacyKey& key) {
    // The buffer starts zeroed, so header bytes beyond the schema and the channel count, if any,
    // stay zero. An empty image is allowed and leaves just the header and the tag.
    Bytes file(legacy_header_size + image.size() + legacy_tag_size);
    file[0] = schema;
    file[1] = channels;
    std::copy(image.begin(), image.end(), file.begin() + legacy_header_size);
    // The tag covers the header as well as the image, so both must be in place before it is
    // computed. A change to the schema or channel byte afterwards breaks the tag just as a change
    // to the image does.
    const auto content = std::span(file).first(legacy_header_size + image.size());
    const auto tag = legacy_tag(content, key);
    std::copy(tag.begin(), tag.end(), file.end() - legacy_tag_size);
    return file;
}

// The image is written in the V2 layout whatever schema byte the caller puts in the header; the
// tests pair the same image form with schemas 0, 1 and 2.
Bytes image_of(const p::Profile& profile) {
    return p::write_profile_image(profile, p::ProfileVersion::V2);
}

TEST(LegacyKeySetting, HexDigitsOnly) {
    // Byte i of this key has the value i, so the first and last bytes show that the digits are
    // read in order and in pairs. The letters come in lower case in the first half and upper case
    // at the end, and both are accepted.
    const auto key =
        parse_legacy_key("000102030405060708090a0b0c0d0e0f101112131415161718191A1B1C1D1E1F");
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->bytes[0], 0);
    EXPECT_EQ(key->bytes[31], 0x1F);
    EXPECT_FALSE(parse_legacy_key("").has_value());
    // 63 digits are one short of the 64 that 32 bytes need. The next case has the right length, so
    // its refusal comes from the digit g alone.
    EXPECT_FALSE(parse_legacy_key(std::string(63, 'a')).has_value());
    EXPECT_FALSE(parse_legacy_key(std::string(64, 'g')).has_value());
}

// Two calls give one warning, so the record of having warned outlives a call. The capture has to
// be in place before the first of them.
TEST(LegacyKeySetting, MissingKeyWarnsOnceAndRefusesEveryFile) {
    // A build with a key set has no missing-key case to check, so the test is skipped there and
    // does not fail.
    if (!build_settings::legacy_profile_key.empty()) {
        GTEST_SKIP() << "this build carries a legacy key";
    }
    LogCapture capture;
    EXPECT_FALSE(build_legacy_key().has_value());
    EXPECT_FALSE(build_legacy_key().has_value());
    const auto events = capture.events();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].level, log::Level::Warn);
    EXPECT_EQ(events[0].message,
              "This build has no legacy profile key; legacy profile files cannot be verified and "
              "are refused.");

    // The file is laid out and tagged like a real one, and the key argument is what
    // build_legacy_key returned. The user gets the same sentence as for a damaged file; the
    // missing key is named only in the log.
    const Bytes file =
        legacy_file(0, 8, image_of(p::blank_profile(DeviceModel::Ostrel)), LegacyKey{});
    const auto read = decode_profile_file("x.dat", file, DeviceModel::Ostrel, build_legacy_key());
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(import_error_message(read.error(), DeviceModel::Ostrel),
              "Couldn't import \"x.dat\". File damaged or not recognised.");
}

// The other tests use legacy_tag both to make the file and, through the reader, to check it, so a
// mistake in it could cancel out. A value computed elsewhere pins the algorithm to HMAC-SHA-256.
TEST(LegacyTag, ReferenceValue) {
    // Reference from an independent implementation (Python's hmac module):
    // hmac.new(bytes(range(32)), b"Hi There", hashlib.sha256).hexdigest()
    LegacyKey key;
    for (std::size_t i = 0; i < key.bytes.size(); ++i) {
        key.bytes[i] = static_cast<std::uint8_t>(i);
    }
    const std::string message = "Hi There";
    // The length 8 is that of "Hi There" without its terminating zero; change both together.
    const auto tag =
        legacy_tag(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), 8), key);
    std::string hex;
    // Two digits per byte keep leading zeros, as hexdigest does, so the 32 bytes give 64
    // characters.
    for (const auto b : tag) {
        hex += fmt::format("{:02x}", b);
    }
    EXPECT_EQ(hex, "278639ec02309d3afded1b273f1349ba63b9089c12476d716bee3ecc94673e9e");
}

// Between them the two files cover both accepted schema bytes, 1 and 0, and both channel counts, 8
// for the Ostrel and 4 for the Pellow.
TEST(VerifyLegacyProfile, ImportsAFileMadeWithTheKey) {
    const p::Profile profile = sample_profile(DeviceModel::Ostrel);
    const Bytes file = legacy_file(1, 8, image_of(profile), test_key());
    // With a full image, the header, image and tag add up to the fixed size of a legacy file.
    ASSERT_EQ(file.size(), legacy_file_size);
    const auto read = verify_legacy_profile(file, DeviceModel::Ostrel, test_key());
    ASSERT_TRUE(read.has_value()) << legacy_import_error_text(read.error());
    // The expected value is the image read back by the plain image parser, not the profile it was
    // written from. The test thus asks whether the legacy wrapper adds or loses anything, and
    // leaves the image format's own round trip out of it.
    EXPECT_EQ(*read, *p::parse_profile_image(image_of(profile), DeviceModel::Ostrel));

    const auto pellow = sample_profile(DeviceModel::Pellow);
    EXPECT_TRUE(verify_legacy_profile(legacy_file(0, 4, image_of(pellow), test_key()),
                                      DeviceModel::Pellow, test_key())
                    .has_value());
}

// Files the tag check must stop come first, then files with a correct tag and one later fault
// each. A new refusal case of the second sort has to be tagged with test_key(), or it ends as
// Decode before its own fault is looked at.
TEST(VerifyLegacyProfile, RefusalsInOrder) {
    const Bytes image = image_of(sample_profile(DeviceModel::Ostrel));
    const Bytes good = legacy_file(0, 8, image, test_key());
    // If a file is accepted against expectation, the EXPECT_FALSE records the failure and Decode
    // is returned merely to have a value. A caller that expects Decode would then compare equal,
    // but the test has failed already.
    const auto refuse = [](const Bytes& file, DeviceModel target,
                           const std::optional<LegacyKey>& key) {
        const auto read = verify_legacy_profile(file, target, key);
        EXPECT_FALSE(read.has_value());
        return read ? L{L::Decode{}} : read.error();
    };

    // The positions are the schema byte, the channel byte, one byte further in and the last byte
    // of the tag itself.
    for (const std::size_t at :
         {std::size_t{0}, std::size_t{1}, std::size_t{1000}, good.size() - 1}) {
        Bytes tampered = good;
        // Flipping the lowest bit is sure to change the byte. At position 0 it turns schema 0 into
        // 1, which the reader accepts, so nothing but the tag can reveal that change.
        tampered[at] ^= 0x01;
        EXPECT_EQ(refuse(tampered, DeviceModel::Ostrel, test_key()), L{L::Decode{}}) << at;
    }
    // A wrong key and a missing key are reported exactly like altered content, so the error alone
    // does not tell these cases apart.
    EXPECT_EQ(refuse(good, DeviceModel::Ostrel, test_key(0x11)), L{L::Decode{}});
    EXPECT_EQ(refuse(good, DeviceModel::Ostrel, std::nullopt), L{L::Decode{}});
    // The tag takes 32 bytes and the header at least two, so 33 bytes cannot hold both. The length
    // must be checked before the tag is split off the end; the empty file below is the extreme
    // case.
    EXPECT_EQ(refuse(Bytes(good.begin(), good.begin() + 33), DeviceModel::Ostrel, test_key()),
              L{L::Decode{}});
    EXPECT_EQ(refuse({}, DeviceModel::Ostrel, test_key()), L{L::Decode{}});

    // The tag is correct for a header with no image, so the file passes the tag check and fails in
    // the image parser, which names the size it needs and the 0 bytes it got.
    EXPECT_EQ(refuse(legacy_file(0, 8, {}, test_key()), DeviceModel::Ostrel, test_key()),
              (L{L::Parse{p::ProfileParseError{
                  p::ProfileParseError::IncorrectBufferSize{p::profile_image_size, 0}}}}));
    // Schema 2 is the first value past the accepted 0 and 1, and the error carries the number
    // found.
    EXPECT_EQ(refuse(legacy_file(2, 8, image, test_key()), DeviceModel::Ostrel, test_key()),
              L{L::UnsupportedSchemaVersion{2}});
    // Six is neither the four channels of a Pellow nor the eight of an Ostrel.
    EXPECT_EQ(refuse(legacy_file(0, 6, image, test_key()), DeviceModel::Ostrel, test_key()),
              L{L::InvalidChannelCount{6}});
    // Everything in this file is valid for a Pellow, so it is the target that does not fit. The
    // error holds the file's model first and the connected one second.
    EXPECT_EQ(refuse(legacy_file(0, 4, image_of(sample_profile(DeviceModel::Pellow)), test_key()),
                     DeviceModel::Ostrel, test_key()),
              (L{L::IncorrectModel{DeviceModel::Pellow, DeviceModel::Ostrel}}));
}

// These are the short texts of the legacy errors themselves; import_error_message has other
// sentences for the same errors, tested further down.
TEST(VerifyLegacyProfile, Texts) {
    EXPECT_EQ(legacy_import_error_text(L{L::Decode{}}), "unable to decode data");
    EXPECT_EQ(legacy_import_error_text(L{L::UnsupportedSchemaVersion{2}}),
              "unsupported schema version (2)");
    EXPECT_EQ(legacy_import_error_text(L{L::InvalidChannelCount{6}}),
              "incorrect channel count (found 6)");
    // Swapping the two models would still give a plausible sentence, so the test uses different
    // ones to fix which is the file's and which the device's.
    EXPECT_EQ(
        legacy_import_error_text(L{L::IncorrectModel{DeviceModel::Ostrel, DeviceModel::Pellow}}),
        "this is a Ostrel profile, and the connected device is a Pellow");
}

// The extension alone picks the reader; the content is not looked at to guess the kind. The tests
// below therefore feed each reader the other's content and expect its own error.
TEST(DecodeProfileFile, KindByExtension) {
    // Letter case does not matter, and only the extension of the last path component counts:
    // "x.dat/y" has none. A name that is nothing but ".dat" counts as a name without an extension.
    EXPECT_TRUE(is_legacy_profile_path("x.dat"));
    EXPECT_TRUE(is_legacy_profile_path("x.DAT"));
    EXPECT_TRUE(is_legacy_profile_path("dir/x.Dat"));
    EXPECT_FALSE(is_legacy_profile_path(".dat"));
    EXPECT_FALSE(is_legacy_profile_path("x.data"));
    EXPECT_FALSE(is_legacy_profile_path("x.dat/y"));

    // A document under a legacy name is refused as a damaged legacy file.
    const std::string json = "{\"format\": \"quorvane-profile\"}";
    const Bytes bytes(json.begin(), json.end());
    const auto as_legacy = decode_profile_file("x.dat", bytes, DeviceModel::Ostrel, test_key());
    ASSERT_FALSE(as_legacy.has_value());
    // std::get throws if the error is not a refusal, which ends the test as a failure.
    const auto& refused = std::get<ProfileImportError::Refused>(as_legacy.error().value);
    EXPECT_EQ(refused.error, (D{D::Legacy{L{L::Decode{}}}}));

    // A legacy file under a document name goes to the document reader.
    const Bytes legacy =
        legacy_file(0, 8, image_of(p::blank_profile(DeviceModel::Ostrel)), test_key());
    // The key is passed here too but makes no difference: the binary content is stopped by the
    // UTF-8 check of the document reader.
    const auto as_document =
        decode_profile_file("x.dspprofile", legacy, DeviceModel::Ostrel, test_key());
    ASSERT_FALSE(as_document.has_value());
    const auto& not_text = std::get<ProfileImportError::Refused>(as_document.error().value);
    EXPECT_TRUE(std::holds_alternative<D::NotUtf8>(not_text.error.value));

    // The first bad byte's place is named.
    Bytes ten(10, 'a');
    // Ten valid bytes fill indexes 0 to 9, so the bad one is at index 10. The byte 0xFF cannot
    // occur in UTF-8. The read below passes no key, as a document does not need one.
    ten.push_back(0xFF);
    const auto bad = decode_profile_file("x.dspprofile", ten, DeviceModel::Ostrel, std::nullopt);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(std::get<ProfileImportError::Refused>(bad.error().value).error,
              (D{D::NotUtf8{"invalid utf-8 sequence of 1 bytes from index 10"}}));

    // A successful legacy import has empty notes for each output of the model.
    const auto imported = decode_profile_file("x.dat", legacy, DeviceModel::Ostrel, test_key());
    ASSERT_TRUE(imported.has_value());
    EXPECT_EQ(imported->annotations, doc::new_annotations(8));
}

// ---------------------------------------------------------------------------------------------
// Messages

std::string refused(D error, DeviceModel target = DeviceModel::Ostrel) {
    return import_error_message(
               ProfileImportError{ProfileImportError::Refused{"x.dspprofile", std::move(error)}},
               target)
        .value_or("<none>");
}

std::string field(std::string path, FP problem, std::string reason = "bad") {
    return refused(D{D::Field{std::move(path), std::move(reason), std::move(problem)}});
}

constexpr std::string_view head = "Couldn't import \"x.dspprofile\". ";

TEST(ImportErrorMessage, FieldFailures) {
    // Indexes in paths count from 0 and those in sentences from 1, so outputs[2].eq[0] is "Output
    // 3, Filter 1". Numbers from 1,000 up get commas. An index that is no number, as in
    // outputs[x], drops the place: a known field is then spoken of as the profile's, and without a
    // field the file is called malformed. Biquad limits name the inputs or outputs as a group,
    // even when the path names a single channel.
    const std::pair<std::string, std::string> cases[] = {
        {field("outputs[2].eq[0].frequency_hz", FP{FP::OutOfRange{}}),
         "Output 3, Filter 1: frequency out of range (10Hz to 40kHz)."},
        {field("inputs[0].gain_db", FP{FP::Precision{}}),
         "Input 1 gain has too many decimal places (0.1 dB steps)."},
        {field("outputs[1].crossover.low_pass.slope_db_per_octave", FP{FP::OutOfRange{}}),
         "Output 2 low-pass: unsupported slope (6 to 48 dB/octave, in 6 dB steps)."},
        {field("outputs[0].crossover.high_pass.frequency_hz", FP{FP::NotANumber{}}),
         "Output 1 high-pass: frequency is not a number."},
        {field("outputs[0].delay_ms", FP{FP::NotANumber{}}), "Output 1 delay is not a number."},
        {field("outputs[0].colour", FP{FP::NotANumber{}}), "Output 1 colour is not a number."},
        {field("name", FP{FP::TooLong{14}}), "Profile name too long (14 characters max)."},
        {field("notes", FP{FP::TooLong{1'000'000}}),
         "Profile notes too long (1,000,000 characters max)."},
        {field("outputs[3].notes", FP{FP::BadCharacters{}}),
         "Output 4 notes contain unsupported characters."},
        {field("outputs[3].name", FP{FP::BadCharacters{}}),
         "Output 4 name contains unsupported characters."},
        {field("sampling_rate_hz", FP{FP::OutOfRange{}}),
         "Unsupported sampling rate (96kHz or 192kHz)."},
        {field("outputs[4].linked_to", FP{FP::OutOfRange{}}),
         "Output 5 is linked to a non-existent output."},
        {field("outputs[0].eq[1].slope", FP{FP::LrSlope{}}),
         "Output 1, Filter 2: unsupported Linkwitz-Riley slope (12, 24, 36 or 48 dB/octave)."},
        {field("inputs[1].eq[4].type", FP{FP::UnknownName{}}),
         "Input 2, Filter 5: unknown filter type."},
        {field("inputs[1].eq[4]", FP{FP::Missing{"q"}}), "Input 2, Filter 5: missing q."},
        {field("outputs[0]", FP{FP::Duplicate{"gain_db"}}), "Output 1: duplicate gain_db."},
        {field("outputs[0].eq", FP{FP::TooMany{32}}), "Output 1 has too many filters (32 max)."},
        {field("outputs", FP{FP::TooMany{8}}), "Too many output channels (8 max)."},
        {field("outputs[0].eq[2].sections", FP{FP::TooMany{15}}),
         "Output 1, Filter 3: too many sections (15 max)."},
        {field("inputs", FP{FP::InputCount{}}), "Incorrect number of input channels."},
        {field("outputs[0].eq[0].sections[1].b0", FP{FP::Coefficient{}}),
         "Output 1, Filter 1: coefficient out of range."},
        {field("outputs[5]", FP{FP::Design{}}), "Output 6: filter coefficients out of range."},
        {field("inputs[1].eq", FP{FP::Biquads{70, 64}}),
         "Input filters exceed the biquad limit (70 used, 64 max)."},
        {field("outputs[0].eq", FP{FP::Biquads{1200, 292}}),
         "Output filters exceed the biquad limit (1,200 used, 292 max)."},
        {field("outputs[0].fir.taps_f32le_base64", FP{FP::TapsCorrupt{}}),
         "Output 1 FIR taps corrupted."},
        {field("inputs[0].fir.taps_f32le_base64", FP{FP::TapsTooMany{16384}}),
         "Input 1 FIR too long (16,384 taps max)."},
        {field("outputs", FP{FP::TapPool{40000, 36864}}),
         "Output FIR filters exceed the shared tap limit (40,000 used, 36,864 max)."},
        {field("outputs[2].linked_to", FP{FP::LinkedToItself{}}), "Output 3 is linked to itself."},
        {field("outputs[x].gain_db", FP{FP::Precision{}}),
         "Profile gain has too many decimal places (0.1 dB steps)."},
        {field("outputs[x]", FP{FP::OutOfRange{}}, "bad value at line 12 column 3"),
         "Malformed file near line 12."},
        {field("outputs[0].mode", FP{FP::UnknownName{}}, "no line"), "Malformed file."},
        {field("outputs[0].x", FP{FP::Malformed{7}}), "Malformed file near line 7."},
    };
    // EXPECT, not ASSERT, lets the remaining rows run after a mismatch, so one run shows all wrong
    // sentences.
    for (const auto& [got, expected] : cases) {
        EXPECT_EQ(got, std::string(head) + expected);
    }
}

TEST(ImportErrorMessage, DocumentAndModelFailures) {
    using C = p::ConvertError;
    // JSON errors are read from their text: a missing field's name starts after the backtick, with
    // or without a closing one, and a line number may carry a plus sign. An output count of 9 on
    // the Ostrel is above its 8 and one of 3 below, giving two different sentences. Channel
    // numbers in ConfiguredChannels and DanglingLink already count from 1 and are shown unchanged,
    // unlike the indexes in field paths.
    const std::pair<std::string, std::string> cases[] = {
        {refused(D{D::NotAProfile{}}), "File type not recognised."},
        {refused(D{D::NewerFormat{2}}),
         "This profile requires a newer version of Quorvane to load."},
        {refused(D{D::Json{"missing field `notes` at line 3 column 1"}}),
         "Malformed file: no notes."},
        {refused(D{D::Json{"missing field `notes"}}), "Malformed file: no notes."},
        {refused(D{D::Json{"expected value at line 12 column 5"}}), "Malformed file near line 12."},
        {refused(D{D::Json{"expected value at line +4"}}), "Malformed file near line 4."},
        {refused(D{D::Json{"expected value"}}), "Malformed file."},
        {refused(D{D::NotUtf8{"invalid"}}), "Unable to read file."},
        {refused(D{D::TooLarge{2'000'000, 1'048'576}}), "File too large."},
        {refused(D{D::Model{C{C::OutputCount{DeviceModel::Ostrel, 9}}}}),
         "Too many output channels (8 max)."},
        {refused(D{D::Model{C{C::OutputCount{DeviceModel::Ostrel, 3}}}}),
         "Insufficient output channels."},
        {refused(D{D::Model{C{C::DacFilterShape{p::DacFilterShape::LinearPhaseFastRollOffLowRipple,
                                                DeviceModel::Ostrel}}}}),
         "Unsupported DAC filter."},
        {refused(D{D::Model{C{C::ConfiguredChannels{{5, 6, 7}}}}}, DeviceModel::Pellow),
         "Outputs 5, 6 and 7 are in use, but the Pellow only supports up to 4 output channels."},
        {refused(D{D::Model{C{C::ConfiguredChannels{{5}}}}}, DeviceModel::Pellow),
         "Output 5 is in use, but the Pellow only supports up to 4 output channels."},
        {refused(D{D::Model{C{C::DanglingLink{2, 6}}}}, DeviceModel::Pellow),
         "Output 2 is linked to Output 6, and a Pellow only has outputs 1 to 4."},
        {refused(D{D::Legacy{L{L::Parse{
             p::ProfileParseError{p::ProfileParseError::IncorrectBufferSize{228352, 0}}}}}}),
         "Unsupported setting in file."},
        {refused(D{D::Legacy{L{L::Decode{}}}}), "File damaged or not recognised."},
        {refused(D{D::Legacy{L{L::UnsupportedSchemaVersion{2}}}}),
         "This profile requires a newer version of Quorvane to load."},
        {refused(D{D::Legacy{L{L::InvalidChannelCount{6}}}}), "File damaged."},
        {refused(D{D::Legacy{L{L::IncorrectModel{DeviceModel::Pellow, DeviceModel::Ostrel}}}}),
         "Profile is for a Pellow."},
    };
    for (const auto& [got, expected] : cases) {
        EXPECT_EQ(got, std::string(head) + expected);
    }
}

// Building the message is also what writes the log entry, so each call to import_error_message for
// a real failure adds one warning.
TEST(ImportErrorMessage, ReadFailuresAndLogging) {
    LogCapture capture;
    const auto read = [](IoError error) {
        return import_error_message(
            ProfileImportError{ProfileImportError::Read{
                "dir/x.dat", std::make_shared<const IoError>(std::move(error))}},
            DeviceModel::Pellow);
    };
    EXPECT_EQ(read(file_too_large_error()), "Couldn't import \"dir/x.dat\". File too large.");
    EXPECT_EQ(read(not_a_regular_file_error()), "Couldn't import \"dir/x.dat\". Not a file.");
    // A permission error has no sentence of its own and falls back to the general one.
    EXPECT_EQ(read(io_error_from_errno(EACCES)),
              "Couldn't import \"dir/x.dat\". Unable to read file.");

    const auto events = capture.events();
    // Three messages gave three warnings, in the order of the calls; the fields checked next
    // belong to the first, the file that is too large. The log has the error's own text where the
    // user gets the rewritten sentence.
    ASSERT_EQ(events.size(), 3U);
    EXPECT_EQ(events[0].level, log::Level::Warn);
    EXPECT_EQ(events[0].target, "quorvane::devices");
    EXPECT_EQ(events[0].message, "Error importing profile");
    EXPECT_EQ(events[0].field("error"), "file is larger than the limit");
    EXPECT_EQ(events[0].field("path"), "dir/x.dat");
    EXPECT_EQ(events[0].field("model"), "Pellow");

    // Without this the three earlier entries would still be counted below.
    capture.clear();
    (void)refused(
        D{D::Field{"outputs[1].gain_db", "31 dB is outside -120 to 30 dB", FP{FP::OutOfRange{}}}});
    const auto refused_events = capture.events();
    ASSERT_EQ(refused_events.size(), 1U);
    // The field error is logged as its path, a colon and the reason, with the index as it stands
    // in the path: outputs[1], not "Output 2".
    EXPECT_EQ(refused_events[0].field("error"),
              "outputs[1].gain_db: 31 dB is outside -120 to 30 dB");
    // The detail field spells out the whole error, including the kind of problem, which the error
    // field leaves out.
    EXPECT_EQ(refused_events[0].field("detail"),
              "Field { path: \"outputs[1].gain_db\", reason: \"31 dB is outside -120 to 30 dB\", "
              "problem: OutOfRange }");

    capture.clear();
    // Cancelling is the user's own choice, so there is neither a sentence to show nor a log entry.
    EXPECT_EQ(import_error_message(ProfileImportError{ProfileImportError::Cancelled{}},
                                   DeviceModel::Ostrel),
              std::nullopt);
    EXPECT_TRUE(capture.events().empty());
}

TEST(ImportErrorMessage, DocumentErrorDisplay) {
    EXPECT_EQ(document_error_display(D{D::NotAProfile{}}), "not a Quorvane profile");
    EXPECT_EQ(document_error_display(D{D::NotUtf8{"x"}}), "not UTF-8 text: x");
    // Sizes are shown in units of 1024 bytes and rounded up: 1025 bytes become 2 KB, while
    // 1,048,576 is exactly 1024 KB. Rounding down would show 1 KB.
    EXPECT_EQ(document_error_display(D{D::TooLarge{1025, 1'048'576}}),
              "this file is 2 KB besides its notes, and a profile is at most 1024 KB");
    EXPECT_EQ(document_error_display(D{D::Legacy{L{L::InvalidChannelCount{6}}}}),
              "incorrect channel count (found 6)");
}

TEST(PathDisplayString, ReplacesBytesThatAreNotUtf8) {
    EXPECT_EQ(path_display_string("a/b\xC3\xA9.dat"), "a/b\xC3\xA9.dat");
    // The literal is split because a hex escape takes in as many hex digits as follow, and b is
    // one. The invalid byte becomes U+FFFD, which is EF BF BD in UTF-8, and the text around it
    // stays.
    EXPECT_EQ(path_display_string("a\xFF"
                                  "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A three-byte sequence cut off after two bytes becomes one replacement character, not two.
    EXPECT_EQ(path_display_string("a\xE2\x82"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quorvane::file_ops
