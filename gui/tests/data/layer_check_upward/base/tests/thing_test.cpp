// A base test that borrows a fixture of the application's tests: the check must refuse it.
#include "app_fixture.hpp"
