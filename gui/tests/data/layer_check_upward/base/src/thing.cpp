// A base source that reaches up into the application: the check must refuse it.
#include <quorvane/app/state.hpp>
#include <quorvane/thing.hpp>
