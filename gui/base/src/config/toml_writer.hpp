#pragma once

// The plain TOML writer of files whose form is fixed byte for byte: one value per line, tables
// under bracketed headers each preceded by one empty line, lines ended by a line feed.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::config::toml_writer {

// A basic string in double quotes with TOML escapes; each ill-formed UTF-8 sequence becomes one
// U+FFFD.
std::string basic_string(std::string_view text);
// Bare when made only of ASCII letters, digits, '_' and '-', otherwise a basic string.
std::string key(std::string_view text);
// The lengths of `basic_string` and `key` of the text, without writing them.
std::size_t basic_string_size(std::string_view text);
std::size_t key_size(std::string_view text);
// The shortest decimal that reads back as the same double, never with an exponent, ".0" added to
// integral values; "nan", "inf", "-inf".
std::string float_text(double value);
std::string boolean(bool value);

class Document {
  public:
    void reserve(std::size_t bytes) { text_.reserve(bytes); }
    void value(std::string_view key_text, std::string_view rendered);
    void header(const std::vector<std::string>& path);
    std::string finish() && { return std::move(text_); }

  private:
    std::string text_;
};

}  // namespace quorvane::config::toml_writer
