// A base test that borrows a fixture of the application's tests and a private header of the
// application: the check must refuse both.
#include "app/src/hooks.hpp"
#include "app_fixture.hpp"
