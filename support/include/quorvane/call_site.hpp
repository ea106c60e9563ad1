// Where a function was called from, taken as a defaulted argument: `CallSite where =
// CallSite::here()`. The file and line come from the compiler's builtins, which clang 14 (the fuzz
// targets' compiler and clang-tidy's) has while it cannot parse libstdc++'s std::source_location;
// g++ 12 gives the column only through std::source_location.
#pragma once

#if !__has_builtin(__builtin_COLUMN)
#include <source_location>
#endif

namespace quorvane {

struct CallSite {
    const char* file = "";
    unsigned line = 0;
    unsigned column = 0;

    static constexpr CallSite here(const char* file = __builtin_FILE(),
                                   unsigned line = __builtin_LINE(),
#if __has_builtin(__builtin_COLUMN)
                                   unsigned column = __builtin_COLUMN()
#else
                                   unsigned column = std::source_location::current().column()
#endif
    ) {
        return CallSite{file, line, column};
    }
};

}  // namespace quorvane
