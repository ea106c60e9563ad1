/*
 * Turns the text of a release manifest into a Manifest and answers two questions about it
 * afterwards: whether its version equals the offered one, and which file belongs to a platform.
 * Parsing goes from the top record through the map of files to each file record, all sharing one
 * reader whose cursor moves forward. The json::Failure exceptions of those reads are caught in
 * manifest_visitor, so its callers receive a ManifestError value instead.
 */
#include <array>

#include <quorvane/update/manifest.hpp>

#include "update/json_values.hpp"

namespace quorvane::update {
namespace {

File read_file_record(json::Reader& reader) {
    // The position in this list is the index handed to the callback, so the switch below must keep
    // the same order: "size" stands at 2 and is read by case 2, "sha256" at 3 falls to the
    // default.
    static constexpr std::array<json::Field, 4> fields{
        json::required("url"), json::required("name"), json::required("size"),
        json::required("sha256")};
    File file;
    json::read_record(reader, fields, detail::record("struct File", "struct File with 4 elements"),
                      [&](std::size_t field) {
                          switch (field) {
                              case 0:
                                  file.url = detail::read_url(reader);
                                  break;
                              case 1:
                                  file.name = detail::read_string(reader);
                                  break;
                              case 2:
                                  file.size = detail::read_u64(reader);
                                  break;
                              default:
                                  file.sha256 = detail::read_string(reader);
                          }
                      });
    return file;
}

std::map<std::string, File, std::less<>> read_files(json::Reader& reader) {
    // Checked before the object is opened, so an array or a number here is reported as the wrong
    // type, with "a map" as the expectation.
    if (reader.peek_after_whitespace() != '{') {
        reader.fail_invalid_type("a map");
    }
    std::map<std::string, File, std::less<>> files;
    reader.begin_object();
    while (auto key = reader.next_key()) {
        reader.expect_colon();
        // A platform named twice keeps its later entry.
        files.insert_or_assign(std::move(*key), read_file_record(reader));
    }
    reader.leave();
    return files;
}

// A negative peek means the text has ended. White space after the closing brace passes, while a
// second value or a stray character is a failure.
void expect_end(json::Reader& reader) {
    if (reader.peek_after_whitespace() >= 0) {
        reader.fail_syntax_here("trailing characters");
    }
}

}  // namespace

tl::expected<Manifest, ManifestError> manifest_visitor(std::string_view text) {
    // First pass: only the schema, so a newer format is reported as unsupported, not malformed.
    try {
        json::Reader reader(text, false);
        Probe probe;
        static constexpr std::array<json::Field, 1> fields{json::required("schema")};
        json::read_record(reader, fields,
                          detail::record("struct Probe", "struct Probe with 1 element"),
                          [&](std::size_t) { probe.schema = detail::read_u32(reader); });
        expect_end(reader);
        // Compared after the whole text has been read, so trailing characters count as malformed
        // even when the schema number is a different one.
        if (probe.schema != manifest_schema) {
            return tl::unexpected(ManifestError{ManifestError::UnsupportedSchema{probe.schema}});
        }
    } catch (const json::Failure& failure) {
        return tl::unexpected(
            ManifestError{ManifestError::Malformed{detail::json_error(text, failure)}});
    }
    try {
        json::Reader reader(text, false);
        Manifest manifest;
        // Without "files" the map stays empty, and the gap surfaces later as MissingArtefact when
        // a platform is looked up.
        static constexpr std::array<json::Field, 3> fields{
            json::required("schema"), json::required("version"), json::optional("files")};
        json::read_record(reader, fields,
                          detail::record("struct Manifest", "struct Manifest with 3 elements"),
                          [&](std::size_t field) {
                              switch (field) {
                                  case 0:
                                      manifest.schema = detail::read_u32(reader);
                                      break;
                                  case 1:
                                      manifest.version = detail::read_string(reader);
                                      break;
                                  default:
                                      manifest.files = read_files(reader);
                              }
                          });
        expect_end(reader);
        return manifest;
    } catch (const json::Failure& failure) {
        return tl::unexpected(
            ManifestError{ManifestError::Malformed{detail::json_error(text, failure)}});
    }
}

tl::expected<void, ManifestError> check_manifest_version(std::string_view version,
                                                         const Version& offered) {
    const auto found = parse_version(version);
    if (!found) {
        return tl::unexpected(ManifestError{ManifestError::MalformedVersion{std::string(version)}});
    }
    // The parsed values are compared, not their spelling. Text that does not parse has already
    // been given a different error from a version that differs.
    if (*found != offered) {
        return tl::unexpected(ManifestError{ManifestError::VersionMismatch{offered, *found}});
    }
    return {};
}

// The pointer borrows from `files`: it stays valid while that map lives and the entry is not
// erased, and it is never null on success.
tl::expected<const File*, ManifestError> find_platform_artefact(
    const std::map<std::string, File, std::less<>>& files, std::string_view platform_key) {
    const auto entry = files.find(platform_key);
    if (entry == files.end()) {
        return tl::unexpected(
            ManifestError{ManifestError::MissingArtefact{std::string(platform_key)}});
    }
    return &entry->second;
}

}  // namespace quorvane::update
