#include <cstdio>
#include <cstdlib>

#include <ui/message.hpp>

namespace ui {

void invariant_failed(const char* invariant) {
    std::fprintf(stderr, "broken invariant: %s\n", invariant);
    std::fflush(stderr);
    std::abort();
}

}  // namespace ui
