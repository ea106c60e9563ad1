// The udev rule the build generates grants access to exactly the units this build opens.
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <quorvane/build_settings.hpp>

namespace {

TEST(UdevRule, HoldsTheBuildsVendorAndBothProductIds) {
    std::ifstream file(QUORVANE_UDEV_RULE_FILE);
    ASSERT_TRUE(file) << QUORVANE_UDEV_RULE_FILE;
    std::stringstream text;
    text << file.rdbuf();
    // Kept in a named string because the regex iterators below point into it.
    const std::string rule = text.str();

    // Accepts lower-case hex digits only: an id written in another form would not match and would
    // be missing from the set.
    const std::regex line(
        R"re(SUBSYSTEM=="usb", ATTR\{idVendor\}=="([0-9a-f]{4})", ATTR\{idProduct\}=="([0-9a-f]{4})", TAG\+="uaccess")re");
    std::set<std::pair<unsigned long, unsigned long>> ids;
    for (std::sregex_iterator it(rule.begin(), rule.end(), line), end; it != end; ++it) {
        ids.emplace(std::stoul((*it)[1].str(), nullptr, 16),
                    std::stoul((*it)[2].str(), nullptr, 16));
    }
    const std::set<std::pair<unsigned long, unsigned long>> expected{
        {quorvane::build_settings::usb_vendor_id, quorvane::build_settings::usb_product_id_ostrel},
        {quorvane::build_settings::usb_vendor_id, quorvane::build_settings::usb_product_id_pellow},
    };
    // Comparing whole sets catches a missing id as well as an extra one, though a repeated rule
    // line goes unnoticed.
    EXPECT_EQ(ids, expected) << rule;
    // Looks at the whole file, comments included, so no '@' may appear anywhere in it.
    EXPECT_EQ(rule.find('@'), std::string::npos) << "every placeholder is filled";
}

}  // namespace
