// The link probe's notices: it only has to link the way the program does, so that the notices
// can be generated from what it loads.
#include <quorvane/modal/third_party_notices.hpp>

namespace quorvane::modal {

extern const std::string_view NOTICES_MARKDOWN{};

}  // namespace quorvane::modal
