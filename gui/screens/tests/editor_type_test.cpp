// The filter editor's kind: read from the byte the application state keeps, and the chart type
// each kind's chart takes its options and its warnings' name from.
#include <cstdint>
#include <string_view>

#include <gtest/gtest.h>

#include <quorvane/base/chart_options.hpp>
#include <quorvane/screen/filter_editor/editor_type/editor_type.hpp>

namespace quorvane::screen::filter_editor::editor_type {
namespace {

TEST(EditorType, ReadFromItsByteWithItsChartType) {
    struct Case {
        std::uint8_t byte;
        EditorType type;
        std::string_view chart_type;
    };
    const Case cases[] = {
        {0, EditorType::EqFilters, "Eq"},
        {1, EditorType::Fir, "Fir"},
        {2, EditorType::Crossover, "Crossover"},
        {3, EditorType::EqFilters, "Eq"},  // no other byte is stored; the EQ editor stands in
        {255, EditorType::EqFilters, "Eq"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        EXPECT_EQ(editor_type_of(c.byte), c.type);
        EXPECT_EQ(chart_options::to_string(chart_type(c.type)), c.chart_type);
    }
    // The kinds keep the bytes they are stored as.
    for (const std::uint8_t byte : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
        EXPECT_EQ(static_cast<std::uint8_t>(editor_type_of(byte)), byte);
    }
}

}  // namespace
}  // namespace quorvane::screen::filter_editor::editor_type
