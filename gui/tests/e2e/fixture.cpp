#include "tests/e2e/fixture.hpp"

#include <dsp_protocol/profile/parse.hpp>
#include <quorvane/build_settings.hpp>
#include <quorvane/config/config.hpp>
#include <quorvane/notes_store.hpp>

namespace e2e {

namespace dp = dsp_protocol;
namespace testing = dsp_device::testing;

std::shared_ptr<testing::SimulatedUnit> unit_with_profiles(dp::DeviceModel model,
                                                           const std::string& slot_one_name,
                                                           const std::string& serial) {
    testing::UnitConfig config;
    config.serial = serial;
    if (model == dp::DeviceModel::Pellow) {
        config.product_id = quorvane::build_settings::usb_product_id_pellow;
    }
    auto unit = std::make_shared<testing::SimulatedUnit>(config);
    unit->with([](testing::UnitState& s) {
        s.summary_slot_states = {0, 0, 0, 0};
        s.calibration_data.assign(68, 0);
        s.calibration_mode_state.assign(12, 0);
    });
    const auto blank = dp::profile::blank_profile(model);
    dp::profile::Profile first = blank;
    first.name = *dp::profile::ProfileName::from_text(slot_one_name);
    // Outputs fed alternately from the left and the right input, so the profile has a response.
    for (std::size_t i = 0; i < first.outputs.size(); ++i) {
        first.outputs[i].source =
            i % 2 == 0 ? dp::profile::ChannelSource::Left : dp::profile::ChannelSource::Right;
    }
    for (std::uint8_t slot = 1; slot <= 4; ++slot) {
        unit->set_slot_image(slot, dp::profile::write_profile_image(
                                       slot == 1 ? first : blank, dp::profile::ProfileVersion::V2));
    }
    return unit;
}

std::optional<dp::profile::Profile> flash_profile(const testing::SimulatedUnit& unit,
                                                  std::uint8_t slot) {
    const auto image = unit.slot_image(slot);
    const auto model = unit.config().product_id == quorvane::build_settings::usb_product_id_pellow
                           ? dp::DeviceModel::Pellow
                           : dp::DeviceModel::Ostrel;
    auto parsed = dp::profile::parse_profile_image(image, model);
    if (!parsed) {
        return std::nullopt;
    }
    return std::move(*parsed);
}

void Scenario::SetUp() {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    config_home.emplace("XDG_CONFIG_HOME", (dir / "config").c_str());
    state_home.emplace("XDG_STATE_HOME", (dir / "state").c_str());
}

quorvane::StartupInputs Scenario::inputs() const {
    quorvane::StartupInputs in;
    in.config = quorvane::config::default_config();
    in.config.app.show_safety_message_on_startup = false;
    in.config.app.check_for_updates_on_startup = false;
    in.config.window.position = {0, 0};
    in.config.window.size = {1600, 1000};
    in.notes = quorvane::notes_store::load_notes_store();
    return in;
}

std::filesystem::path Scenario::config_file() const {
    return dir / "config/Quorvane/Quorvane.toml";
}

std::filesystem::path Scenario::notes_file() const {
    return quorvane::notes_store::load_notes_store().path.value_or(std::filesystem::path());
}

}  // namespace e2e
